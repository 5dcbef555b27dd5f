/*
 * Opens the engine's quality controller and carries its advice to the encoder. Mode "off" leaves
 * the controller null, which turns Adapt into a successful no-op and makes InForce return an empty
 * string. The caller's video record follows the encoder: Adapt updates it, and InForce prints from
 * it.
 */
#include "stream_quality.h"

bool StreamQuality::Open(const std::string &mode, const MemVideoParam &video, std::string &error) {
    if (mode == "off") return true;
    // Only "resize" passes 1; any other mode except "off" opens the controller with 0.
    qos_ = Mem_VideoQosOpen(static_cast<uint32_t>(video.enc_width), static_cast<uint32_t>(video.enc_height),
                            static_cast<uint32_t>(video.framerate), video.bitrate, mode == "resize" ? 1 : 0);
    if (qos_ == nullptr) error = "cannot open the quality controller";
    return qos_ != nullptr;
}

bool StreamQuality::Adapt(MemVideoEncodeCtx *videoCtx, MemVideoParam &video, uint64_t congestionMs,
                          bool &sizeChanged, std::string &error) {
    sizeChanged = false;
    if (qos_ == nullptr) return true;
    // A rate-only change leaves the size outputs as they are: 0 tells the encoder to keep its size.
    uint32_t width = 0, height = 0, framerate = 0, bitrate = 0;
    if (Mem_VideoQoSNeedChange(qos_, congestionMs, &width, &height, &framerate, &bitrate) != 1) return true;
    if (Mem_VideoReset(videoCtx, static_cast<int32_t>(width), static_cast<int32_t>(height),
                       static_cast<int32_t>(framerate), bitrate) != 0) {
        error = "the video encoder cannot take " + std::to_string(width) + "x" + std::to_string(height);
        return false;
    }
    // Written only after the encoder took the values, so a failed reset leaves the record
    // unchanged.
    video.framerate = static_cast<int32_t>(framerate);
    video.bitrate = bitrate;
    // A zero in either dimension means new rates only: the record keeps its size and sizeChanged
    // stays false.
    if (width == 0 || height == 0) return true;
    video.enc_width = static_cast<int32_t>(width);
    video.enc_height = static_cast<int32_t>(height);
    sizeChanged = true;
    return true;
}

std::string StreamQuality::InForce(const MemVideoParam &video) const {
    if (qos_ == nullptr) return "";
    return "; level " + std::to_string(qos_->uiLvl) + ", " + std::to_string(video.framerate) + " fps, " +
           std::to_string(video.bitrate) + " bit/s, " + std::to_string(video.enc_width) + "x" +
           std::to_string(video.enc_height) + " in force";
}
