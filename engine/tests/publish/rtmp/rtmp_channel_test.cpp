// A channel's life: create, start, stop and delete in every state.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sys/socket.h>
#include <thread>

#include "support/log_capture.h"
#include "mep_rtmp.h"
#include "publish/rtmp/rtmp_channel.h"
#include "support/rtmp/rtmp_test_server.h"
#include "support/stream_params.h"
#include "support/stream/synthetic_es.h"

namespace {

// One capture spans the whole test, so each count is tied to its own text. A null URL is refused
// without a line. The two URLs in the loop, one with nothing after "/live/" and one without that
// folder, each log their own "Url unsupported: " line. The last URL has both folder and name but
// no scheme, so it gets as far as the step that logs "seturl failed".
TEST(RtmpChannelCreate, RefusesUrlsWithoutAStreamName) {
    LogCapture capture;
    EXPECT_EQ(Mep_RtmpChnCreate(nullptr), nullptr);
    EXPECT_TRUE(capture.Lines().empty());
    for (const char *url : {"rtmp://127.0.0.1/live/", "rtmp://127.0.0.1/app/stream"}) {
        EXPECT_EQ(Mep_RtmpChnCreate(url), nullptr) << url;
        EXPECT_EQ(capture.Count(std::string("Url unsupported: ") + url), 1u);
    }
    EXPECT_EQ(Mep_RtmpChnCreate("127.0.0.1/live/abc"), nullptr);
    EXPECT_EQ(capture.Count("seturl failed"), 1u);
    // The lines name the call, not its inner steps.
    for (const LoggedLine &line : capture.Lines()) EXPECT_EQ(line.function, "Mep_RtmpChnCreate") << line.message;
}

// Start is never called here, so no server has to listen on the port. Stop must return 0 on a
// channel that was never started, and again on a repeat, which lets cleanup code call it without
// tracking the state.
TEST(RtmpChannelLife, CreatedChannelStopsAndDeletes) {
    void *channel = Mep_RtmpChnCreate("rtmp://127.0.0.1:1/live/never");
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(Mep_RtmpChnStop(channel), 0);
    EXPECT_EQ(Mep_RtmpChnStop(channel), 0);
    // Delete takes the address of the handle and clears it, so the variable can be reused below
    // without carrying the old pointer along.
    Mep_RtmpChnDel(&channel);
    EXPECT_EQ(channel, nullptr);

    channel = Mep_RtmpChnCreate("rtmp://127.0.0.1:1/live/never");
    ASSERT_NE(channel, nullptr);
    // Delete must also work without a Stop before it.
    Mep_RtmpChnDel(&channel);
    EXPECT_EQ(channel, nullptr);
}

// Stop on a null handle returns 1 and logs nothing. Delete does log, and tells two cases apart:
// "phChn" for a null address, "*phChn" for a valid address that holds a null handle. The second is
// also what a repeated delete through the same variable meets, since the first one cleared the
// handle.
TEST(RtmpChannelLife, NullArguments) {
    LogCapture capture;
    EXPECT_EQ(Mep_RtmpChnStop(nullptr), 1);
    EXPECT_TRUE(capture.Lines().empty());
    Mep_RtmpChnDel(nullptr);
    ExpectNullArgLine(capture, "phChn");
    void *channel = nullptr;
    Mep_RtmpChnDel(&channel);
    ExpectNullArgLine(capture, "*phChn");
}

// Channels are handed out as void pointers. The cast reaches the record behind the handle, so that
// tests can check fields which no call returns. It is valid only until Mep_RtmpChnDel.
MepRtmpChn *Record(void *channel) { return static_cast<MepRtmpChn *>(channel); }

// Googletest builds a new fixture object for each test, so the parameter records passed by address
// start out fresh every time.
class RtmpChannelStart : public testing::Test {
protected:
    MemVideoParam video_ = TestVideoParam();
    MemAudioParam audio_ = TestAudioParam();
};

TEST_F(RtmpChannelStart, CreatesTheStreamStatesItIsAskedFor) {
    RtmpTestServer server;
    struct Case {
        int video, audio;
    } cases[] = {{1, 1}, {1, 0}, {0, 1}};
    // Every row needs its own channel, because a channel can be started only once.
    for (const Case &c : cases) {
        void *channel = Mep_RtmpChnCreate(server.Url("switches").c_str());
        // Both parameter records are passed in every row. The two switches, not the pointers,
        // decide which stream states come into being.
        ASSERT_EQ(Mep_RtmpChnStart(channel, &video_, &audio_, c.video, c.audio), 0);
        EXPECT_EQ(Record(channel)->pstVideo != nullptr, c.video == 1);
        EXPECT_EQ(Record(channel)->pstAudio != nullptr, c.audio == 1);
        if (c.video) {
            // The capacities are exact, so a change of the buffer sizes has to be repeated here.
            // For video the tag buffer is about four times the body buffer; for audio it is the
            // smaller of the two.
            EXPECT_EQ(Record(channel)->pstVideo->uiBodyCap, 2048000u);
            EXPECT_EQ(Record(channel)->pstVideo->uiTagBufCap, 8200000u);
        }
        if (c.audio) {
            EXPECT_EQ(Record(channel)->pstAudio->uiBodyCap, 65536u);
            EXPECT_EQ(Record(channel)->pstAudio->uiTagBufCap, 10000u);
        }
        // The send buffer was raised (Linux reports twice the value set).
        int size = 0;
        socklen_t len = sizeof(size);
        getsockopt(RTMP_Socket(Record(channel)->stLink.pstRtmp), SOL_SOCKET, SO_SNDBUF, &size, &len);
        // A lower bound rather than an equality, because the kernel may report more than was asked
        // for: 65535 doubled would read as 131070.
        EXPECT_GE(size, 65535);
        // The metadata needs the record of each stream that the channel carries.
        LogCapture capture;
        // Each of these two calls leaves out one record, and fails only if the channel carries
        // that stream. With video alone the first returns 1 and the second 0, which gives one log
        // line; with both streams both fail and give two.
        EXPECT_EQ(Mep_RtmpChnSendHeadData(channel, 0, nullptr, &audio_), c.video ? 1 : 0);
        EXPECT_EQ(Mep_RtmpChnSendHeadData(channel, 0, &video_, nullptr), c.audio ? 1 : 0);
        EXPECT_EQ(capture.Count("no stream record for the metadata"), size_t(c.video + c.audio));
        // A null channel yields 1 here, whereas start and the frame sends yield 2 for it.
        EXPECT_EQ(Mep_RtmpChnSendHeadData(nullptr, 0, &video_, &audio_), 1);
        EXPECT_EQ(Mep_RtmpChnStop(channel), 0);
        // Stop releases the stream states but keeps the channel record, which is why it can still
        // be read here, before the delete.
        EXPECT_EQ(Record(channel)->pstVideo, nullptr);
        EXPECT_EQ(Record(channel)->pstAudio, nullptr);
        Mep_RtmpChnDel(&channel);
    }
}

TEST_F(RtmpChannelStart, FailsCleanlyAgainstARefusingOrMissingServer) {
    RtmpTestServer server;
    std::string refusing = server.RefusingUrl("refused");
    std::string closed = server.Url("closed");
    struct Case {
        // A reference, so that the address comparison in the loop can recognise the row that uses
        // the closed URL. A copied string would have another address and the server would never be
        // stopped.
        const std::string &url;
        const char *line;
    } cases[] = {{refusing, "RTMP ConnectStream failed"}, {closed, "RTMP Connect failed"}};
    for (const Case &c : cases) {
        // The refusing row needs a running server, so the stop waits for the second row. The
        // closed URL was built earlier, while the server was still up.
        if (&c.url == &closed) server.Stop();
        void *channel = Mep_RtmpChnCreate(c.url.c_str());
        ASSERT_NE(channel, nullptr);
        LogCapture capture;
        EXPECT_EQ(Mep_RtmpChnStart(channel, &video_, &audio_, 1, 1), 1) << c.url;
        // The line shows how far the start got: a refusing server accepts the connection and fails
        // the stream step, a stopped one fails the connect itself.
        EXPECT_EQ(capture.Count(c.line), 1u) << c.url;
        EXPECT_EQ(Record(channel)->pstVideo, nullptr);
        EXPECT_EQ(Record(channel)->pstAudio, nullptr);
        // The failed start drops the connection but leaves the library's record in place until the
        // channel is deleted, so it may still be queried.
        EXPECT_FALSE(RTMP_IsConnected(Record(channel)->stLink.pstRtmp));
        // Started once: a second start touches nothing that the failed one released.
        EXPECT_EQ(Mep_RtmpChnStart(channel, &video_, &audio_, 1, 1), 1);
        EXPECT_EQ(capture.Count("channel was started before"), 1u);
        EXPECT_EQ(Mep_RtmpChnStop(channel), 0);
        Mep_RtmpChnDel(&channel);
    }
}

TEST_F(RtmpChannelStart, StartsOnlyOnce) {
    RtmpTestServer server;
    LogCapture capture;
    // Publishing, stopped, and a created channel whose end-of-stream send made the library close it.
    for (int variant = 0; variant < 3; ++variant) {
        // Each variant publishes under its own stream name, so none of them meets a name that an
        // earlier one used.
        void *channel = Mep_RtmpChnCreate(server.Url("once" + std::to_string(variant)).c_str());
        if (variant < 2) {
            ASSERT_EQ(Mep_RtmpChnStart(channel, &video_, &audio_, 1, 1), 0);
        }
        if (variant == 1) {
            EXPECT_EQ(Mep_RtmpChnStop(channel), 0);
        }
        if (variant == 2) {
            // The send fails with 1 because nothing is connected. This channel never saw a start,
            // yet the start below is refused for it as well.
            EXPECT_EQ(Mep_RtmpChnSendEndFrame(channel, 0), 1);
        }
        // Drops whatever the set-up logged, so that the count below covers the refused start
        // alone.
        capture.Clear();
        EXPECT_EQ(Mep_RtmpChnStart(channel, &video_, &audio_, 1, 1), 1) << variant;
        EXPECT_EQ(capture.Count("channel was started before"), 1u) << variant;
        // In the first variant the channel is still publishing at this point, so delete has to end
        // a live connection itself.
        Mep_RtmpChnDel(&channel);
        EXPECT_EQ(channel, nullptr);
    }
}

// Both senders and the stop work on one channel at the same time. A send may succeed with 0 or
// find its stream state gone and return 2; any other result counts as unexpected.
TEST_F(RtmpChannelStart, SendsFromTwoThreadsWhileAThirdStops) {
    RtmpTestServer server;
    void *channel = Mep_RtmpChnCreate(server.Url("threads").c_str());
    ASSERT_EQ(Mep_RtmpChnStart(channel, &video_, &audio_, 1, 1), 0);
    Bytes picture = AnnexB({Nal(0x67, 12), Nal(0x68, 4), Nal(0x65, 3000)});
    Bytes frames = AdtsFrames({300, 300});
    // Atomic because both sender threads add to it.
    std::atomic<int> unexpected{0};
    auto sendVideo = [&] {
        const char *user[2] = {"text", nullptr};
        for (int i = 0; i < 300; ++i) {
            int block = 0;
            int result = Mep_RtmpChnSendVideoFrame(channel, picture.data(), int32_t(picture.size()), 0, i * 40, user, 0,
                                                   &block);
            // The condition adds 0 or 1: results 0 and 2 add nothing, a result of 1 adds one.
            unexpected += result != 0 && result != 2;
        }
    };
    auto sendAudio = [&] {
        for (int i = 0; i < 300; ++i) {
            int block = 0;
            int result = Mep_RtmpChnSendAudioFrame(channel, frames.data(), int32_t(frames.size()), i * 46, &block);
            unexpected += result != 0 && result != 2;
        }
    };
    std::thread video(sendVideo), audio(sendAudio);
    // Gives the senders time to get going before the stop. The checks don't depend on how many
    // sends finish first.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Mep_RtmpChnStop(channel), 0);
    // Both threads must have ended before the delete, since they use the handle until their last
    // send.
    video.join();
    audio.join();
    EXPECT_EQ(unexpected.load(), 0);
    Mep_RtmpChnDel(&channel);
}

TEST_F(RtmpChannelStart, NullArgumentsOfStartAndSends) {
    LogCapture capture;
    int block = 0;
    const uint8_t data[8] = {};
    const char *user[2] = {nullptr, nullptr};
    EXPECT_EQ(Mep_RtmpChnStart(nullptr, &video_, &audio_, 1, 1), 2);
    ExpectNullArgLine(capture, "hChn");
    EXPECT_EQ(Mep_RtmpChnSendVideoFrame(nullptr, data, 8, 0, 0, user, 0, &block), 2);
    EXPECT_EQ(Mep_RtmpChnSendAudioFrame(nullptr, data, 8, 0, &block), 2);
    EXPECT_EQ(Mep_RtmpChnSendEndFrame(nullptr, 0), 2);
    // The four lines come from the start and the three sends above, which share the same null
    // check on the handle.
    EXPECT_EQ(capture.Count("inparam err ((_VOID *)(hChn)) == ZAL_NULL"), 4u);

    // A channel that carries neither stream yet: the sends have no stream state.
    void *channel = Mep_RtmpChnCreate("rtmp://127.0.0.1:1/live/none");
    // Handle and data are valid here, so the 2 can only stem from the missing stream state, and
    // the logged expression names the field.
    EXPECT_EQ(Mep_RtmpChnSendVideoFrame(channel, data, 8, 0, 0, user, 0, &block), 2);
    ExpectNullArgLine(capture, "pstRtmpChn->pstVideo");
    EXPECT_EQ(capture.FunctionOf("pstRtmpChn->pstVideo"), "Mep_RtmpChnSendVideoFrame");
    EXPECT_EQ(Mep_RtmpChnSendAudioFrame(channel, data, 8, 0, &block), 2);
    ExpectNullArgLine(capture, "pstRtmpChn->pstAudio");
    EXPECT_EQ(capture.FunctionOf("pstRtmpChn->pstAudio"), "Mep_RtmpChnSendAudioFrame");
    // The records of the streams that a start carries.
    EXPECT_EQ(Mep_RtmpChnStart(channel, nullptr, &audio_, 1, 1), 2);
    ExpectNullArgLine(capture, "pstVideoParam");
    // This second start gets as far as its own null check and returns 2, not the 1 of a channel
    // that was started before. A start refused for a null record therefore does not use up the
    // channel's single start.
    EXPECT_EQ(Mep_RtmpChnStart(channel, &video_, nullptr, 1, 1), 2);
    ExpectNullArgLine(capture, "pstAudioParam");
    Mep_RtmpChnDel(&channel);
}

}  // namespace
