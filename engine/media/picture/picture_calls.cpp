// The host's picture calls: raw layouts into I420, I420 into ARGB, and one I420 picture laid into another.

#include <climits>
#include <cstdlib>
#include <cstring>
#include <libyuv.h>

#include "media/picture/picture_geometry.h"
#include "mem_picture.h"
#include "platform/engine_log.h"
#include "zal.h"

ENGINE_LOG_MODULE(kLogMedia);

namespace {

// One accepted source layout and the text logged when its conversion fails. The text is null for
// I420, which is never converted and so never reaches that log.
struct RawLayout {
    uint32_t type;
    const char *failure;
};

// FindLayout admits just these types, and ConvertToPacked treats whatever has no case of its own
// as MJPEG. A new layout therefore needs both an entry here and a case there.
const RawLayout kLayouts[] = {
    {MEM_RAW_I420, nullptr},
    {MEM_RAW_ARGB, "ARGBToI420 failed"},
    {MEM_RAW_YUY2, "YUY2ToI420 failed"},
    {MEM_RAW_UYVY, "UYVYToI420 failed"},
    {MEM_RAW_RGB24, "RGB24ToI420 failed"},
    {MEM_RAW_RGB24_FLIP, "RGB24FLIPToI420 failed"},
    {MEM_RAW_MJPEG, "MJPGToI420 failed"},
};

const RawLayout *FindLayout(uint32_t uiType) {
    for (const RawLayout &layout : kLayouts)
        if (layout.type == uiType) return &layout;
    return nullptr;
}

// libyuv's packed 4:2:2 converters check nothing, and the chroma planes hold w/2 x h/2: sizes are refused
// unless even, non-zero, and small enough that every offset of a 4-byte-a-pixel picture fits an int.
bool UsableSize(uint64_t uiWidth, uint64_t uiHeight) {
    return uiWidth > 0 && uiHeight > 0 && uiWidth % 2 == 0 && uiHeight % 2 == 0 &&
           uiWidth * uiHeight * 4 <= static_cast<uint64_t>(INT_MAX);
}

// The cover-size arithmetic multiplies each source side by the other target side in 32 bits.
bool CoverFits(uint64_t uiWidth, uint64_t uiHeight, uint64_t uiDstWidth, uint64_t uiDstHeight) {
    // Sides of 65536 and 65536 already multiply to 4294967296, one past UINT32_MAX; once wrapped,
    // the product could make the wrong side decide the scale.
    return uiWidth * uiDstHeight <= UINT32_MAX && uiHeight * uiDstWidth <= UINT32_MAX;
}

// Writes packed I420 into pucDst, which must hold iWidth * iHeight * 3 / 2 bytes, and answers
// libyuv's result, 0 on success. Uncompressed rows are read without padding: 640 pixels take 2560
// bytes of ARGB, 1280 of YUY2 or UYVY, 1920 of RGB24.
int ConvertToPacked(const uint8_t *pucSrc, uint32_t uiType, int iWidth, int iHeight, uint8_t *pucDst) {
    const MemI420Frame d = Mem_Video_PackedFrame(pucDst, iWidth, iHeight);
    switch (uiType) {
    case MEM_RAW_ARGB:
        return libyuv::ARGBToI420(pucSrc, 4 * iWidth, d.y, d.stride_y, d.u, d.stride_u, d.v, d.stride_v, iWidth,
                                  iHeight);
    case MEM_RAW_YUY2:
        return libyuv::YUY2ToI420(pucSrc, 2 * iWidth, d.y, d.stride_y, d.u, d.stride_u, d.v, d.stride_v, iWidth,
                                  iHeight);
    case MEM_RAW_UYVY:
        return libyuv::UYVYToI420(pucSrc, 2 * iWidth, d.y, d.stride_y, d.u, d.stride_u, d.v, d.stride_v, iWidth,
                                  iHeight);
    case MEM_RAW_RGB24:
    case MEM_RAW_RGB24_FLIP: {
        // A negative height makes libyuv read the rows bottom first.
        const int height = uiType == MEM_RAW_RGB24_FLIP ? -iHeight : iHeight;
        return libyuv::RGB24ToI420(pucSrc, 3 * iWidth, d.y, d.stride_y, d.u, d.stride_u, d.v, d.stride_v, iWidth,
                                   height);
    }
    // Only MEM_RAW_MJPEG arrives here, since FindLayout has refused unknown types and I420 skips
    // the conversion.
    default: {
        const size_t size = static_cast<size_t>(iWidth) * static_cast<size_t>(iHeight) * 2;
        return libyuv::MJPGToI420(pucSrc, size, d.y, d.stride_y, d.u, d.stride_u, d.v, d.stride_v, iWidth,
                                  iHeight, iWidth, iHeight);
    }
    }
}

// The recorded size stands for the room in the planes. Non-positive sides count as no room;
// otherwise -2 by -2 would pass for 4 pixels.
int64_t RecordedArea(const MemI420Frame &stFrame) {
    if (stFrame.width <= 0 || stFrame.height <= 0) return 0;
    return static_cast<int64_t>(stFrame.width) * stFrame.height;
}

// Gives the frame packed planes for iWidth x iHeight: its own when they are large enough, else new ones
// in place of the old. False (frame unchanged) when memory runs out.
bool PrepareFrame(MemI420Frame *pstFrame, int iWidth, int iHeight) {
    const size_t lumaSize = static_cast<size_t>(iWidth) * static_cast<size_t>(iHeight);
    const bool havePlanes = pstFrame->y != nullptr && pstFrame->u != nullptr && pstFrame->v != nullptr;
    // After a cut the record is smaller than the allocation: planes made for 856 x 484 hold 414304
    // luma bytes but count as 640 x 480, or 307200, so the next such cover size allocates anew.
    if (!havePlanes || RecordedArea(*pstFrame) < static_cast<int64_t>(lumaSize)) {
        uint8_t *y = static_cast<uint8_t *>(Zal_Malloc(lumaSize));
        uint8_t *u = static_cast<uint8_t *>(Zal_Malloc(lumaSize / 4));
        uint8_t *v = static_cast<uint8_t *>(Zal_Malloc(lumaSize / 4));
        if (y == nullptr || u == nullptr || v == nullptr) {
            free(y);
            free(u);
            free(v);
            return false;
        }
        // The old planes go only once all the new ones exist. They are released with free, so
        // planes a caller hands in must be separate heap blocks that the frame owns.
        free(pstFrame->y);
        free(pstFrame->u);
        free(pstFrame->v);
        pstFrame->y = y;
        pstFrame->u = u;
        pstFrame->v = v;
    }
    // Reused planes get the new size and tight strides too; the plain copies into the frame and
    // Mem_Video_CutI420Frame count on rows without padding.
    pstFrame->width = iWidth;
    pstFrame->height = iHeight;
    pstFrame->stride_y = iWidth;
    pstFrame->stride_u = iWidth / 2;
    pstFrame->stride_v = iWidth / 2;
    return true;
}

} // namespace

