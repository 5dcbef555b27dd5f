// The MP4 recording of live_push: the same encoded buffers as the FLV file and the RTMP channel get. The
// file is looked at once finished: a failed write leaves it without its movie box or with a box cut short.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine.h"

class Mp4Recording {
public:
    ~Mp4Recording() { Close(); }

    // Creates the file at path; false when it cannot be created. Without a call to Open nothing is recorded.
    bool Open(const std::string &path, const MemVideoParam &video, const MemAudioParam &audio);
    // One access unit at its decoding time, with its composition offset.
    void Video(const MemEncodeFrame &frame, uint64_t decodeTimeMs);
    // One ADTS frame.
    void Audio(const std::vector<uint8_t> &adts, uint64_t timeMs);
    // Finishes the file (as a host does: the asynchronous close, then the synchronous one) and looks at it.
    void Close();
    // After Close: true when the finished file is not whole.
    bool Failed() const { return failed_; }

private:
    MepMp4Obj *writer_ = nullptr;
    std::string path_;
    bool failed_ = false;
};
