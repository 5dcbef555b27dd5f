/*
 * Starts a program with its output and error streams on two pipes, reads both until they close,
 * and then collects the exit code. The order matters: the parent gives up its write ends before
 * reading, and waits for the program after the pipes are drained.
 */
#include "support/command_runner.h"

#include <poll.h>
#include <spawn.h>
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
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            // A closed pipe has fd -1, which poll skips. A hang-up sets revents even without
            // POLLIN, so the end of a stream gets through to read.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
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
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    std::vector<char *> args;
    // The pointers refer to argv's own strings, which have to stay unchanged until the spawn call
    // returns.
    for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent holds a write end, the pipe does not report its end and Drain would wait
    // forever.
    close(outPipe[1]);
    close(errPipe[1]);
    Drain(outPipe[0], errPipe[0], result.out, result.err);
    // Checked after Drain, which closes the read ends, so a failed start goes through the same
    // cleanup.
    if (spawned != 0) return result;
    int status = 0;
    // A program killed by a signal keeps the -1 set at the start.
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}
