#include "page_server.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

extern char** environ;

PageServer::PageServer(const std::string& folder)
{
    int output[2];
    if (pipe(output) != 0)
        return;
    const std::string record = m_record.Path() + "/requests.txt";
    std::vector<std::string> command{"python3", VESK_TEST_SOURCE_DIR "/page_server.py", "--folder", folder, "--record",
                                     record};
    std::vector<char*> argv;
    for (std::string& part : command)
        argv.push_back(&part[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    pid_t pid = -1;
    const bool started = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    if (started)
        m_pid = pid;
    FILE* reader = fdopen(output[0], "r");
    if (!reader) {
        close(output[0]);
        return;
    }
    int port = 0;
    if (started && std::fscanf(reader, "%d", &port) == 1)
        m_port = port;
    std::fclose(reader);
}

PageServer::~PageServer()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
}

std::string PageServer::Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

std::vector<std::string> PageServer::Requests() const
{
    std::vector<std::string> paths;
    std::istringstream lines(ReadFile(m_record.Path() + "/requests.txt"));
    for (std::string line; std::getline(lines, line);)
        paths.push_back(line);
    return paths;
}
