/*
 * Brings an I420 frame record to the encode size inside the encoder's planes. The record is
 * checked first, then given packed strides, then copied, scaled straight into the picture, or
 * scaled into the cover work buffer and cut from there. The cover buffer belongs to the caller's
 * work buffers and stays allocated for later pictures.
 */
#include <libyuv.h>

#include "media/picture/picture_geometry.h"
#include "media/video/video_prepare.h"
#include "zal.h"

namespace {

// Even sides make the halved chroma width and height exact; a 641x480 record is refused here.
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

int Mem_Video_ProcFrame(const MemI420Frame *pstPicture, const MemI420Frame *pstFrame, const MemVideoParam *pstParam,
                        MemVideoWorkBuffers *pstWork) {
    // These refusals are silent; a record with positive sides but missing planes or unusable sizes
    // is logged below.
    if (pstParam->fmt != MEM_FMT_I420 || pstFrame->width < 1 || pstFrame->height < 1) return 1;
    if (!FrameFits(*pstFrame)) {
        Zal_LogPrintf(__FUNCTION__, __LINE__, "PID_MEM", ZAL_LOG_ERR,
                      "frame record refused: %dx%d with planes %p %p %p cannot be read", pstFrame->width,
                      pstFrame->height, static_cast<void *>(pstFrame->y), static_cast<void *>(pstFrame->u),
                      static_cast<void *>(pstFrame->v));
        return 1;
    }
    // The record's own strides are not trusted: its planes are read as packed.
    MemI420Frame source = *pstFrame;
    // A 640 wide record is read with strides 640, 320 and 320, whatever it states.
    source.stride_y = source.width;
    source.stride_u = source.width / 2;
    source.stride_v = source.width / 2;

    const int encWidth = pstParam->enc_width;
    const int encHeight = pstParam->enc_height;
    uint32_t coverWidth = 0;
    uint32_t coverHeight = 0;
    // On false nothing is scaled: the frame is copied at its own width and height, not at those of
    // the picture.
    if (!Mem_Video_CoverSize(source.width, source.height, encWidth, encHeight, &coverWidth, &coverHeight)) {
        return CopyFrame(source, *pstPicture) == 0 ? 0 : 1;
    }

    const bool intoPicture = coverWidth == static_cast<uint32_t>(encWidth) &&
                             coverHeight == static_cast<uint32_t>(encHeight);
    // Starts out as the encoder picture itself, so when the cover size equals the encode size the
    // scaler writes the final planes and the cut is skipped.
    MemI420Frame scaled = *pstPicture;
    bool haveTarget = true;
    if (!intoPicture) {
        // Widened to 64 bits before multiplying, so an oversized cover is caught by the range
        // check instead of wrapping. A 1920x1080 cover takes 3110400 bytes.
        const int64_t coverBytes = static_cast<int64_t>(coverWidth) * coverHeight * 3 / 2;
        uint8_t *cover = Mem_Video_ByteCountUsable(coverBytes)
                             ? Mem_Video_WorkBufferReserve(&pstWork->stCover, static_cast<size_t>(coverBytes))
                             : nullptr;
        haveTarget = cover != nullptr;
        if (haveTarget) {
            scaled = Mem_Video_PackedFrame(cover, static_cast<int>(coverWidth), static_cast<int>(coverHeight));
        }
    }
    // One log line serves both a missing cover buffer and a failed scale.
    if (!haveTarget || ScaleFrame(source, scaled) != 0) {
        Zal_LogPrintf(__FUNCTION__, __LINE__, "PID_MEM", ZAL_LOG_ERR, "Mem_Video_ScaleI420X failed");
        return 1;
    }
    if (!intoPicture && Mem_Video_CutI420Into(&scaled, pstPicture, encWidth, encHeight) != 0) {
        Zal_LogPrintf(__FUNCTION__, __LINE__, "PID_MEM", ZAL_LOG_ERR, "Mem_Video_CutI420FrameX failed");
        return 1;
    }
    return 0;
}
