/*
 * Writes encoded pictures and ADTS audio into an MP4 file. Video, Audio and Close do nothing
 * without an open writer, so a host can call them whether or not it records.
 */
#include "mp4_recording.h"

#include "recording_check.h"

bool Mp4Recording::Open(const std::string &path, const MemVideoParam &video, const MemAudioParam &audio) {
    writer_ = Mep_MP4Open(path.c_str());
    if (writer_ == nullptr) return false;
    path_ = path;
    Mep_MP4SetParam(writer_, 1, 1, &video, &audio);
    return true;
}

void Mp4Recording::Video(const MemEncodeFrame &frame, uint64_t decodeTimeMs) {
    if (writer_ == nullptr) return;
    Mep_MP4WriteData(writer_, MEP_MP4_DATA_VIDEO, frame.data, static_cast<int32_t>(frame.size),
                     static_cast<uint64_t>(frame.cts), decodeTimeMs);
}

void Mp4Recording::Audio(const std::vector<uint8_t> &adts, uint64_t timeMs) {
    if (writer_ == nullptr) return;
    Mep_MP4WriteData(writer_, MEP_MP4_DATA_AUDIO, adts.data(), static_cast<int32_t>(adts.size()), 0, timeMs);
}

void Mp4Recording::Close() {
    if (writer_ == nullptr) return;
    Mep_MP4CloseAsync(&writer_);
    Mep_MP4CloseSync(&writer_);
    // The check reads the file from disk, so it has to follow both closes; before them the boxes
    // may be incomplete.
    failed_ = !IsWholeMp4(path_);
}
