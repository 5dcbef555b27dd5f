// Big-endian fields as the FLV, RTMP and MP4 layouts write them.
#pragma once

#include <stdint.h>

inline void Mep_PutBe16(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

inline void Mep_PutBe24(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 16);
    Mep_PutBe16(p + 1, v);
}

inline void Mep_PutBe32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    Mep_PutBe24(p + 1, v);
}
