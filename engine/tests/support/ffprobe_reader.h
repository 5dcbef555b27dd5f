// Reads media files back with ffprobe and decodes them with ffmpeg.
#pragma once

#include <map>
#include <string>
#include <vector>

using ProbeEntry = std::map<std::string, std::string>;

// One entry per stream or packet, e.g. ProbeEntries(path, "stream=codec_name,width", {"-count_frames"}).
std::vector<ProbeEntry> ProbeEntries(const std::string &path, const std::string &entries,
                                     const std::vector<std::string> &options = {});

struct VideoStreamInfo {
    std::string codec;    // e.g. "h264"
    std::string profile;  // e.g. "Main"
    int width = 0;
    int height = 0;
    int frames = 0;  // pictures counted by decoding the stream
};

// The first video stream of the file; empty fields when it has none.
VideoStreamInfo ProbeVideoStream(const std::string &path);

struct ProbedAudioStream {
    std::string codecName;
    std::string profile;
    int sampleRate = 0;
    int channels = 0;
};

// The first audio stream of the file; empty fields when it has none.
ProbedAudioStream ProbeAudioStream(const std::string &path);

enum class DecodedTimes { MustIncrease, Ignored };

// Decodes every stream of the file with ffmpeg; empty when that went without errors, otherwise
// ffmpeg's error output (or its exit code). Ignored: pictures and samples are renumbered after decoding,
// for streams whose times jitter by design.
std::string DecodeErrors(const std::string &path, DecodedTimes times = DecodedTimes::MustIncrease);
