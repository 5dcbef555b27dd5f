// The messages that the sends hand to the RTMP library, seen on their way to a real server.
#include <gtest/gtest.h>

#include <librtmp/rtmp.h>
#include <string>
#include <vector>

#include "support/stream/es_fixtures.h"
#include "support/log_capture.h"
#include "mep_rtmp.h"
#include "support/rtmp/rtmp_test_server.h"
#include "support/stream_params.h"
#include "support/stream/synthetic_es.h"
#include "zal.h"

namespace {

struct SentMessage {
    int type;
    int header;
    int channel;
    int32_t stream_id;
    uint32_t time;
    Bytes body;
};

std::vector<SentMessage> g_sent;
uint64_t g_now = 1000;
uint64_t g_sendTakes = 0;  // milliseconds that each send adds to the clock
uint64_t FakeClock() { return g_now; }

}  // namespace

// Every message the engine sends passes here (linked with --wrap=RTMP_SendPacket).
extern "C" int __real_RTMP_SendPacket(RTMP *r, RTMPPacket *packet, int queue);
extern "C" int __wrap_RTMP_SendPacket(RTMP *r, RTMPPacket *packet, int queue) {
    g_sent.push_back({packet->m_packetType, packet->m_headerType, packet->m_nChannel, packet->m_nInfoField2,
                      packet->m_nTimeStamp, Bytes(packet->m_body, packet->m_body + packet->m_nBodySize)});
    g_now += g_sendTakes;
    return __real_RTMP_SendPacket(r, packet, queue);
}

namespace {

// The NAL units of an access unit, each with its start code.
std::vector<Bytes> Units(const Bytes &unit) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= unit.size(); ++i)
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) starts.push_back(i > 0 && unit[i - 1] == 0 ? i - 1 : i);
    std::vector<Bytes> units;
    for (size_t k = 0; k < starts.size(); ++k)
        units.emplace_back(unit.begin() + starts[k], k + 1 < starts.size() ? unit.begin() + starts[k + 1] : unit.end());
    return units;
}

size_t StartCodeLen(const Bytes &unit) { return unit[2] == 1 ? 3 : 4; }
int TypeOf(const Bytes &unit) { return unit[StartCodeLen(unit)] & 0x1F; }
// Bytes of a unit without its start code.
size_t UnitLen(const Bytes &unit) { return unit.size() - StartCodeLen(unit); }

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

class RtmpSend : public testing::Test {
protected:
    static void SetUpTestSuite() { streams_ = new EsFixtureSet(2, 160, 120, 25, 25, 44100, 2); }
    static void TearDownTestSuite() { delete streams_; }

    void SetUp() override {
        Zal_SetMsClock(FakeClock);
        g_sendTakes = 0;
        channel_ = Mep_RtmpChnCreate(server_.Url("send").c_str());
        ASSERT_NE(channel_, nullptr);
        ASSERT_EQ(Mep_RtmpChnStart(channel_, &videoParam_, &audioParam_, 1, 1), 0);
        g_sent.clear();
    }
    void TearDown() override {
        Mep_RtmpChnDel(&channel_);
        Zal_SetMsClock(nullptr);
    }

    int SendVideo(const Bytes &unit, uint64_t pts, const char *first = nullptr, const char *second = nullptr,
                  uint64_t cts = 0) {
        const char *user[2] = {first, second};
        int block = 77;
        int result = Mep_RtmpChnSendVideoFrame(channel_, unit.data(), int32_t(unit.size()), cts, pts, user, 0, &block);
        EXPECT_EQ(block, 77);
        return result;
    }
    int SendAudio(const Bytes &frames, uint64_t pts) {
        int block = 77;
        int result = Mep_RtmpChnSendAudioFrame(channel_, frames.data(), int32_t(frames.size()), pts, &block);
        EXPECT_EQ(block, 77);
        return result;
    }

    // The parts of the fixture's first (key) access unit.
    Bytes Sps() const { return Part(7); }
    Bytes Pps() const { return Part(8); }
    Bytes Part(int type) const {
        for (const Bytes &unit : Units(streams_->video.access_units[0]))
            if (TypeOf(unit) == type) return unit;
        return {};
    }

    static EsFixtureSet *streams_;
    RtmpTestServer server_;
    MemVideoParam videoParam_ = TestVideoParam(160, 120);
    MemAudioParam audioParam_ = TestAudioParam();
    void *channel_ = nullptr;
};

EsFixtureSet *RtmpSend::streams_;

