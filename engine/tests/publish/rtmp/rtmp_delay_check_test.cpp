// The slow-step warning of the RTMP sends, on a substituted clock.
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "publish/rtmp/rtmp_send.h"
#include "zal.h"

namespace {

// The clock hook takes a plain function, which cannot carry state, so the time it returns lives in
// a global.
uint64_t g_now = 0;
uint64_t FakeClock() { return g_now; }

class DelayCheck : public ::testing::Test {
protected:
    void SetUp() override { Zal_SetMsClock(FakeClock); }
    // Runs even if an ASSERT ended the test early, so the fake clock does not stay installed for
    // later tests.
    void TearDown() override { Zal_SetMsClock(nullptr); }
};

// The limit is exclusive: 100 ms stays silent, 101 ms warns.
TEST_F(DelayCheck, WarnsOnlyAboveOneHundredMilliseconds) {
    struct Case {
        uint64_t elapsed;
        bool warned;
    } cases[] = {{0, false}, {100, false}, {101, true}, {150, true}, {70000, true}};
    for (const Case &c : cases) {
        LogCapture capture;
        // With a start of 5000, the 150 row sets the clock to 5150 and expects "need [150]ms".
        g_now = 5000 + c.elapsed;
        checkDelayTime("RTMP_SendPacket 2", 5000);
        std::vector<LoggedLine> lines = capture.Lines();
        ASSERT_EQ(lines.size(), c.warned ? 1u : 0u) << c.elapsed;
        // Without a warning there is no lines[0] to inspect.
        if (!c.warned) continue;
        EXPECT_EQ(lines[0].message, "RTMP_SendPacket 2 need [" + std::to_string(c.elapsed) + "]ms");
        EXPECT_EQ(lines[0].level, ZAL_LOG_WARN);
        EXPECT_EQ(lines[0].module, "MEP_RTMP");
        EXPECT_EQ(lines[0].function, "checkDelayTime");
    }
}

}  // namespace
