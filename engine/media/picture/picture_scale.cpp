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
