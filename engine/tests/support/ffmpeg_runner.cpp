/*
 * Runs ffprobe and ffmpeg as child processes and reduces their output to a stream description or
 * an error text. RunCommand spawns the program and has Drain empty both pipes before it collects
 * the exit status. ProbeVideoStream then parses standard output, while DecodeErrors looks at
 * standard error first and the exit code second.
 */
#include "ffmpeg_runner.h"

#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Reads both pipes until the program has closed them, so that neither can fill up and stall it.
void Drain(int outFd, int errFd, std::string &out, std::string &err) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string *sinks[2] = {&out, &err};
    int open = 2;
    while (open > 0) {
        // Blocks without a timeout until at least one pipe has data or is closed.
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            // Slots already closed carry -1; poll skips those and reports no events for them.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            // A return of 0 means every write end is closed; a read error ends the slot the same
            // way.
            if (got > 0) {
                sinks[i]->append(buffer, size_t(got));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

} // namespace

CommandResult RunCommand(const std::vector<std::string> &argv) {
    // The code stays -1 on every path except a normal exit.
    CommandResult result{-1, "", ""};
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0) return result;
    if (pipe(errPipe) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions run in the child before the program starts, so the parent's own standard
    // streams are untouched.
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    std::vector<char *> args;
    for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
    // The argument array must end in a null pointer.
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copies must go before Drain runs, or end of file would never arrive.
    close(outPipe[1]);
    close(errPipe[1]);
    Drain(outPipe[0], errPipe[0], result.out, result.err);
    // Without a child there is nothing to wait for; Drain has already closed the read ends.
    if (spawned != 0) return result;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

VideoStreamInfo ProbeVideoStream(const std::string &path) {
    // With -count_frames ffprobe decodes the stream to fill nb_read_frames, so the count does not
    // come from container metadata.
    CommandResult probe = RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames",
                                      "-show_entries", "stream=codec_name,profile,width,height,nb_read_frames",
                                      "-of", "default=noprint_wrappers=1", path});
    VideoStreamInfo info;
    std::istringstream lines(probe.out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        // Lines that are not key=value pairs are ignored, and fields that never appear keep their
        // defaults.
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "codec_name") info.codec = value;
        else if (key == "profile") info.profile = value;
        else if (key == "width") info.width = std::atoi(value.c_str());
        else if (key == "height") info.height = std::atoi(value.c_str());
        else if (key == "nb_read_frames") info.frames = std::atoi(value.c_str());
    }
    return info;
}

std::string DecodeErrors(const std::string &path) {
    // The null output discards the decoded pictures, and -xerror makes ffmpeg stop at an error.
    CommandResult decode = RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", path, "-f", "null", "-"});
    if (!decode.err.empty()) return decode.err;
    // Covers a failure that printed nothing, including -1 when ffmpeg could not be started.
    if (decode.exit_code != 0) return "ffmpeg exit code " + std::to_string(decode.exit_code);
    return "";
}
