// A channel's life: create, start, stop and delete in every state.
#include <gtest/gtest.h>

#include "log_capture.h"
#include "mep_rtmp.h"
#include "rtmp_test_server.h"

namespace {

TEST(RtmpChannelCreate, RefusesUrlsWithoutAStreamName) {
    LogCapture capture;
    EXPECT_EQ(Mep_RtmpChnCreate(nullptr), nullptr);
    // A null URL is refused without a log line, unlike the URLs below.
    EXPECT_TRUE(capture.Lines().empty());
    // The second URL has a name after its app, yet it is refused with the same message as the
    // empty name.
    for (const char *url : {"rtmp://127.0.0.1/live/", "rtmp://127.0.0.1/app/stream"}) {
        EXPECT_EQ(Mep_RtmpChnCreate(url), nullptr) << url;
        EXPECT_EQ(capture.Count(std::string("Url unsupported: ") + url), 1u);
    }
    EXPECT_EQ(Mep_RtmpChnCreate("127.0.0.1/live/abc"), nullptr);
    EXPECT_EQ(capture.Count("seturl failed"), 1u);
}

TEST(RtmpChannelLife, CreatedChannelStopsAndDeletes) {
    void *channel = Mep_RtmpChnCreate("rtmp://127.0.0.1:1/live/never");
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(Mep_RtmpChnStop(channel), 0);
    // Stopping twice, with no start before, must succeed both times.
    EXPECT_EQ(Mep_RtmpChnStop(channel), 0);
    Mep_RtmpChnDel(&channel);
    EXPECT_EQ(channel, nullptr);

    channel = Mep_RtmpChnCreate("rtmp://127.0.0.1:1/live/never");
    ASSERT_NE(channel, nullptr);
    // Deleting must also work without a stop first, and must clear the caller's handle.
    Mep_RtmpChnDel(&channel);
    EXPECT_EQ(channel, nullptr);
}

TEST(RtmpChannelLife, NullArguments) {
    LogCapture capture;
    EXPECT_EQ(Mep_RtmpChnStop(nullptr), 1);
    // Has to come before the deletes, which do log a line, whereas stopping null just returns 1.
    EXPECT_TRUE(capture.Lines().empty());
    Mep_RtmpChnDel(nullptr);
    ExpectNullArgLine(capture, "phChn");
    void *channel = nullptr;
    Mep_RtmpChnDel(&channel);
    ExpectNullArgLine(capture, "*phChn");
}

}  // namespace
