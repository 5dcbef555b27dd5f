/*
 * Converts a whole I420 picture through libyuv into rows of 4-byte pixels without padding, at the
 * picture's own size.
 */
#include <climits>
#include <libyuv.h>

#include "mem_picture.h"
#include "zal.h"

int Mem_CovertYuv420toRGBA(const MemI420Frame *pstFrame, uint32_t uiWidth, uint32_t uiHeight, uint8_t *pucDst) {
    // Nothing scales here, so the caller's size has to equal the frame's. Negative sides are
    // refused first, as the casts would turn them into large unsigned ones.
    if (pstFrame == nullptr || pstFrame->width < 0 || pstFrame->height < 0 ||
        static_cast<uint32_t>(pstFrame->width) != uiWidth || static_cast<uint32_t>(pstFrame->height) != uiHeight)
        return MEM_FAILED;
    // The destination's row stride is an int.
    if (uiWidth > static_cast<uint32_t>(INT_MAX / 4)) return MEM_FAILED;
    const int width = static_cast<int>(uiWidth);
    if (libyuv::I420ToARGB(pstFrame->y, pstFrame->stride_y, pstFrame->u, pstFrame->stride_u, pstFrame->v,
                           pstFrame->stride_v, pucDst, 4 * width, width, pstFrame->height) != 0) {
        Zal_LogPrintf(__FUNCTION__, __LINE__, "PID_MEM", ZAL_LOG_ERR, "I420ToARGB failed");
        return MEM_FAILED;
    }
    return MEM_OK;
}
