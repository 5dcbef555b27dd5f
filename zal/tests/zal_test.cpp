#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "zal.h"

namespace {

// One captured log call, with its texts copied so that they outlive the callback.
struct Line {
    int level;
    std::string module, function, message;
    int line;
};

// The user pointer carries the vector, and null names become empty strings because std::string
// cannot be built from null.
void Collect(void *user, int level, const char *module, const char *function, int line, const char *message) {
    static_cast<std::vector<Line> *>(user)->push_back({level, module ? module : "", function ? function : "",
                                                       message, line});
}

TEST(ZalLog, SinkReceivesEveryFieldOfTheLine) {
    std::vector<Line> lines;
    Zal_SetLogSink(Collect, &lines);
    // Debug level lies above the default threshold, so its arrival shows that the sink bypasses
    // the filter.
    Zal_LogPrintf("Caller", 42, "PID_MEM", ZAL_LOG_DBG, "value %d of %s", 7, "seven");
    // Must come before the vector goes out of scope, as the sink still points to it.
    Zal_SetLogSink(nullptr, nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, ZAL_LOG_DBG);
    EXPECT_EQ(lines[0].module, "PID_MEM");
    EXPECT_EQ(lines[0].function, "Caller");
    EXPECT_EQ(lines[0].line, 42);
    EXPECT_EQ(lines[0].message, "value 7 of seven");
}

TEST(ZalLog, StandardErrorHonoursTheThreshold) {
    // Threshold 2 lets the warning (2) and the error (1) through and holds back the information
    // line (4).
    setenv("ZAL_LOG_LEVEL", "2", 1);
    testing::internal::CaptureStderr();
    Zal_LogPrintf("Fn", 1, "MEP_FLV", ZAL_LOG_WARN, "kept");
    Zal_LogPrintf("Fn", 2, "MEP_FLV", ZAL_LOG_INFO, "dropped");
    // A null module is printed as "-".
    Zal_LogPrintf("Fn", 3, nullptr, ZAL_LOG_ERR, "no module");
    std::string written = testing::internal::GetCapturedStderr();
    unsetenv("ZAL_LOG_LEVEL");
    EXPECT_NE(written.find("[W] MEP_FLV Fn:1 kept\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("dropped"), std::string::npos);
    EXPECT_NE(written.find("[E] - Fn:3 no module\n"), std::string::npos) << written;
}

uint64_t FixedClock() { return 123456789012ull; }

TEST(ZalClock, CanBeSubstitutedAndRestored) {
    uint64_t before = Zal_GetPreciseMsTime();
    Zal_SetMsClock(FixedClock);
    EXPECT_EQ(Zal_GetPreciseMsTime(), 123456789012ull);
    Zal_SetMsClock(nullptr);
    // Equality is allowed because both readings may fall in the same millisecond.
    EXPECT_GE(Zal_GetPreciseMsTime(), before);
}

TEST(ZalStrings, AllocatingCallsAndNullTolerantSearch) {
    char *formatted = Zal_VsprintfAlloc("%s%s", "/work", "/libx264.so");
    EXPECT_STREQ(formatted, "/work/libx264.so");
    char *copy = Zal_StrCpyAlloc("rtmp");
    EXPECT_STREQ(copy, "rtmp");
    char *prefix = Zal_StrNCpyAlloc("rtmp://host/live/name", 4);
    EXPECT_STREQ(prefix, "rtmp");
    // These strings come from the malloc heap, so free() releases them, not delete.
    free(formatted);
    free(copy);
    free(prefix);

    const char *url = "rtmp://host/live/name";
    EXPECT_EQ(Zal_NullStrStr(url, "/live/"), url + 11);
    EXPECT_EQ(Zal_NullStrStr(url, "/vod/"), nullptr);
    EXPECT_EQ(Zal_NullStrStr(nullptr, "/live/"), nullptr);
    EXPECT_EQ(Zal_NullStrStr(url, nullptr), nullptr);
}

TEST(ZalFiles, ExistenceAndWorkPathSetting) {
    EXPECT_TRUE(Zal_FileIsExist("/"));
    EXPECT_FALSE(Zal_FileIsExist("/no/such/file"));
    EXPECT_FALSE(Zal_FileIsExist(nullptr));

    // The trailing slash is there to show that it gets removed.
    setenv("ZAL_WORK_PATH", "/tmp/engine-work/", 1);
    EXPECT_STREQ(Zal_GetWorkPath(), "/tmp/engine-work");
    unsetenv("ZAL_WORK_PATH");
    // Copied into a string, since the returned text lasts only until the next call.
    std::string fallback = Zal_GetWorkPath();
    EXPECT_FALSE(fallback.empty());
    EXPECT_NE(fallback.back(), '/');
}

TEST(ZalFiles, EachCallersWorkPathStaysWholeWhileTheSettingChanges) {
    const std::string shortPath = "/tmp/w";
    const std::string longPath = "/tmp/" + std::string(300, 'w');
    setenv("ZAL_WORK_PATH", shortPath.c_str(), 1);
    std::atomic<bool> changing{true};
    std::atomic<int> broken{0};
    std::thread setter([&] {
        for (int i = 0; changing; ++i) setenv("ZAL_WORK_PATH", (i % 2 ? longPath : shortPath).c_str(), 1);
    });
    std::vector<std::thread> callers;
    for (int t = 0; t < 8; ++t) {
        callers.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                const char *path = Zal_GetWorkPath();
                std::this_thread::yield();  // other callers' calls land in between
                const std::string copy = path;
                if (copy != shortPath && copy != longPath) ++broken;
            }
        });
    }
    for (std::thread &caller : callers) caller.join();
    changing = false;
    setter.join();
    unsetenv("ZAL_WORK_PATH");
    EXPECT_EQ(broken, 0);
}

TEST(ZalSocket, SendStateFollowsErrno) {
    struct Case {
        // The error to set, then the two flags expected from it; EINTR and 0 belong to neither
        // group.
        int error, closed, wouldBlock;
    } cases[] = {{EPIPE, 1, 0}, {ECONNRESET, 1, 0}, {ENOTCONN, 1, 0}, {EAGAIN, 0, 1}, {EWOULDBLOCK, 0, 1},
                 {EINTR, 0, 0}, {0, 0, 0}};
    for (const Case &c : cases) {
        // Starting at -1 exposes a flag that was never written, as valid results are 0 or 1.
        int closed = -1, wouldBlock = -1;
        // Set directly before the call, because the checks of the previous round may have changed
        // errno.
        errno = c.error;
        Zal_SocketGetLastSendState(&closed, &wouldBlock);
        EXPECT_EQ(closed, c.closed) << c.error;
        EXPECT_EQ(wouldBlock, c.wouldBlock) << c.error;
    }
}

TEST(ZalMutex, LivesInsideTheCallersRecord) {
    // The zeroed neighbours on both sides would reveal a write outside the mutex.
    struct Record {
        int before;
        ZAL_MUTEX mutex;
        int after;
    } record{};
    ASSERT_EQ(Zal_MutexCreate(&record.mutex), 0);
    Zal_MutexLock(&record.mutex);
    Zal_MutexUnLock(&record.mutex);
    Zal_MutexDelete(&record.mutex);
    EXPECT_EQ(record.before, 0);
    EXPECT_EQ(record.after, 0);
}

} // namespace
