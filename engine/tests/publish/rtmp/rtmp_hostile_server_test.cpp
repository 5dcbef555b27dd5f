// A server that sends a malformed chunk stream, or sends too slowly, cannot hurt the host: the call fails
// as a refused connection does, within its deadline, and the host's memory stays bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "mep_rtmp.h"
#include "support/log_capture.h"
#include "support/rtmp/rtmp_test_server.h"
#include "support/stream_params.h"

namespace {

using Clock = std::chrono::steady_clock;
using Chunks = std::vector<uint8_t>;

// Flattens the parts, in order, into one run of bytes, so that a header and an incomplete payload
// can be put together by hand.
Chunks Join(std::initializer_list<Chunks> parts) {
    Chunks out;
    for (const Chunks &part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// RTMP's Set Chunk Size is message type 1 on chunk stream 2, with a four-byte payload, highest
// byte first: 65536 becomes 0, 1, 0, 0.
Chunks SetChunkSize(uint32_t size) {
    return HostileRtmpServer::Message(2, 1, {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)});
}

// A high-water mark in kilobytes on Linux. It never falls, so the difference between two readings
// shows growth even if the memory was released in between.
long PeakResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The name only labels a failing case. The fault is the exact end of the log line that the script
// must provoke.
struct MalformedCase {
    const char *name;
    HostileRtmpServer::Script script;
    const char *fault;
};

std::vector<MalformedCase> MalformedCases() {
    const uint8_t kCommand = 20;
    // Each script breaks one rule, and the rest of it stays within bounds so that no other check
    // fires first. The oversized message first raises the chunk size to 65536, which is just
    // allowed, so only its length of 2848921 is at fault. The endless case repeats a well-formed
    // message of the right length, so only the total of 1048576 bytes can stop it.
    return {
        {"chunk size beyond the bound", {SetChunkSize(0x7FFFFFFF)}, "Set Chunk Size 2147483647 beyond 65536"},
        {"chunk size 0", {SetChunkSize(0)}, "Set Chunk Size 0 beyond 65536"},
        // 128 of 1000 bytes, then a header that makes the same message 2,000 bytes long.
        {"length that changes mid-message",
         {Join({HostileRtmpServer::ChunkHeader(0, 3, 1000, kCommand), Chunks(128, 0x02),
                HostileRtmpServer::ChunkHeader(1, 3, 2000, kCommand), Chunks(128, 0x02)})},
         "message of 1000 bytes, type 20, changed to 2000 bytes, type 20 in its middle on chunk stream 3"},
        {"oversized message",
         {Join({SetChunkSize(65536), HostileRtmpServer::ChunkHeader(0, 3, 2848921, kCommand), Chunks(4096, 0x02)})},
         "message of 2848921 bytes beyond 65536"},
        {"endless bytes", {HostileRtmpServer::Message(2, 5, {0, 0x26, 0x25, 0xA0}), true},
         "more than 1048576 bytes before publishing"},
        {"a message type that no server sends a publisher", {HostileRtmpServer::Message(4, 9, Chunks(10, 0x17))},
         "message type 9 on chunk stream 4"},
        {"a continuation chunk on a new chunk stream", {Join({HostileRtmpServer::ChunkHeader(3, 5, 0, 0), Chunks(64, 0)})},
         "chunk stream 5 starts without a message header"},
        {"a protocol message of the wrong length", {HostileRtmpServer::Message(2, 5, {0, 1})}, "message type 5 of 2 bytes"},
    };
}

// Every script is played to both the connection check and a channel start, because each has to log
// the fault under its own name and then fail in its usual way.
TEST(RtmpHostileServer, EachMalformedChunkStreamEndsTheCheckAndTheStartWithALine) {
    long peakBefore = PeakResidentKb();
    for (const MalformedCase &c : MalformedCases()) {
        SCOPED_TRACE(c.name);
        HostileRtmpServer server(c.script);
        const std::string line = std::string("RTMP server sent a malformed chunk: ") + c.fault;
        {
            // This capture ends with the block, so the lines of the check don't count towards
            // those of the start below.
            LogCapture capture;
            auto start = Clock::now();
            EXPECT_EQ(Mep_Rtmp_CheckConn(server.Url("probe").c_str()), 1);
            // The check has a deadline of 10 s of its own. Ending sooner shows that the malformed
            // data was noticed, not merely waited out.
            EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "the guard, not the deadline, ended it";
            EXPECT_EQ(capture.Count(line), 1u);
            EXPECT_EQ(capture.FunctionOf(line), "Mep_Rtmp_CheckConn");
            // The fault may strike during the connect or during the stream step, depending on the
            // script, so either line will do, but exactly one of them.
            EXPECT_EQ(capture.Count("connect failed") + capture.Count("connect stream failed"), 1u);
        }
        LogCapture capture;
        void *channel = Mep_RtmpChnCreate(server.Url("push").c_str());
        ASSERT_NE(channel, nullptr);
        MemVideoParam video = TestVideoParam();
        MemAudioParam audio = TestAudioParam();
        EXPECT_EQ(Mep_RtmpChnStart(channel, &video, &audio, 1, 1), 1);
        EXPECT_EQ(capture.Count(line), 1u);
        EXPECT_EQ(capture.FunctionOf(line), "Mep_RtmpChnStart");
        EXPECT_EQ(capture.Count("RTMP Connect failed") + capture.Count("RTMP ConnectStream failed"), 1u);
        // No Stop comes first: delete has to cope with a channel whose start failed.
        Mep_RtmpChnDel(&channel);
    }
    // The library never held more than a few small messages.
    EXPECT_LT(PeakResidentKb() - peakBefore, 100 * 1024);
}

// One byte every 0.2 s: each receive alone would end well within the time-out.
TEST(RtmpHostileServer, ASlowServerMeetsTheDeadlineOfTheWholeCheck) {
    HostileRtmpServer server({{}, false, 200});
    LogCapture capture;
    auto start = Clock::now();
    EXPECT_EQ(Mep_Rtmp_CheckConn(server.Url("probe").c_str()), 1);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(14));
    // The lower bound shows that the check really ran into its 10 s deadline and didn't fail early
    // for another reason; the upper one leaves slack for a busy machine.
    EXPECT_GE(Clock::now() - start, std::chrono::seconds(9));
    // Two lines are due: the reason, then the ordinary failure line that any failed connect logs.
    EXPECT_EQ(capture.Count("RTMP server did not let us publish within 10 s"), 1u);
    EXPECT_EQ(capture.Count("connect failed"), 1u);
}

// A start has a shorter deadline than the check, 5 s instead of 10 s. The upper bound of 9 s lies
// between the two, so a start that used the check's deadline would fail here.
TEST(RtmpHostileServer, ASlowServerMeetsTheDeadlineOfTheWholeStart) {
    HostileRtmpServer server({{}, false, 200});
    LogCapture capture;
    void *channel = Mep_RtmpChnCreate(server.Url("push").c_str());
    MemVideoParam video = TestVideoParam();
    MemAudioParam audio = TestAudioParam();
    auto start = Clock::now();
    EXPECT_EQ(Mep_RtmpChnStart(channel, &video, &audio, 1, 1), 1);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(9));
    EXPECT_EQ(capture.Count("RTMP server did not let us publish within 5 s"), 1u);
    EXPECT_EQ(capture.Count("RTMP Connect failed"), 1u);
    EXPECT_EQ(Mep_RtmpChnStop(channel), 0);
    Mep_RtmpChnDel(&channel);
}

}  // namespace
