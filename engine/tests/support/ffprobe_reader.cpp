#include "ffprobe_reader.h"

#include <sstream>

#include "command_runner.h"

std::vector<ProbeEntry> ProbeEntries(const std::string &path, const std::string &entries,
                                     const std::string &options) {
    CommandResult result = RunCommand("ffprobe -v error " + options + " -show_entries " + ShellQuote(entries) +
                                      " -of compact=p=0 " + ShellQuote(path));
    std::vector<ProbeEntry> rows;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        ProbeEntry row;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '|')) {
            size_t eq = field.find('=');
            if (eq != std::string::npos) row[field.substr(0, eq)] = field.substr(eq + 1);
        }
        rows.push_back(row);
    }
    return rows;
}

std::string DecodeErrors(const std::string &path) {
    CommandResult result = RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(path) + " -f null - 2>&1");
    if (result.exit_code != 0 && result.output.empty()) return "ffmpeg exited with " + std::to_string(result.exit_code);
    return result.output;
}
