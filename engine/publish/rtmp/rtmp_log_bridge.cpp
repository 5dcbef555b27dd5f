/*
 * Turns the RTMP library's log calls into engine log lines: the callback puts a prefix before the
 * library's format, fills in the library's arguments and passes the text on at the matching engine
 * level. Mep_Rtmp_InitLogCallback installs it and asks for every level.
 */
#include "publish/rtmp/rtmp_log_bridge.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <librtmp/log.h>

#include "mep_rtmp.h"
#include "zal.h"

namespace {
const char kPrefix[] = "[librtmp]";
const size_t kLineSize = 2048;
}  // namespace

void Mep_Rtmp_LogCB(int iLevel, const char *pcFormat, va_list args) {
    if (pcFormat == nullptr) return;
    // sizeof counts the terminator: a 3-character format needs 9 + 3 + 1 = 13 bytes.
    size_t size = strlen(pcFormat) + sizeof(kPrefix);
    char *pcPrefixed = static_cast<char *>(Zal_MallocClr(size));
    if (pcPrefixed == nullptr) return;
    snprintf(pcPrefixed, size, "%s%s", kPrefix, pcFormat);
    char acLine[kLineSize] = {0};
    // The prefix holds no percent sign, so args still match the format; text beyond 2047
    // characters is cut off.
    vsnprintf(acLine, sizeof(acLine), pcPrefixed, args);
    free(pcPrefixed);

    switch (iLevel) {
    case RTMP_LOGCRIT:
    case RTMP_LOGERROR:
        Zal_LogPrintf(__FUNCTION__, __LINE__, "MEP_RTMP", ZAL_LOG_ERR, "%s", acLine);
        break;
    case RTMP_LOGWARNING:
        Zal_LogPrintf(__FUNCTION__, __LINE__, "MEP_RTMP", ZAL_LOG_WARN, "%s", acLine);
        break;
    case RTMP_LOGDEBUG:
    case RTMP_LOGDEBUG2:
        Zal_LogPrintf(nullptr, 0, "MEP_RTMP", ZAL_LOG_DBG, "%s", acLine);
        break;
    default:  // RTMP_LOGINFO and levels the library may add
        Zal_LogPrintf(__FUNCTION__, __LINE__, "MEP_RTMP", ZAL_LOG_INFO, "%s", acLine);
        break;
    }
}

void Mep_Rtmp_InitLogCallback(void) {
    RTMP_LogSetCallback(Mep_Rtmp_LogCB);
    RTMP_LogSetLevel(RTMP_LOGALL);
}
