#include "media/video/video_ctx.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "mem_bitrate.h"
#include "mem_sys.h"

namespace {

// A bitrate below the bounds becomes the minimum, one at or above the maximum the maximum.
uint32_t ClampedBitrate(const MemVideoParam &stParam) {
    uint32_t minimum = 0;
    uint32_t maximum = 0;
    Mem_GetEncodeBitrate(static_cast<uint32_t>(stParam.enc_width), static_cast<uint32_t>(stParam.enc_height),
                         stParam.framerate, &minimum, &maximum);
    if (stParam.bitrate < minimum) return minimum;
    if (stParam.bitrate >= maximum) return maximum;
    return stParam.bitrate;
}

} // namespace

MemH264Encode *Mem_VideoCtxOpenEncoder(const MemVideoParam &stParam, MemI420FrameEx *pstPicture) {
    MemH264EncodeParam request{};
    request.codec = Mem_GetVideoCodec(stParam.codec);
    request.width = stParam.enc_width;
    request.height = stParam.enc_height;
    // The encoders' bitrate fields are signed: a larger rate is clamped, never wrapped to a negative one.
    request.bitrate = static_cast<int32_t>(std::min<uint32_t>(stParam.bitrate, INT32_MAX));
    request.framerate = stParam.framerate;
    MemH264Encode *encoder = Mem_H264EncodeOpen(&request, pstPicture);
    if (encoder == nullptr) Zal_LogPrintf(__FUNCTION__, __LINE__, "PID_MEM", ZAL_LOG_ERR, "Mem_H264EncodeOpen failed");
    return encoder;
}

bool Mem_VideoCtxFramerateIsUsable(int32_t iFramerate) {
    if (iFramerate <= MEM_H264_MAX_FRAMERATE) return true;
    Zal_LogPrintf(__FUNCTION__, __LINE__, "PID_MEM", ZAL_LOG_ERR, "framerate %d above the maximum of %d", iFramerate,
                  MEM_H264_MAX_FRAMERATE);
    return false;
}

MemVideoEncodeCtx *Mem_VideoCtxOpen(MemVideoParam *pstVideoParam) {
    ZAL_CHK_PARAM_RET(pstVideoParam, nullptr);
    if (!Mem_VideoCtxFramerateIsUsable(pstVideoParam->framerate)) return nullptr;
    auto *ctx = static_cast<MemVideoEncodeCtx *>(Zal_MallocClr(sizeof(MemVideoEncodeCtx)));
    if (ctx == nullptr) return nullptr;
    ctx->param = *pstVideoParam;
    ctx->tag = MEM_VIDEO_CTX_TAG;
    ctx->valid = 1;
    ctx->param.bitrate = ClampedBitrate(ctx->param);
    pstVideoParam->bitrate = ctx->param.bitrate;

    if (Zal_MutexCreate(&ctx->mutex) != 0) {
        free(ctx);
        return nullptr;
    }
    // The format names a 32-bit address; the low 32 bits identify the record in the log.
    Zal_LogPrintf(__FUNCTION__, __LINE__, "PID_MEM", ZAL_LOG_INFO,
                  "pVideoParamCtx:%x, width:%d, height:%d, bitrate:%d, framerate:%d, fmt:%d, cameraid:%d.",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstVideoParam)), pstVideoParam->width,
                  pstVideoParam->height, static_cast<int>(pstVideoParam->bitrate), pstVideoParam->framerate,
                  pstVideoParam->fmt, pstVideoParam->cameraid);
    if (ctx->param.codec != MEM_CODEC_NONE) {
        ctx->encoder = Mem_VideoCtxOpenEncoder(ctx->param, &ctx->picture);
        if (ctx->encoder == nullptr) {
            Zal_MutexDelete(&ctx->mutex);
            free(ctx);
            return nullptr;
        }
    }
    ctx->detector = Mem_VideoDetectOpen();
    return ctx;
}

int Mem_VideoCtxGetParam(MemVideoEncodeCtx *hMemVideoEncodeCtx, MemVideoParam *pstVideoParam) {
    ZAL_CHK_PARAM_RET(hMemVideoEncodeCtx, MEM_NULL_PARAM);
    ZAL_CHK_PARAM_RET(pstVideoParam, MEM_NULL_PARAM);
    *pstVideoParam = hMemVideoEncodeCtx->param;
    return MEM_OK;
}

void Mem_VideoCtxClose(MemVideoEncodeCtx *hMemVideoEncodeCtx) {
    ZAL_CHK_PARAM_RET_VOID(hMemVideoEncodeCtx);
    MemVideoEncodeCtx *ctx = hMemVideoEncodeCtx;
    Zal_MutexLock(&ctx->mutex);
    if (!Mem_VideoCtxIsOpen(*ctx)) {
        Zal_LogPrintf(__FUNCTION__, __LINE__, "PID_MEM", ZAL_LOG_ERR, "INVALID PARAM");
        Zal_MutexUnLock(&ctx->mutex);
        return;
    }
    ctx->valid = 0;
    ctx->tag = 0;
    Mem_H264EncodeClose(&ctx->encoder);
    Zal_MutexUnLock(&ctx->mutex);
    Mem_VideoDetectClose(ctx->detector);
    Mem_Video_WorkBuffersRelease(&ctx->work);
    Zal_MutexDelete(&ctx->mutex);
    free(ctx);
}
