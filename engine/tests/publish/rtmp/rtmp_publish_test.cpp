// Publishing encoder output to a real RTMP server and reading its recording back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/audio/adts_header.h"
#include "support/command_runner.h"
#include "support/flv/amf_metadata.h"
#include "support/stream/es_fixtures.h"
#include "support/ffprobe_reader.h"
#include "support/flv/flv_file_reader.h"
#include "support/picture/i420_image.h"
#include "support/platform/loaded_codecs.h"
#include "support/log_capture.h"
#include "mem_audio.h"
#include "mem_video.h"
#include "support/picture/moving_pattern.h"
#include "mep_rtmp.h"
#include "support/rtmp/rtmp_test_player.h"
#include "support/rtmp/rtmp_test_server.h"
#include "support/stream_params.h"
#include "support/picture/video_stream.h"
#include "zal.h"

namespace {

uint32_t Be32(const Bytes &data, size_t pos) {
    return uint32_t(data[pos]) << 24 | uint32_t(data[pos + 1]) << 16 | uint32_t(data[pos + 2]) << 8 | data[pos + 3];
}

std::string Base64Decode(const std::string &text) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=') break;
        bits = bits << 6 | static_cast<uint32_t>(alphabet.find(c));
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

// A user-data SEI unit read back: identifier's last byte and the decoded text (its zero byte included).
struct UserData {
    uint8_t id_last;
    std::string text;
    bool operator==(const UserData &other) const { return id_last == other.id_last && text == other.text; }
};

// The NALU body of a recorded video message: the slice unit and the user-data SEI units, wherever they stand.
struct NaluBody {
    bool ok = false;
    Bytes slice;
    std::vector<UserData> user_data;
    bool sei_before_slice = true;  // every user-data unit stands in front of the slice
};

// A user-data SEI unit: payload type 5, its size, the identifier and the base64 text with its zero byte.
bool ReadUserData(const uint8_t *unit, uint32_t len, UserData *out) {
    if (len < 25 || unit[1] != 0x05 || unit[len - 1] != 0x80 || unit[len - 2] != 0x00) return false;
    size_t at = 2;
    uint32_t size = 0;
    while (at < len && unit[at] == 0xFF) size += unit[at++];
    size += unit[at++];
    if (size != len - at - 1) return false;  // the stop bit stands behind the payload
    std::string base64(unit + at + 16, unit + len - 2);
    *out = {unit[at + 15], Base64Decode(base64)};
    return true;
}

NaluBody ReadNaluBody(const Bytes &body) {
    NaluBody nalu;
    if (body.size() < 9 || body[1] != 1) return nalu;
    size_t pos = 5;
    while (pos < body.size()) {
        if (body.size() - pos < 4) return nalu;
        uint32_t len = Be32(body, pos);
        pos += 4;
        if (body.size() - pos < len || len == 0) return nalu;
        const uint8_t *unit = &body[pos];
        int type = unit[0] & 0x1F;
        if (type == 1 || type == 5) {
            if (!nalu.slice.empty()) return nalu;
            nalu.slice.assign(unit, unit + len);
        } else if (type == 6) {
            UserData data;
            if (!ReadUserData(unit, len, &data)) return nalu;
            nalu.user_data.push_back(data);
            nalu.sei_before_slice = nalu.sei_before_slice && nalu.slice.empty();
        } else {
            return nalu;
        }
        pos += len;
    }
    nalu.ok = !nalu.slice.empty();
    return nalu;
}

// ffmpeg's warnings about SEI units that stand behind a picture's slices, which it drops.
size_t LateSeiWarnings(const std::string &path) {
    CommandResult result = RunCommand({"ffmpeg", "-nostdin", "-v", "warning", "-i", path, "-f", "null", "-"});
    std::istringstream lines(result.err);
    std::string line;
    size_t late = 0;
    while (std::getline(lines, line)) late += line.find("Late SEI") != std::string::npos;
    return late;
}

// The part of an access unit from its first slice's header byte on.
Bytes SliceOnward(const Bytes &unit) {
    for (size_t i = 0; i + 3 < unit.size(); ++i) {
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) {
            int type = unit[i + 3] & 0x1F;
            if (type == 1 || type == 5) return Bytes(unit.begin() + i + 3, unit.end());
        }
    }
    return {};
}