TEST_F(RtmpSend, ConnectionAnnouncesItsChunkSizeFirst) {
    void *channel = Mep_RtmpChnCreate(server_.Url("chunks").c_str());
    ASSERT_EQ(Mep_RtmpChnStart(channel, &videoParam_, &audioParam_, 1, 1), 0);
    ASSERT_FALSE(g_sent.empty());
    EXPECT_EQ(g_sent[0].type, RTMP_PACKET_TYPE_CHUNK_SIZE);
    EXPECT_EQ(g_sent[0].channel, 2);
    EXPECT_EQ(g_sent[0].body, Bytes({0x00, 0x00, 0x10, 0x00}));
    Mep_RtmpChnDel(&channel);
}

TEST_F(RtmpSend, KeyFrameGivesSequenceHeaderAndNaluOnce) {
    Bytes sps = Sps(), pps = Pps();
    ASSERT_FALSE(sps.empty());
    ASSERT_FALSE(pps.empty());
    ASSERT_EQ(SendVideo(streams_->video.access_units[0], 40, nullptr, nullptr, 80), 0);
    ASSERT_EQ(g_sent.size(), 2u);
    size_t n = UnitLen(sps), m = UnitLen(pps);
    const SentMessage &header = g_sent[0];
    EXPECT_EQ(header.type, RTMP_PACKET_TYPE_VIDEO);
    EXPECT_EQ(header.header, RTMP_PACKET_SIZE_MEDIUM);
    EXPECT_EQ(header.channel, 4);
    EXPECT_EQ(header.stream_id, 0);
    EXPECT_EQ(header.time, 40u);
    ASSERT_EQ(header.body.size(), 16 + n + m);
    EXPECT_EQ(Bytes(header.body.begin(), header.body.begin() + 2), Bytes({0x17, 0x00}));
    EXPECT_EQ(Bytes(header.body.begin() + 13, header.body.begin() + 13 + n), Bytes(sps.begin() + StartCodeLen(sps), sps.end()));

    const SentMessage &picture = g_sent[1];
    EXPECT_EQ(picture.time, 40u);
    EXPECT_EQ(Bytes(picture.body.begin(), picture.body.begin() + 5), Bytes({0x17, 0x01, 0x00, 0x00, 80}));

    // The next key frame: its SPS and PPS are skipped.
    g_sent.clear();
    ASSERT_EQ(SendVideo(streams_->video.access_units[25], 1040), 0);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].body[0], 0x17);
    EXPECT_EQ(g_sent[0].body[1], 0x01);
    g_sent.clear();
    ASSERT_EQ(SendVideo(streams_->video.access_units[1], 1080), 0);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].body[0], 0x27);
}

TEST_F(RtmpSend, MetadataRenewsTheVideoSequenceHeaderOnly) {
    ASSERT_EQ(SendVideo(streams_->video.access_units[0], 0), 0);
    ASSERT_EQ(SendAudio(streams_->audio.frames[0], 10), 0);
    ASSERT_EQ(SendAudio(streams_->audio.frames[1], 33), 0);
    MemVideoParam larger = TestVideoParam(320, 240);
    ASSERT_EQ(Mep_RtmpChnSendHeadData(channel_, 40, &larger, &audioParam_), 0);
    g_sent.clear();
    ASSERT_EQ(SendVideo(streams_->video.access_units[1], 40), 0);  // no SPS in it: only the picture
    ASSERT_EQ(SendVideo(streams_->video.access_units[25], 80), 0);
    ASSERT_EQ(SendAudio(streams_->audio.frames[2], 56), 0);
    ASSERT_EQ(g_sent.size(), 4u);
    EXPECT_EQ(g_sent[0].body[1], 0x01);
    EXPECT_EQ(Bytes(g_sent[1].body.begin(), g_sent[1].body.begin() + 2), Bytes({0x17, 0x00}));
    EXPECT_EQ(Bytes(g_sent[2].body.begin(), g_sent[2].body.begin() + 2), Bytes({0x17, 0x01}));
    EXPECT_EQ(g_sent[3].type, RTMP_PACKET_TYPE_AUDIO);
    EXPECT_EQ(Bytes(g_sent[3].body.begin(), g_sent[3].body.begin() + 2), Bytes({0xAE, 0x01}));
}

TEST_F(RtmpSend, HoldsBackPicturesUntilTheFirstSequenceHeader) {
    EXPECT_EQ(SendVideo(streams_->video.access_units[1], 0), 0);
    EXPECT_TRUE(g_sent.empty()) << "no decoder can use a picture without its sequence header";
    ASSERT_EQ(SendVideo(streams_->video.access_units[0], 40), 0);
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[0].body[1], 0x00);
    EXPECT_EQ(g_sent[1].body[1], 0x01);
}

