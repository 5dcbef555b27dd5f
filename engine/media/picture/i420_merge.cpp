/*
 * Lays one I420 picture over another at a given position, plane by plane and without blending. A
 * null source, or one that does not fit whole, changes nothing and still answers MEM_OK;
 * MEM_FAILED is kept for a null destination or an absent plane.
 */
#include <libyuv.h>

#include "mem_picture.h"

namespace {

bool HasPlanes(const MemI420Frame &stFrame) {
    return stFrame.y != nullptr && stFrame.u != nullptr && stFrame.v != nullptr;
}

} // namespace

int Mem_MergeYuv420(const MemI420Frame *pstSrc, MemI420Frame *pstDst, uint32_t uiX, uint32_t uiY) {
    if (pstDst == nullptr) return MEM_FAILED;
    if (pstSrc == nullptr) return MEM_OK;
    if (!HasPlanes(*pstSrc) || !HasPlanes(*pstDst)) return MEM_FAILED;
    // Fit test in 64 bits, so that neither a large position nor a negative size wraps into a fit.
    if (pstSrc->width < 0 || pstSrc->height < 0 ||
        int64_t{uiX} + pstSrc->width > int64_t{pstDst->width} ||
        int64_t{uiY} + pstSrc->height > int64_t{pstDst->height})
        return MEM_OK;
    // Odd positions move down to even ones so that luma and chroma stay aligned: x = 101 writes
    // luma from column 100 and chroma from 50. The move goes toward the origin, so the fit tested
    // above still holds.
    const int x = static_cast<int>(uiX & ~1u);
    const int y = static_cast<int>(uiY & ~1u);
    const int width = pstSrc->width, height = pstSrc->height;
    libyuv::CopyPlane(pstSrc->y, pstSrc->stride_y, pstDst->y + static_cast<ptrdiff_t>(y) * pstDst->stride_y + x,
                      pstDst->stride_y, width, height);
    libyuv::CopyPlane(pstSrc->u, pstSrc->stride_u,
                      pstDst->u + static_cast<ptrdiff_t>(y / 2) * pstDst->stride_u + x / 2, pstDst->stride_u,
                      width / 2, height / 2);
    libyuv::CopyPlane(pstSrc->v, pstSrc->stride_v,
                      pstDst->v + static_cast<ptrdiff_t>(y / 2) * pstDst->stride_v + x / 2, pstDst->stride_v,
                      width / 2, height / 2);
    return MEM_OK;
}
