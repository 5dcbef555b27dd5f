// Elementary streams made by ffmpeg (libx264 and its AAC encoder) for tests that need real encoder output.
#pragma once

#include <string>
#include <vector>

#include "support/stream/es_streams.h"
#include "support/temp_dir.h"

struct H264Fixture {
    int width;
    int height;
    int fps;
    int gop;                        // frames from one key frame to the next
    std::vector<Bytes> access_units; // decode order, no B-frames: unit i is shown at i * 1000 / fps ms
};

struct AdtsFixture {
    int sample_rate;
    int channels;
    std::vector<Bytes> frames; // 1024 samples each
};

// Encodes a test picture into dir; throws when ffmpeg fails.
H264Fixture MakeH264Fixture(const std::string &dir, int seconds, int width, int height, int fps, int gop);
AdtsFixture MakeAdtsFixture(const std::string &dir, int seconds, int sample_rate, int channels);

// Both streams in a folder of their own, made once for a test suite to share.
struct EsFixtureSet {
    EsFixtureSet(int seconds, int width, int height, int fps, int gop, int sample_rate, int channels)
        : video(MakeH264Fixture(dir.Path(), seconds, width, height, fps, gop)),
          audio(MakeAdtsFixture(dir.Path(), seconds, sample_rate, channels)) {}

    TempDir dir;
    H264Fixture video;
    AdtsFixture audio;
};
