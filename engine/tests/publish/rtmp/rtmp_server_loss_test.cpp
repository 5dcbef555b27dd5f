// Sends when the server disappears or stops reading: they fail within the connection's time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/log_capture.h"
#include "mep_rtmp.h"
#include "support/rtmp/rtmp_test_server.h"
#include "support/stream_params.h"
#include "support/stream/synthetic_es.h"

namespace {

using Clock = std::chrono::steady_clock;

// The channel's time-out, and what a loaded machine may add to it.
const auto kTimeout = std::chrono::seconds(5);
const auto kSlack = std::chrono::milliseconds(700);

// The caller owns the returned channel and releases it with Mep_RtmpChnDel. A failed start is
// recorded with EXPECT, since ASSERT macros need a function that returns void.
void *StartChannel(const RtmpTestServer &server, const std::string &stream) {
    void *channel = Mep_RtmpChnCreate(server.Url(stream).c_str());
    MemVideoParam video = TestVideoParam();
    MemAudioParam audio = TestAudioParam();
    EXPECT_EQ(Mep_RtmpChnStart(channel, &video, &audio, 1, 1), 0);
    return channel;
}

int SendPicture(void *channel, const Bytes &picture, uint64_t pts, int *block) {
    const char *user[2] = {"frame", nullptr};
    return Mep_RtmpChnSendVideoFrame(channel, picture.data(), int32_t(picture.size()), 0, pts, user, 0, block);
}

// Sends pictures until one fails, each within the time-out; the failing call's block flag, or -1.
int SendUntilFailure(void *channel, const Bytes &picture, int attempts) {
    for (int i = 0; i < attempts; ++i) {
        // 77 is neither 0 nor 1, so a flag the failing call left unwritten shows up in the
        // callers' comparisons.
        int block = 77;
        auto start = Clock::now();
        // Pictures are 40 ms apart: send 3 carries time 120.
        int result = SendPicture(channel, picture, uint64_t(i) * 40, &block);
        auto took = Clock::now() - start;
        EXPECT_LT(took, kTimeout + kSlack) << "send " << i;
        if (result != 0) {
            EXPECT_EQ(result, 1);
            return block;
        }
    }
    ADD_FAILURE() << "no send failed";
    return -1;
}

// After a failed send the connection is closed: sends say so at once and leave the flag alone.
void ExpectClosedChannel(void *channel, const Bytes &picture) {
    LogCapture capture;
    int block = 77;
    EXPECT_EQ(SendPicture(channel, picture, 0, &block), 1);
    // Two ADTS frames go in one call, with the same flag variable as the picture, so the check for
    // 77 below covers both sends.
    Bytes audio = AdtsFrames({200, 200});
    EXPECT_EQ(Mep_RtmpChnSendAudioFrame(channel, audio.data(), int32_t(audio.size()), 10, &block), 1);
    EXPECT_EQ(block, 77);
    EXPECT_EQ(capture.Count("rtmp is not connect"), 2u);
    ASSERT_EQ(capture.Lines().size(), 2u);
    EXPECT_EQ(capture.Lines()[0].function, "Mep_RtmpChnSendVideoFrame");
    EXPECT_EQ(capture.Lines()[1].function, "Mep_RtmpChnSendAudioFrame");
    // The end frame comes last because its failure is logged too, and the checks above expect
    // exactly two lines.
    EXPECT_EQ(Mep_RtmpChnSendEndFrame(channel, 20), 1);
    EXPECT_EQ(capture.Count("Send Error"), 1u);
}

TEST(RtmpServerLoss, KilledServerFailsTheSendsAndANewChannelPublishesAgain) {
    RtmpTestServer server;
    void *channel = StartChannel(server, "lost");
    Bytes picture = AnnexB({Nal(0x67, 10), Nal(0x68, 4), Nal(0x65, 100000)});
    int block = 0;
    // One send has to succeed first, so that the later failure comes from the lost server and not
    // from a connection that never worked.
    ASSERT_EQ(SendPicture(channel, picture, 0, &block), 0);

    server.Kill();
    LogCapture capture;
    // TCP can accept data locally before the loss is noticed, hence up to 200 attempts. The flag
    // must be 0: the connection closed, it did not block.
    EXPECT_EQ(SendUntilFailure(channel, picture, 200), 0);
    EXPECT_EQ(capture.Count("send failed, bClosed:1, pbBlock:0"), 1u);
    EXPECT_EQ(capture.FunctionOf("send failed"), "Mep_RtmpChnSendVideoFrame");
    ExpectClosedChannel(channel, picture);
    EXPECT_EQ(Mep_RtmpChnStop(channel), 0);
    Mep_RtmpChnDel(&channel);

    // The killed server is started again before the new channel connects, and the new channel
    // publishes under another stream name.
    server.Start();
    channel = StartChannel(server, "again");
    EXPECT_EQ(SendPicture(channel, picture, 0, &block), 0);
    Mep_RtmpChnDel(&channel);
}

TEST(RtmpServerLoss, ServerThatStopsReadingFailsASendWithinTheTimeOut) {
    RtmpTestServer server;
    void *channel = StartChannel(server, "frozen");
    // Nobody empties the socket buffers once the server is frozen, so pictures of 1.5 MB fill them
    // within a few sends and the next one has to wait.
    Bytes picture = AnnexB({Nal(0x67, 10), Nal(0x68, 4), Nal(0x65, 1500000)});
    server.Freeze();
    LogCapture capture;
    // Here the flag must be 1, which tells a peer that stopped reading from one that closed the
    // connection.
    EXPECT_EQ(SendUntilFailure(channel, picture, 100), 1);
    EXPECT_EQ(capture.Count("send failed, bClosed:0, pbBlock:1"), 1u);
    ExpectClosedChannel(channel, picture);
    // Deleting the channel without a stop must not hang on the silent server either. The thaw
    // follows the measurement, so the server is still frozen while the delete runs.
    auto start = Clock::now();
    Mep_RtmpChnDel(&channel);
    EXPECT_LT(Clock::now() - start, kTimeout + kSlack);
    server.Thaw();
}

}  // namespace
