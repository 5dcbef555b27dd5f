// A recording of live_push into an FLV or MP4 file: the same encoded buffers as the RTMP channel gets. A write
// that the writer refuses (a full disk) fails the recording; the MP4 file is also looked at once finished,
// since the writer's close reports nothing and its movie box may not have fitted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine.h"

// The calls of one writer; FLV and MP4 take the same shape.
template <typename Writer> struct WriterCalls {
    Writer *(*open)(const char *path);
    void (*setParam)(Writer *, int audio, int video, const MemVideoParam *, const MemAudioParam *);
    int (*write)(Writer *, int type, const uint8_t *data, int32_t length, uint64_t cts, uint64_t pts);
    void (*closeAsync)(Writer **);
    void (*closeSync)(Writer **);
    int videoType, audioType;
    bool checkFinishedMp4;
};

extern const WriterCalls<MepFlvObj> kFlvWriter;
extern const WriterCalls<MepMp4Obj> kMp4Writer;

template <typename Writer> class Recording {
public:
    explicit Recording(const WriterCalls<Writer> &calls) : calls_(calls) {}
    ~Recording() { Close(); }

    // Creates the file at path; false when it cannot be created. Without a call to Open nothing is recorded.
    bool Open(const std::string &path, const MemVideoParam &video, const MemAudioParam &audio);
    // One access unit at its decoding time, with its composition offset.
    void Video(const MemEncodeFrame &frame, uint64_t decodeTimeMs);
    // One ADTS frame.
    void Audio(const std::vector<uint8_t> &adts, uint64_t timeMs);
    // Finishes the file as a host does: the asynchronous close, then the synchronous one.
    void Close();

    const std::string &Path() const { return path_; }
    bool Failed() const { return failed_; }
    // True once, at the first failure, so that the host says so when it happens.
    bool NewlyFailed();

private:
    void Note(int result) { failed_ = failed_ || result != 0; }

    const WriterCalls<Writer> &calls_;
    Writer *writer_ = nullptr;
    std::string path_;
    bool failed_ = false, reported_ = false;
};

// True when the file is a sequence of whole top-level boxes that fills it exactly and holds the movie box
// that players need.
bool IsWholeMp4(const std::string &path);
