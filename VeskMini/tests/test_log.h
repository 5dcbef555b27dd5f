// The test process writes its log lines into a temporary folder; tests read what they added.
#pragma once

#include <string>

void StartTestLog();

// What the log gains from its construction on.
class LogWatch {
public:
    LogWatch();
    std::string Text() const;
    // How many lines hold `text`.
    int Lines(const std::string& text) const;

private:
    size_t m_start;
};
