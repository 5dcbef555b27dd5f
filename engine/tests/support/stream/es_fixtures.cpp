/*
 * Runs ffmpeg on generated sources, reads the file it wrote back into memory and cuts it with the
 * splitters of es_streams.
 */
#include "support/stream/es_fixtures.h"

#include <stdexcept>

#include "support/command_runner.h"

namespace {

// The output path goes last, after the options that apply to it; -y lets a later run replace the
// file and -nostdin keeps ffmpeg off the test's input.
Bytes RunFfmpeg(const std::vector<std::string> &arguments, const std::string &output) {
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back(output);
    CommandResult result = RunCommand(argv);
    if (result.exit_code != 0) throw std::runtime_error("ffmpeg failed: " + result.err);
    return ReadFileBytes(output);
}

} // namespace

H264Fixture MakeH264Fixture(const std::string &dir, int seconds, int width, int height, int fps, int gop) {
    std::string source = "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                         ":rate=" + std::to_string(fps);
    // SplitAccessUnits needs the delimiters of aud=1. Equal -g and -keyint_min with scene cuts off
    // put a key frame at exactly every gop-th picture, and -bf 0 keeps decode and display order
    // the same.
    Bytes stream = RunFfmpeg({"-f", "lavfi", "-i", source, "-t", std::to_string(seconds), "-c:v", "libx264",
                              "-preset", "veryfast", "-pix_fmt", "yuv420p", "-bf", "0", "-g", std::to_string(gop),
                              "-keyint_min", std::to_string(gop), "-sc_threshold", "0", "-x264-params", "aud=1",
                              "-f", "h264"},
                             dir + "/fixture.h264");
    return {width, height, fps, gop, SplitAccessUnits(stream)};
}

AdtsFixture MakeAdtsFixture(const std::string &dir, int seconds, int sample_rate, int channels) {
    Bytes stream = RunFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=" + std::to_string(sample_rate),
                              "-t", std::to_string(seconds), "-ac", std::to_string(channels), "-c:a", "aac", "-b:a",
                              "64k", "-f", "adts"},
                             dir + "/fixture.aac");
    return {sample_rate, channels, SplitAdtsFrames(stream)};
}
