// Reads an audio file back with ffprobe and ffmpeg, the way a player would.
#pragma once

#include <string>

struct ProbedAudioStream {
    std::string codecName;
    std::string profile;
    int sampleRate = 0;
    int channels = 0;
};

// The first audio stream as ffprobe sees it; empty fields when it finds none.
ProbedAudioStream ProbeAudioStream(const std::string &path);
// Decodes the whole file with ffmpeg; the errors it reports, empty when it decodes cleanly.
std::string DecodeAudioErrors(const std::string &path);
