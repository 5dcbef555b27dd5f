// The FLV recording of live_push, watched for failed writes: the writer flushes at the end of every write
// call, so once it has started each call must make the file grow.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "access_unit.h"
#include "engine.h"

class FlvRecording {
public:
    ~FlvRecording() { Close(); }

    // Creates the file at path; false when it cannot be created. Without a call to Open nothing is recorded.
    bool Open(const std::string &path, const MemVideoParam &video, const MemAudioParam &audio);
    void Video(const MemEncodeFrame &frame, uint64_t decodeTimeMs, AccessUnitKind kind);
    void Audio(const std::vector<uint8_t> &adts, uint64_t timeMs);
    void Close();

    // True from the first write that did not reach the file (a full disk); once, through the return of
    // NewlyFailed, so that the host says so when it happens.
    bool Failed() const { return failed_; }
    bool NewlyFailed();

private:
    void CheckGrowth();

    MepFlvObj *writer_ = nullptr;
    std::string path_;
    bool started_ = false, failed_ = false, reported_ = false;
    uint64_t size_ = 0;
};
