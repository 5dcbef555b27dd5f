/*
 * Prepares the encoder picture from either a raw buffer or an I420 frame record, and owns the work
 * buffers used on the way. The flags must be worked out before a raw buffer is converted, because
 * they choose the path: straight into the encoder's planes, a direct semi-planar scale, or
 * conversion to a packed I420 picture that is then turned, scaled or cut. A frame record ignores
 * the flags and goes by its cover size instead. Both routes check sizes before touching pixels,
 * and both take intermediate storage from buffers that persist between pictures.
 */
#include "media/video/video_prepare.h"

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <libyuv.h>

#include "media/picture/picture_geometry.h"
#include "platform/engine_log.h"
#include "zal.h"

ENGINE_LOG_MODULE(kLogMedia);

namespace {

// Leaves the buffer empty rather than dangling, so releasing it twice does no harm and a later
// reserve allocates afresh.
void Release(MemVideoWorkBuffer *pstBuffer) {
    free(pstBuffer->pucData);
    pstBuffer->pucData = nullptr;
    pstBuffer->uiCapacity = 0;
}

// The bytes the layout reads for the stated size and strides, or -1 when a row would run past its stride.
int64_t RawExtent(const MemVideoParam &stParam) {
    // Held in 64 bits so that the products below cannot overflow an int before the range check
    // sees them.
    const int64_t width = stParam.width;
    const int64_t height = stParam.height;
    switch (stParam.fmt) {
    case MEM_FMT_NV12:
    case MEM_FMT_NV21:
        // A chroma row holds width / 2 interleaved pairs, which is width bytes, so both strides
        // are measured against the full width.
        if (stParam.stride_y < width || stParam.stride_uv < width) return -1;
        // For 1280x720 with both strides 1280 this is 921600 + 1280 * 360 = 1382400 bytes.
        return stParam.stride_y * height + static_cast<int64_t>(stParam.stride_uv) * (height / 2);
    case MEM_FMT_I420: return width * height * 3 / 2;
    default:
        // Four bytes per pixel: a 1280 wide row needs a stride of at least 5120.
        if (stParam.stride_y < width * 4) return -1;
        return stParam.stride_y * height;
    }
}

// Camera ids above 3 would be laid out as turned without being turned.
bool RawInputFits(const uint8_t *pucRaw, const MemVideoParam &stParam) {
    // An extent of -1 fails the byte count check, so a stride that is too short is refused here as
    // well.
    return pucRaw != nullptr && stParam.cameraid <= 3 && Mem_Video_PictureSizeUsable(stParam.width, stParam.height) &&
           Mem_Video_ByteCountUsable(RawExtent(stParam));
}

// Callers pass either pstDst, to write into the encoder's planes, or pucDst, to write a packed
// I420 picture, and NULL for the other.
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
    // With turning as the last step, the result goes directly into the encoder's planes and no
    // rotated copy is needed.
    if (pstParam->need_rotate) {
        if (!pstParam->need_scale && !pstParam->need_crop) {
            return Mem_Video_RotateI420(pucConverted, pstPicture, nullptr, pstParam);
        }
        // Turning swaps the sides but keeps the byte count, so the size of the converted picture
        // fits the rotated one too.
        uint8_t *rotated = Mem_Video_WorkBufferReserve(&pstWork->stRotated, uiPictureBytes);
        if (rotated == nullptr || Mem_Video_RotateI420(pucConverted, nullptr, rotated, pstParam) != 0) return -1;
        current = rotated;
        // From here the packed picture is laid out turned: 1280x720 has become 720x1280, and
        // reading it with the old width would shear the rows.
        width = pstParam->height;
        height = pstParam->width;
    }
    // Scaling wins when both flags are set, so a cut happens here only without need_scale. The
    // scaler gets the sides from before the turn together with the rotate flag, while the cut
    // below uses the swapped ones.
    if (pstParam->need_scale) {
        return Mem_Video_ScaleToFrame(current, pstPicture, pstParam->width, pstParam->height, pstParam->need_rotate);
    }
    const MemI420Frame source = Mem_Video_PackedFrame(current, width, height);
    return Mem_Video_CutI420Into(&source, pstPicture, pstParam->enc_width, pstParam->enc_height);
}

bool FrameFits(const MemI420Frame &stFrame) {
    return stFrame.y != nullptr && stFrame.u != nullptr && stFrame.v != nullptr &&
           Mem_Video_PictureSizeUsable(stFrame.width, stFrame.height);
}

int CopyFrame(const MemI420Frame &stSrc, const MemI420Frame &stDst) {
    return libyuv::I420Copy(stSrc.y, stSrc.stride_y, stSrc.u, stSrc.stride_u, stSrc.v, stSrc.stride_v, stDst.y,
                            stDst.stride_y, stDst.u, stDst.stride_u, stDst.v, stDst.stride_v, stSrc.width,
                            stSrc.height);
}

