/*
 * Runs ffprobe and ffmpeg through the shell and turns their text into a stream description or an
 * error message. Run returns the merged output and status; ProbeAudioStream picks fields out of
 * key=value lines, while DecodeAudioErrors treats any output as an error.
 */
#include "audio_stream_probe.h"

#include <cstdio>
#include <sstream>
#include <sys/wait.h>

namespace {

// Output of a shell command (standard error folded in); the exit status goes to status.
std::string Run(const std::string &command, int &status) {
    std::string output;
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return output;
    }
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    int raw = pclose(pipe);
    // A shell that did not exit normally has no exit status, so -1 stands in.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
}

std::string Quote(const std::string &path) { return "'" + path + "'"; }

} // namespace

ProbedAudioStream ProbeAudioStream(const std::string &path) {
    int status = 0;
    std::istringstream lines(Run("ffprobe -v error -select_streams a:0 -show_entries "
                                 "stream=codec_name,profile,sample_rate,channels -of default=noprint_wrappers=1 " +
                                     Quote(path),
                                 status));
    ProbedAudioStream stream;
    std::string line;
    while (std::getline(lines, line)) {
        size_t equals = line.find('=');
        // Skips messages without an equals sign that standard error mixed into the output.
        if (equals == std::string::npos) continue;
        // "sample_rate=44100" splits at index 11 into "sample_rate" and "44100".
        std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "codec_name") stream.codecName = value;
        if (key == "profile") stream.profile = value;
        if (key == "sample_rate") stream.sampleRate = std::stoi(value);
        if (key == "channels") stream.channels = std::stoi(value);
    }
    return stream;
}

std::string DecodeAudioErrors(const std::string &path) {
    int status = 0;
    std::string errors = Run("ffmpeg -nostdin -v error -xerror -i " + Quote(path) + " -f null -", status);
    // A silent failure must not pass for a clean decode, so status 1 without output becomes
    // "ffmpeg exited with 1".
    if (status != 0 && errors.empty()) errors = "ffmpeg exited with " + std::to_string(status);
    return errors;
}
