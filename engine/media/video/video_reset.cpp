#include "media/video/video_ctx.h"

int Mem_VideoReset(MemVideoEncodeCtx *hMemVideoEncodeCtx, int32_t iEncWidth, int32_t iEncHeight, int32_t iFramerate,
                   uint32_t uiBitrate) {
    ZAL_CHK_PARAM_RET(hMemVideoEncodeCtx, MEM_NULL_PARAM);
    MemVideoEncodeCtx *ctx = hMemVideoEncodeCtx;
    if (ctx->param.codec == MEM_CODEC_NONE) return MEM_OK;
    if (!Mem_VideoCtxFramerateIsUsable(iFramerate)) return MEM_FAILED;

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
    MemH264Encode *encoder = Mem_VideoCtxOpenEncoder(wanted, &picture);
    if (encoder != nullptr) {
        Mem_H264EncodeClose(&ctx->encoder);
        ctx->encoder = encoder;
        ctx->picture = picture;
        ctx->param = wanted;
    }
    Zal_MutexUnLock(&ctx->mutex);
    return encoder != nullptr ? MEM_OK : MEM_FAILED;
}
