/*
 * Records encoded buffers through a table of writer calls, so that one class body serves both FLV
 * and MP4. Video and Audio pass each write's result to a failure flag that stays set, and Close
 * adds the check of a finished MP4. NewlyFailed lets a host poll that flag and report it once.
 */
#include "recording.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

// The entries follow the member order of WriterCalls; the last one decides whether Close inspects
// the file as an MP4.
const WriterCalls<MepFlvObj> kFlvWriter = {Mep_FLVOpen, Mep_FLVSetParam, Mep_FLVWriteData, Mep_FLVCloseAsync,
                                           Mep_FLVCloseSync, MEP_FLV_DATA_VIDEO, MEP_FLV_DATA_AUDIO, false};
const WriterCalls<MepMp4Obj> kMp4Writer = {Mep_MP4Open, Mep_MP4SetParam, Mep_MP4WriteData, Mep_MP4CloseAsync,
                                           Mep_MP4CloseSync, MEP_MP4_DATA_VIDEO, MEP_MP4_DATA_AUDIO, true};

template <typename Writer>
bool Recording<Writer>::Open(const std::string &path, const MemVideoParam &video, const MemAudioParam &audio) {
    writer_ = calls_.open(path.c_str());
    if (writer_ == nullptr) return false;
    path_ = path;
    calls_.setParam(writer_, 1, 1, &video, &audio);
    return true;
}

template <typename Writer> void Recording<Writer>::Video(const MemEncodeFrame &frame, uint64_t decodeTimeMs) {
    if (writer_ == nullptr) return;
    Note(calls_.write(writer_, calls_.videoType, frame.data, static_cast<int32_t>(frame.size),
                      static_cast<uint64_t>(frame.cts), decodeTimeMs));
}

template <typename Writer> void Recording<Writer>::Audio(const std::vector<uint8_t> &adts, uint64_t timeMs) {
    if (writer_ == nullptr) return;
    Note(calls_.write(writer_, calls_.audioType, adts.data(), static_cast<int32_t>(adts.size()), 0, timeMs));
}

template <typename Writer> void Recording<Writer>::Close() {
    if (writer_ == nullptr) return;
    calls_.closeAsync(&writer_);
    calls_.closeSync(&writer_);
    // Only ever sets the flag, so a write that failed earlier still counts when the file looks
    // whole.
    if (calls_.checkFinishedMp4 && !IsWholeMp4(path_)) failed_ = true;
}

template <typename Writer> bool Recording<Writer>::NewlyFailed() {
    if (!failed_ || reported_) return false;
    reported_ = true;
    return true;
}

// The member bodies are in this source file, so other sources can link only against the writer
// types instantiated here.
template class Recording<MepFlvObj>;
template class Recording<MepMp4Obj>;

static uint64_t FileSize(const std::string &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

bool IsWholeMp4(const std::string &path) {
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    const uint64_t length = FileSize(path);
    uint64_t at = 0;
    bool movie = false, whole = true;
    while (whole && at < length) {
        uint8_t header[16];
        whole = length - at >= 8 && std::fseek(file, static_cast<long>(at), SEEK_SET) == 0 &&
                std::fread(header, 1, 8, file) == 8;
        if (!whole) break;
        // The first four bytes are the box size, most significant first: 00 00 00 20 gives 32. A
        // size of 1 means that the real one follows the type in eight more bytes.
        uint64_t size = (uint64_t{header[0]} << 24) | (uint64_t{header[1]} << 16) | (uint64_t{header[2]} << 8) |
                        header[3];
        if (size == 1) {
            whole = std::fread(header + 8, 1, 8, file) == 8;
            size = 0;
            for (int i = 8; i < 16; ++i) size = (size << 8) | header[i];
        } else if (size == 0) {
            size = length - at;  // the last box reaches to the end
        }
        // The minimum of 8 makes the walk advance each time, and comparing with the bytes left
        // avoids an overflowing sum. With 768 bytes left, a box of 800 is cut short.
        whole = whole && size >= 8 && size <= length - at;
        if (std::memcmp(header + 4, "moov", 4) == 0) movie = true;
        at += size;
    }
    std::fclose(file);
    return whole && movie && at == length;
}
