/*
 * Turns NV12, NV21 and ARGB pictures into I420 through libyuv. Mem_Video_Destination first settles
 * where to write: a raw buffer, when given, is laid out as packed planes, otherwise the caller's
 * frame supplies planes and strides. With neither, the answer is -1; after that it is libyuv's own
 * result, 0 on success.
 */
#include <cstddef>
#include <libyuv.h>

#include "media/picture/picture_geometry.h"

namespace {

const int kLibyuvFailed = -1;

// NV12 and NV21 differ only in the order of each chroma pair: NV21's first byte is Cr.
int SemiPlanarToI420(const uint8_t *pucSrc, const MemI420Frame *pstDst, uint8_t *pucDst,
                     const MemVideoParam *pstParam, bool bCrFirst) {
    MemI420Frame dst;
    if (!Mem_Video_Destination(pstDst, pucDst, pstParam->width, pstParam->height, &dst)) return kLibyuvFailed;
    // The chroma begins after all luma rows, padding included: 480 rows with a stride of 704 put
    // it at byte 337920.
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
    // For ARGB, stride_y is the byte length of a pixel row, so 640 pixels need at least 2560.
    return libyuv::ARGBToI420(pucSrc, pstParam->stride_y, dst.y, dst.stride_y, dst.u, dst.stride_u, dst.v,
                              dst.stride_v, pstParam->width, pstParam->height);
}
