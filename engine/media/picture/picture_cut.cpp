/*
 * Cuts a centred window out of an I420 picture: within a frame whose size and strides are
 * rewritten, in place over raw planes that keep their stride, or into a second picture. PlanCut
 * first decides between refusing, doing nothing and moving; MoveCentreWindow then finds the luma
 * offsets and halves them for chroma. The frame form works from a temporary copy, while the other
 * two move rows directly.
 */
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "media/picture/picture_geometry.h"
#include "zal.h"

namespace {

// The first two values are returned to callers as they stand, so -1 means failure and 0 success.
enum CutPlan { kCutRefused = -1, kCutNothing = 0, kCutWindow = 1 };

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
        // With a top offset of 0, a row cut in place slides left over itself, and memcpy does not
        // allow such overlap.
        memmove(pucDst + static_cast<ptrdiff_t>(row) * iDstStride, from, static_cast<size_t>(iWidth));
    }
}

// The chroma window is the luma window halved, offsets rounded down.
void MoveCentreWindow(const MemI420Frame &stSrc, const MemI420Frame &stDst, int iWidth, int iHeight) {
    // From 856 x 484 to 640 x 480, left is 108 and top 2; the chroma planes use 54 and 1.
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

    // Each plane is copied as one run, so the frame must arrive packed, without row padding.
    const size_t lumaSize = static_cast<size_t>(pstFrame->width) * static_cast<size_t>(pstFrame->height);
    uint8_t *copy = static_cast<uint8_t *>(Zal_MallocClr(lumaSize * 3 / 2));
    if (copy == nullptr) return kCutRefused;
    MemI420Frame source = Mem_Video_PackedFrame(copy, pstFrame->width, pstFrame->height);
    memcpy(source.y, pstFrame->y, lumaSize);
    memcpy(source.u, pstFrame->u, lumaSize / 4);
    memcpy(source.v, pstFrame->v, lumaSize / 4);

    // The old size survives in source, where the offsets are worked out; the new strides must be
    // in place before the rows are written.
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
    // One view serves as source and target, so the window ends at the top left with its rows still
    // iStrideY apart.
    const MemI420Frame planes{iSrcWidth, iSrcHeight, pucY, pucU, pucV, iStrideY, iStrideY / 2, iStrideY / 2};
    MoveCentreWindow(planes, planes, iWidth, iHeight);
    return 0;
}

int Mem_Video_CutI420Into(const MemI420Frame *pstSrc, const MemI420Frame *pstDst, int iWidth, int iHeight) {
    // Source and destination are distinct pictures: at equal sizes the window is the whole picture.
    if (PlanCut(pstSrc->width, pstSrc->height, iWidth, iHeight) == kCutRefused) return kCutRefused;
    MoveCentreWindow(*pstSrc, *pstDst, iWidth, iHeight);
    return 0;
}
