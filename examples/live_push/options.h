// Command-line settings of live_push.
#pragma once

#include <string>

struct LivePushOptions {
    std::string url;      // RTMP URL with the stream name after "/live/"; empty: no publishing
    std::string flvPath;  // FLV file to record; empty: no recording
    std::string mp4Path;  // MP4 file to record; empty: none
    int seconds = 10;
    int inputWidth = 1280, inputHeight = 720;
    int encodeWidth = 640, encodeHeight = 360;
    int framerate = 25;
    unsigned videoBitrate = 800000;
    int audioBitrate = 64000;
    int channels = 2;
    int audioInRate = 44100;  // rate of the generated tone; other rates go through the engine's resampler
    std::string encoder = "x264";  // or "openh264"
    bool enhance = false;
    std::string logoPath;  // PNG put on every picture; empty: no logo
    unsigned logoX = 16, logoY = 16;
    std::string qos = "rates";  // quality controller: "off", "rates" or "resize"
};

// Fills the options from the arguments. Returns false with a message in error when they are not usable;
// help is set for --help.
bool ParseLivePushOptions(int argc, char **argv, LivePushOptions &options, bool &help, std::string &error);

std::string LivePushUsage();
