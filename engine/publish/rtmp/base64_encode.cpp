/*
 * Encodes bytes as base64 text, three at a time through a 24-bit group, and closes the text with a
 * zero byte.
 */
#include "publish/rtmp/base64_encode.h"

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

int Mep_Base64Encode(char *pcOut, const uint8_t *pucIn, int iLen) {
    if (pcOut == nullptr || pucIn == nullptr || iLen <= 0) return 0;
    char *pcPos = pcOut;
    for (int i = 0; i < iLen; i += 3) {
        int iLeft = iLen - i;
        // The first byte sits in bits 23 to 16. A lone 0x4D gives 0x4D0000, whose top indices are
        // 19 and 16, so the text is "TQ==".
        uint32_t uiGroup = static_cast<uint32_t>(pucIn[i]) << 16;
        if (iLeft > 1) uiGroup |= static_cast<uint32_t>(pucIn[i + 1]) << 8;
        if (iLeft > 2) uiGroup |= pucIn[i + 2];
        pcPos[0] = kAlphabet[(uiGroup >> 18) & 0x3F];
        pcPos[1] = kAlphabet[(uiGroup >> 12) & 0x3F];
        pcPos[2] = iLeft > 1 ? kAlphabet[(uiGroup >> 6) & 0x3F] : '=';
        pcPos[3] = iLeft > 2 ? kAlphabet[uiGroup & 0x3F] : '=';
        pcPos += 4;
    }
    *pcPos = '\0';
    return static_cast<int>(pcPos - pcOut);
}
