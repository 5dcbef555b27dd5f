// The shared I420 operations: packed views, cover sizes, centre cuts, rotation, conversion and scaling.

#include "media/picture/picture_geometry.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <libyuv.h>

#include "zal.h"

// Gives a view, not a copy: the planes point into the caller's buffer, which must outlive it. The
// const is dropped to fill the frame's writable pointers, so a view of a read-only source must
// only be read.
MemI420Frame Mem_Video_PackedFrame(const uint8_t *pucSource, int iWidth, int iHeight) {
    uint8_t *buffer = const_cast<uint8_t *>(pucSource);
    const size_t lumaSize = static_cast<size_t>(iWidth) * static_cast<size_t>(iHeight);
    MemI420Frame frame{};
    frame.width = iWidth;
    frame.height = iHeight;
    frame.y = buffer;
    frame.u = buffer + lumaSize;
    // V follows U by a quarter of the luma size: for 640 x 480, U starts at 307200, V at 384000
    // and the picture ends at 460800. The quarters are exact when both sides are even.
    frame.v = buffer + lumaSize * 5 / 4;
    frame.stride_y = iWidth;
    frame.stride_u = iWidth / 2;
    frame.stride_v = iWidth / 2;
    return frame;
}

// A raw buffer wins when both destinations are given. The size describes that buffer alone; a
// frame is taken with its own size and strides, so its planes must already have room for the
// result.
bool Mem_Video_Destination(const MemI420Frame *pstDst, uint8_t *pucDst, int iWidth, int iHeight,
                           MemI420Frame *pstOut) {
    if (pucDst != nullptr) {
        *pstOut = Mem_Video_PackedFrame(pucDst, iWidth, iHeight);
        return true;
    }
    if (pstDst == nullptr) return false;
    *pstOut = *pstDst;
    return true;
}

namespace {

// Clears the two low bits and adds 4, so a multiple of 4 still grows by 4.
uint32_t NextQuad(uint32_t uiValue) { return (uiValue & ~3u) + 4; }

} // namespace

// Finds a size of about the source's shape that covers the target on both sides, so that a centre
// cut can finish the job. Answers 1 with the size, or 0 with the outputs unwritten when source and
// target are equal. The caller must keep the products of the sides within 32 bits.
int Mem_Video_CoverSize(uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiDstWidth, uint32_t uiDstHeight,
                        uint32_t *puiCoverWidth, uint32_t *puiCoverHeight) {
    // A source without area cannot be scaled: answer the target itself, so that the scale refuses it.
    if (uiSrcWidth == 0 || uiSrcHeight == 0) {
        *puiCoverWidth = uiDstWidth;
        *puiCoverHeight = uiDstHeight;
        return 1;
    }
    const uint32_t srcByDst = uiSrcWidth * uiDstHeight;
    const uint32_t dstBySrc = uiSrcHeight * uiDstWidth;
    uint32_t width;
    uint32_t height;
    // Cross products compare the two shapes without a division. A smaller first product means the
    // source is relatively narrower: the width is matched and the height runs over, so 640 x 480
    // for a 640 x 360 target stays 640 x 480.
    if (srcByDst < dstBySrc) {
        width = uiDstWidth;
        height = uiSrcHeight * uiDstWidth / uiSrcWidth;
    } else if (srcByDst > dstBySrc) {
        width = uiSrcWidth * uiDstHeight / uiSrcHeight;
        height = uiDstHeight;
    } else {
        // Equal shapes with equal widths have equal heights as well, so nothing is left to scale.
        if (uiSrcWidth == uiDstWidth) return 0;
        width = uiDstWidth;
        height = uiDstHeight;
    }
    // Both sides grow even if one alone is off. 1280 x 720 for 640 x 480 gives 853 x 480: the
    // height passes here, the width fails below, and the result is 856 x 484. Growing instead of
    // rounding down keeps the target covered.
    if (height % 4 != 0) {
        width = NextQuad(width);
        height = NextQuad(height);
    }
    // Has work only when the height was already a multiple of 4, since the step above leaves both
    // sides multiples.
    if (width % 4 != 0) {
        width = NextQuad(width);
        height = NextQuad(height);
    }
    *puiCoverWidth = width;
    *puiCoverHeight = height;
    return 1;
}

