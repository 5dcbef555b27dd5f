// What the benchmarks share: settings from the environment and the records of their 720p stream.
#pragma once

#include <cstdlib>
#include <string>

#include "mem_records.h"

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