// Converts the raw picture to packed I420, scales it until it covers the target, then cuts out the
// centre. 1280 x 720 into 640 x 480 is scaled to 856 x 484 and loses 108 columns on each side and
// 2 rows at top and bottom. The frame's planes may be replaced on the way, and a failed scale or
// cut leaves the frame at the cover size.
int Mem_CovertRawToYuv420(const uint8_t *pucSrc, uint32_t uiType, uint32_t uiWidth, uint32_t uiHeight,
                          uint32_t uiDstWidth, uint32_t uiDstHeight, MemI420Frame *pstFrame) {
    const RawLayout *layout = FindLayout(uiType);
    if (pucSrc == nullptr || pstFrame == nullptr || layout == nullptr) return MEM_FAILED;
    if (!UsableSize(uiWidth, uiHeight) || !UsableSize(uiDstWidth, uiDstHeight) ||
        !CoverFits(uiWidth, uiHeight, uiDstWidth, uiDstHeight))
        return MEM_FAILED;
    const int width = static_cast<int>(uiWidth);
    const int height = static_cast<int>(uiHeight);

    // Stays null for I420, whose bytes are read straight from pucSrc; the free at the end then
    // does nothing.
    uint8_t *converted = nullptr;
    if (uiType != MEM_RAW_I420) {
        converted = static_cast<uint8_t *>(Zal_MallocClr(static_cast<size_t>(width) * height * 3 / 2));
        if (converted == nullptr) return MEM_FAILED;
        if (ConvertToPacked(pucSrc, uiType, width, height, converted) != 0) {
            ENGINE_LOG(ZAL_LOG_ERR, "%s", layout->failure);
            free(converted);
            return MEM_FAILED;
        }
    }
    const uint8_t *source = converted != nullptr ? converted : pucSrc;

    int result = MEM_OK;
    uint32_t coverWidth = 0, coverHeight = 0;
    // Any answer but 1 means source and target have the same size, so the copy branch can work
    // with the source's own sides.
    if (Mem_Video_CoverSize(uiWidth, uiHeight, uiDstWidth, uiDstHeight, &coverWidth, &coverHeight) == 1) {
        // The cover can be far larger than either picture: 2 x 2000 into 2000 x 2 asks for 2000 x
        // 2000000, which this second size test refuses.
        if (!UsableSize(coverWidth, coverHeight) ||
            !PrepareFrame(pstFrame, static_cast<int>(coverWidth), static_cast<int>(coverHeight))) {
            result = MEM_FAILED;
        } else if (Mem_Video_ScaleToFrame(source, pstFrame, width, height, 0) != 0) {
            ENGINE_LOG(ZAL_LOG_ERR, "Mem_Video_ScaleI420 failed");
            result = MEM_FAILED;
        } else if (Mem_Video_CutI420Frame(pstFrame, static_cast<int>(uiDstWidth), static_cast<int>(uiDstHeight)) !=
                   0) {
            ENGINE_LOG(ZAL_LOG_ERR, "Mem_Video_CutI420Frame failed");
            result = MEM_FAILED;
        }
    } else if (PrepareFrame(pstFrame, width, height)) {
        const MemI420Frame packed = Mem_Video_PackedFrame(source, width, height);
        const size_t lumaSize = static_cast<size_t>(width) * height;
        memcpy(pstFrame->y, packed.y, lumaSize);
        memcpy(pstFrame->u, packed.u, lumaSize / 4);
        memcpy(pstFrame->v, packed.v, lumaSize / 4);
    } else {
        result = MEM_FAILED;
    }
    free(converted);
    return result;
}

