// The record behind a video encode context handle, shared by the context's calls.
#pragma once

#include <cstdint>

#include "media/h264/mem_h264_encode.h"
#include "mem_video.h"
#include "media/video/video_detect.h"
#include "media/video/video_work_buffers.h"
#include "zal.h"

constexpr uint32_t MEM_VIDEO_CTX_TAG = 0xADD57A5Du;

struct MemVideoEncodeCtx {
    uint32_t tag;
    int32_t valid;
    ZAL_MUTEX mutex;           // held for the whole of every encode, reset, statistics and close call
    MemVideoParam param;       // the context's copy
    MemH264Encode *encoder;    // NULL without a codec
    MemI420FrameEx picture;    // the encoder picture; its planes belong to the encoder
    MemVideoWorkBuffers work;
    MemVideoDetect *detector;
    uint64_t procSumMs;
    uint64_t encodeSumMs;
    uint64_t intervalSumMs;
    uint64_t lastPictureMs;    // 0 before the first picture that was not dropped
    uint32_t count;            // encode calls since the last statistics read
};

inline bool Mem_VideoCtxIsOpen(const MemVideoEncodeCtx &stCtx) {
    return stCtx.tag == MEM_VIDEO_CTX_TAG && stCtx.valid != 0;
}

// Opens an encoder at the encode size and rates of param, filling picture with its planes; NULL on
// failure, with "Mem_H264EncodeOpen failed" logged.
MemH264Encode *Mem_VideoCtxOpenEncoder(const MemVideoParam &stParam, MemI420FrameEx *pstPicture);

// False, with a log line, for a frame rate above what the encoders take; open and reset refuse it.
bool Mem_VideoCtxFramerateIsUsable(int32_t iFramerate);