// Pictures between two audio sends share a time by design: decoders may say so, nothing else.
std::string DecodeErrorsBesidesEqualTimes(const std::string &path) {
    std::istringstream lines(DecodeErrors(path));
    std::string line, others;
    while (std::getline(lines, line))
        if (line.find("non monotonically increasing dts") == std::string::npos) others += line + "\n";
    return others;
}

// What ffprobe and ffmpeg make of a recording of 320 x 240 H.264 and stereo AAC at 44.1 kHz.
void ExpectRecordedStreams(const std::string &path) {
    std::vector<ProbeEntry> streams = ProbeEntries(path, "stream=codec_type,codec_name,width,height,sample_rate,channels");
    ASSERT_EQ(streams.size(), 2u);
    for (const ProbeEntry &stream : streams) {
        if (stream.at("codec_type") == "video") {
            EXPECT_EQ(stream.at("codec_name"), "h264");
            EXPECT_EQ(stream.at("width"), "320");
            EXPECT_EQ(stream.at("height"), "240");
        } else {
            EXPECT_EQ(stream.at("codec_name"), "aac");
            EXPECT_EQ(stream.at("sample_rate"), "44100");
            EXPECT_EQ(stream.at("channels"), "2");
        }
    }
    EXPECT_EQ(DecodeErrorsBesidesEqualTimes(path), "");
}

std::vector<const FlvTag *> TagsOfType(const FlvFile &file, int type) {
    std::vector<const FlvTag *> tags;
    for (const FlvTag &tag : file.tags)
        if (tag.type == type) tags.push_back(&tag);
    return tags;
}

// Video bodies by their first two bytes: 17 00 sequence header, x7 01 NALU, 17 02 end of sequence.
size_t CountBodies(const std::vector<const FlvTag *> &tags, uint8_t first, uint8_t second) {
    return std::count_if(tags.begin(), tags.end(), [&](const FlvTag *tag) {
        return tag->body.size() >= 2 && tag->body[0] == first && tag->body[1] == second;
    });
}

// The metadata of a channel for both streams, as the server forwards it.
void ExpectMetadata(const Bytes &body, int width, int height) {
    AmfMetadata meta = ReadAmfMetadata(body);
    ASSERT_TRUE(meta.ok);
    EXPECT_EQ(meta.declared_count, 11u);
    const std::map<std::string, double> expected = {
        {"duration", 0},         {"width", width},        {"height", height},         {"videodatarate", 1464.84375},
        {"videocodecid", 7},     {"audiodatarate", 62.5}, {"audiosamplerate", 44100}, {"audiosamplesize", 16},
        {"stereo", 1},           {"audiocodecid", 10},    {"filesize", 0}};
    EXPECT_EQ(meta.numbers, expected);
    EXPECT_EQ(meta.order.front(), "duration");
    EXPECT_EQ(meta.order.back(), "filesize");
}

class RtmpPublish : public testing::Test {
protected:
    static void SetUpTestSuite() { streams_ = new EsFixtureSet(4, 320, 240, 25, 25, 44100, 2); }
    static void TearDownTestSuite() { delete streams_; }

    static uint64_t VideoTime(size_t i) { return i * 1000 / streams_->video.fps; }
    static uint64_t AudioTime(size_t j) { return j * 1024 * 1000 / streams_->audio.sample_rate; }

    // A started channel for both streams on the test's server.
    void *StartChannel(const std::string &stream, int video = 1, int audio = 1) {
        void *channel = Mep_RtmpChnCreate(server_.Url(stream).c_str());
        EXPECT_NE(channel, nullptr);
        MemVideoParam videoParam = TestVideoParam(streams_->video.width, streams_->video.height);
        MemAudioParam audioParam = TestAudioParam(streams_->audio.channels);
        EXPECT_EQ(Mep_RtmpChnStart(channel, &videoParam, &audioParam, video, audio), 0);
        return channel;
    }

    // The recording once the server has finished it.
    FlvFile Recording(const std::string &stream) {
        server_.Stop();
        FlvFile file = ReadFlvFile(server_.RecordPath(stream));
        EXPECT_TRUE(file.well_formed) << file.problem;
        return file;
    }