namespace {

enum CutPlan { kCutRefused = -1, kCutNothing = 0, kCutWindow = 1 };

// A cut only shrinks: a window larger in one direction is refused even if it is smaller in the
// other.
CutPlan PlanCut(int iSrcWidth, int iSrcHeight, int iWidth, int iHeight) {
    if (iWidth < 1 || iSrcWidth < 1 || iHeight < 1 || iSrcHeight < 1) return kCutRefused;
    if (iWidth == iSrcWidth && iHeight == iSrcHeight) return kCutNothing;
    if (iWidth > iSrcWidth || iHeight > iSrcHeight) return kCutRefused;
    return kCutWindow;
}

// Rows move toward the start of the plane first row first, so one plane may be both source and destination.
void MovePlaneWindow(const uint8_t *pucSrc, int iSrcStride, uint8_t *pucDst, int iDstStride, int iLeft, int iTop,
                     int iWidth, int iHeight) {
    for (int row = 0; row < iHeight; ++row) {
        const uint8_t *from = pucSrc + static_cast<ptrdiff_t>(iTop + row) * iSrcStride + iLeft;
        // In a shared plane with iTop 0, source and target are the same row shifted by iLeft,
        // hence memmove.
        memmove(pucDst + static_cast<ptrdiff_t>(row) * iDstStride, from, static_cast<size_t>(iWidth));
    }
}

// The chroma window is the luma window halved, offsets rounded down.
void MoveCentreWindow(const MemI420Frame &stSrc, const MemI420Frame &stDst, int iWidth, int iHeight) {
    // An odd difference rounds down, leaving the extra column or row on the right or bottom: 646
    // to 640 gives 3, and 1 for chroma.
    const int left = (stSrc.width - iWidth) / 2;
    const int top = (stSrc.height - iHeight) / 2;
    MovePlaneWindow(stSrc.y, stSrc.stride_y, stDst.y, stDst.stride_y, left, top, iWidth, iHeight);
    MovePlaneWindow(stSrc.u, stSrc.stride_u, stDst.u, stDst.stride_u, left / 2, top / 2, iWidth / 2, iHeight / 2);
    MovePlaneWindow(stSrc.v, stSrc.stride_v, stDst.v, stDst.stride_v, left / 2, top / 2, iWidth / 2, iHeight / 2);
}

} // namespace

int Mem_Video_CutI420Frame(MemI420Frame *pstFrame, int iWidth, int iHeight) {
    const CutPlan plan = PlanCut(pstFrame->width, pstFrame->height, iWidth, iHeight);
    if (plan != kCutWindow) return plan;

    // The copies below take each plane as a single run, which holds only for strides equal to the
    // plane widths. PrepareFrame leaves a frame in that state.
    const size_t lumaSize = static_cast<size_t>(pstFrame->width) * static_cast<size_t>(pstFrame->height);
    uint8_t *copy = static_cast<uint8_t *>(Zal_MallocClr(lumaSize * 3 / 2));
    if (copy == nullptr) return kCutRefused;
    MemI420Frame source = Mem_Video_PackedFrame(copy, pstFrame->width, pstFrame->height);
    memcpy(source.y, pstFrame->y, lumaSize);
    memcpy(source.u, pstFrame->u, lumaSize / 4);
    memcpy(source.v, pstFrame->v, lumaSize / 4);

    // The planes keep their allocation; only the recorded size and strides shrink. They are set
    // before the move because it writes with the new strides.
    pstFrame->width = iWidth;
    pstFrame->height = iHeight;
    pstFrame->stride_y = iWidth;
    pstFrame->stride_u = iWidth / 2;
    pstFrame->stride_v = iWidth / 2;
    MoveCentreWindow(source, *pstFrame, iWidth, iHeight);
    free(copy);
    return 0;
}

int Mem_Video_CutI420InPlace(uint8_t *pucY, uint8_t *pucU, uint8_t *pucV, int iSrcWidth, int iSrcHeight,
                             int iWidth, int iHeight, int iStrideY) {
    const CutPlan plan = PlanCut(iSrcWidth, iSrcHeight, iWidth, iHeight);
    if (plan != kCutWindow) return plan;
    // Chroma strides are taken as half of iStrideY. As the stride does not change, the caller goes
    // on reading the smaller picture with the same one.
    const MemI420Frame planes{iSrcWidth, iSrcHeight, pucY, pucU, pucV, iStrideY, iStrideY / 2, iStrideY / 2};
    MoveCentreWindow(planes, planes, iWidth, iHeight);
    return 0;
}

// The destination's planes and strides must be set beforehand; its recorded size is neither read
// nor updated.
int Mem_Video_CutI420Into(const MemI420Frame *pstSrc, const MemI420Frame *pstDst, int iWidth, int iHeight) {
    // Source and destination are distinct pictures: at equal sizes the window is the whole picture.
    if (PlanCut(pstSrc->width, pstSrc->height, iWidth, iHeight) == kCutRefused) return kCutRefused;
    MoveCentreWindow(*pstSrc, *pstDst, iWidth, iHeight);
    return 0;
}

