/*
 * Makes short H.264 and AAC streams with ffmpeg from its built-in test sources and returns them
 * cut into access units or frames, along with the parameters used. Each maker writes to a fixed
 * file name in the given directory, so a second call there overwrites the first file.
 */
#include "es_fixtures.h"

#include <stdexcept>

#include "command_runner.h"

namespace {

Bytes RunFfmpeg(const std::string &arguments, const std::string &output) {
    CommandResult result = RunCommand("ffmpeg -nostdin -v error -y " + arguments + " " + ShellQuote(output) + " 2>&1");
    // A failure throws, so a test does not go on with an old or partial file.
    if (result.exit_code != 0) throw std::runtime_error("ffmpeg failed: " + result.output);
    return ReadFileBytes(output);
}

} // namespace

H264Fixture MakeH264Fixture(const std::string &dir, int seconds, int width, int height, int fps, int gop) {
    std::string source = "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                         ":rate=" + std::to_string(fps);
    // Equal -g and -keyint_min with scene cuts off put a key frame exactly every gop pictures: at
    // 10 fps with gop 5, one second has them at pictures 0 and 5. There are no B-frames, so
    // decoding order is display order, and aud=1 opens each picture with an access unit delimiter.
    std::string arguments = "-f lavfi -i " + source + " -t " + std::to_string(seconds) +
                            " -c:v libx264 -preset veryfast -pix_fmt yuv420p -bf 0 -g " + std::to_string(gop) +
                            " -keyint_min " + std::to_string(gop) + " -sc_threshold 0 -x264-params aud=1 -f h264";
    Bytes stream = RunFfmpeg(arguments, dir + "/fixture.h264");
    return {width, height, fps, gop, SplitAccessUnits(stream)};
}

AdtsFixture MakeAdtsFixture(const std::string &dir, int seconds, int sample_rate, int channels) {
    std::string arguments = "-f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(sample_rate) + " -t " +
                            std::to_string(seconds) + " -ac " + std::to_string(channels) +
                            " -c:a aac -b:a 64k -f adts";
    Bytes stream = RunFfmpeg(arguments, dir + "/fixture.aac");
    return {sample_rate, channels, SplitAdtsFrames(stream)};
}