    static EsFixtureSet *streams_;
    RtmpTestServer server_;
};

EsFixtureSet *RtmpPublish::streams_;

TEST_F(RtmpPublish, RecordingHoldsBothStreamsMetadataTimesAndUserData) {
    void *channel = StartChannel("e2e");
    RtmpTestPlayer player(server_.Url("e2e"));
    ASSERT_TRUE(player.Playing());
    std::map<size_t, std::vector<std::string>> texts;  // picture → its two texts ("" for none)
    std::vector<uint32_t> expectedVideoTimes;
    uint32_t lastAudio = 0;
    size_t i = 0, j = 0;
    const size_t units = streams_->video.access_units.size(), frames = streams_->audio.frames.size();
    while (i < units || j < frames) {
        int block = 77;
        if (i < units && (j >= frames || VideoTime(i) <= AudioTime(j))) {
            std::vector<std::string> pair = {i % 10 == 3 ? "picture " + std::to_string(i) : "",
                                             i % 20 == 7 ? std::string(300, char('a' + i % 26)) : ""};
            const char *user[2] = {pair[0].empty() ? nullptr : pair[0].c_str(),
                                   pair[1].empty() ? nullptr : pair[1].c_str()};
            if (user[0] || user[1]) texts[i] = pair;
            const Bytes &unit = streams_->video.access_units[i];
            ASSERT_EQ(Mep_RtmpChnSendVideoFrame(channel, unit.data(), int32_t(unit.size()), 0, VideoTime(i), user, 0,
                                                &block),
                      0);
            expectedVideoTimes.push_back(uint32_t(VideoTime(i)));  // each picture at its own time
            if (i++ == 0) ExpectMetadata(player.NextMetadata(), 320, 240);
        } else {
            const Bytes &frame = streams_->audio.frames[j];
            ASSERT_EQ(Mep_RtmpChnSendAudioFrame(channel, frame.data(), int32_t(frame.size()), AudioTime(j), &block),
                      0);
            lastAudio = uint32_t(AudioTime(j++));
        }
        ASSERT_EQ(block, 77);
    }
    EXPECT_EQ(Mep_RtmpChnSendEndFrame(channel, lastAudio + 2), 0);
    EXPECT_EQ(Mep_RtmpChnStop(channel), 0);
    Mep_RtmpChnDel(&channel);

    FlvFile file = Recording("e2e");
    std::string path = server_.RecordPath("e2e");
    ExpectRecordedStreams(path);
    EXPECT_EQ(LateSeiWarnings(path), 0u);

    std::vector<const FlvTag *> videoTags = TagsOfType(file, 9);
    EXPECT_EQ(CountBodies(videoTags, 0x17, 0x00), 1u);
    EXPECT_EQ(CountBodies(videoTags, 0x17, 0x02), 1u);
    std::vector<const FlvTag *> pictures;
    for (const FlvTag *tag : videoTags)
        if (tag->body.size() > 1 && tag->body[1] == 1) pictures.push_back(tag);
    ASSERT_EQ(pictures.size(), units);
    uint32_t epoch = expectedVideoTimes[0] - pictures[0]->time;
    for (size_t k = 0; k < units; ++k) {
        SCOPED_TRACE("picture " + std::to_string(k));
        EXPECT_EQ(pictures[k]->time + epoch, expectedVideoTimes[k]);
        EXPECT_EQ(pictures[k]->body[0], k % streams_->video.gop == 0 ? 0x17 : 0x27);
        NaluBody nalu = ReadNaluBody(pictures[k]->body);
        ASSERT_TRUE(nalu.ok);
        EXPECT_EQ(nalu.slice, SliceOnward(streams_->video.access_units[k]));
        std::vector<UserData> expected;
        auto found = texts.find(k);
        for (size_t t = 0; found != texts.end() && t < 2; ++t)
            if (!found->second[t].empty()) expected.push_back({uint8_t(0xDD + t), found->second[t] + '\0'});
        EXPECT_EQ(nalu.user_data.size(), expected.size());
        EXPECT_TRUE(nalu.user_data == expected);
        EXPECT_TRUE(nalu.sei_before_slice);
    }
    // Audio: the sequence header (the server repeats it in its recording), then every later frame.
    std::vector<const FlvTag *> rawAudio;
    for (const FlvTag *tag : TagsOfType(file, 8)) {
        if (tag->body.size() >= 2 && tag->body[1] == 0x00) {
            EXPECT_EQ(tag->body, Bytes({0xAE, 0x00, 0x12, 0x10}));
        } else {
            rawAudio.push_back(tag);
        }
    }
    ASSERT_EQ(rawAudio.size(), frames - 1);
    for (size_t k = 1; k < frames; ++k) {
        const Bytes &frame = streams_->audio.frames[k];
        Bytes expected = {0xAE, 0x01};
        expected.insert(expected.end(), frame.begin() + 7, frame.end());
        EXPECT_EQ(rawAudio[k - 1]->body, expected);
        EXPECT_EQ(rawAudio[k - 1]->time + epoch, uint32_t(AudioTime(k)));
    }
}

