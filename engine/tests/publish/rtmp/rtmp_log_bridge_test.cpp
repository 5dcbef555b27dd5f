// The RTMP library's log lines as they reach the engine log. A binary of its own: the library's log
// callback and level are process-wide.
#include <gtest/gtest.h>

#include <librtmp/log.h>
#include <string>

#include "support/log_capture.h"
#include "mep_rtmp.h"
#include "zal.h"

namespace {

TEST(RtmpLogBridge, MapsTheLibraryLevels) {
    Mep_Rtmp_InitLogCallback();
    EXPECT_EQ(RTMP_LogGetLevel(), RTMP_LOGALL);
    struct Case {
        RTMP_LogLevel library;
        int engine;
        bool named;
    } cases[] = {
        {RTMP_LOGCRIT, ZAL_LOG_ERR, true},    {RTMP_LOGERROR, ZAL_LOG_ERR, true},
        {RTMP_LOGWARNING, ZAL_LOG_WARN, true}, {RTMP_LOGINFO, ZAL_LOG_INFO, true},
        {RTMP_LOGDEBUG, ZAL_LOG_DBG, false},  {RTMP_LOGDEBUG2, ZAL_LOG_DBG, false},
        {RTMP_LOGALL, ZAL_LOG_INFO, true},
    };
    for (const Case &c : cases) {
        LogCapture capture;
        RTMP_Log(c.library, "%s, step %d of %s", "HandShake", 3, "connect");
        std::vector<LoggedLine> lines = capture.Lines();
        ASSERT_EQ(lines.size(), 1u) << c.library;
        EXPECT_EQ(lines[0].message, "[librtmp]HandShake, step 3 of connect");
        EXPECT_EQ(lines[0].level, c.engine) << c.library;
        EXPECT_EQ(lines[0].module, "MEP_RTMP");
        EXPECT_EQ(lines[0].function, c.named ? "Mep_Rtmp_LogCB" : "") << c.library;
        if (c.named) {
            EXPECT_GT(lines[0].line, 0);
        } else {
            EXPECT_EQ(lines[0].line, 0);
        }
    }
}

TEST(RtmpLogBridge, CutsLongLinesAt2047Characters) {
    Mep_Rtmp_InitLogCallback();
    LogCapture capture;
    std::string longText(5000, 'z');
    RTMP_Log(RTMP_LOGERROR, "%s", longText.c_str());
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].message, "[librtmp]" + longText.substr(0, 2047 - 9));
}

}  // namespace
