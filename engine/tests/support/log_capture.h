// Captures the engine's log lines for the length of a test.
#pragma once

#include <string>
#include <vector>

struct LoggedLine {
    int level;
    std::string module;
    std::string function;
    int line;
    std::string message;
};

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::vector<LoggedLine> Lines() const;
    // Lines whose message contains the text.
    size_t Count(const std::string &text) const;
    // The levels of the lines whose message contains the text, in order.
    std::vector<int> LevelsOf(const std::string &text) const;
    // Lines logged at the level (a single level bit, e.g. ZAL_LOG_ERR).
    size_t CountAtLevel(int level) const;
    // The function named by the first line whose message contains the text; "" when there is none.
    std::string FunctionOf(const std::string &text) const;
    void Clear();

private:
    static void Collect(void *user, int level, const char *module, const char *function, int line,
                        const char *message);
    struct State;
    State *state_;
};

// The NULL-argument line of the engine's calls for the named argument, e.g. "pstVideoParam".
void ExpectNullArgLine(const LogCapture &capture, const std::string &argument);
