#include "media/video/video_ctx.h"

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
    if (!Mem_VideoCtxIsOpen(*ctx)) {
        Zal_LogPrintf(__FUNCTION__, __LINE__, "PID_MEM", ZAL_LOG_ERR, "INVALID PARAM");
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
