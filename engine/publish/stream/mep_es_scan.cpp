#include "publish/stream/mep_es_scan.h"

#include <cstddef>
#include <cstring>

int Mep_StartCodeLen(const uint8_t *p, const uint8_t *end) {
    ptrdiff_t left = end - p;
    if (left >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) return 4;
    if (left >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1) return 3;
    return 0;
}

const uint8_t *Mep_FindStartCode(const uint8_t *p, const uint8_t *end) {
    // Every start code ends in the byte 01: those are found with memchr, then the zeros in front of the first
    // one that has two tell where the code begins (one more zero: the 4-byte form, which begins earlier).
    if (end - p < 3) return nullptr;
    const uint8_t *q = p + 2;
    while (q < end) {
        q = static_cast<const uint8_t *>(memchr(q, 1, static_cast<size_t>(end - q)));
        if (q == nullptr) return nullptr;
        if (q[-1] == 0 && q[-2] == 0) return q - p >= 3 && q[-3] == 0 ? q - 3 : q - 2;
        ++q;
    }
    return nullptr;
}

namespace {

bool CursorInside(const uint8_t *cursor, const uint8_t *data, int32_t len) {
    return data != nullptr && len > 0 && cursor >= data && cursor < data + len;
}

}  // namespace

const uint8_t *Mep_FindNextNal(const uint8_t **cursor, const uint8_t *data, int32_t len, int32_t *nalLen) {
    if (nalLen != nullptr) *nalLen = 0;
    if (cursor == nullptr || nalLen == nullptr || !CursorInside(*cursor, data, len)) return nullptr;
    const uint8_t *end = data + len;

    const uint8_t *start = nullptr;
    for (const uint8_t *p = *cursor; p < end; ++p) {
        int codeLen = Mep_StartCodeLen(p, end);
        if (codeLen != 0) {
            start = p + codeLen;
            break;
        }
    }
    // A start code that ends with the buffer has no header byte behind it: the walk is over.
    if (start == nullptr || start == end) return nullptr;

    const uint8_t *unitEnd = end;
    if (!Mep_NalIsSlice(start)) {
        for (const uint8_t *p = start; p < end; ++p) {
            if (Mep_StartCodeLen(p, end) != 0) {
                unitEnd = p;
                break;
            }
        }
    }
    *nalLen = static_cast<int32_t>(unitEnd - start);
    *cursor = unitEnd;
    return start;
}

const uint8_t *Mep_FindNextAdts(const uint8_t **cursor, const uint8_t *data, int32_t len, int32_t *frameLenOut) {
    if (frameLenOut != nullptr) *frameLenOut = 0;
    if (cursor == nullptr || frameLenOut == nullptr || !CursorInside(*cursor, data, len)) return nullptr;
    const uint8_t *p = *cursor;
    ptrdiff_t left = data + len - p;
    if (left < MEP_ADTS_HEADER_LEN || p[0] != 0xFF || (p[1] & 0xF0) != 0xF0) return nullptr;

    int32_t frameLen = ((p[3] & 0x03) << 11) | (p[4] << 3) | (p[5] >> 5);
    // A length that cannot hold the header would never move the cursor, and one past the end would take
    // bytes outside the buffer as payload: both end the walk.
    if (frameLen < MEP_ADTS_HEADER_LEN || frameLen > left) return nullptr;
    *frameLenOut = frameLen;
    *cursor = p + frameLen;
    return p;
}

int Mep_IsSpsFirst(const uint8_t *data, int32_t len) {
    const uint8_t *cursor = data;
    int32_t nalLen = 0;
    const uint8_t *nal = Mep_FindNextNal(&cursor, data, len, &nalLen);
    return nal != nullptr && Mep_NalType(nal) == MEP_NAL_SPS ? 1 : 0;
}

MepAacConfig Mep_AdtsReadConfig(const uint8_t *frame) {
    MepAacConfig config;
    config.ucProfile = static_cast<uint8_t>(frame[2] >> 6);
    config.ucSampleIdx = static_cast<uint8_t>((frame[2] >> 2) & 0x0F);
    config.ucChannelCfg = static_cast<uint8_t>(((frame[2] & 0x01) << 2) | (frame[3] >> 6));
    return config;
}
