/*
 * Formats a log line, then hands it to the installed sink or prints it to standard error.
 * Formatting happens before the lock is taken; delivery happens under it, so lines from several
 * threads do not mix. A sink must therefore not log or change the sink itself, as the lock is not
 * recursive.
 */
#include "zal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <sys/time.h>

namespace {

std::mutex g_sinkLock;
ZalLogSink g_sink = nullptr;
void *g_sinkUser = nullptr;

// Read again for each line that has no sink; text that is not a number counts as 0 and silences
// all levels.
int Threshold() {
    const char *value = std::getenv("ZAL_LOG_LEVEL");
    return value ? std::atoi(value) : ZAL_LOG_INFO;
}

char LevelLetter(int level) {
    switch (level) {
    case ZAL_LOG_ERR: return 'E';
    case ZAL_LOG_WARN: return 'W';
    case ZAL_LOG_INFO: return 'I';
    case ZAL_LOG_DBG: return 'D';
    default: return '?';
    }
}

std::string FormatMessage(const char *fmt, va_list args) {
    va_list copy;
    // The measuring pass uses up its argument list, so it works on a copy.
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (length < 0) return std::string("(bad log format) ") + fmt;
    // One extra byte holds the terminator and is trimmed afterwards.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), fmt, args);
    text.resize(static_cast<size_t>(length));
    return text;
}

} // namespace

extern "C" int Zal_LogPrintf(const char *pcFunc, int iLine, const char *pcModule, int iLevel, const char *pcFmt,
                             ...) {
    if (pcFmt == nullptr) return -1;
    va_list args;
    va_start(args, pcFmt);
    std::string message = FormatMessage(pcFmt, args);
    va_end(args);

    std::lock_guard<std::mutex> guard(g_sinkLock);
    if (g_sink != nullptr) {
        g_sink(g_sinkUser, iLevel, pcModule, pcFunc, iLine, message.c_str());
        return 0;
    }
    // Levels compare as numbers: threshold 2 keeps errors (1) and warnings (2) and drops 4 and 8.
    if (iLevel > Threshold()) return 0;

    struct timeval now;
    gettimeofday(&now, nullptr);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(stderr, "%s.%03ld [%c] %s %s:%d %s\n", stamp, static_cast<long>(now.tv_usec / 1000),
                 LevelLetter(iLevel), pcModule ? pcModule : "-", pcFunc ? pcFunc : "-", iLine, message.c_str());
    return 0;
}

extern "C" void Zal_SetLogSink(ZalLogSink pfnSink, void *pvUser) {
    // Once this returns, no call to the previous sink is still running.
    std::lock_guard<std::mutex> guard(g_sinkLock);
    g_sink = pfnSink;
    g_sinkUser = pvUser;
}
