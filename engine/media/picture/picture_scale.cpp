#include <cstddef>
#include <libyuv.h>

#include "media/picture/picture_geometry.h"

int Mem_Video_ScaleToFrame(const uint8_t *pucSrc, const MemI420Frame *pstDst, int iWidth, int iHeight,
                           int iRotated) {
    const int srcWidth = iRotated ? iHeight : iWidth;
    const int srcHeight = iRotated ? iWidth : iHeight;
    const MemI420Frame src = Mem_Video_PackedFrame(pucSrc, srcWidth, srcHeight);
    return libyuv::I420Scale(src.y, src.stride_y, src.u, src.stride_u, src.v, src.stride_v, srcWidth, srcHeight,
                             pstDst->y, pstDst->stride_y, pstDst->u, pstDst->stride_u, pstDst->v, pstDst->stride_v,
                             pstDst->width, pstDst->height, libyuv::kFilterBox);
}

int Mem_Video_ScaleSemiPlanarToFrame(const uint8_t *pucSrc, const MemVideoParam *pstParam, bool bCrFirst,
                                     uint8_t *pucChroma, const MemI420Frame *pstDst) {
    const int width = pstParam->width;
    const int height = pstParam->height;
    if (pucSrc == nullptr || pucChroma == nullptr || width < 1 || height < 1 || pstDst->width < 1 ||
        pstDst->height < 1) {
        return -1;
    }
    // The planes I420Scale would scale after a conversion, without copying the luma first.
    libyuv::ScalePlane(pucSrc, pstParam->stride_y, width, height, pstDst->y, pstDst->stride_y, pstDst->width,
                       pstDst->height, libyuv::kFilterBox);
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    uint8_t *cb = pucChroma;
    uint8_t *cr = pucChroma + static_cast<ptrdiff_t>(chromaWidth) * chromaHeight;
    const uint8_t *pairs = pucSrc + static_cast<ptrdiff_t>(height) * pstParam->stride_y;
    libyuv::SplitUVPlane(pairs, pstParam->stride_uv, bCrFirst ? cr : cb, chromaWidth, bCrFirst ? cb : cr,
                         chromaWidth, chromaWidth, chromaHeight);
    const int dstChromaWidth = (pstDst->width + 1) / 2;
    const int dstChromaHeight = (pstDst->height + 1) / 2;
    libyuv::ScalePlane(cb, chromaWidth, chromaWidth, chromaHeight, pstDst->u, pstDst->stride_u, dstChromaWidth,
                       dstChromaHeight, libyuv::kFilterBox);
    libyuv::ScalePlane(cr, chromaWidth, chromaWidth, chromaHeight, pstDst->v, pstDst->stride_v, dstChromaWidth,
                       dstChromaHeight, libyuv::kFilterBox);
    return 0;
}
