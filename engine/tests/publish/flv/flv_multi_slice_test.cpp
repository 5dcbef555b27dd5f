// Pictures of several slices (openh264 slices by core count) in the AVC form: each NAL unit behind a length
// of its own, in files and on the server, decoded to the same pictures as the encoder's own stream.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "mem_video.h"
#include "mep_flv.h"
#include "mep_rtmp.h"
#include "support/flv/flv_file_reader.h"
#include "support/picture/decoded_pictures.h"
#include "support/picture/i420_image.h"
#include "support/picture/moving_pattern.h"
#include "support/picture/video_stream.h"
#include "support/platform/loaded_codecs.h"
#include "support/rtmp/rtmp_test_server.h"
#include "support/stream/es_streams.h"
#include "support/temp_dir.h"

namespace {

const int kWidth = 1280, kHeight = 720, kPictures = 25;

// The NAL units of a NALU body, read by their lengths; empty when the lengths do not add up to the body.
std::vector<Bytes> LengthPrefixedUnits(const Bytes &body) {
    std::vector<Bytes> units;
    // The units begin behind five body bytes: frame type and codec, packet type, and three bytes
    // of composition time.
    size_t at = 5;
    while (at + 4 <= body.size()) {
        // The length is big-endian and does not count its own four bytes: 00 00 01 2C announces a
        // unit of 300 bytes.
        size_t len = size_t(body[at]) << 24 | size_t(body[at + 1]) << 16 | size_t(body[at + 2]) << 8 | body[at + 3];
        // Refusing a length of 0 means that no returned unit is empty, so callers may read unit[0]
        // without a check.
        if (len == 0 || at + 4 + len > body.size()) return {};
        units.emplace_back(body.begin() + long(at + 4), body.begin() + long(at + 4 + len));
        at += 4 + len;
    }
    // One to three bytes left over end the loop without a unit, and this comparison catches them.
    return at == body.size() ? units : std::vector<Bytes>();
}

// A 4-byte start code ends in the 3-byte one, so this finds both. Writing the bound as i + 3 <=
// size keeps units of fewer than three bytes from wrapping the unsigned arithmetic.
bool HasStartCode(const Bytes &unit) {
    for (size_t i = 0; i + 3 <= unit.size(); ++i)
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) return true;
    return false;
}

// Every picture tag holds well-formed units; the number of pictures with more than one slice.
size_t CheckPictureTags(const std::string &path) {
    FlvFile file = ReadFlvFile(path);
    EXPECT_TRUE(file.well_formed) << file.problem;
    size_t multiSlice = 0, pictures = 0;
    for (const FlvTag &tag : file.tags) {
        // Type 9 is video, and a second body byte of 1 means picture data. Sequence headers (0)
        // and the end-of-sequence tag (2) are passed over, so that pictures can be compared with
        // the number sent.
        if (tag.type != 9 || tag.body.size() < 5 || tag.body[1] != 1) continue;
        ++pictures;
        std::vector<Bytes> units = LengthPrefixedUnits(tag.body);
        EXPECT_FALSE(units.empty()) << path;
        size_t slices = 0;
        for (const Bytes &unit : units) {
            EXPECT_FALSE(HasStartCode(unit)) << path;
            // The low five bits are the NAL unit type: 1 is a slice of an ordinary picture, 5 one
            // of an IDR picture. Parameter sets and SEI units are not counted as slices.
            int type = unit[0] & 0x1F;
            slices += type == 1 || type == 5;
        }
        multiSlice += slices > 1;
    }
    EXPECT_EQ(pictures, size_t(kPictures)) << path;
    return multiSlice;
}

TEST(FlvMultiSlice, EachUnitHasItsOwnLengthAndThePicturesStayTheSame) {
    LoadedCodecs codecs({Codec::Openh264});
    TempDir dir;
    RtmpTestServer server;
    MemVideoParam video = VideoStream(MEM_FMT_I420, kWidth, kHeight, kWidth, kHeight, MEM_CODEC_OPENH264);
    video.bitrate = 3000000;
    MemVideoEncodeCtx *ctx = Mem_VideoCtxOpen(&video);
    ASSERT_NE(ctx, nullptr);
    const std::string flvPath = dir.File("slices.flv"), rawPath = dir.File("slices.h264");
    MepFlvObj *flv = Mep_FLVOpen(flvPath.c_str());
    ASSERT_NE(flv, nullptr);
    Mep_FLVSetParam(flv, 0, 1, &video, nullptr);
    void *channel = Mep_RtmpChnCreate(server.Url("slices").c_str());
    ASSERT_EQ(Mep_RtmpChnStart(channel, &video, nullptr, 1, 0), 0);
    std::ofstream raw(rawPath, std::ios::binary);
    I420Image picture(kWidth, kHeight, 0);
    int sent = 0;
    // The encoder may return no data for an input picture, so up to 50 inputs are offered to get
    // 25 outputs.
    for (int i = 0; sent < kPictures && i < kPictures * 2; ++i) {
        MemI420FrameEx frame = picture.FrameEx();
        FillMovingPattern(frame, i);
        MemEncodeFrame out{};
        ASSERT_EQ(Mem_VideoEncode(ctx, nullptr, &frame, int64_t(i) * 40, &out), 0);
        if (out.size == 0) continue;
        // The same encoder bytes go to the raw file, the FLV writer and the RTMP channel. The raw
        // file is therefore the reference, and a difference in the decoded pictures comes from the
        // packing.
        raw.write(reinterpret_cast<const char *>(out.data), std::streamsize(out.size));
        ASSERT_EQ(Mep_FLVWriteData(flv, MEP_FLV_DATA_VIDEO, out.data, int32_t(out.size), uint64_t(out.cts),
                                   uint64_t(out.pts)), 0);
        const char *user[2] = {nullptr, nullptr};
        int block = 0;
        ASSERT_EQ(Mep_RtmpChnSendVideoFrame(channel, out.data, int32_t(out.size), uint64_t(out.cts), uint64_t(out.pts),
                                            user, 0, &block), 0);
        ++sent;
    }
    // All three outputs are finished, and the server is stopped, before any of them is read back.
    raw.close();
    Mep_FLVCloseSync(&flv);
    Mep_RtmpChnDel(&channel);
    Mem_VideoCtxClose(ctx);
    server.Stop();
    ASSERT_EQ(sent, kPictures);

    size_t multiSlice = CheckPictureTags(flvPath);
    // The slice count is not needed a second time; the call is made for the expectations inside
    // it.
    CheckPictureTags(server.RecordPath("slices"));
    std::vector<std::vector<uint8_t>> reference = DecodePictures(rawPath, kWidth, kHeight);
    ASSERT_EQ(reference.size(), size_t(kPictures));
    EXPECT_TRUE(DecodePictures(flvPath, kWidth, kHeight) == reference);
    EXPECT_TRUE(DecodePictures(server.RecordPath("slices"), kWidth, kHeight) == reference);
    // The skip stands last, so that the unit lengths and pictures have been compared even where
    // there is one slice per picture.
    if (multiSlice == 0) GTEST_SKIP() << "openh264 made one slice a picture on this machine";
}

}  // namespace
