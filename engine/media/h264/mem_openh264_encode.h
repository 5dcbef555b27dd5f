// H.264 encoding through the openh264 library loaded at run time: bitrate rate control on the first
// spatial layer, CABAC, no frame skipping. Reached through the H.264 encoder handle.
#pragma once

#include <cstdint>

#include "media/h264/mem_h264_encode_param.h"
#include "mem_records.h"

struct MemOpenH264Encode;

// NULL, leaving picture untouched, when the encoder cannot be created or refuses the settings.
MemOpenH264Encode *Mem_OpenH264EncodeOpen(const MemH264EncodeParam *param, MemI420FrameEx *picture);
// Configures and initialises the record's encoder; on failure the encoder is destroyed and left NULL.
void setEncoderParams(MemOpenH264Encode *pstH264Encode, const MemH264EncodeParam *param);
void Mem_OpenH264EncodeClose(MemOpenH264Encode **phEncode);
int Mem_OpenH264EncodeSetRates(MemOpenH264Encode *pstH264Encode, uint32_t bitrate, uint32_t framerate);
// 0 with out filled (size 0 for a skipped picture), 1 when encoding failed, 2 without an encoder.
int Mem_OpenH264Encode(MemOpenH264Encode *hEncode, MemI420FrameEx *picture, int64_t timestamp,
                       MemEncodeFrame *out);