// The rows come out 4 * width bytes long, and libyuv's ARGB lies in memory as B, G, R, A.
int Mem_CovertYuv420toRGBA(const MemI420Frame *pstFrame, uint32_t uiWidth, uint32_t uiHeight, uint8_t *pucDst) {
    if (pstFrame == nullptr || pstFrame->width < 0 || pstFrame->height < 0 ||
        static_cast<uint32_t>(pstFrame->width) != uiWidth || static_cast<uint32_t>(pstFrame->height) != uiHeight)
        return MEM_FAILED;
    // The destination's row stride is an int.
    if (uiWidth > static_cast<uint32_t>(INT_MAX / 4)) return MEM_FAILED;
    const int width = static_cast<int>(uiWidth);
    if (libyuv::I420ToARGB(pstFrame->y, pstFrame->stride_y, pstFrame->u, pstFrame->stride_u, pstFrame->v,
                           pstFrame->stride_v, pucDst, 4 * width, width, pstFrame->height) != 0) {
        ENGINE_LOG(ZAL_LOG_ERR, "I420ToARGB failed");
        return MEM_FAILED;
    }
    return MEM_OK;
}

namespace {

bool HasPlanes(const MemI420Frame &stFrame) {
    return stFrame.y != nullptr && stFrame.u != nullptr && stFrame.v != nullptr;
}

} // namespace

// An absent overlay, or one that does not fit whole, leaves the destination as it was and counts
// as success.
int Mem_MergeYuv420(const MemI420Frame *pstSrc, MemI420Frame *pstDst, uint32_t uiX, uint32_t uiY) {
    if (pstDst == nullptr) return MEM_FAILED;
    if (pstSrc == nullptr) return MEM_OK;
    if (!HasPlanes(*pstSrc) || !HasPlanes(*pstDst)) return MEM_FAILED;
    // Fit test in 64 bits, so that neither a large position nor a negative size wraps into a fit.
    if (pstSrc->width < 0 || pstSrc->height < 0 ||
        int64_t{uiX} + pstSrc->width > int64_t{pstDst->width} ||
        int64_t{uiY} + pstSrc->height > int64_t{pstDst->height})
        return MEM_OK;
    // Even offsets keep luma over its own chroma: x = 7 becomes 6, with chroma from column 3.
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
