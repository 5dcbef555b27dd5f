/*
 * Blends a PNG into raw pictures on their way to the encoder. Open rewrites the caller's video
 * parameters to describe I420 at the encode size, so the encoder has to be set up from them after
 * Open succeeds. Apply reorders the chroma, scales, blends, and returns a view of planes this
 * object owns, which the next Apply or destruction ends.
 */
#include "logo_overlay.h"

#include <cstdlib>
#include <cstring>

LogoOverlay::~LogoOverlay() {
    Mem_Video_WaterMark_Close(mark_);
    // The planes start out null, so freeing them is harmless when Apply made no picture.
    free(picture_.y);
    free(picture_.u);
    free(picture_.v);
}

bool LogoOverlay::Open(const std::string &path, uint32_t x, uint32_t y, MemVideoParam &video, std::string &error) {
    MemWaterMarkParam param{path.c_str(), x, y, static_cast<uint32_t>(video.enc_width),
                            static_cast<uint32_t>(video.enc_height)};
    mark_ = Mem_Video_WaterMark_Open(&param);
    if (mark_ == nullptr) {
        error = "cannot put the logo " + path + " at " + std::to_string(x) + "," + std::to_string(y) + " of " +
                std::to_string(video.enc_width) + "x" + std::to_string(video.enc_height) +
                ": not a readable PNG, or it does not fit";
        return false;
    }
    encodeWidth_ = video.enc_width;
    encodeHeight_ = video.enc_height;
    video.fmt = MEM_FMT_I420;
    video.width = video.enc_width;
    video.height = video.enc_height;
    video.stride_y = video.enc_width;
    video.stride_uv = video.enc_width / 2;
    return true;
}

const MemI420FrameEx *LogoOverlay::Apply(const std::vector<uint8_t> &nv12, int width, int height) {
    if (mark_ == nullptr) return nullptr;
    // The conversion call takes contiguous I420: split NV12's interleaved chroma.
    const size_t luma = static_cast<size_t>(width) * height;
    // For 1280x720, luma is 921600 bytes and the whole picture 1382400: Cb starts at 921600 and Cr
    // at 1152000.
    i420_.resize(luma * 3 / 2);
    std::memcpy(i420_.data(), nv12.data(), luma);
    uint8_t *cb = i420_.data() + luma, *cr = cb + luma / 4;
    for (size_t i = 0; i < luma / 4; ++i) {
        cb[i] = nv12[luma + 2 * i];
        cr[i] = nv12[luma + 2 * i + 1];
    }
    if (Mem_CovertRawToYuv420(i420_.data(), MEM_RAW_I420, width, height, encodeWidth_, encodeHeight_, &picture_) != 0)
        return nullptr;
    Mem_Video_WaterMark_ProFrame(mark_, &picture_);
    encoded_ = MemI420FrameEx{picture_.width,    picture_.height,   picture_.y, picture_.u, picture_.v,
                              picture_.stride_y, picture_.stride_u, picture_.stride_v, {}, {}};
    return &encoded_;
}
