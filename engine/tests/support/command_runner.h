// Runs a program directly (no shell), found on PATH, and collects what it writes.
#pragma once

#include <string>
#include <vector>

struct CommandResult {
    int exit_code;  // -1 when the program could not be run or did not exit normally
    std::string out;
    std::string err;
};

CommandResult RunCommand(const std::vector<std::string> &argv);