namespace {

// Ids 2 and 3 turn the picture a quarter clockwise or counter-clockwise; with any other id
// I420Rotate makes a plain copy.
libyuv::RotationMode RotationOf(int iCameraId) {
    if (iCameraId == 2) return libyuv::kRotate90;
    if (iCameraId == 3) return libyuv::kRotate270;
    return libyuv::kRotate0;
}

} // namespace

// The source is read as packed planes, whatever strides the parameters carry. 640 x 480 with
// camera id 2 comes out as 480 x 640, so a raw destination gets strides of 480 and 240.
int Mem_Video_RotateI420(const uint8_t *pucSrc, const MemI420Frame *pstDst, uint8_t *pucDst,
                         const MemVideoParam *pstParam) {
    const int width = pstParam->width;
    const int height = pstParam->height;
    const libyuv::RotationMode mode = RotationOf(pstParam->cameraid);
    // A packed destination is as wide as the picture that comes out: the source's height when turned.
    const bool turned = mode != libyuv::kRotate0;
    MemI420Frame dst;
    if (!Mem_Video_Destination(pstDst, pucDst, turned ? height : width, turned ? width : height, &dst)) return -1;
    const MemI420Frame src = Mem_Video_PackedFrame(pucSrc, width, height);
    // The size passed is the one before the turn; libyuv derives the turned one from the mode.
    return libyuv::I420Rotate(src.y, src.stride_y, src.u, src.stride_u, src.v, src.stride_v, dst.y, dst.stride_y,
                              dst.u, dst.stride_u, dst.v, dst.stride_v, width, height, mode);
}

namespace {

const int kLibyuvFailed = -1;

// NV12 and NV21 differ only in the order of each chroma pair: NV21's first byte is Cr.
int SemiPlanarToI420(const uint8_t *pucSrc, const MemI420Frame *pstDst, uint8_t *pucDst,
                     const MemVideoParam *pstParam, bool bCrFirst) {
    MemI420Frame dst;
    if (!Mem_Video_Destination(pstDst, pucDst, pstParam->width, pstParam->height, &dst)) return kLibyuvFailed;
    // The offset counts whole strides, not widths, so padded luma rows are stepped over as well.
    const uint8_t *chroma = pucSrc + static_cast<ptrdiff_t>(pstParam->height) * pstParam->stride_y;
    auto convert = bCrFirst ? libyuv::NV21ToI420 : libyuv::NV12ToI420;
    return convert(pucSrc, pstParam->stride_y, chroma, pstParam->stride_uv, dst.y, dst.stride_y, dst.u,
                   dst.stride_u, dst.v, dst.stride_v, pstParam->width, pstParam->height);
}

} // namespace

int Mem_Video_Nv12ToI420(const uint8_t *pucSrc, const MemI420Frame *pstDst, uint8_t *pucDst,
                         const MemVideoParam *pstParam) {
    return SemiPlanarToI420(pucSrc, pstDst, pucDst, pstParam, false);
}

int Mem_Video_Nv21ToI420(const uint8_t *pucSrc, const MemI420Frame *pstDst, uint8_t *pucDst,
                         const MemVideoParam *pstParam) {
    return SemiPlanarToI420(pucSrc, pstDst, pucDst, pstParam, true);
}

int Mem_Video_ArgbToI420(const uint8_t *pucSrc, const MemI420Frame *pstDst, uint8_t *pucDst,
                         const MemVideoParam *pstParam) {
    MemI420Frame dst;
    if (!Mem_Video_Destination(pstDst, pucDst, pstParam->width, pstParam->height, &dst)) return kLibyuvFailed;
    return libyuv::ARGBToI420(pucSrc, pstParam->stride_y, dst.y, dst.stride_y, dst.u, dst.stride_u, dst.v,
                              dst.stride_v, pstParam->width, pstParam->height);
}

