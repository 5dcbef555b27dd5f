#include <cstddef>
#include <libyuv.h>

#include "media/picture/picture_geometry.h"
#include "media/video/video_prepare.h"
#include "zal.h"

namespace {

// The bytes the layout reads for the stated size and strides, or -1 when a row would run past its stride.
int64_t RawExtent(const MemVideoParam &stParam) {
    const int64_t width = stParam.width;
    const int64_t height = stParam.height;
    switch (stParam.fmt) {
    case MEM_FMT_NV12:
    case MEM_FMT_NV21:
        if (stParam.stride_y < width || stParam.stride_uv < width) return -1;
        return stParam.stride_y * height + static_cast<int64_t>(stParam.stride_uv) * (height / 2);
    case MEM_FMT_I420: return width * height * 3 / 2;
    default:
        if (stParam.stride_y < width * 4) return -1;
        return stParam.stride_y * height;
    }
}

// Camera ids above 3 would be laid out as turned without being turned.
bool RawInputFits(const uint8_t *pucRaw, const MemVideoParam &stParam) {
    return pucRaw != nullptr && stParam.cameraid <= 3 && Mem_Video_PictureSizeUsable(stParam.width, stParam.height) &&
           Mem_Video_ByteCountUsable(RawExtent(stParam));
}

int ConvertToI420(const uint8_t *pucRaw, const MemI420Frame *pstDst, uint8_t *pucDst, const MemVideoParam *pstParam) {
    switch (pstParam->fmt) {
    case MEM_FMT_NV12: return Mem_Video_Nv12ToI420(pucRaw, pstDst, pucDst, pstParam);
    case MEM_FMT_NV21: return Mem_Video_Nv21ToI420(pucRaw, pstDst, pucDst, pstParam);
    case MEM_FMT_ARGB: return Mem_Video_ArgbToI420(pucRaw, pstDst, pucDst, pstParam);
    default: {
        const MemI420Frame src = Mem_Video_PackedFrame(pucRaw, pstParam->width, pstParam->height);
        MemI420Frame dst;
        if (!Mem_Video_Destination(pstDst, pucDst, src.width, src.height, &dst)) return -1;
        return libyuv::I420Copy(src.y, src.stride_y, src.u, src.stride_u, src.v, src.stride_v, dst.y, dst.stride_y,
                                dst.u, dst.stride_u, dst.v, dst.stride_v, src.width, src.height);
    }
    }
}

// Rotates, then scales the whole picture or cuts its centre, from the converted picture.
int Shape(const uint8_t *pucConverted, const MemI420Frame *pstPicture, const MemVideoParam *pstParam,
          MemVideoWorkBuffers *pstWork, size_t uiPictureBytes) {
    const uint8_t *current = pucConverted;
    int width = pstParam->width;
    int height = pstParam->height;
    if (pstParam->need_rotate) {
        if (!pstParam->need_scale && !pstParam->need_crop) {
            return Mem_Video_RotateI420(pucConverted, pstPicture, nullptr, pstParam);
        }
        uint8_t *rotated = Mem_Video_WorkBufferReserve(&pstWork->stRotated, uiPictureBytes);
        if (rotated == nullptr || Mem_Video_RotateI420(pucConverted, nullptr, rotated, pstParam) != 0) return -1;
        current = rotated;
        width = pstParam->height;
        height = pstParam->width;
    }
    if (pstParam->need_scale) {
        return Mem_Video_ScaleToFrame(current, pstPicture, pstParam->width, pstParam->height, pstParam->need_rotate);
    }
    const MemI420Frame source = Mem_Video_PackedFrame(current, width, height);
    return Mem_Video_CutI420Into(&source, pstPicture, pstParam->enc_width, pstParam->enc_height);
}

} // namespace

int Mem_Video_ConvertRaw(const uint8_t *pucRaw, const MemI420Frame *pstPicture, const MemVideoParam *pstParam,
                         MemVideoWorkBuffers *pstWork) {
    // An unknown layout is not read: the encoder picture keeps its content.
    if (pstParam->fmt < MEM_FMT_NV12 || pstParam->fmt > MEM_FMT_ARGB) return 0;
    if (!RawInputFits(pucRaw, *pstParam)) {
        Zal_LogPrintf(__FUNCTION__, __LINE__, "PID_MEM", ZAL_LOG_ERR,
                      "raw picture refused: fmt %d, %dx%d, strides %d/%d, camera %d", pstParam->fmt, pstParam->width,
                      pstParam->height, pstParam->stride_y, pstParam->stride_uv, pstParam->cameraid);
        return 1;
    }
    if (!pstParam->need_rotate && !pstParam->need_scale && !pstParam->need_crop) {
        return ConvertToI420(pucRaw, pstPicture, nullptr, pstParam) == 0 ? 0 : 1;
    }
    const bool semiPlanar = pstParam->fmt == MEM_FMT_NV12 || pstParam->fmt == MEM_FMT_NV21;
    if (semiPlanar && pstParam->need_scale && !pstParam->need_rotate) {
        const size_t chromaBytes = Mem_Video_SemiPlanarScaleWorkBytes(pstParam->width, pstParam->height,
                                                                      pstPicture->width, pstPicture->height);
        uint8_t *chroma = Mem_Video_WorkBufferReserve(&pstWork->stConverted, chromaBytes);
        if (chroma == nullptr) return 1;
        const bool crFirst = pstParam->fmt == MEM_FMT_NV21;
        return Mem_Video_ScaleSemiPlanarToFrame(pucRaw, pstParam, crFirst, chroma, pstPicture) == 0 ? 0 : 1;
    }
    const size_t pictureBytes = static_cast<size_t>(pstParam->width) * static_cast<size_t>(pstParam->height) * 3 / 2;
    uint8_t *converted = Mem_Video_WorkBufferReserve(&pstWork->stConverted, pictureBytes);
    if (converted == nullptr || ConvertToI420(pucRaw, nullptr, converted, pstParam) != 0) return 1;
    return Shape(converted, pstPicture, pstParam, pstWork, pictureBytes) == 0 ? 0 : 1;
}