int ScaleFrame(const MemI420Frame &stSrc, const MemI420Frame &stDst) {
    return libyuv::I420Scale(stSrc.y, stSrc.stride_y, stSrc.u, stSrc.stride_u, stSrc.v, stSrc.stride_v, stSrc.width,
                             stSrc.height, stDst.y, stDst.stride_y, stDst.u, stDst.stride_u, stDst.v,
                             stDst.stride_v, stDst.width, stDst.height, libyuv::kFilterBox);
}

} // namespace

// Growing frees the old block, so a pointer from an earlier reserve of the same buffer must not be
// used after another one. A smaller request returns the same block unchanged, which spares an
// allocation per picture at a steady size.
uint8_t *Mem_Video_WorkBufferReserve(MemVideoWorkBuffer *pstBuffer, size_t uiSize) {
    if (pstBuffer->pucData != nullptr && pstBuffer->uiCapacity >= uiSize) return pstBuffer->pucData;
    // Freed before allocating, so the old and new blocks are never held together; the capacity is
    // already 0 if the allocation fails.
    Release(pstBuffer);
    pstBuffer->pucData = static_cast<uint8_t *>(Zal_Malloc(uiSize));
    if (pstBuffer->pucData != nullptr) pstBuffer->uiCapacity = uiSize;
    return pstBuffer->pucData;
}

// Frees the three blocks but not the record holding them, which can be reserved from again.
void Mem_Video_WorkBuffersRelease(MemVideoWorkBuffers *pstBuffers) {
    Release(&pstBuffers->stConverted);
    Release(&pstBuffers->stRotated);
    Release(&pstBuffers->stCover);
}

void Mem_Video_UpdateFlags(MemVideoParam *pstParam, int iPictureWidth) {
    // Products wrap as 32-bit values would, without overflowing a signed type.
    const uint32_t width = static_cast<uint32_t>(pstParam->width);
    const uint32_t height = static_cast<uint32_t>(pstParam->height);
    const uint32_t encWidth = static_cast<uint32_t>(pstParam->enc_width);
    const uint32_t encHeight = static_cast<uint32_t>(pstParam->enc_height);

    if (pstParam->cameraid < 2) {
        pstParam->need_rotate = 0;
        // Equal cross products mean equal shapes. 1280x720 to 640x360 compares 460800 with 460800
        // and scales whole; 1280x720 to 640x480 compares 614400 with 460800 and falls through.
        if (height != encHeight && width * encHeight == height * encWidth) {
            pstParam->need_scale = 1;
            pstParam->need_crop = 0;
            return;
        }
        // When the input, encode and encoder-picture sizes agree, both flags end up 0 and the raw
        // picture is converted straight into the encoder's planes.
        pstParam->need_scale = pstParam->width != iPictureWidth;
        pstParam->need_crop = !(width == encWidth && height == encHeight);
        return;
    }
    // Turned, the picture is H wide and W high.
    pstParam->need_rotate = 1;
    // The encode sides trade places because the picture is turned: 1280x720 to 360x640 compares
    // 1280 * 360 with 720 * 640, both 460800, and scales whole.
    if (width != encHeight && width * encWidth == height * encHeight) {
        pstParam->need_scale = 1;
        pstParam->need_crop = 0;
        return;
    }
    pstParam->need_scale = width != height;
    pstParam->need_crop = !(height == encWidth && width == encHeight);
}

bool Mem_Video_ByteCountUsable(int64_t iBytes) { return iBytes >= 0 && iBytes <= INT_MAX; }

bool Mem_Video_PictureSizeUsable(int64_t iWidth, int64_t iHeight) {
    // Small and negative sides go first, so two negative sides cannot multiply into a plausible
    // size.
    if (iWidth < 2 || iHeight < 2 || iWidth % 2 != 0 || iHeight % 2 != 0) return false;
    // The limit is on bytes, not on sides: 32768x32768 needs 1610612736 and passes, 40000x40000
    // needs 2400000000 and does not.
    return Mem_Video_ByteCountUsable(iWidth * iHeight * 3 / 2);
}

