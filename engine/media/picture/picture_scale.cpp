/*
 * Scales I420 and semi-planar pictures to a frame's size with libyuv's box filter. The planar path
 * is one library call; the semi-planar path scales the luma straight from the source, then sends
 * the chroma pairs through a work buffer the caller owns. Sizing that buffer and scaling must
 * choose the same chroma route, so both decide by the same test on the rounded-up chroma sizes.
 */
#include <cstddef>
#include <libyuv.h>

#include "media/picture/picture_geometry.h"

int Mem_Video_ScaleToFrame(const uint8_t *pucSrc, const MemI420Frame *pstDst, int iWidth, int iHeight,
                           int iRotated) {
    // With iRotated set, the caller's 640 x 480 describes a buffer that holds 480 x 640.
    const int srcWidth = iRotated ? iHeight : iWidth;
    const int srcHeight = iRotated ? iWidth : iHeight;
    const MemI420Frame src = Mem_Video_PackedFrame(pucSrc, srcWidth, srcHeight);
    return libyuv::I420Scale(src.y, src.stride_y, src.u, src.stride_u, src.v, src.stride_v, srcWidth, srcHeight,
                             pstDst->y, pstDst->stride_y, pstDst->u, pstDst->stride_u, pstDst->v, pstDst->stride_v,
                             pstDst->width, pstDst->height, libyuv::kFilterBox);
}

namespace {

// Rounds up, so an odd side keeps its last chroma sample: 5 luma columns have 3.
int Half(int iSide) { return (iSide + 1) / 2; }

bool Halves(int iWidth, int iHeight, int iDstWidth, int iDstHeight) {
    return iDstWidth * 2 == iWidth && iDstHeight * 2 == iHeight;
}

// Chroma pairs that halve exactly go through UVScale, whose halving box is the planar one; at other
// ratios its box differs from the planar scale's, so the pairs are split first and scaled as planes.
int ScaleChromaPairs(const uint8_t *pucPairs, int iStride, int iWidth, int iHeight, bool bCrFirst,
                     uint8_t *pucWork, const MemI420Frame *pstDst, int iDstWidth, int iDstHeight) {
    // The first byte of each pair is Cr when bCrFirst is set, so swapping the destinations lets
    // one split serve both orders.
    uint8_t *cb = bCrFirst ? pstDst->v : pstDst->u;
    uint8_t *cr = bCrFirst ? pstDst->u : pstDst->v;
    const int cbStride = bCrFirst ? pstDst->stride_v : pstDst->stride_u;
    const int crStride = bCrFirst ? pstDst->stride_u : pstDst->stride_v;
    if (Halves(iWidth, iHeight, iDstWidth, iDstHeight)) {
        if (libyuv::UVScale(pucPairs, iStride, iWidth, iHeight, pucWork, iDstWidth * 2, iDstWidth, iDstHeight,
                            libyuv::kFilterBox) != 0) {
            return -1;
        }
        libyuv::SplitUVPlane(pucWork, iDstWidth * 2, cb, cbStride, cr, crStride, iDstWidth, iDstHeight);
        return 0;
    }
    uint8_t *first = pucWork;
    // The two split planes sit back to back, each iWidth x iHeight with no padding.
    uint8_t *second = pucWork + static_cast<ptrdiff_t>(iWidth) * iHeight;
    libyuv::SplitUVPlane(pucPairs, iStride, first, iWidth, second, iWidth, iWidth, iHeight);
    libyuv::ScalePlane(first, iWidth, iWidth, iHeight, cb, cbStride, iDstWidth, iDstHeight, libyuv::kFilterBox);
    libyuv::ScalePlane(second, iWidth, iWidth, iHeight, cr, crStride, iDstWidth, iDstHeight, libyuv::kFilterBox);
    return 0;
}

} // namespace

size_t Mem_Video_SemiPlanarScaleWorkBytes(int iWidth, int iHeight, int iDstWidth, int iDstHeight) {
    // From 1280 x 720 to 640 x 360 the chroma halves to 320 x 180 pairs, 115200 bytes; to 320 x
    // 180 it does not halve, and both 640 x 360 source planes need 460800.
    const bool halves = Halves(Half(iWidth), Half(iHeight), Half(iDstWidth), Half(iDstHeight));
    const int width = halves ? Half(iDstWidth) : Half(iWidth);
    const int height = halves ? Half(iDstHeight) : Half(iHeight);
    return static_cast<size_t>(width) * static_cast<size_t>(height) * 2;
}

int Mem_Video_ScaleSemiPlanarToFrame(const uint8_t *pucSrc, const MemVideoParam *pstParam, bool bCrFirst,
                                     uint8_t *pucChroma, const MemI420Frame *pstDst) {
    const int width = pstParam->width;
    const int height = pstParam->height;
    if (pucSrc == nullptr || pucChroma == nullptr || width < 1 || height < 1 || pstDst->width < 1 ||
        pstDst->height < 1) {
        return -1;
    }
    // What I420Scale does after a conversion, without copying the luma first: it is scaled where it lies.
    libyuv::ScalePlane(pucSrc, pstParam->stride_y, width, height, pstDst->y, pstDst->stride_y, pstDst->width,
                       pstDst->height, libyuv::kFilterBox);
    // The pairs follow height full luma rows, padding included.
    const uint8_t *pairs = pucSrc + static_cast<ptrdiff_t>(height) * pstParam->stride_y;
    return ScaleChromaPairs(pairs, pstParam->stride_uv, Half(width), Half(height), bCrFirst, pucChroma, pstDst,
                            Half(pstDst->width), Half(pstDst->height));
}
