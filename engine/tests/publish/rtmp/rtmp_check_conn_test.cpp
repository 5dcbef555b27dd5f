// The connection test against a real server.
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "mep_rtmp.h"
#include "support/rtmp/rtmp_test_server.h"

namespace {

// Success must also be quiet: no line of level 1, the level at which unsupported URLs are logged.
TEST(RtmpCheckConn, AcceptsAPublishingServer) {
    RtmpTestServer server;
    LogCapture capture;
    EXPECT_EQ(Mep_Rtmp_CheckConn(server.Url("probe").c_str()), 0);
    for (const LoggedLine &line : capture.Lines()) EXPECT_NE(line.level, 1) << line.message;
}

TEST(RtmpCheckConn, ReportsEachFailure) {
    RtmpTestServer server;
    // Both URLs are built while the server runs. The closed-port row comes last in the table,
    // because its stop would also take away the server that the refusing row needs.
    std::string closedPort = server.Url("probe");
    std::string refusing = server.RefusingUrl("probe");
    struct Case {
        std::string url;
        const char *line;
        bool stopServer;
    } cases[] = {
        {"rtmp://127.0.0.1/live/", "Url unsupported: rtmp://127.0.0.1/live/", false},
        {"rtmp://127.0.0.1/app/stream", "Url unsupported: rtmp://127.0.0.1/app/stream", false},
        {refusing, "connect stream failed", false},
        {closedPort, "connect failed", true},
    };
    for (const Case &c : cases) {
        if (c.stopServer) server.Stop();
        LogCapture capture;
        EXPECT_EQ(Mep_Rtmp_CheckConn(c.url.c_str()), 1) << c.url;
        EXPECT_EQ(capture.Count(c.line), 1u) << c.url;
        // The line must carry the name of the public call, not of a helper.
        EXPECT_EQ(capture.FunctionOf(c.line), "Mep_Rtmp_CheckConn") << c.url;
    }
    LogCapture capture;
    EXPECT_EQ(Mep_Rtmp_CheckConn(nullptr), 1);
    // Null is reported like an unsupported URL, whereas Mep_RtmpChnCreate refuses it silently.
    EXPECT_EQ(capture.Count("Url unsupported: "), 1u);
}

}  // namespace
