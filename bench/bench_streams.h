// What the benchmarks share: settings from the environment and the records of their 720p stream.
#pragma once

#include <cstdlib>
#include <string>

#include "mem_records.h"
#include "support/stream/es_streams.h"

inline std::string BenchEnv(const char *name, const char *fallback) {
    const char *value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : fallback;
}

inline MemVideoParam Bench720pVideo() {
    MemVideoParam video{};
    video.enc_width = 1280;
    video.enc_height = 720;
    video.bitrate = 2000000;
    return video;
}

inline MemAudioParam BenchStereoAudio() {
    MemAudioParam audio{};
    audio.sample_rate = 44100;
    audio.channels = 2;
    audio.fmt = 1;
    audio.bitrate = 64000;
    return audio;
}

// Hands every access unit and ADTS frame (44.1 kHz, 1024 samples) to write(video, bytes, time in ms) in time
// order, as a host does; returns the bytes handed over.
template <typename Write>
int64_t WriteInTimeOrder(const std::vector<Bytes> &units, const std::vector<Bytes> &frames, int fps, Write write) {
    int64_t bytes = 0;
    size_t i = 0, j = 0;
    while (i < units.size() || j < frames.size()) {
        uint64_t videoTime = i * 1000 / fps;
        uint64_t audioTime = j * 1024 * 1000 / 44100;
        bool video = i < units.size() && (j >= frames.size() || videoTime <= audioTime);
        const Bytes &data = video ? units[i++] : frames[j++];
        write(video, data, video ? videoTime : audioTime);
        bytes += int64_t(data.size());
    }
    return bytes;
}
