// RTMP URLs taken apart and the connection record that channels and connection tests set up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>

#include "support/log_capture.h"
#include "publish/rtmp/rtmp_link.h"
#include "support/rtmp/rtmp_test_server.h"

namespace {

// An AVal is a pointer with a length and may be a slice of a longer string, so the length, not a
// terminator, has to mark the end.
std::string Text(const AVal &value) { return std::string(value.av_val, value.av_len); }

TEST(RtmpUrl, SplitsAtTheFirstLiveFolder) {
    struct Case {
        const char *url;
        const char *server;
        const char *stream;
    } cases[] = {
        {"rtmp://host:1935/live/room42", "rtmp://host:1935/live/", "room42"},
        {"rtmp://host/app/live/abc/def", "rtmp://host/app/live/", "abc/def"},
        {"rtmp://host/live/live/x", "rtmp://host/live/", "live/x"},
        {"rtmp://host/live/a?token=1", "rtmp://host/live/", "a?token=1"},
    };
    for (const Case &c : cases) {
        LogCapture capture;
        char *server = nullptr;
        char *stream = nullptr;
        ASSERT_EQ(Mep_RtmpSplitUrl(c.url, &server, &stream, "caller"), 0) << c.url;
        EXPECT_STREQ(server, c.server);
        EXPECT_STREQ(stream, c.stream);
        EXPECT_TRUE(capture.Lines().empty());
        // Both parts are separate heap strings that belong to the caller after a successful split.
        free(server);
        free(stream);
    }
}

// The folder is matched by case, so "/LIVE/" does not count, and an empty URL is refused like any
// other without the folder.
TEST(RtmpUrl, RejectsUrlsWithoutAStreamName) {
    for (const char *url : {"rtmp://host/live/", "rtmp://host/app/stream", "", "rtmp://host/LIVE/x"}) {
        LogCapture capture;
        // Starting from a non-null value proves that a failed split writes null to both outputs. A
        // caller may then free them without looking at the result.
        char *server = reinterpret_cast<char *>(1);
        char *stream = reinterpret_cast<char *>(1);
        EXPECT_EQ(Mep_RtmpSplitUrl(url, &server, &stream, "caller"), 1) << url;
        EXPECT_EQ(server, nullptr);
        EXPECT_EQ(stream, nullptr);
        ASSERT_EQ(capture.Lines().size(), 1u);
        EXPECT_EQ(capture.Lines()[0].message, std::string("Url unsupported: ") + url);
        EXPECT_EQ(capture.Lines()[0].level, 1);
        EXPECT_EQ(capture.Lines()[0].module, "MEP_RTMP");
    }
}

TEST(RtmpLink, SetsUpEveryConnectionAlike) {
    MepRtmpLink link;
    ASSERT_EQ(Mep_RtmpLinkOpen("rtmp://127.0.0.1:1936/app/live/abc/def", 5, &link, "caller"), 0);
    RTMP *rtmp = link.pstRtmp;
    EXPECT_EQ(rtmp->Link.timeout, 5);
    EXPECT_EQ(Text(rtmp->Link.hostname), "127.0.0.1");
    EXPECT_EQ(rtmp->Link.port, 1936);
    // The app keeps the whole path up to the split, "app/live", and both it and the tcUrl lose the
    // slash at the end.
    EXPECT_EQ(Text(rtmp->Link.app), "app/live");
    EXPECT_EQ(Text(rtmp->Link.playpath), "abc/def");
    EXPECT_EQ(Text(rtmp->Link.tcUrl), "rtmp://127.0.0.1:1936/app/live");
    // Pointers are compared, not text: the swfUrl shares the tcUrl's buffer, so that buffer must
    // be freed only once.
    EXPECT_EQ(rtmp->Link.swfUrl.av_val, rtmp->Link.tcUrl.av_val);
    EXPECT_EQ(rtmp->Link.swfUrl.av_len, rtmp->Link.tcUrl.av_len);
    EXPECT_EQ(Text(rtmp->Link.flashVer), "FMLE/3.0 (compatible; FMSc/1.0)");
    // This flag makes the library free the tcUrl. The exact comparison rules out further flags, so
    // the shared swfUrl isn't marked for freeing too.
    EXPECT_EQ(rtmp->Link.lFlags, RTMP_LF_FTCU);
    EXPECT_TRUE(rtmp->Link.protocol & RTMP_FEATURE_WRITE);
    // The library frees the tcUrl, the link the stream name.
    EXPECT_EQ(link.pcServerUrl, nullptr);
    // The playpath points into the link's own string, which therefore has to live as long as the
    // connection uses it.
    EXPECT_EQ(link.pcStreamName, rtmp->Link.playpath.av_val);
    Mep_RtmpLinkFree(&link);
    EXPECT_EQ(link.pstRtmp, nullptr);
}

// The URL has the folder and a name, so the split accepts it; the library's parser refuses it for
// want of a scheme. The failed open leaves no connection record behind.
TEST(RtmpLink, RefusesUrlsTheLibraryCannotParse) {
    LogCapture capture;
    MepRtmpLink link;
    EXPECT_EQ(Mep_RtmpLinkOpen("127.0.0.1/live/abc", 5, &link, "caller"), 1);
    EXPECT_EQ(link.pstRtmp, nullptr);
    EXPECT_EQ(capture.Count("seturl failed"), 1u);
}

// The order is fixed: open, connect, connect the stream, hand over. The socket options are read
// only after the last step, on the descriptor that the library then sends through.
TEST(RtmpLink, ConnectsWithLargeChunksNagleAndBoundedSends) {
    RtmpTestServer server;
    MepRtmpLink link;
    ASSERT_EQ(Mep_RtmpLinkOpen(server.Url("settings").c_str(), 5, &link, "caller"), 0);
    ASSERT_TRUE(Mep_RtmpLinkConnect(&link, "caller"));
    // RTMP starts with chunks of 128 bytes; larger ones mean fewer headers within a big picture.
    EXPECT_EQ(link.pstRtmp->m_outChunkSize, 4096);
    // The server took the announced chunk size: the publish exchange goes through after it.
    ASSERT_TRUE(Mep_RtmpLinkConnectStream(&link, "caller"));
    // Publishing: the library now writes to the server's TCP socket itself.
    ASSERT_TRUE(Mep_RtmpLinkHandOver(&link, "caller"));
    int fd = RTMP_Socket(link.pstRtmp);
    sockaddr_storage peer{};
    socklen_t peerLen = sizeof(peer);
    ASSERT_EQ(getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLen), 0);
    // The address family shows that the descriptor is an IPv4 connection; a local socket would
    // report a different one.
    EXPECT_EQ(peer.ss_family, AF_INET);
    // Starts at -1 so that the 0 expected below, which means Nagle's algorithm is on, can only
    // come from the socket.
    int noDelay = -1;
    socklen_t len = sizeof(noDelay);
    ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &len), 0);
    EXPECT_EQ(noDelay, 0);
    timeval sendTimeout{};
    // getsockopt reads the length as the buffer size and overwrites it, so it must be set again
    // for the larger timeval.
    len = sizeof(sendTimeout);
    // The link was opened with 5 s, a quarter of which is 1250 ms: 1 in tv_sec and about 250000 in
    // tv_usec.
    ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, &len), 0);
    // A quarter of the time-out a wait: a stalled message gives up within the time-out.
    EXPECT_NEAR(sendTimeout.tv_sec * 1000 + sendTimeout.tv_usec / 1000, 1250, 10);  // kept in clock ticks
    Mep_RtmpLinkFree(&link);
}

}  // namespace
