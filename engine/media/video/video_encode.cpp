/*
 * Encodes one picture for an open context: clears the output record, locks the context, lets the
 * frame-rate detector decide on a drop, prepares the encoder picture, encodes it and adds up
 * timings. The source is the frame record when one is given, otherwise the raw buffer. The mutex
 * covers the detector, the flags in param, the work buffers, the encoder picture and the sums,
 * because all of them carry state from one call to the next.
 */
#include "media/video/video_ctx.h"
#include "media/video/video_prepare.h"

namespace {

MemI420Frame CoreOf(const MemI420FrameEx &stFrame) {
    return MemI420Frame{stFrame.width,    stFrame.height,   stFrame.y,       stFrame.u,
                        stFrame.v,        stFrame.stride_y, stFrame.stride_u, stFrame.stride_v};
}

// A pair travels only when both its word and its pointer are set.
void TakeUserPairs(MemI420FrameEx *pstPicture, const MemI420FrameEx *pstFrame) {
    // The encoder picture is reused from call to call, so both slots are rewritten here; otherwise
    // a pair from an earlier picture would stay in the record for this one.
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
    if (pstCtx->encoder == nullptr) return 0;
    // Copies the record, not the pixels: the plane pointers still lead to the encoder's planes, so
    // preparation writes straight into them.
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

} // namespace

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
    if (!Mem_VideoCtxIsOpen(*ctx)) {
        Zal_MutexUnLock(&ctx->mutex);
        Zal_LogPrintf(__FUNCTION__, __LINE__, "PID_MEM", ZAL_LOG_ERR, "INVALID PARAM 2");
        return MEM_FAILED;
    }
    // A dropped picture returns MEM_OK with data NULL and size 0, so a caller must check the
    // output before using it.
    if (Mem_VideoDetectNeedSkip(ctx->detector, static_cast<uint32_t>(ctx->param.framerate))) {
        Zal_MutexUnLock(&ctx->mutex);
        return MEM_OK;
    }
    // Drops leave lastPictureMs alone, so gaps run between kept pictures: kept at 1000 and 1080 ms
    // with a drop at 1040 adds 80.
    if (ctx->lastPictureMs != 0) ctx->intervalSumMs += start - ctx->lastPictureMs;
    ctx->lastPictureMs = start;

    if (PreparePicture(ctx, pucRawBuf, pstFrame) != 0) {
        Zal_MutexUnLock(&ctx->mutex);
        return MEM_FAILED;
    }
    const uint64_t encodeStart = Zal_GetPreciseMsTime();
    // start was read before the lock, so waiting for the mutex counts as preparation time.
    ctx->procSumMs += encodeStart - start;
    const int result = Mem_H264Encode(ctx->encoder, &ctx->picture, timestamp, pstEncodeFrame);
    ctx->encodeSumMs += Zal_GetPreciseMsTime() - encodeStart;
    ++ctx->count;
    Zal_MutexUnLock(&ctx->mutex);
    if (result != 0) {
        // A held picture is how every x264 stream starts: worth a debug line, not an error.
        Zal_LogPrintf(__FUNCTION__, __LINE__, "PID_MEM", result == MEM_H264_PICTURE_HELD ? ZAL_LOG_DBG : ZAL_LOG_ERR,
                      "Mem_H264Encode failed. x264 is possiblely buffering frames.");
        return MEM_FAILED;
    }
    return MEM_OK;
}