int Mem_Video_ConvertRaw(const uint8_t *pucRaw, const MemI420Frame *pstPicture, const MemVideoParam *pstParam,
                         MemVideoWorkBuffers *pstWork) {
    // An unknown layout is not read: the encoder picture keeps its content.
    if (pstParam->fmt < MEM_FMT_NV12 || pstParam->fmt > MEM_FMT_ARGB) return MEM_OK;
    // Comes before every path below, since they all read the raw buffer by the stated size and
    // strides.
    if (!RawInputFits(pucRaw, *pstParam)) {
        ENGINE_LOG(ZAL_LOG_ERR, "raw picture refused: fmt %d, %dx%d, strides %d/%d, camera %d", pstParam->fmt,
                   pstParam->width, pstParam->height, pstParam->stride_y, pstParam->stride_uv, pstParam->cameraid);
        return MEM_FAILED;
    }
    if (!pstParam->need_rotate && !pstParam->need_scale && !pstParam->need_crop) {
        return ConvertToI420(pucRaw, pstPicture, nullptr, pstParam) == 0 ? MEM_OK : MEM_FAILED;
    }
    const bool semiPlanar = pstParam->fmt == MEM_FMT_NV12 || pstParam->fmt == MEM_FMT_NV21;
    // Scales the luma and chroma without first converting the whole picture to I420, so the work
    // buffer holds just chroma. A turned picture cannot take this path and goes through the full
    // conversion.
    if (semiPlanar && pstParam->need_scale && !pstParam->need_rotate) {
        const size_t chromaBytes = Mem_Video_SemiPlanarScaleWorkBytes(pstParam->width, pstParam->height,
                                                                      pstPicture->width, pstPicture->height);
        uint8_t *chroma = Mem_Video_WorkBufferReserve(&pstWork->stConverted, chromaBytes);
        if (chroma == nullptr) return MEM_FAILED;
        // NV21 stores Cr before Cb in each pair, NV12 the reverse; a wrong order would swap the
        // two colour planes.
        const bool crFirst = pstParam->fmt == MEM_FMT_NV21;
        return Mem_Video_ScaleSemiPlanarToFrame(pucRaw, pstParam, crFirst, chroma, pstPicture) == 0 ? MEM_OK : MEM_FAILED;
    }
    const size_t pictureBytes = static_cast<size_t>(pstParam->width) * static_cast<size_t>(pstParam->height) * 3 / 2;
    // The same buffer serves the chroma path above; a call takes one path or the other, so the two
    // uses never overlap.
    uint8_t *converted = Mem_Video_WorkBufferReserve(&pstWork->stConverted, pictureBytes);
    if (converted == nullptr || ConvertToI420(pucRaw, nullptr, converted, pstParam) != 0) return MEM_FAILED;
    return Shape(converted, pstPicture, pstParam, pstWork, pictureBytes) == 0 ? MEM_OK : MEM_FAILED;
}

int Mem_Video_ProcFrame(const MemI420Frame *pstPicture, const MemI420Frame *pstFrame, const MemVideoParam *pstParam,
                        MemVideoWorkBuffers *pstWork) {
    if (pstParam->fmt != MEM_FMT_I420 || pstFrame->width < 1 || pstFrame->height < 1) return MEM_FAILED;
    if (!FrameFits(*pstFrame)) {
        ENGINE_LOG(ZAL_LOG_ERR, "frame record refused: %dx%d with planes %p %p %p cannot be read", pstFrame->width,
                   pstFrame->height, static_cast<void *>(pstFrame->y), static_cast<void *>(pstFrame->u),
                   static_cast<void *>(pstFrame->v));
        return MEM_FAILED;
    }
    // The record's own strides are not trusted: its planes are read as packed.
    MemI420Frame source = *pstFrame;
    // Halving is exact because odd widths were refused above.
    source.stride_y = source.width;
    source.stride_u = source.width / 2;
    source.stride_v = source.width / 2;

    const int encWidth = pstParam->enc_width;
    const int encHeight = pstParam->enc_height;
    uint32_t coverWidth = 0;
    uint32_t coverHeight = 0;
    // A false result means a plain copy, which takes its width and height from the source.
    if (!Mem_Video_CoverSize(source.width, source.height, encWidth, encHeight, &coverWidth, &coverHeight)) {
        return CopyFrame(source, *pstPicture) == 0 ? MEM_OK : MEM_FAILED;
    }

    const bool intoPicture = coverWidth == static_cast<uint32_t>(encWidth) &&
                             coverHeight == static_cast<uint32_t>(encHeight);
    MemI420Frame scaled = *pstPicture;
    bool haveTarget = true;
    // A cover larger than the encode size cannot be scaled into the encoder's planes, so it goes
    // to a work buffer and the cut below brings over the encode-sized part.
    if (!intoPicture) {
        const int64_t coverBytes = static_cast<int64_t>(coverWidth) * coverHeight * 3 / 2;
        // The range check runs before the cast to size_t and before the reserve, so an oversized
        // cover is never allocated and ends in the scale failure below.
        uint8_t *cover = Mem_Video_ByteCountUsable(coverBytes)
                             ? Mem_Video_WorkBufferReserve(&pstWork->stCover, static_cast<size_t>(coverBytes))
                             : nullptr;
        haveTarget = cover != nullptr;
        if (haveTarget) {
            scaled = Mem_Video_PackedFrame(cover, static_cast<int>(coverWidth), static_cast<int>(coverHeight));
        }
    }
    if (!haveTarget || ScaleFrame(source, scaled) != 0) {
        ENGINE_LOG(ZAL_LOG_ERR, "Mem_Video_ScaleI420X failed");
        return MEM_FAILED;
    }
    if (!intoPicture && Mem_Video_CutI420Into(&scaled, pstPicture, encWidth, encHeight) != 0) {
        ENGINE_LOG(ZAL_LOG_ERR, "Mem_Video_CutI420FrameX failed");
        return MEM_FAILED;
    }
    return MEM_OK;
}
