/*
 * Describes where the planes of an I420 picture lie and picks where a conversion writes; nothing
 * is allocated and no pixels are copied, so the buffer must outlive the record.
 */
#include <cstddef>

#include "media/picture/picture_geometry.h"

MemI420Frame Mem_Video_PackedFrame(const uint8_t *pucSource, int iWidth, int iHeight) {
    uint8_t *pucBuffer = const_cast<uint8_t *>(pucSource);
    const size_t lumaSize = static_cast<size_t>(iWidth) * static_cast<size_t>(iHeight);
    MemI420Frame frame{};
    frame.width = iWidth;
    frame.height = iHeight;
    frame.y = pucBuffer;
    // For 640 x 480 the luma takes 307200 bytes, so Cb starts there and Cr at 384000.
    frame.u = pucBuffer + lumaSize;
    frame.v = pucBuffer + lumaSize * 5 / 4;
    frame.stride_y = iWidth;
    frame.stride_u = iWidth / 2;
    frame.stride_v = iWidth / 2;
    return frame;
}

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
