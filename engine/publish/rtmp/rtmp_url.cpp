#include <cstdlib>
#include <cstring>

#include "publish/rtmp/rtmp_link.h"
#include "zal.h"

namespace {
const char kLiveMark[] = "/live/";
}

int Mep_RtmpSplitUrl(const char *pcUrl, char **ppcServer, char **ppcStream, const char *pcCall) {
    *ppcServer = nullptr;
    *ppcStream = nullptr;
    const char *pcMark = Zal_NullStrStr(pcUrl, kLiveMark);
    const char *pcName = pcMark ? pcMark + strlen(kLiveMark) : nullptr;
    if (pcName == nullptr || *pcName == '\0') {
        Zal_LogPrintf(pcCall, __LINE__, "MEP_RTMP", ZAL_LOG_ERR, "Url unsupported: %s",
                      pcUrl ? pcUrl : "(null)");
        return 1;
    }
    *ppcServer = Zal_StrNCpyAlloc(pcUrl, static_cast<size_t>(pcName - pcUrl));
    *ppcStream = Zal_StrCpyAlloc(pcName);
    if (*ppcServer == nullptr || *ppcStream == nullptr) {
        free(*ppcServer);
        free(*ppcStream);
        *ppcServer = nullptr;
        *ppcStream = nullptr;
        return 1;
    }
    return 0;
}
