/*
 * Builds ffprobe and ffmpeg command lines, runs them and turns their text into plain structs. The
 * stream probes go through FirstEntry, which narrows ProbeEntries to one stream and takes its
 * first row; Text and Number then pick fields out of it. DecodeErrors stands apart: it decodes the
 * whole file and judges it by what ffmpeg writes and returns.
 */
#include "support/ffprobe_reader.h"

#include <cstdlib>
#include <sstream>

#include "support/command_runner.h"

namespace {

ProbeEntry FirstEntry(const std::string &path, const std::string &selection, const std::string &entries,
                      const std::vector<std::string> &options = {}) {
    std::vector<std::string> all = {"-select_streams", selection};
    all.insert(all.end(), options.begin(), options.end());
    std::vector<ProbeEntry> rows = ProbeEntries(path, entries, all);
    // No matching stream gives an empty row, from which Text and Number produce the empty fields.
    return rows.empty() ? ProbeEntry{} : rows.front();
}

// A missing key gives 0, and so does a value that is not a number, such as N/A.
int Number(const ProbeEntry &entry, const std::string &key) {
    auto found = entry.find(key);
    return found == entry.end() ? 0 : std::atoi(found->second.c_str());
}

std::string Text(const ProbeEntry &entry, const std::string &key) {
    auto found = entry.find(key);
    return found == entry.end() ? std::string() : found->second;
}

} // namespace

std::vector<ProbeEntry> ProbeEntries(const std::string &path, const std::string &entries,
                                     const std::vector<std::string> &options) {
    std::vector<std::string> argv = {"ffprobe", "-v", "error"};
    argv.insert(argv.end(), options.begin(), options.end());
    // The compact writer with p=0 prints one line per entry without the section name, such as
    // codec_name=h264|width=160, which is the form parsed below.
    argv.insert(argv.end(), {"-show_entries", entries, "-of", "compact=p=0", path});
    // The exit code is not consulted: a file that ffprobe cannot read shows up as no rows.
    CommandResult result = RunCommand(argv);
    std::vector<ProbeEntry> rows;
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        ProbeEntry row;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '|')) {
            // Splits at the first equals sign, so a value may contain more of them. A field
            // without one is dropped.
            size_t eq = field.find('=');
            if (eq != std::string::npos) row[field.substr(0, eq)] = field.substr(eq + 1);
        }
        rows.push_back(row);
    }
    return rows;
}

VideoStreamInfo ProbeVideoStream(const std::string &path) {
    // ffprobe fills in nb_read_frames when -count_frames makes it decode the stream.
    ProbeEntry entry = FirstEntry(path, "v:0", "stream=codec_name,profile,width,height,nb_read_frames",
                                  {"-count_frames"});
    VideoStreamInfo info;
    info.codec = Text(entry, "codec_name");
    info.profile = Text(entry, "profile");
    info.width = Number(entry, "width");
    info.height = Number(entry, "height");
    info.frames = Number(entry, "nb_read_frames");
    return info;
}

ProbedAudioStream ProbeAudioStream(const std::string &path) {
    ProbeEntry entry = FirstEntry(path, "a:0", "stream=codec_name,profile,sample_rate,channels");
    ProbedAudioStream stream;
    stream.codecName = Text(entry, "codec_name");
    stream.profile = Text(entry, "profile");
    stream.sampleRate = Number(entry, "sample_rate");
    stream.channels = Number(entry, "channels");
    return stream;
}

std::string DecodeErrors(const std::string &path, DecodedTimes times) {
    // With -xerror ffmpeg stops at an error and exits with a failure.
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-xerror"};
    // Rebuilding the filters after a change of picture size would start the renumbering again.
    if (times == DecodedTimes::Ignored) argv.insert(argv.end(), {"-reinit_filter", "0"});
    argv.insert(argv.end(), {"-i", path});
    // Times are replaced by counters after decoding: at 25 fps picture 50 gets 2 s, whatever the
    // stream said. With MustIncrease the stream's own times go on to the output.
    if (times == DecodedTimes::Ignored)
        argv.insert(argv.end(), {"-vf", "setpts=N/(FRAME_RATE*TB)", "-af", "asetpts=N"});
    argv.insert(argv.end(), {"-f", "null", "-"});
    CommandResult decode = RunCommand(argv);
    // At this log level the error stream holds errors alone, so any text counts as a failure, even
    // with exit code 0.
    if (!decode.err.empty()) return decode.err;
    if (decode.exit_code != 0) return "ffmpeg exit code " + std::to_string(decode.exit_code);
    return "";
}
