/*
 * Turns a contiguous I420 picture according to its camera orientation, building plane views of
 * source and destination and handing both to libyuv.
 */
#include <libyuv.h>

#include "media/picture/picture_geometry.h"

namespace {

libyuv::RotationMode RotationOf(int iCameraId) {
    if (iCameraId == 2) return libyuv::kRotate90;
    if (iCameraId == 3) return libyuv::kRotate270;
    return libyuv::kRotate0;
}

} // namespace

int Mem_Video_RotateI420(const uint8_t *pucSrc, const MemI420Frame *pstDst, uint8_t *pucDst,
                         const MemVideoParam *pstParam) {
    const int width = pstParam->width;
    const int height = pstParam->height;
    const libyuv::RotationMode mode = RotationOf(pstParam->cameraid);
    // A packed destination is as wide as the picture that comes out: the source's height when turned.
    const bool turned = mode != libyuv::kRotate0;
    // A 640 x 480 source with cameraid 2 gives a 480 x 640 packed destination; a caller's frame is
    // used with its own strides, and its size is not compared.
    MemI420Frame dst;
    if (!Mem_Video_Destination(pstDst, pucDst, turned ? height : width, turned ? width : height, &dst)) return -1;
    const MemI420Frame src = Mem_Video_PackedFrame(pucSrc, width, height);
    return libyuv::I420Rotate(src.y, src.stride_y, src.u, src.stride_u, src.v, src.stride_v, dst.y, dst.stride_y,
                              dst.u, dst.stride_u, dst.v, dst.stride_v, width, height, mode);
}
