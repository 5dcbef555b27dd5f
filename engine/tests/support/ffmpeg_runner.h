// Reads encoded media back with ffprobe and ffmpeg, run directly (no shell) from PATH.
#pragma once

#include <string>
#include <vector>

struct CommandResult {
    int exit_code;  // -1 when the program could not be run or did not exit normally
    std::string out;
    std::string err;
};

// Runs the program with the arguments and collects what it writes.
CommandResult RunCommand(const std::vector<std::string> &argv);

struct VideoStreamInfo {
    std::string codec;    // e.g. "h264"
    std::string profile;  // e.g. "Main"
    int width = 0;
    int height = 0;
    int frames = 0;  // pictures counted by decoding the stream
};

// The first video stream of the file, as ffprobe reports it; empty fields when it has none.
VideoStreamInfo ProbeVideoStream(const std::string &path);

// Decodes every picture of the file with ffmpeg; empty when that went without errors, otherwise
// ffmpeg's error output (or its exit code).
std::string DecodeErrors(const std::string &path);
