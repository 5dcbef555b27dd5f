// The video encode context's H.264 encoder: one handle over the x264 or the openh264 adapter.
// Calls take no lock of their own; the video context serialises them.
#pragma once

#include <cstdint>

#include "media/h264/mem_h264_encode_param.h"
#include "mem_records.h"

struct MemX264Encode;
struct MemOpenH264Encode;

constexpr uint32_t MEM_H264_ENCODE_TAG = 0xDA5D5AD5u;

struct MemH264Encode {
    uint32_t tag;
    MemX264Encode *x264;
    MemOpenH264Encode *openh264;
};

// Opens the adapter that param->codec names and fills picture with the planes to encode from (owned
// by the handle until close). NULL for another codec number or when the adapter fails.
MemH264Encode *Mem_H264EncodeOpen(const MemH264EncodeParam *param, MemI420FrameEx *picture);
// Closes the handle and sets *ph to NULL.
void Mem_H264EncodeClose(MemH264Encode **ph);
// Bits per second and frames per second; 0 or 1.
int Mem_H264EncodeSetRates(MemH264Encode *h, uint32_t bitrate, uint32_t framerate);
// Encodes the picture with its millisecond timestamp. 0 with out filled (size 0 when the encoder
// skipped the picture); MEM_H264_PICTURE_HELD when the encoder held the picture back, other non-zero
// values when it failed, out untouched either way.
int Mem_H264Encode(MemH264Encode *h, MemI420FrameEx *picture, int64_t timestamp, MemEncodeFrame *out);