// iWidth and iHeight are the size before any turn: with iRotated set, 640 x 480 is read as a
// packed 480 x 640 picture. The target size comes from pstDst, whose size, strides and planes must
// be set first.
int Mem_Video_ScaleToFrame(const uint8_t *pucSrc, const MemI420Frame *pstDst, int iWidth, int iHeight,
                           int iRotated) {
    const int srcWidth = iRotated ? iHeight : iWidth;
    const int srcHeight = iRotated ? iWidth : iHeight;
    const MemI420Frame src = Mem_Video_PackedFrame(pucSrc, srcWidth, srcHeight);
    return libyuv::I420Scale(src.y, src.stride_y, src.u, src.stride_u, src.v, src.stride_v, srcWidth, srcHeight,
                             pstDst->y, pstDst->stride_y, pstDst->u, pstDst->stride_u, pstDst->v, pstDst->stride_v,
                             pstDst->width, pstDst->height, libyuv::kFilterBox);
}

namespace {

// Rounds up, so that an odd last column or row keeps its chroma: 5 luma columns have 3 chroma
// samples.
int Half(int iSide) { return (iSide + 1) / 2; }

// Both directions must halve exactly. The callers pass chroma sizes, not luma ones.
bool Halves(int iWidth, int iHeight, int iDstWidth, int iDstHeight) {
    return iDstWidth * 2 == iWidth && iDstHeight * 2 == iHeight;
}

// Chroma pairs that halve exactly go through UVScale, whose halving box is the planar one; at other
// ratios its box differs from the planar scale's, so the pairs are split first and scaled as planes.
int ScaleChromaPairs(const uint8_t *pucPairs, int iStride, int iWidth, int iHeight, bool bCrFirst,
                     uint8_t *pucWork, const MemI420Frame *pstDst, int iDstWidth, int iDstHeight) {
    // The names follow the NV12 order. cb takes the first byte of each pair, which belongs in the
    // V plane when Cr comes first, so pointers and strides are swapped together.
    uint8_t *cb = bCrFirst ? pstDst->v : pstDst->u;
    uint8_t *cr = bCrFirst ? pstDst->u : pstDst->v;
    const int cbStride = bCrFirst ? pstDst->stride_v : pstDst->stride_u;
    const int crStride = bCrFirst ? pstDst->stride_u : pstDst->stride_v;
    if (Halves(iWidth, iHeight, iDstWidth, iDstHeight)) {
        // On this path pucWork holds the pairs already scaled, two bytes for each output sample.
        if (libyuv::UVScale(pucPairs, iStride, iWidth, iHeight, pucWork, iDstWidth * 2, iDstWidth, iDstHeight,
                            libyuv::kFilterBox) != 0) {
            return -1;
        }
        libyuv::SplitUVPlane(pucWork, iDstWidth * 2, cb, cbStride, cr, crStride, iDstWidth, iDstHeight);
        return 0;
    }
    // Here pucWork holds the two source chroma planes, unscaled and one after the other.
    uint8_t *first = pucWork;
    uint8_t *second = pucWork + static_cast<ptrdiff_t>(iWidth) * iHeight;
    libyuv::SplitUVPlane(pucPairs, iStride, first, iWidth, second, iWidth, iWidth, iHeight);
    libyuv::ScalePlane(first, iWidth, iWidth, iHeight, cb, cbStride, iDstWidth, iDstHeight, libyuv::kFilterBox);
    libyuv::ScalePlane(second, iWidth, iWidth, iHeight, cr, crStride, iDstWidth, iDstHeight, libyuv::kFilterBox);
    return 0;
}

} // namespace

// Has to foresee the branch ScaleChromaPairs will take. 1280 x 720 to 640 x 360 halves and needs
// 320 * 180 * 2 = 115200 bytes; to 480 x 270 the unscaled chroma has to fit, 640 * 360 * 2 =
// 460800.
size_t Mem_Video_SemiPlanarScaleWorkBytes(int iWidth, int iHeight, int iDstWidth, int iDstHeight) {
    const bool halves = Halves(Half(iWidth), Half(iHeight), Half(iDstWidth), Half(iDstHeight));
    const int width = halves ? Half(iDstWidth) : Half(iWidth);
    const int height = halves ? Half(iDstHeight) : Half(iHeight);
    return static_cast<size_t>(width) * static_cast<size_t>(height) * 2;
}

// Scales NV12 or NV21 straight into I420 planes. pucChroma must hold at least what
// Mem_Video_SemiPlanarScaleWorkBytes answers for the same two sizes, and pstDst must be non-null
// with its size filled in.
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
    const uint8_t *pairs = pucSrc + static_cast<ptrdiff_t>(height) * pstParam->stride_y;
    // The sides are halved with the same rounding as in the work size, which keeps the buffer and
    // the chosen branch in step.
    return ScaleChromaPairs(pairs, pstParam->stride_uv, Half(width), Half(height), bCrFirst, pucChroma, pstDst,
                            Half(pstDst->width), Half(pstDst->height));
}
