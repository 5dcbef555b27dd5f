// The request with which the video encode context opens its H.264 encoder, and what its encode calls return.
#pragma once

#include <cstdint>

struct MemH264EncodeParam {
    int32_t codec;  // MEM_CODEC_OPENH264 or MEM_CODEC_X264
    int32_t width;  // encode size in pixels
    int32_t height;
    int32_t bitrate;  // bits per second
    int32_t framerate;
};

// What an encode call returns when the encoder took the picture and gave nothing back yet (x264's first
// pictures, and those after a reset): the usual start of a stream, not a failure.
constexpr int MEM_H264_PICTURE_HELD = 3;

// Both encoders set a key-frame interval of twice the frame rate in a signed field: a rate above this
// keeps that product far from overflowing.
constexpr int32_t MEM_H264_MAX_FRAMERATE = 1000;

// Both encoders read 4:2:0 planes of width/2 x height/2: odd or empty sizes would read past the chroma
// planes, and a non-positive rate gives the encoders nothing to work with.
inline bool Mem_H264EncodeParamIsUsable(const MemH264EncodeParam &param) {
    return param.width > 0 && param.height > 0 && param.width % 2 == 0 && param.height % 2 == 0 &&
           param.framerate > 0 && param.framerate <= MEM_H264_MAX_FRAMERATE;
}
