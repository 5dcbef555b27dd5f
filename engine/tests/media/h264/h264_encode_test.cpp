/*
 * Checks the interface that puts openh264 and x264 behind one handle. Open takes a request and
 * fills in the picture the caller draws into; that picture goes back through Mem_H264Encode with a
 * time in milliseconds, and close clears the caller's pointer. The parameterized tests run the
 * same steps against both codecs, while the others cover limits, log lines and bad handles.
 * LoadedCodecs decides which libraries an open can find, so it is built before the open, and
 * LogCapture collects the lines written by the calls that follow it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/stream/encoded_stream.h"
#include "support/platform/loaded_codecs.h"
#include "support/log_capture.h"
#include "media/h264/mem_h264_encode.h"
#include "support/picture/moving_pattern.h"
#include "support/stream_checks.h"

namespace {

// 1000 / 25, the spacing that matches the frame rate in Request.
constexpr int kFrameMs = 40;

MemH264EncodeParam Request(int codec, int width = 640, int height = 360) {
    return MemH264EncodeParam{codec, width, height, 800000, 25};
}

// The profile is the one the finished stream is expected to carry, which differs between the two
// codecs.
struct CodecCase {
    int codec;
    const char *profile;
};

void PrintTo(const CodecCase &c, std::ostream *os) { *os << "codec " << c.codec; }

class H264EncodeWithCodec : public testing::TestWithParam<CodecCase> {};

TEST_P(H264EncodeWithCodec, OpensEncodesSetsRatesAndCloses) {
    LoadedCodecs codecs({Codec::Openh264, Codec::X264});
    const MemH264EncodeParam request = Request(GetParam().codec);
    MemI420FrameEx picture{};
    MemH264Encode *h = Mem_H264EncodeOpen(&request, &picture);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->tag, 0xDA5D5AD5u);
    // Comparing the two null tests fails both when neither adapter is set and when both are.
    EXPECT_NE(h->openh264 == nullptr, h->x264 == nullptr) << "exactly one adapter";
    ExpectPackedPicture(picture, 640, 360);

    EncodedStream stream;
    for (int i = 0; i < 20; ++i) {
        // The rates change halfway through an open stream, from 800000 and 25 to 500000 and 20,
        // and the frames from before and after have to read back as one stream.
        if (i == 10) {
            EXPECT_EQ(Mem_H264EncodeSetRates(h, 500000, 20), 0);
        }
        FillMovingPattern(picture, i);
        MemEncodeFrame out{};
        // A picture that yields no frame is not a failure here; only frames actually delivered
        // join the stream, and the read-back judges the result.
        if (Mem_H264Encode(h, &picture, i * kFrameMs, &out) == 0) stream.Add(out);
    }
    Mem_H264EncodeClose(&h);
    EXPECT_EQ(h, nullptr);
    ExpectStreamReadsBack(stream, codecs.Path() + "/dispatch.h264", GetParam().profile, 640, 360);
}

TEST_P(H264EncodeWithCodec, CodecConsoleOutputStaysOffStandardError) {
    LoadedCodecs codecs({Codec::Openh264, Codec::X264});
    const MemH264EncodeParam request = Request(GetParam().codec);
    MemI420FrameEx picture{};
    // The capture starts before the open and ends after the close, so what the library prints
    // while setting up or shutting down counts too.
    testing::internal::CaptureStderr();
    MemH264Encode *h = Mem_H264EncodeOpen(&request, &picture);
    for (int i = 0; h != nullptr && i < 5; ++i) {
        FillMovingPattern(picture, i);
        MemEncodeFrame out{};
        Mem_H264Encode(h, &picture, i * kFrameMs, &out);
    }
    Mem_H264EncodeClose(&h);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(h, nullptr);
}

TEST_P(H264EncodeWithCodec, OpenRefusesSizesAndRatesTheEncodersCannotTake) {
    LoadedCodecs codecs({Codec::Openh264, Codec::X264});
    // I420 stores chroma at half the width and height, so odd sides are refused. The rest are a
    // zero side, a negative side, and frame rates of zero and two thousand million.
    for (const MemH264EncodeParam &request :
         {Request(GetParam().codec, 641, 360), Request(GetParam().codec, 640, 361), Request(GetParam().codec, 0, 360),
          Request(GetParam().codec, 640, -2), MemH264EncodeParam{GetParam().codec, 640, 360, 800000, 0},
          MemH264EncodeParam{GetParam().codec, 640, 360, 800000, 2000000000}}) {
        MemI420FrameEx picture{};
        EXPECT_EQ(Mem_H264EncodeOpen(&request, &picture), nullptr) << request.width << "x" << request.height;
        // A refused open leaves the picture without a buffer, so the caller has nothing to
        // release.
        EXPECT_EQ(picture.y, nullptr);
    }
}

struct SizeCase {
    int codec;
    int width, height;
    bool opens;
};

// The sides and macroblock counts each library takes: beyond them the open is refused with a line naming
// the encoder, before the library is asked (x264 leaks its settings when it refuses them itself).
TEST(H264Encode, SizesBeyondWhatTheEncoderTakesAreRefusedBeforeTheLibrary) {
    LoadedCodecs codecs({Codec::Openh264, Codec::X264});
    // All sides are even, so oddness refuses none of them. Some cases fail on macroblocks alone:
    // openh264 takes 4096x2304, 256 * 144 = 36864, but not 4096x2320, 256 * 145 = 37120. Others
    // fail on a side alone: 16x524288 has only 32768 macroblocks. INT32_MAX - 1 on both sides
    // makes a product far outside 32 bits, which must not wrap round into an accepted size.
    const SizeCase cases[] = {
        {MEM_CODEC_X264, 16384, 16, true},         {MEM_CODEC_X264, 16, 16384, true},
        {MEM_CODEC_X264, 16386, 16, false},        {MEM_CODEC_X264, 16, 16386, false},
        {MEM_CODEC_X264, 8192, 4368, false},       {MEM_CODEC_X264, 2097408, 88, false},
        {MEM_CODEC_X264, 65536, 16, false},        {MEM_CODEC_X264, INT32_MAX - 1, INT32_MAX - 1, false},
        {MEM_CODEC_OPENH264, 4096, 2304, true},    {MEM_CODEC_OPENH264, 4098, 16, false},
        {MEM_CODEC_OPENH264, 4096, 2320, false},   {MEM_CODEC_OPENH264, 16, 524288, false},
        {MEM_CODEC_OPENH264, 17000, 16, false},    {MEM_CODEC_OPENH264, INT32_MAX - 1, 2, false},
    };
    for (const SizeCase &c : cases) {
        const char *name = c.codec == MEM_CODEC_X264 ? "x264" : "openh264";
        SCOPED_TRACE(testing::Message() << name << " " << c.width << "x" << c.height);
        const MemH264EncodeParam request = Request(c.codec, c.width, c.height);
        MemI420FrameEx picture{};
        // A new capture for each case, so that the counts below belong to this open only.
        LogCapture capture;
        MemH264Encode *h = Mem_H264EncodeOpen(&request, &picture);
        EXPECT_EQ(h != nullptr, c.opens);
        const std::string refusal = std::string("is beyond ") + name + ":";
        EXPECT_EQ(capture.Count(refusal), c.opens ? 0u : 1u);
        if (!c.opens) {
            // The library was not asked: it logs nothing of its own.
            EXPECT_EQ(capture.Lines().size(), 1u);
            EXPECT_EQ(picture.y, nullptr);
        }
        // Runs for refused cases too, where the handle is null and close does nothing.
        Mem_H264EncodeClose(&h);
    }
}

// An open must not fall back on the other codec's library, even though that one is present.
TEST_P(H264EncodeWithCodec, OpenFailsWithoutItsLibrary) {
    // Only the other codec's library is in the work directory.
    LoadedCodecs codecs({GetParam().codec == MEM_CODEC_X264 ? Codec::Openh264 : Codec::X264});
    const MemH264EncodeParam request = Request(GetParam().codec);
    MemI420FrameEx picture{};
    EXPECT_EQ(Mem_H264EncodeOpen(&request, &picture), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Codecs, H264EncodeWithCodec,
                         testing::Values(CodecCase{MEM_CODEC_OPENH264, "High"}, CodecCase{MEM_CODEC_X264, "Main"}),
                         [](const testing::TestParamInfo<CodecCase> &info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names; without the function the cases would be numbered.
                             return info.param.codec == MEM_CODEC_X264 ? "x264" : "openh264";
                         });

// Both libraries are available, so it is the number itself that is refused. Unlike a size out of
// range, this leaves no line in the log.
TEST(H264Encode, OtherCodecNumbersOpenNothingAndLogNothing) {
    LoadedCodecs codecs({Codec::Openh264, Codec::X264});
    LogCapture capture;
    for (int codec : {0, 1, 4, 7, -1}) {
        const MemH264EncodeParam request = Request(codec);
        MemI420FrameEx picture{};
        EXPECT_EQ(Mem_H264EncodeOpen(&request, &picture), nullptr) << codec;
        EXPECT_EQ(picture.y, nullptr);
    }
    EXPECT_TRUE(capture.Lines().empty());
}

TEST(H264Encode, MissingOpenh264LibraryIsReportedByTheAdapter) {
    LoadedCodecs codecs({});
    LogCapture capture;
    const MemH264EncodeParam request = Request(MEM_CODEC_OPENH264);
    MemI420FrameEx picture{};
    EXPECT_EQ(Mem_H264EncodeOpen(&request, &picture), nullptr);
    EXPECT_EQ(capture.Count("Create openh264 encoder failed"), 1u);
}

TEST(H264Encode, NullHandles) {
    LogCapture capture;
    // Close accepts both a null address and the address of a null handle.
    Mem_H264EncodeClose(nullptr);
    MemH264Encode *none = nullptr;
    Mem_H264EncodeClose(&none);
    EXPECT_EQ(Mem_H264EncodeSetRates(nullptr, 800000, 25), 1);
    EXPECT_TRUE(capture.Lines().empty()) << "close and set rates are silent";

    MemI420FrameEx picture{};
    MemEncodeFrame out{};
    EXPECT_EQ(Mem_H264Encode(nullptr, &picture, 0, &out), 1);
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].message, "INVALID param");
    EXPECT_EQ(capture.Lines()[0].module, "MEM_H264");
    EXPECT_EQ(capture.Lines()[0].level, 2);
    EXPECT_EQ(capture.Lines()[0].function, "Mem_H264Encode");

    // The picture and the output record are tested before the handle is looked at.
    MemH264Encode untagged{};
    capture.Clear();
    EXPECT_EQ(Mem_H264Encode(&untagged, nullptr, 0, &out), 1);
    EXPECT_EQ(Mem_H264Encode(&untagged, &picture, 0, nullptr), 1);
    EXPECT_EQ(capture.Count("INVALID param"), 2u);
    EXPECT_EQ(capture.Count("valid magic num"), 0u);
}

TEST(H264Encode, WrongTagIsWarnedAndTouchesNothing) {
    LogCapture capture;
    // The handle lives on the stack, so close must not free it or follow its pointers once the tag
    // does not match.
    MemH264Encode stale{};
    stale.tag = 0x12345678;
    MemH264Encode *h = &stale;
    MemI420FrameEx picture{};
    MemEncodeFrame out{};
    EXPECT_EQ(Mem_H264EncodeSetRates(h, 800000, 25), 1);
    EXPECT_EQ(Mem_H264Encode(h, &picture, 0, &out), 1);
    Mem_H264EncodeClose(&h);
    EXPECT_EQ(h, &stale) << "the caller's pointer keeps its value";
    const std::vector<LoggedLine> lines = capture.Lines();
    // One line for each call, in call order, so the index also picks the function name.
    ASSERT_EQ(lines.size(), 3u);
    const char *functions[] = {"Mem_H264EncodeSetRates", "Mem_H264Encode", "Mem_H264EncodeClose"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i].message, "valid magic num");
        EXPECT_EQ(lines[i].module, "MEM_H264");
        EXPECT_EQ(lines[i].level, 2);
        EXPECT_EQ(lines[i].function, functions[i]);
    }
}

TEST(H264Encode, Openh264InitialisationFailureFailsTheOpen) {
    LoadedCodecs codecs({Codec::Openh264});
    LogCapture capture;
    MemH264EncodeParam request = Request(MEM_CODEC_OPENH264);
    // The size and rate checks let a zero bitrate through, so the failure comes from initialising
    // the library. It has its own message, distinct from the one logged when the encoder cannot be
    // created.
    request.bitrate = 0;  // the library refuses to initialise
    MemI420FrameEx picture{};
    EXPECT_EQ(Mem_H264EncodeOpen(&request, &picture), nullptr);
    EXPECT_EQ(picture.y, nullptr);
    EXPECT_EQ(capture.Count("Initialize openh264 encoder failed"), 1u);
}

} // namespace
