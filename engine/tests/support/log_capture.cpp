/*
 * Registers a sink with the engine's logger and keeps each line it delivers. The static Collect
 * gets the State back through the user pointer and appends under its lock. The query methods work
 * on the copy that Lines returns, so they hold no lock while they search.
 */
#include "support/log_capture.h"

#include <gtest/gtest.h>
#include <mutex>

#include "zal.h"

struct LogCapture::State {
    mutable std::mutex lock;
    std::vector<LoggedLine> lines;
};

LogCapture::LogCapture() : state_(new State) { Zal_SetLogSink(Collect, state_); }

LogCapture::~LogCapture() {
    // The sink is removed first, since Collect writes through the pointer deleted next.
    Zal_SetLogSink(nullptr, nullptr);
    delete state_;
}

void LogCapture::Collect(void *user, int level, const char *module, const char *function, int line,
                         const char *message) {
    State *state = static_cast<State *>(user);
    std::lock_guard<std::mutex> guard(state->lock);
    // A null module or function is stored as "".
    state->lines.push_back({level, module ? module : "", function ? function : "", line, message});
}

std::vector<LoggedLine> LogCapture::Lines() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->lines;
}

size_t LogCapture::Count(const std::string &text) const {
    size_t count = 0;
    // Adds one per matching line, however often the text occurs in it; an empty text matches every
    // line.
    for (const LoggedLine &line : Lines()) count += line.message.find(text) != std::string::npos;
    return count;
}

std::vector<int> LogCapture::LevelsOf(const std::string &text) const {
    std::vector<int> levels;
    for (const LoggedLine &line : Lines())
        if (line.message.find(text) != std::string::npos) levels.push_back(line.level);
    return levels;
}

size_t LogCapture::CountAtLevel(int level) const {
    size_t count = 0;
    // Compares the whole value, so a mask of several level bits does not select lines of each.
    for (const LoggedLine &line : Lines()) count += line.level == level;
    return count;
}

std::string LogCapture::FunctionOf(const std::string &text) const {
    for (const LoggedLine &line : Lines())
        if (line.message.find(text) != std::string::npos) return line.function;
    return "";
}

void LogCapture::Clear() {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->lines.clear();
}

void ExpectNullArgLine(const LogCapture &capture, const std::string &argument) {
    // The message must match in full; "pstVideoParam" gives "inparam err ((_VOID
    // *)(pstVideoParam)) == ZAL_NULL".
    const std::string expected = "inparam err ((_VOID *)(" + argument + ")) == ZAL_NULL";
    for (const LoggedLine &line : capture.Lines()) {
        if (line.message == expected) {
            // The first matching line decides; later ones are not looked at.
            EXPECT_EQ(line.module, "zal");
            EXPECT_EQ(line.level, 1);
            return;
        }
    }
    ADD_FAILURE() << "no line \"" << expected << "\"";
}
