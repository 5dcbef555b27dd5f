#include "media/video/video_ctx.h"

int Mem_VideoReset(MemVideoEncodeCtx *hMemVideoEncodeCtx, int32_t iEncWidth, int32_t iEncHeight, int32_t iFramerate,
                   uint32_t uiBitrate) {
    ZAL_CHK_PARAM_RET(hMemVideoEncodeCtx, MEM_NULL_PARAM);
    MemVideoEncodeCtx *ctx = hMemVideoEncodeCtx;
    if (ctx->param.codec == MEM_CODEC_NONE) return MEM_OK;

    Zal_MutexLock(&ctx->mutex);
    ctx->param.framerate = iFramerate;
    ctx->param.bitrate = uiBitrate;
    if (iEncWidth == 0 || iEncHeight == 0) {
        Mem_H264EncodeSetRates(ctx->encoder, uiBitrate, static_cast<uint32_t>(iFramerate));
        Zal_MutexUnLock(&ctx->mutex);
        return MEM_OK;
    }
    ctx->param.enc_width = iEncWidth;
    ctx->param.enc_height = iEncHeight;
    Mem_H264EncodeClose(&ctx->encoder);
    // The planes went with the encoder.
    ctx->picture.width = ctx->picture.height = 0;
    ctx->picture.y = ctx->picture.u = ctx->picture.v = nullptr;
    ctx->picture.stride_y = ctx->picture.stride_u = ctx->picture.stride_v = 0;
    const bool reopened = Mem_VideoCtxOpenEncoder(ctx);
    Zal_MutexUnLock(&ctx->mutex);
    return reopened ? MEM_OK : MEM_FAILED;
}
