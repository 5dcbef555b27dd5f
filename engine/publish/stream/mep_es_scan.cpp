#include "publish/stream/mep_es_scan.h"

#include <cstddef>
#include <cstring>

int Mep_StartCodeLen(const uint8_t *p, const uint8_t *pucEnd) {
    ptrdiff_t left = pucEnd - p;
    if (left >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) return 4;
    if (left >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1) return 3;
    return 0;
}

const uint8_t *Mep_FindStartCode(const uint8_t *p, const uint8_t *pucEnd) {
    // Every start code ends in the byte 01: those are found with memchr, then the zeros in front of the first
    // one that has two tell where the code begins (one more zero: the 4-byte form, which begins earlier).
    if (pucEnd - p < 3) return nullptr;
    const uint8_t *q = p + 2;
    while (q < pucEnd) {
        q = static_cast<const uint8_t *>(memchr(q, 1, static_cast<size_t>(pucEnd - q)));
        if (q == nullptr) return nullptr;
        if (q[-1] == 0 && q[-2] == 0) return q - p >= 3 && q[-3] == 0 ? q - 3 : q - 2;
        ++q;
    }
    return nullptr;
}

namespace {

bool CursorInside(const uint8_t *pucCursor, const uint8_t *pucData, int32_t iLen) {
    return pucData != nullptr && iLen > 0 && pucCursor >= pucData && pucCursor < pucData + iLen;
}

}  // namespace

const uint8_t *Mep_FindNextNal(const uint8_t **ppucCursor, const uint8_t *pucData, int32_t iLen,
                               int32_t *piNalLen) {
    if (piNalLen != nullptr) *piNalLen = 0;
    if (ppucCursor == nullptr || piNalLen == nullptr || !CursorInside(*ppucCursor, pucData, iLen)) return nullptr;
    const uint8_t *pucEnd = pucData + iLen;

    const uint8_t *pucStart = nullptr;
    for (const uint8_t *p = *ppucCursor; p < pucEnd; ++p) {
        int codeLen = Mep_StartCodeLen(p, pucEnd);
        if (codeLen != 0) {
            pucStart = p + codeLen;
            break;
        }
    }
    // A start code that ends with the buffer has no header byte behind it: the walk is over.
    if (pucStart == nullptr || pucStart == pucEnd) return nullptr;

    const uint8_t *pucUnitEnd = pucEnd;
    if (!Mep_NalIsSlice(pucStart)) {
        for (const uint8_t *p = pucStart; p < pucEnd; ++p) {
            if (Mep_StartCodeLen(p, pucEnd) != 0) {
                pucUnitEnd = p;
                break;
            }
        }
    }
    *piNalLen = static_cast<int32_t>(pucUnitEnd - pucStart);
    *ppucCursor = pucUnitEnd;
    return pucStart;
}

const uint8_t *Mep_FindNextAdts(const uint8_t **ppucCursor, const uint8_t *pucData, int32_t iLen,
                                int32_t *piFrameLen) {
    if (piFrameLen != nullptr) *piFrameLen = 0;
    if (ppucCursor == nullptr || piFrameLen == nullptr || !CursorInside(*ppucCursor, pucData, iLen)) return nullptr;
    const uint8_t *p = *ppucCursor;
    ptrdiff_t left = pucData + iLen - p;
    if (left < MEP_ADTS_HEADER_LEN || p[0] != 0xFF || (p[1] & 0xF0) != 0xF0) return nullptr;

    int32_t frameLen = ((p[3] & 0x03) << 11) | (p[4] << 3) | (p[5] >> 5);
    // A length that cannot hold the header would never move the cursor, and one past the end would take
    // bytes outside the buffer as payload: both end the walk.
    if (frameLen < MEP_ADTS_HEADER_LEN || frameLen > left) return nullptr;
    *piFrameLen = frameLen;
    *ppucCursor = p + frameLen;
    return p;
}

int Mep_IsSpsFirst(const uint8_t *pucData, int32_t iLen) {
    const uint8_t *pucCursor = pucData;
    int32_t nalLen = 0;
    const uint8_t *pucNal = Mep_FindNextNal(&pucCursor, pucData, iLen, &nalLen);
    return pucNal != nullptr && Mep_NalType(pucNal) == MEP_NAL_SPS ? 1 : 0;
}

MepAacConfig Mep_AdtsReadConfig(const uint8_t *pucFrame) {
    MepAacConfig config;
    config.ucProfile = static_cast<uint8_t>(pucFrame[2] >> 6);
    config.ucSampleIdx = static_cast<uint8_t>((pucFrame[2] >> 2) & 0x0F);
    config.ucChannelCfg = static_cast<uint8_t>(((pucFrame[2] & 0x01) << 2) | (pucFrame[3] >> 6));
    return config;
}
