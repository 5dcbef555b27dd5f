// H.264 encoding through the x264 library loaded at run time: one thread, one B-frame, no look-ahead,
// CRF under a VBV cap. Reached through the H.264 encoder handle.
#pragma once

#include <cstdint>

#include "media/h264/mem_h264_encode_param.h"
#include "mem_records.h"

struct MemX264Encode;

MemX264Encode *Mem_X264EncodeOpen(const MemH264EncodeParam *param, MemI420FrameEx *picture);
void Mem_X264EncodeClose(MemX264Encode **pp);
int Mem_X264EncodeSetRates(MemX264Encode *rec, uint32_t bitrate, uint32_t framerate);
// 0 when a picture came out into out, MEM_H264_PICTURE_HELD when the encoder held the picture back, 1 when
// it failed.
int Mem_X264Encode(MemX264Encode *rec, MemI420FrameEx *picture, int64_t timestamp, MemEncodeFrame *out);
