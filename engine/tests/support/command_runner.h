// Runs a shell command and collects what it prints.
#pragma once

#include <string>

struct CommandResult {
    int exit_code;      // -1 when the command could not be run or did not exit normally
    std::string output; // standard output (and standard error where the command redirects it)
};

CommandResult RunCommand(const std::string &command);

// The text as one shell word.
std::string ShellQuote(const std::string &text);
