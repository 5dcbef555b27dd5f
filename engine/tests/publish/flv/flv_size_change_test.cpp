// A change of encode size in the middle of a stream, recorded into an FLV file and published to the test
// server at the same time, as a host does when the quality controller advises a smaller picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mem_video.h"
#include "mep_flv.h"
#include "mep_rtmp.h"
#include "support/ffprobe_reader.h"
#include "support/flv/flv_file_reader.h"
#include "support/picture/i420_image.h"
#include "support/picture/moving_pattern.h"
#include "support/picture/video_stream.h"
#include "support/platform/loaded_codecs.h"
#include "support/rtmp/rtmp_test_server.h"
#include "support/stream/es_fixtures.h"
#include "support/stream_params.h"
#include "support/temp_dir.h"

namespace {

// 0x17 is a key frame (1) in AVC (7), and a packet type of 0 marks the sequence header; picture
// data has 1 there and is not counted.
size_t SequenceHeaders(const FlvFile &file) {
    size_t count = 0;
    for (const FlvTag &tag : file.tags)
        count += tag.type == 9 && tag.body.size() >= 2 && tag.body[0] == 0x17 && tag.body[1] == 0x00;
    return count;
}

// The decoded pictures' sizes in order, as ffmpeg reports them.
std::vector<std::string> DecodedSizes(const std::string &path) {
    std::vector<std::string> sizes;
    for (const ProbeEntry &frame : ProbeEntries(path, "frame=width,height", {"-select_streams", "v"}))
        sizes.push_back(frame.at("width") + "x" + frame.at("height"));
    return sizes;
}

// Each file decodes without an error, shows the first size and then, to its end, the second.
void ExpectSizeChange(const std::string &path, size_t sequenceHeaders) {
    // The function runs once for the local file and once for the server's recording, so the trace
    // tells which one failed.
    SCOPED_TRACE(path);
    FlvFile file = ReadFlvFile(path);
    ASSERT_TRUE(file.well_formed) << file.problem;
    EXPECT_EQ(SequenceHeaders(file), sequenceHeaders);
    std::string errors = DecodeErrors(path);
    EXPECT_TRUE(errors.empty()) << errors.substr(0, 800);
    std::vector<std::string> sizes = DecodedSizes(path);
    // 60 pictures go into the encoder; the lower bound leaves room for those it returns no data
    // for.
    ASSERT_GE(sizes.size(), 50u);
    EXPECT_EQ(sizes.front(), "640x360");
    // Finds the first picture of another size. It must exist, or the change never reached the
    // file, and from there on no picture may return to the old size.
    size_t firstSmall = 0;
    while (firstSmall < sizes.size() && sizes[firstSmall] == "640x360") ++firstSmall;
    ASSERT_LT(firstSmall, sizes.size());
    for (size_t k = firstSmall; k < sizes.size(); ++k) EXPECT_EQ(sizes[k], "320x180") << "picture " << k;
}

// One encoder to run the test with: name becomes the end of the test's name, library is what gets
// loaded, and codec is the value for the stream parameters.
struct CodecCase {
    const char *name;
    Codec library;
    int codec;
};

class FlvSizeChange : public testing::TestWithParam<CodecCase> {};

TEST_P(FlvSizeChange, ANewSizeGivesANewSequenceHeaderInTheFileAndOnTheServer) {
    LoadedCodecs codecs({GetParam().library});
    RtmpTestServer server;
    TempDir dir;
    const std::string flvPath = dir.File("resize.flv");

    MemVideoParam video = VideoStream(MEM_FMT_I420, 640, 360, 640, 360, GetParam().codec);
    MemVideoEncodeCtx *ctx = Mem_VideoCtxOpen(&video);
    ASSERT_NE(ctx, nullptr);
    MepFlvObj *writer = Mep_FLVOpen(flvPath.c_str());
    ASSERT_NE(writer, nullptr);
    MemAudioParam audio = TestAudioParam();
    // Audio is announced although no audio data follows, so the files hold video tags alone beside
    // the metadata and headers.
    Mep_FLVSetParam(writer, 0, 1, &video, &audio);
    void *channel = Mep_RtmpChnCreate(server.Url("resize").c_str());
    ASSERT_EQ(Mep_RtmpChnStart(channel, &video, &audio, 1, 0), 0);

    I420Image picture(640, 360, 0);
    const char *noTexts[2] = {nullptr, nullptr};
    for (int i = 0; i < 60; ++i) {
        // Picture 30 is at 30 * 40 = 1200 ms. The reset comes before it is encoded, so it is the
        // first one made at the new size.
        if (i == 30) {
            ASSERT_EQ(Mem_VideoReset(ctx, 320, 180, 25, 300000), 0);
            MemVideoParam resized = video;
            // Just the encode size changes; the input pictures stay 640x360 and the encoder scales
            // them down.
            resized.enc_width = 320;
            resized.enc_height = 180;
            // The channel is told about the new size, with the time of the picture that follows.
            // The FLV writer gets no such call and has to notice the new SPS in the data by
            // itself.
            ASSERT_EQ(Mep_RtmpChnSendHeadData(channel, uint32_t(i * 40), &resized, &audio), 0);
        }
        MemI420FrameEx frame = picture.FrameEx();
        FillMovingPattern(frame, i);
        MemEncodeFrame out{};
        int result = Mem_VideoEncode(ctx, nullptr, &frame, int64_t(i) * 40, &out);
        // Only a result of 2 ends the test here. For other results out.size decides whether there
        // is something to send.
        ASSERT_NE(result, 2);
        if (out.size == 0) continue;
        // Both outputs take the decoding time and the composition offset apart: a picture shown at
        // 120 ms with an offset of 80 is passed as time 40 and offset 80.
        uint64_t decodingTime = uint64_t(out.pts - out.cts);
        ASSERT_EQ(Mep_FLVWriteData(writer, MEP_FLV_DATA_VIDEO, out.data, int32_t(out.size), uint64_t(out.cts),
                                   decodingTime),
                  0);
        int block = 0;
        ASSERT_EQ(Mep_RtmpChnSendVideoFrame(channel, out.data, int32_t(out.size), uint64_t(out.cts), decodingTime,
                                            noTexts, 0, &block),
                  0);
    }
    // Both outputs are closed and the server is stopped before the recordings are read.
    Mep_RtmpChnDel(&channel);
    Mep_FLVCloseSync(&writer);
    Mem_VideoCtxClose(ctx);
    server.Stop();

    // Two sequence headers are due, one for each size.
    ExpectSizeChange(flvPath, 2);
    ExpectSizeChange(server.RecordPath("resize"), 2);
}

INSTANTIATE_TEST_SUITE_P(Encoders, FlvSizeChange,
                         testing::Values(CodecCase{"x264", Codec::X264, MEM_CODEC_X264},
                                         CodecCase{"openh264", Codec::Openh264, MEM_CODEC_OPENH264}),
                         [](const testing::TestParamInfo<CodecCase> &info) { return std::string(info.param.name); });

// The parameterized tests run under the name Encoders/FlvSizeChange, so this plain test can share
// the suite name without a clash.
TEST(FlvSizeChange, AnSpsRepeatedAtEveryKeyFrameWritesOneSequenceHeader) {
    EsFixtureSet streams(4, 320, 240, 25, 25, 44100, 2);
    const std::string path = streams.dir.File("repeated.flv");
    MepFlvObj *writer = Mep_FLVOpen(path.c_str());
    ASSERT_NE(writer, nullptr);
    MemVideoParam video = TestVideoParam(320, 240);
    MemAudioParam audio = TestAudioParam();
    Mep_FLVSetParam(writer, 0, 1, &video, &audio);
    size_t keyFrames = 0;
    for (size_t i = 0; i < streams.video.access_units.size(); ++i) {
        const Bytes &unit = streams.video.access_units[i];
        // The unit opens with a 4-byte start code, so byte 4 is the header of its first NAL unit,
        // and type 7 is an SPS. Four seconds at 25 pictures with a key frame every 25 give four of
        // them.
        keyFrames += (unit[4] & 0x1F) == 7;
        ASSERT_EQ(Mep_FLVWriteData(writer, MEP_FLV_DATA_VIDEO, unit.data(), int32_t(unit.size()), 0, i * 40), 0);
    }
    Mep_FLVCloseSync(&writer);
    ASSERT_EQ(keyFrames, 4u);
    FlvFile file = ReadFlvFile(path);
    ASSERT_TRUE(file.well_formed) << file.problem;
    // The four key frames bring the same SPS, and just the first may lead to a header.
    EXPECT_EQ(SequenceHeaders(file), 1u);
    EXPECT_EQ(DecodeErrors(path), "");
}

}  // namespace
