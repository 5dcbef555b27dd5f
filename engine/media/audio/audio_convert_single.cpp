#include <cstring>

#include "mem_audio.h"

int Mem_AudioConvertSingle(const uint8_t *pucInBuf, int iCount, int iInLen, uint8_t *pucOutBuf, int *piOutLen) {
    if (pucInBuf == nullptr || pucOutBuf == nullptr || piOutLen == nullptr || iCount <= 1 || iInLen <= 0) return 1;
    *piOutLen = 0;
    for (int offset = 0; offset + 2 <= iInLen; offset += 4) {
        memcpy(pucOutBuf + *piOutLen, pucInBuf + offset, 2);
        *piOutLen += 2;
    }
    return 0;
}
