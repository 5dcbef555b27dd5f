/*
 * Passes video and audio to the FLV writer and then compares the file's size with the last one to
 * notice lost writes. Open must succeed first; without a writer the calls return at once. The
 * first failure sticks, and NewlyFailed reports it a single time.
 */
#include "flv_recording.h"

#include "recording_check.h"

bool FlvRecording::Open(const std::string &path, const MemVideoParam &video, const MemAudioParam &audio) {
    writer_ = Mep_FLVOpen(path.c_str());
    if (writer_ == nullptr) return false;
    path_ = path;
    Mep_FLVSetParam(writer_, 1, 1, &video, &audio);
    return true;
}

void FlvRecording::CheckGrowth() {
    // Stopping at the first failure keeps failed_ from going back to false when a later write gets
    // through.
    if (!started_ || failed_) return;
    const uint64_t size = RecordedSize(path_);
    failed_ = size <= size_;
    size_ = size;
}

void FlvRecording::Video(const MemEncodeFrame &frame, uint64_t decodeTimeMs, AccessUnitKind kind) {
    if (writer_ == nullptr) return;
    Mep_FLVWriteData(writer_, MEP_FLV_DATA_VIDEO, frame.data, static_cast<int32_t>(frame.size),
                     static_cast<uint64_t>(frame.cts), decodeTimeMs);
    // The writer starts at the first unit that begins with its parameter sets.
    started_ = started_ || kind.startsWithSps;
    CheckGrowth();
}

void FlvRecording::Audio(const std::vector<uint8_t> &adts, uint64_t timeMs) {
    if (writer_ == nullptr) return;
    // Audio has no reordering, so its composition offset is 0.
    Mep_FLVWriteData(writer_, MEP_FLV_DATA_AUDIO, adts.data(), static_cast<int32_t>(adts.size()), 0, timeMs);
    CheckGrowth();
}

bool FlvRecording::NewlyFailed() {
    if (!failed_ || reported_) return false;
    reported_ = true;
    return true;
}

void FlvRecording::Close() {
    if (writer_ == nullptr) return;
    Mep_FLVCloseAsync(&writer_);
    Mep_FLVCloseSync(&writer_);
}