TEST_F(RtmpPublish, MetadataFollowsTheStreamsAndTheEncodeSize) {
    struct Case {
        int video, audio;
        uint32_t entries;
    } cases[] = {{1, 1, 11}, {1, 0, 6}, {0, 1, 7}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.video) + std::to_string(c.audio));
        std::string stream = "meta" + std::to_string(c.video) + std::to_string(c.audio);
        void *channel = StartChannel(stream, c.video, c.audio);
        RtmpTestPlayer player(server_.Url(stream));
        ASSERT_TRUE(player.Playing());
        int block = 0;
        const char *user[2] = {nullptr, nullptr};
        const Bytes &unit = streams_->video.access_units[0];
        const Bytes &frame = streams_->audio.frames[0];
        // The server forwards the metadata in front of the next message.
        if (c.video) {
            ASSERT_EQ(Mep_RtmpChnSendVideoFrame(channel, unit.data(), int32_t(unit.size()), 0, 0, user, 0, &block), 0);
        } else {
            ASSERT_EQ(Mep_RtmpChnSendAudioFrame(channel, frame.data(), int32_t(frame.size()), 0, &block), 0);
        }
        AmfMetadata meta = ReadAmfMetadata(player.NextMetadata());
        ASSERT_TRUE(meta.ok);
        EXPECT_EQ(meta.declared_count, c.entries);
        EXPECT_EQ(meta.numbers.size(), c.entries);
        EXPECT_EQ(meta.numbers.count("width"), size_t(c.video));
        EXPECT_EQ(meta.numbers.count("stereo"), size_t(c.audio));
        if (c.video && c.audio) {
            MemVideoParam larger = TestVideoParam(640, 480);
            MemAudioParam audioParam = TestAudioParam();
            ASSERT_EQ(Mep_RtmpChnSendHeadData(channel, 40, &larger, &audioParam), 0);
            ASSERT_EQ(Mep_RtmpChnSendVideoFrame(channel, unit.data(), int32_t(unit.size()), 0, 40, user, 0, &block), 0);
            ExpectMetadata(player.NextMetadata(), 640, 480);
        }
        Mep_RtmpChnDel(&channel);
    }
}

uint64_t g_hostNow = 0;
uint64_t HostClock() { return g_hostNow; }

