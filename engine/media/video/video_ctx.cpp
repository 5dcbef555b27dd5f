// The video encode context: open, encode, reset, statistics and close, all under the context's mutex.

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "media/h264/mem_h264_encode.h"
#include "media/video/video_prepare.h"
#include "mem_bitrate.h"
#include "mem_sys.h"
#include "mem_video.h"
#include "mem_video_detect.h"
#include "platform/engine_log.h"
#include "zal.h"

ENGINE_LOG_MODULE(kLogMedia);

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

namespace {

bool IsOpen(const MemVideoEncodeCtx &stCtx) { return stCtx.tag == MEM_VIDEO_CTX_TAG && stCtx.valid != 0; }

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

MemI420Frame CoreOf(const MemI420FrameEx &stFrame) {
    return MemI420Frame{stFrame.width,    stFrame.height,   stFrame.y,       stFrame.u,
                        stFrame.v,        stFrame.stride_y, stFrame.stride_u, stFrame.stride_v};
}

// A pair travels only when both its word and its pointer are set.
void TakeUserPairs(MemI420FrameEx *pstPicture, const MemI420FrameEx *pstFrame) {
    for (int i = 0; i < 2; ++i) {
        const bool counts = pstFrame != nullptr && pstFrame->user_word[i] != 0 && pstFrame->user_data[i] != nullptr;
        pstPicture->user_word[i] = counts ? pstFrame->user_word[i] : 0;
        pstPicture->user_data[i] = counts ? pstFrame->user_data[i] : nullptr;
    }
}

// The encoder picture from the host's picture; 0 prepared, non-zero failed.
int PreparePicture(MemVideoEncodeCtx *pstCtx, const uint8_t *pucRawBuf, const MemI420FrameEx *pstFrame) {
    Mem_Video_UpdateFlags(&pstCtx->param, pstCtx->picture.width);
    // Without an encoder there are no planes to prepare into; the encode then fails.
    if (pstCtx->encoder == nullptr) return MEM_OK;
    const MemI420Frame picture = CoreOf(pstCtx->picture);
    int result;
    if (pstFrame != nullptr) {
        const MemI420Frame frame = CoreOf(*pstFrame);
        result = Mem_Video_ProcFrame(&picture, &frame, &pstCtx->param, &pstCtx->work);
    } else {
        result = Mem_Video_ConvertRaw(pucRawBuf, &picture, &pstCtx->param, &pstCtx->work);
    }
    TakeUserPairs(&pstCtx->picture, pstFrame);
    return result;
}

// Opens an encoder at the encode size and rates of param, filling picture with its planes; NULL on
// failure, with "Mem_H264EncodeOpen failed" logged.
MemH264Encode *OpenEncoder(const MemVideoParam &stParam, MemI420FrameEx *pstPicture) {
    MemH264EncodeParam request{};
    request.codec = Mem_GetVideoCodec(stParam.codec);
    request.width = stParam.enc_width;
    request.height = stParam.enc_height;
    // The encoders' bitrate fields are signed: a larger rate is clamped, never wrapped to a negative one.
    request.bitrate = static_cast<int32_t>(std::min<uint32_t>(stParam.bitrate, INT32_MAX));
    request.framerate = stParam.framerate;
    MemH264Encode *encoder = Mem_H264EncodeOpen(&request, pstPicture);
    if (encoder == nullptr) ENGINE_LOG(ZAL_LOG_ERR, "Mem_H264EncodeOpen failed");
    return encoder;
}

// False, with a log line, for a frame rate above what the encoders take; open and reset refuse it.
bool FramerateIsUsable(int32_t iFramerate) {
    if (iFramerate <= MEM_H264_MAX_FRAMERATE) return true;
    ENGINE_LOG(ZAL_LOG_ERR, "framerate %d above the maximum of %d", iFramerate, MEM_H264_MAX_FRAMERATE);
    return false;
}

} // namespace

