/*
 * Trims trailing line breaks by shortening a length, not the text, and prints that many characters
 * at debug level.
 */
#include "media/h264/codec_log.h"

#include <cstring>

#include "zal.h"

void Mem_LogCodecLine(const char *pcModule, const char *pcText) {
    if (pcText == nullptr) return;
    int length = static_cast<int>(strlen(pcText));
    while (length > 0 && (pcText[length - 1] == '\n' || pcText[length - 1] == '\r')) --length;
    Zal_LogPrintf(__FUNCTION__, __LINE__, pcModule, ZAL_LOG_DBG, "%.*s", length, pcText);
}
