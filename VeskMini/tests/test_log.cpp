/*
 * Sends the program's log to a temporary folder and reads back what was added. A watch notes the
 * text's length when it is built and later returns what follows, so logging must be set up first.
 */
#include "test_log.h"

#include "LogWriter.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

TempFolder& LogFolder()
{
    // The window tests end through quick_exit, which runs no static destructors.
    static TempFolder folder;
    static const bool removedAtQuickExit = std::at_quick_exit([] { folder.Remove(); }) == 0;
    (void)removedAtQuickExit;
    return folder;
}

std::string LogText()
{
    const auto names = ListFolder(LogFolder().Path());
    // Any count of files other than one reads as empty text.
    return names.size() == 1 ? ReadFile(LogFolder().Path() + "/" + names[0]) : std::string();
}

}  // namespace

void StartTestLog()
{
    if (FAILED(LogInit(Wide(LogFolder().Path() + "/").c_str())))
        ADD_FAILURE() << "log set-up failed";
}

LogWatch::LogWatch() : m_start(LogText().size()) {}

std::string LogWatch::Text() const { return LogText().substr(m_start); }

int LogWatch::Lines(const std::string& text) const
{
    const std::string log = Text();
    int count = 0;
    // `text` must not be empty, or the search would never move on.
    for (size_t at = 0; (at = log.find(text, at)) != std::string::npos; at += text.size())
        ++count;
    return count;
}