MemVideoEncodeCtx *Mem_VideoCtxOpen(MemVideoParam *pstVideoParam) {
    ZAL_CHK_PARAM_RET(pstVideoParam, nullptr);
    if (!FramerateIsUsable(pstVideoParam->framerate)) return nullptr;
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
    ENGINE_LOG(ZAL_LOG_INFO, "pVideoParamCtx:%x, width:%d, height:%d, bitrate:%d, framerate:%d, fmt:%d, cameraid:%d.",
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstVideoParam)), pstVideoParam->width,
               pstVideoParam->height, static_cast<int>(pstVideoParam->bitrate), pstVideoParam->framerate,
               pstVideoParam->fmt, pstVideoParam->cameraid);
    if (ctx->param.codec != MEM_CODEC_NONE) {
        ctx->encoder = OpenEncoder(ctx->param, &ctx->picture);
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
    if (!IsOpen(*ctx)) {
        ENGINE_LOG(ZAL_LOG_ERR, "INVALID PARAM");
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

int Mem_VideoEncode(MemVideoEncodeCtx *hMemVideoEncodeCtx, const uint8_t *pucRawBuf, const MemI420FrameEx *pstFrame,
                    int64_t timestamp, MemEncodeFrame *pstEncodeFrame) {
    ZAL_CHK_PARAM_RET(hMemVideoEncodeCtx, MEM_NULL_PARAM);
    ZAL_CHK_PARAM_RET(pstEncodeFrame, MEM_NULL_PARAM);
    MemVideoEncodeCtx *ctx = hMemVideoEncodeCtx;
    pstEncodeFrame->data = nullptr;
    pstEncodeFrame->size = 0;
    pstEncodeFrame->cts = 0;

    const uint64_t start = Zal_GetPreciseMsTime();
    Zal_MutexLock(&ctx->mutex);
    if (!IsOpen(*ctx)) {
        Zal_MutexUnLock(&ctx->mutex);
        ENGINE_LOG(ZAL_LOG_ERR, "INVALID PARAM 2");
        return MEM_FAILED;
    }
    if (Mem_VideoDetectNeedSkip(ctx->detector, static_cast<uint32_t>(ctx->param.framerate))) {
        Zal_MutexUnLock(&ctx->mutex);
        return MEM_OK;
    }
    if (ctx->lastPictureMs != 0) ctx->intervalSumMs += start - ctx->lastPictureMs;
    ctx->lastPictureMs = start;

    if (PreparePicture(ctx, pucRawBuf, pstFrame) != 0) {
        Zal_MutexUnLock(&ctx->mutex);
        return MEM_FAILED;
    }
    const uint64_t encodeStart = Zal_GetPreciseMsTime();
    ctx->procSumMs += encodeStart - start;
    const int result = Mem_H264Encode(ctx->encoder, &ctx->picture, timestamp, pstEncodeFrame);
    ctx->encodeSumMs += Zal_GetPreciseMsTime() - encodeStart;
    ++ctx->count;
    Zal_MutexUnLock(&ctx->mutex);
    if (result != 0) {
        // A held picture is how every x264 stream starts: worth a debug line, not an error.
        ENGINE_LOG(result == MEM_H264_PICTURE_HELD ? ZAL_LOG_DBG : ZAL_LOG_ERR,
                   "Mem_H264Encode failed. x264 is possiblely buffering frames.");
        return MEM_FAILED;
    }
    return MEM_OK;
}

int Mem_VideoReset(MemVideoEncodeCtx *hMemVideoEncodeCtx, int32_t iEncWidth, int32_t iEncHeight, int32_t iFramerate,
                   uint32_t uiBitrate) {
    ZAL_CHK_PARAM_RET(hMemVideoEncodeCtx, MEM_NULL_PARAM);
    MemVideoEncodeCtx *ctx = hMemVideoEncodeCtx;
    if (ctx->param.codec == MEM_CODEC_NONE) return MEM_OK;
    if (!FramerateIsUsable(iFramerate)) return MEM_FAILED;

    Zal_MutexLock(&ctx->mutex);
    if (iEncWidth == 0 || iEncHeight == 0) {
        ctx->param.framerate = iFramerate;
        ctx->param.bitrate = uiBitrate;
        Mem_H264EncodeSetRates(ctx->encoder, uiBitrate, static_cast<uint32_t>(iFramerate));
        Zal_MutexUnLock(&ctx->mutex);
        return MEM_OK;
    }
    // The new encoder opens before the old one closes: if it cannot, the context goes on as it was.
    MemVideoParam wanted = ctx->param;
    wanted.enc_width = iEncWidth;
    wanted.enc_height = iEncHeight;
    wanted.framerate = iFramerate;
    wanted.bitrate = uiBitrate;
    MemI420FrameEx picture{};
    MemH264Encode *encoder = OpenEncoder(wanted, &picture);
    if (encoder != nullptr) {
        Mem_H264EncodeClose(&ctx->encoder);
        ctx->encoder = encoder;
        ctx->picture = picture;
        ctx->param = wanted;
    }
    Zal_MutexUnLock(&ctx->mutex);
    return encoder != nullptr ? MEM_OK : MEM_FAILED;
}

int Mem_VideoGetStats(MemVideoEncodeCtx *hMemVideoEncodeCtx, uint64_t *pu64AvgProcMs, uint64_t *pu64AvgEncodeMs,
                      uint64_t *pu64AvgIntervalMs, uint32_t *puiFramerate, uint32_t *puiBitrate) {
    ZAL_CHK_PARAM_RET(hMemVideoEncodeCtx, MEM_NULL_PARAM);
    ZAL_CHK_PARAM_RET(pu64AvgProcMs, MEM_NULL_PARAM);
    ZAL_CHK_PARAM_RET(pu64AvgEncodeMs, MEM_NULL_PARAM);
    ZAL_CHK_PARAM_RET(pu64AvgIntervalMs, MEM_NULL_PARAM);
    ZAL_CHK_PARAM_RET(puiFramerate, MEM_NULL_PARAM);
    ZAL_CHK_PARAM_RET(puiBitrate, MEM_NULL_PARAM);
    MemVideoEncodeCtx *ctx = hMemVideoEncodeCtx;

    Zal_MutexLock(&ctx->mutex);
    if (!IsOpen(*ctx)) {
        ENGINE_LOG(ZAL_LOG_ERR, "INVALID PARAM");
        Zal_MutexUnLock(&ctx->mutex);
        return MEM_FAILED;
    }
    *puiBitrate = ctx->param.bitrate;
    *puiFramerate = static_cast<uint32_t>(ctx->param.framerate);
    if (ctx->count == 0) {
        *pu64AvgProcMs = *pu64AvgEncodeMs = *pu64AvgIntervalMs = 0;
    } else {
        *pu64AvgProcMs = ctx->procSumMs / ctx->count;
        *pu64AvgEncodeMs = ctx->encodeSumMs / ctx->count;
        *pu64AvgIntervalMs = ctx->intervalSumMs / ctx->count;
        // The last picture time stays: the next interval still counts from that picture.
        ctx->procSumMs = ctx->encodeSumMs = ctx->intervalSumMs = 0;
        ctx->count = 0;
    }
    Zal_MutexUnLock(&ctx->mutex);
    return MEM_OK;
}