// The host's road: the engine's own x264 pictures with user data and its own AAC frames behind ADTS headers,
// published while they come out of the encoders.
TEST(RtmpHostRoad, EngineEncodedStreamsPublishAndReadBack) {
    LoadedCodecs codecs({Codec::X264, Codec::FdkAac});
    Zal_SetMsClock(HostClock);
    RtmpTestServer server;
    MemVideoParam video = VideoStream(MEM_FMT_I420, 320, 240, 320, 240, MEM_CODEC_X264);
    MemVideoEncodeCtx *videoCtx = Mem_VideoCtxOpen(&video);
    ASSERT_NE(videoCtx, nullptr);
    MemAudioParam audio = TestAudioParam(2);
    audio.nb_samples = 1024;
    void *audioCtx = Mem_AudioCtxOpen(&audio, 0);
    ASSERT_NE(audioCtx, nullptr);
    void *channel = Mep_RtmpChnCreate(server.Url("host").c_str());
    ASSERT_EQ(Mep_RtmpChnStart(channel, &video, &audio, 1, 1), 0);

    std::vector<std::string> texts(75);
    for (size_t i = 0; i < texts.size(); ++i) texts[i] = "camera 1 picture " + std::to_string(i);
    std::vector<std::string> sentTexts;  // by picture as sent, "" for none
    std::vector<int16_t> block(1024 * 2);
    I420Image picture(320, 240, 0);
    size_t pictures = 0, audioFrames = 0;
    for (uint64_t t = 0, i = 0, j = 0; t < 3000; ++t) {
        g_hostNow = 100000 + t;
        int block77 = 77;
        if (t == i * 40) {
            MemI420FrameEx frame = picture.FrameEx();
            FillMovingPattern(frame, int(i));
            if (i % 5 == 2) {
                frame.user_word[0] = 1;
                frame.user_data[0] = &texts[i][0];
            }
            MemEncodeFrame out{};
            int result = Mem_VideoEncode(videoCtx, nullptr, &frame, int64_t(t), &out);
            ASSERT_NE(result, 2);
            if (result == 0 && out.size > 0) {
                ASSERT_EQ(Mep_RtmpChnSendVideoFrame(channel, out.data, int32_t(out.size), uint64_t(out.cts),
                                                    uint64_t(out.pts), reinterpret_cast<const char *const *>(out.user_data),
                                                    0, &block77),
                          0);
                sentTexts.push_back(out.user_data[0] ? static_cast<const char *>(out.user_data[0]) : "");
                ++pictures;
            }
            ++i;
        }
        if (t == j * 1024 * 1000 / 44100) {
            for (size_t k = 0; k < block.size(); ++k)
                block[k] = int16_t(8000 * std::sin(2 * M_PI * 440 * double(j * 1024 + k / 2) / 44100));
            uint8_t *data = nullptr;
            uint32_t size = 0;
            ASSERT_EQ(Mem_AudioProcStream(audioCtx, nullptr, reinterpret_cast<const uint8_t *>(block.data()),
                                          int32_t(block.size() * 2), &data, &size),
                      0);
            if (data != nullptr && size > 0) {
                std::vector<uint8_t> adts = WrapInAdts(data, size, 2);
                ASSERT_EQ(Mep_RtmpChnSendAudioFrame(channel, adts.data(), int32_t(adts.size()), t, &block77), 0);
                ++audioFrames;
            }
            ++j;
        }
        ASSERT_EQ(block77, 77);
    }
    EXPECT_EQ(Mep_RtmpChnSendEndFrame(channel, 3000), 0);
    Mep_RtmpChnDel(&channel);
    Mem_VideoCtxClose(videoCtx);
    Mem_AudioCtxClose(audioCtx);
    Zal_SetMsClock(nullptr);
    ASSERT_GT(pictures, 60u);
    ASSERT_GT(audioFrames, 120u);

    server.Stop();
    std::string path = server.RecordPath("host");
    ExpectRecordedStreams(path);
    EXPECT_EQ(LateSeiWarnings(path), 0u);
    FlvFile file = ReadFlvFile(path);
    ASSERT_TRUE(file.well_formed) << file.problem;
    std::vector<const FlvTag *> recorded;
    for (const FlvTag *tag : TagsOfType(file, 9))
        if (tag->body.size() > 1 && tag->body[1] == 1) recorded.push_back(tag);
    ASSERT_EQ(recorded.size(), pictures);
    size_t carried = 0;
    for (size_t k = 0; k < pictures; ++k) {
        NaluBody nalu = ReadNaluBody(recorded[k]->body);
        ASSERT_TRUE(nalu.ok) << k;
        std::vector<UserData> expected;
        if (!sentTexts[k].empty()) expected.push_back({0xDD, sentTexts[k] + '\0'});
        EXPECT_TRUE(nalu.user_data == expected) << k;
        EXPECT_TRUE(nalu.sei_before_slice) << k;
        carried += !expected.empty();
    }
    EXPECT_GT(carried, 10u);
}

}  // namespace