TEST_F(RtmpSend, GivesEachUnitOfAPictureItsOwnLength) {
    Bytes sliceA = AnnexB({Nal(0x65, 30)}), sliceB = {0, 0, 1, 0x65, 0xB1, 0xB2};
    ASSERT_EQ(SendVideo(Join({Sps(), Pps(), sliceA, sliceB}), 0), 0);
    ASSERT_EQ(g_sent.size(), 2u);
    const Bytes &body = g_sent[1].body;
    ASSERT_EQ(body.size(), 5 + 4 + UnitLen(sliceA) + 4 + 3);
    EXPECT_EQ(Bytes(body.begin() + 5, body.begin() + 9), Bytes({0, 0, 0, uint8_t(UnitLen(sliceA))}));
    EXPECT_EQ(Bytes(body.end() - 7, body.end()), Bytes({0, 0, 0, 3, 0x65, 0xB1, 0xB2}));
}

TEST_F(RtmpSend, SkipsUnitsThatAreNotSlicesOrParameterSets) {
    LogCapture capture;
    EXPECT_EQ(SendVideo(Sps(), 0), 0);
    EXPECT_EQ(capture.Count("No Nal after SPS"), 1u);
    EXPECT_TRUE(g_sent.empty());
    ASSERT_EQ(SendVideo(streams_->video.access_units[0], 0), 0);
    g_sent.clear();

    Bytes slice = Units(streams_->video.access_units[1]).back();
    Bytes delimiter = {0, 0, 0, 1, 0x09, 0xF0};
    Bytes sei = AnnexB({Nal(0x06, 20)});
    EXPECT_EQ(SendVideo(Join({delimiter, sei, slice}), 40), 0);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].body.size(), 9 + UnitLen(slice));
    EXPECT_EQ(g_sent[0].body[0], 0x27);

    // No unit at all, and a buffer without a start code.
    g_sent.clear();
    EXPECT_EQ(SendVideo(Bytes(), 80), 0);
    EXPECT_EQ(SendVideo(Bytes(30, 0x33), 80), 0);
    EXPECT_TRUE(g_sent.empty());
}

// H.264 wants SEI units before the first slice of an access unit: the texts stand between the body's first
// five bytes and the slice.
TEST_F(RtmpSend, UserDataTextsStandInFrontOfTheSlice) {
    Bytes unit = streams_->video.access_units[0];
    Bytes slice = Units(unit).back();
    ASSERT_EQ(SendVideo(unit, 0, "abc"), 0);
    ASSERT_EQ(g_sent.size(), 2u);
    Bytes body = g_sent[1].body;
    ASSERT_EQ(body.size(), 9 + UnitLen(slice) + 33);
    EXPECT_EQ(Bytes(body.begin(), body.begin() + 12), Bytes({0x17, 0x01, 0, 0, 0, 0, 0, 0, 0x1D, 0x06, 0x05, 0x19}));
    EXPECT_EQ(body[5 + 7 + 15], 0xDD);
    EXPECT_EQ(std::string(body.begin() + 5 + 23, body.begin() + 5 + 31), "YWJjAA==");
    EXPECT_EQ(body[5 + 32], 0x80);
    EXPECT_EQ(Bytes(body.begin() + 5 + 33 + 4, body.end()), Bytes(slice.begin() + StartCodeLen(slice), slice.end()));

    g_sent.clear();
    ASSERT_EQ(SendVideo(streams_->video.access_units[1], 40, "abc", "defg"), 0);
    ASSERT_EQ(g_sent.size(), 1u);
    body = g_sent[0].body;
    ASSERT_EQ(body.size(), 9 + UnitLen(Units(streams_->video.access_units[1]).back()) + 33 + 33);
    EXPECT_EQ(body[5 + 7 + 15], 0xDD);
    EXPECT_EQ(body[5 + 33 + 7 + 15], 0xDE);
    EXPECT_EQ(std::string(body.begin() + 5 + 33 + 23, body.begin() + 5 + 33 + 31), "ZGVmZwA=");
    EXPECT_EQ(body[5 + 66 + 4] & 0x1F, 1) << "the slice comes last";

    g_sent.clear();
    ASSERT_EQ(SendVideo(streams_->video.access_units[2], 80, nullptr, "abc"), 0);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].body.size(), 9 + UnitLen(Units(streams_->video.access_units[2]).back()) + 33);
    EXPECT_EQ(g_sent[0].body[5 + 32], 0x80);
}

