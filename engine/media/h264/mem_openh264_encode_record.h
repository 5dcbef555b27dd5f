// The openh264 adapter's records, laid out by the library's own header.
#pragma once

#include <cstdint>
#include <wels/codec_api.h>

#include "media/h264/mem_openh264_encode.h"

// The smallest size the output buffer grows to: one 1920 x 1080 I420 picture.
constexpr uint32_t MEM_OPENH264_MIN_GROWN_CAPACITY = 1920 * 1080 * 3 / 2;

struct MemOpenH264Encode {
    ISVCEncoder *openh264_encoder_;  // NULL after a failed initialisation
    uint8_t *output;                 // the NAL units of all layers of the last picture
    uint32_t output_length;
    uint32_t output_capacity;
    MemI420FrameEx picture;  // planes owned by the record; its pairs stay zero
};

// Joins the NAL units of all layers into the output buffer, growing it when needed; false when the
// buffer cannot grow (the output is then empty).
bool Mem_OpenH264CollectNals(MemOpenH264Encode *pstH264Encode, const SFrameBSInfo *pstFrameInfo);