// A picture carries its own time; the last audio time + 2 stands in only for a picture without a usable
// time, and no picture carries a time at or below the one before.
TEST_F(RtmpSend, VideoCarriesItsOwnTimeAndTheAudioTimeOnlyAsAGuard) {
    ASSERT_EQ(SendVideo(streams_->video.access_units[0], 40), 0);  // own time before any audio
    Bytes three = Join({streams_->audio.frames[0], streams_->audio.frames[1], streams_->audio.frames[2]});
    ASSERT_EQ(SendAudio(three, 0), 0);  // frames at 0, 23 and 46
    ASSERT_EQ(SendVideo(streams_->video.access_units[1], 80), 0);
    ASSERT_EQ(SendAudio(streams_->audio.frames[3], 5000), 0);
    ASSERT_EQ(SendVideo(streams_->video.access_units[2], 120), 0);   // far behind the audio
    ASSERT_EQ(SendVideo(streams_->video.access_units[3], 160), 0);   // so is this one
    ASSERT_EQ(SendVideo(streams_->video.access_units[4], 5040), 0);  // back on its own clock
    ASSERT_EQ(SendVideo(streams_->video.access_units[5], 5040), 0);  // a repeated time
    ASSERT_EQ(SendVideo(streams_->video.access_units[6], 0), 0);     // no time at all
    ASSERT_EQ(SendVideo(streams_->video.access_units[7], 4100), 0);  // behind the last picture
    ASSERT_EQ(SendAudio(streams_->audio.frames[4], 0xFFFFFFFFull + 5100), 0);  // the low 32 bits count
    ASSERT_EQ(SendVideo(streams_->video.access_units[8], 5120), 0);
    struct Expected {
        int type;
        uint32_t time;
        uint8_t first, second;
    } expected[] = {{9, 40, 0x17, 0x00},   {9, 40, 0x17, 0x01},   {8, 0, 0xAE, 0x00},    {8, 23, 0xAE, 0x01},
                    {8, 46, 0xAE, 0x01},   {9, 80, 0x27, 0x01},   {8, 5000, 0xAE, 0x01}, {9, 5002, 0x27, 0x01},
                    {9, 5003, 0x27, 0x01}, {9, 5040, 0x27, 0x01}, {9, 5041, 0x27, 0x01}, {9, 5042, 0x27, 0x01},
                    {9, 5043, 0x27, 0x01}, {8, 5099, 0xAE, 0x01}, {9, 5120, 0x27, 0x01}};
    ASSERT_EQ(g_sent.size(), std::size(expected));
    for (size_t k = 0; k < g_sent.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(g_sent[k].type, expected[k].type);
        EXPECT_EQ(g_sent[k].time, expected[k].time);
        EXPECT_EQ(g_sent[k].body[0], expected[k].first);
        EXPECT_EQ(g_sent[k].body[1], expected[k].second);
    }
    EXPECT_EQ(g_sent[2].body, Bytes({0xAE, 0x00, 0x12, 0x10}));
    EXPECT_EQ(g_sent[3].body.size(), streams_->audio.frames[1].size() - 5);
}

TEST_F(RtmpSend, EndOfSequence) {
    EXPECT_EQ(Mep_RtmpChnSendEndFrame(channel_, 1234), 0);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].type, RTMP_PACKET_TYPE_VIDEO);
    EXPECT_EQ(g_sent[0].channel, 4);
    EXPECT_EQ(g_sent[0].time, 1234u);
    EXPECT_EQ(g_sent[0].body, Bytes({0x17, 0x02, 0x00, 0x00, 0x00}));
}

TEST_F(RtmpSend, ReportsSlowSends) {
    ASSERT_EQ(SendVideo(streams_->video.access_units[0], 0), 0);
    struct Case {
        uint64_t takes;
        size_t lines;
    } cases[] = {{100, 0}, {150, 1}};
    for (const Case &c : cases) {
        g_sendTakes = c.takes;
        LogCapture capture;
        ASSERT_EQ(SendVideo(streams_->video.access_units[1], 40), 0);
        EXPECT_EQ(capture.Count("need ["), c.lines);
        EXPECT_EQ(capture.Count("RTMP_SendPacket 2 need [150]ms"), c.lines);
    }
}

TEST_F(RtmpSend, DropsAPictureTooLargeForOneMessage) {
    ASSERT_EQ(SendVideo(streams_->video.access_units[0], 0), 0);
    g_sent.clear();
    LogCapture capture;
    Bytes huge = AnnexB({Nal(0x65, 2048000)});
    EXPECT_EQ(SendVideo(huge, 0), 1);
    EXPECT_EQ(capture.Count("exceeds the message room"), 1u);
    EXPECT_TRUE(g_sent.empty());
    Bytes fits = AnnexB({Nal(0x65, 2048000 - 9)});
    EXPECT_EQ(SendVideo(fits, 0), 0);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].body.size(), 2048000u);
    // The user data too must fit; the line says that it is the text that does not.
    g_sent.clear();
    EXPECT_EQ(SendVideo(fits, 40, "abc"), 1);
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(capture.Count("user-data text does not fit"), 1u);
    EXPECT_EQ(capture.Count("exceeds the message room"), 1u);
    EXPECT_EQ(capture.FunctionOf("user-data text"), "Mep_RtmpChnSendVideoFrame");
}

}  // namespace
