/*
 * Runs the video encode context against the real H.264 libraries and checks the result by decoding
 * it, reading settings back and counting log lines. The VideoContext fixture holds the clock, the
 * loaded codecs, the log capture and one context. It moves the clock on before each picture, since
 * pictures are dropped by arrival time and not by pts. An encode call gives 0 with bytes, 0
 * without bytes for a dropped picture, 1 for a picture that failed or is held back, and 2 for a
 * null argument. The clock is global, so only one TestClock may live at a time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <dlfcn.h>
#include <iterator>
#include <libyuv.h>
#include <string>
#include <thread>
#include <vector>

#include "support/picture/decoded_pictures.h"
#include "support/stream/encoded_stream.h"
#include "support/picture/i420_image.h"
#include "support/platform/loaded_codecs.h"
#include "support/log_capture.h"
#include "mem_video.h"
#include "support/picture/moving_pattern.h"
#include "support/stream_checks.h"
#include "support/picture/video_stream.h"
#include "zal.h"

namespace {

// 1000 / 40 gives the camera's 25 pictures a second. The same figure spaces the clock and the pts,
// so pts / kFrameMs is the picture's number.
constexpr int kFrameMs = 40;
// Compared with the text the engine logs, so the spelling here has to follow the logged line
// letter for letter.
const char kEncodeFailed[] = "Mem_H264Encode failed. x264 is possiblely buffering frames.";


// The engine's clock, moved by the test: each reading steps it `step` ms on.
std::atomic<uint64_t> g_now{0};
std::atomic<uint64_t> g_step{0};
// fetch_add returns the value before the step: with a step of 1, readings after construction give
// 1000000, 1000001 and so on. With a step of 0 the time stands still between calls of Advance.
uint64_t ReadClock() { return g_now.fetch_add(g_step); }

// Holds no state of its own: it sets the two globals to known values, so a test does not inherit
// the time of the one before, and hands the clock back at the end.
class TestClock {
public:
    explicit TestClock(uint64_t stepPerReading = 0) {
        g_now = 1000000;
        g_step = stepPerReading;
        Zal_SetMsClock(ReadClock);
    }
    ~TestClock() { Zal_SetMsClock(nullptr); }
    TestClock(const TestClock &) = delete;
    TestClock &operator=(const TestClock &) = delete;
    void Advance(uint64_t ms) { g_now += ms; }
};

// Copies the plane pointers and not the pixels, so the record is valid only as long as the image
// behind the frame. The zeroed start leaves the user pairs unset.
MemI420FrameEx LongForm(const MemI420Frame &frame) {
    MemI420FrameEx record{};
    record.width = frame.width;
    record.height = frame.height;
    record.y = frame.y;
    record.u = frame.u;
    record.v = frame.v;
    record.stride_y = frame.stride_y;
    record.stride_u = frame.stride_u;
    record.stride_v = frame.stride_v;
    return record;
}

// A camera of 25 pictures a second in front of a context with both H.264 libraries loaded.
class VideoContext : public testing::Test {
protected:
    // The body runs before the members are destroyed, so the context is closed while its codec
    // library is still loaded and the test clock still in place.
    ~VideoContext() override {
        if (ctx_ != nullptr) Mem_VideoCtxClose(ctx_);
    }
    // Call it once per test: a second call would overwrite ctx_ and the first context would not be
    // closed. The assertion leaves only this function, so the test body goes on even when opening
    // failed.
    void Open(const MemVideoParam &param) {
        param_ = param;
        ctx_ = Mem_VideoCtxOpen(&param_);
        ASSERT_NE(ctx_, nullptr);
    }
    // The next picture, one frame time after the last.
    int Encode(const uint8_t *raw, const MemI420FrameEx *frame, int64_t pts, MemEncodeFrame *out) {
        // The time moves before the call and whatever its result, so a refused or held back
        // picture still takes up its 40 ms.
        clock_.Advance(kFrameMs);
        return Mem_VideoEncode(ctx_, raw, frame, pts, out);
    }
    // Moving pattern number i as raw NV12 of the stream's input size.
    int EncodeNv12(int i, EncodedStream *stream) {
        I420Image source(param_.width, param_.height, 0);
        FillMovingPattern(source.Frame(), i);
        // Both strides equal the width, so the rows are packed without padding.
        const std::vector<uint8_t> nv12 = source.SemiPlanar(param_.width, param_.width, false);
        MemEncodeFrame out{};
        const int result = Encode(nv12.data(), nullptr, int64_t{i} * kFrameMs, &out);
        // A dropped picture also returns 0 but has size 0, and a held back one returns 1. Neither
        // has bytes to add, and a null stream means the caller only wants the result.
        if (result == 0 && out.size > 0 && stream != nullptr) stream->Add(out);
        return result;
    }
    // Asks the context, since Mem_VideoReset changes sizes and rates there and the need_ flags are
    // known only after a picture has been prepared.
    MemVideoParam Current() {
        MemVideoParam param{};
        EXPECT_EQ(Mem_VideoCtxGetParam(ctx_, &param), 0);
        return param;
    }

    // Members go in reverse order after the destructor body: first the log capture, then the
    // codecs, then the clock.
    TestClock clock_;
    LoadedCodecs codecs_{{Codec::Openh264, Codec::X264}};
    LogCapture log_;
    MemVideoParam param_{};
    MemVideoEncodeCtx *ctx_ = nullptr;
};

// One way through preparation and encoder. The name serves as test name and as file name of the
// written stream, so it must be unique and made of letters, digits and underscores. Of the codec
// numbers, 2 is openh264 and 3 is x264.
struct PathCase {
    const char *name;
    int codec;
    const char *profile;
    int fmt, width, height, encWidth, encHeight, cameraid;
};

// Found by GoogleTest when it prints a parameter, so a failure shows the name and not the bytes of
// the struct.
std::ostream &operator<<(std::ostream &os, const PathCase &c) { return os << c.name; }

// What the encoder should see for the source picture, made with libyuv directly.
std::vector<uint8_t> ExpectedPicture(const PathCase &c, I420Image &source) {
    I420Image expected(c.encWidth, c.encHeight, 0);
    const MemI420Frame to = expected.Frame();
    const MemI420Frame from = source.Frame();
    // Camera 2 turns the picture by 90 degrees, which swaps its sides: 1280 x 720 becomes 720 x
    // 1280 and is then scaled to 360 x 640. The turn has to come first, as the encode size
    // describes the upright picture.
    if (c.cameraid == 2) {
        I420Image turned(c.height, c.width, 0);
        const MemI420Frame upright = turned.Frame();
        EXPECT_EQ(libyuv::I420Rotate(from.y, from.stride_y, from.u, from.stride_u, from.v, from.stride_v, upright.y,
                                     upright.stride_y, upright.u, upright.stride_u, upright.v, upright.stride_v,
                                     c.width, c.height, libyuv::kRotate90),
                  0);
        EXPECT_EQ(libyuv::I420Scale(upright.y, upright.stride_y, upright.u, upright.stride_u, upright.v,
                                    upright.stride_v, c.height, c.width, to.y, to.stride_y, to.u, to.stride_u, to.v,
                                    to.stride_v, c.encWidth, c.encHeight, libyuv::kFilterBox),
                  0);
    } else if (c.width * c.encHeight == c.height * c.encWidth) {
        // Equal cross products mean equal aspect: 1280 * 360 and 720 * 640 are both 460800, so the
        // whole picture is scaled and nothing is cut.
        EXPECT_EQ(libyuv::I420Scale(from.y, from.stride_y, from.u, from.stride_u, from.v, from.stride_v, c.width,
                                    c.height, to.y, to.stride_y, to.u, to.stride_u, to.v, to.stride_v, c.encWidth,
                                    c.encHeight, libyuv::kFilterBox),
                  0);
    } else {
        // Same width, taller: the centre rows.
        const int top = (c.height - c.encHeight) / 2;
        // For 480 rows into 360 the cut starts at luma row 60 and, as chroma has half the rows, at
        // chroma row 30. The division comes before the stride is multiplied in, so the offset is a
        // whole number of rows.
        EXPECT_EQ(libyuv::I420Copy(from.y + top * from.stride_y, from.stride_y, from.u + top / 2 * from.stride_u,
                                   from.stride_u, from.v + top / 2 * from.stride_v, from.stride_v, to.y, to.stride_y,
                                   to.u, to.stride_u, to.v, to.stride_v, c.encWidth, c.encHeight),
                  0);
    }
    return expected.Bytes();
}

// Joins the fixture with the parameter, so TEST_P bodies can use both the context helpers and
// GetParam.
class VideoContextPaths : public VideoContext, public testing::WithParamInterface<PathCase> {};

// Compares by content: each decoded picture is matched through its pts with the source it came
// from, so a swapped, shifted or wrongly cut picture fails even when the stream itself is valid.
TEST_P(VideoContextPaths, OutputDecodesToTheScaledAndCutPictures) {
    const PathCase c = GetParam();
    Open(VideoStream(c.fmt, c.width, c.height, c.encWidth, c.encHeight, c.codec, c.cameraid));
    EncodedStream stream;
    std::vector<std::vector<uint8_t>> expected;
    const int kPictures = 30;
    for (int i = 0; i < kPictures; ++i) {
        I420Image source(c.width, c.height, 0);
        FillMovingPattern(source.Frame(), i);
        // Stored for each source picture, also when its call returns 1, so the index stays equal
        // to the picture's number.
        expected.push_back(ExpectedPicture(c, source));
        const std::vector<uint8_t> nv12 = source.SemiPlanar(c.width, c.width, false);
        const MemI420FrameEx record = LongForm(source.Frame());
        // The NV12 cases enter through the raw pointer and the I420 cases through the frame
        // record, so both entrances are covered. Exactly one of the two arguments is set in a
        // call.
        const bool raw = c.fmt == MEM_FMT_NV12;
        MemEncodeFrame out{};
        const int result = Encode(raw ? nv12.data() : nullptr, raw ? nullptr : &record, int64_t{i} * kFrameMs, &out);
        // 1 is allowed because x264 holds back its first pictures.
        ASSERT_TRUE(result == 0 || result == 1) << result;
        if (result == 0) {
            ASSERT_GT(out.size, 0u) << "no picture is dropped at the camera's own rate";
            stream.Add(out);
        }
    }
    const MemVideoParam current = Current();
    EXPECT_EQ(current.need_rotate, c.cameraid == 2 ? 1 : 0);
    // More than 26 of 30 means that at most three pictures may still sit in the encoder when the
    // loop ends.
    ASSERT_GT(stream.Pictures().size(), size_t(kPictures - 4));

    const std::string path = codecs_.Path() + "/" + c.name + ".h264";
    ExpectStreamReadsBack(stream, path, c.profile, c.encWidth, c.encHeight);
    std::vector<int64_t> times;
    for (const EncodedPicture &picture : stream.Pictures()) times.push_back(picture.pts);
    // Streams may carry pictures in coding order, while a decoder gives them in display order.
    // Sorting the times makes the n-th time belong to the n-th decoded picture.
    std::sort(times.begin(), times.end());
    const std::vector<std::vector<uint8_t>> decoded = DecodePictures(path, c.encWidth, c.encHeight);
    ASSERT_EQ(decoded.size(), times.size());
    for (size_t n = 0; n < decoded.size(); ++n) {
        // A pts of 80 ms leads back to source picture 2. This index holds even if a picture never
        // came out.
        const size_t source = static_cast<size_t>(times[n] / kFrameMs);
        // H.264 is lossy here, so the pictures are held to a signal to noise ratio of at least 30
        // dB and not to equal bytes.
        EXPECT_GE(PsnrDb(decoded[n], expected[source]), 30.0) << "picture " << source;
    }
}

// Each encoder gets the same three jobs: scale, cut and turn. The streams are expected in Main
// profile from x264 and in High from openh264.
INSTANTIATE_TEST_SUITE_P(
    BothEncoders, VideoContextPaths,
    testing::Values(PathCase{"x264_nv12_scaled", 3, "Main", MEM_FMT_NV12, 1280, 720, 640, 360, 0},
                    PathCase{"x264_frame_cut", 3, "Main", MEM_FMT_I420, 640, 480, 640, 360, 0},
                    PathCase{"x264_nv12_turned", 3, "Main", MEM_FMT_NV12, 1280, 720, 360, 640, 2},
                    PathCase{"openh264_nv12_scaled", 2, "High", MEM_FMT_NV12, 1280, 720, 640, 360, 0},
                    PathCase{"openh264_frame_cut", 2, "High", MEM_FMT_I420, 640, 480, 640, 360, 0},
                    PathCase{"openh264_nv12_turned", 2, "High", MEM_FMT_NV12, 1280, 720, 360, 640, 2}),
    [](const testing::TestParamInfo<PathCase> &info) { return std::string(info.param.name); });

// The expected bounds grow with pixels per second. At 640 x 360 and 25 fps that is 5760000, the
// lower bound 201600 is 0.035 bits for each and the upper one 460800 is 0.08. At 5 fps counted as
// 10 the upper bound is 2304000 * 0.08 = 184320.
TEST_F(VideoContext, BitrateIsClampedIntoTheBoundsAndWrittenBack) {
    struct Case {
        int codec, framerate;
        uint32_t bitrate, clamped;
    } cases[] = {
        {1, 5, 10000000, 184320}, // the rate counts as 10 for the bounds
        {3, 5, 10000000, 184320}, {1, 25, 100000, 201600}, {2, 25, 100000, 201600},
        {1, 25, 300000, 300000},  {1, 25, 460800, 460800}, {1, 25, 460799, 460799},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "codec " << c.codec << ", " << c.framerate << " fps, " << c.bitrate);
        MemVideoParam host = VideoStream(MEM_FMT_NV12, 640, 360, 640, 360, c.codec);
        host.framerate = c.framerate;
        host.bitrate = c.bitrate;
        MemVideoEncodeCtx *ctx = Mem_VideoCtxOpen(&host);
        ASSERT_NE(ctx, nullptr);
        // The clamped value goes back into the caller's struct, so the host sees the rate that is
        // really used.
        EXPECT_EQ(host.bitrate, c.clamped);
        MemVideoParam copy{};
        EXPECT_EQ(Mem_VideoCtxGetParam(ctx, &copy), 0);
        EXPECT_EQ(copy.bitrate, c.clamped);
        // Counting 5 fps as 10 concerns the bounds only; the stored frame rate stays 5.
        EXPECT_EQ(copy.framerate, c.framerate);
        Mem_VideoCtxClose(ctx);
    }
    // One such line for each context opened, so seven here.
    EXPECT_EQ(log_.Count("pVideoParamCtx:"), std::size(cases));
}

TEST_F(VideoContext, FirstX264PictureIsHeldBackAndComesOutLater) {
    Open(VideoStream(MEM_FMT_NV12, 640, 360, 640, 360, 3));
    EncodedStream stream;
    // The return value is the same 1 as for a failure. Only the level of the log line tells the
    // two apart.
    EXPECT_EQ(EncodeNv12(0, &stream), 1);
    // Holding pictures is how an x264 stream starts: a debug line, no error.
    EXPECT_EQ(log_.LevelsOf(kEncodeFailed), std::vector<int>{ZAL_LOG_DBG});
    // The limit of 10 ends the loop if the encoder never gives a picture, and the size check below
    // then reports it.
    int i = 1;
    while (stream.Pictures().empty() && i < 10) EncodeNv12(i++, &stream);
    ASSERT_EQ(stream.Pictures().size(), 1u);
    // The picture that comes out carries its own time, not the time of the later call that
    // released it.
    EXPECT_EQ(stream.Pictures()[0].pts, 0);
}

// Codec 1 opens a context without an encoder. Its pictures still get as far as the encode step,
// where each one fails with an error line.
TEST_F(VideoContext, WithoutACodecPicturesPassTheDetectorAndFail) {
    Open(VideoStream(MEM_FMT_NV12, 640, 360, 640, 360, 1));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(EncodeNv12(i, nullptr), 1);
    }
    EXPECT_EQ(log_.LevelsOf(kEncodeFailed), std::vector<int>(3, ZAL_LOG_ERR)) << "a real failure";
    EXPECT_EQ(log_.Count("INVALID param"), 3u);
    const MemVideoParam before = Current();
    // A reset on such a context reports success but takes over neither size nor rates, and does
    // not try to open an encoder.
    EXPECT_EQ(Mem_VideoReset(ctx_, 320, 180, 15, 100000), 0);
    const MemVideoParam after = Current();
    EXPECT_EQ(after.enc_width, before.enc_width);
    EXPECT_EQ(after.framerate, before.framerate);
    EXPECT_EQ(after.bitrate, before.bitrate);
    EXPECT_EQ(log_.Count("Mem_H264EncodeOpen failed"), 0u);
}

TEST_F(VideoContext, PicturesBeyondTheFrameRateAreDroppedOutsideTheStatistics) {
    MemVideoParam param = VideoStream(MEM_FMT_NV12, 320, 180, 320, 180, 3);
    param.framerate = 10;
    Open(param);
    uint64_t dummy;
    uint32_t rate, bitrate;
    // Read for its side effect: a read starts the sums again, so the averages below cover this
    // loop alone.
    ASSERT_EQ(Mem_VideoGetStats(ctx_, &dummy, &dummy, &dummy, &rate, &bitrate), 0);

    int dropped = 0, kept = 0;
    int firstKept = -1, lastKept = -1;
    // 75 pictures at 40 ms are three seconds: the first keeps 25, the next two keep 10 each, so 45
    // are kept and 30 dropped.
    for (int i = 0; i < 75; ++i) {
        I420Image source(320, 180, 0);
        FillMovingPattern(source.Frame(), i);
        const std::vector<uint8_t> nv12 = source.SemiPlanar(320, 320, false);
        MemEncodeFrame out{};
        const int result = Encode(nv12.data(), nullptr, int64_t{i} * kFrameMs, &out);
        // Only a result of 0 with no bytes is a drop. A picture held back by x264 returns 1 and
        // counts as kept.
        if (result == 0 && out.size == 0) {
            EXPECT_EQ(out.data, nullptr);
            ++dropped;
            continue;
        }
        ++kept;
        if (firstKept < 0) firstKept = i;
        lastKept = i;
    }
    // The first second passes whole, then 10 of each 25.
    EXPECT_EQ(kept, 25 + 20);
    EXPECT_EQ(dropped, 30);
    uint64_t proc, encode, interval;
    ASSERT_EQ(Mem_VideoGetStats(ctx_, &proc, &encode, &interval, &rate, &bitrate), 0);
    // The gaps between kept pictures add up to the span from first to last, but are divided by the
    // pictures and not by the gaps. With pictures 0 and 74 as ends that is 2960 / 45, cut to 65
    // ms.
    EXPECT_EQ(interval, uint64_t(lastKept - firstKept) * kFrameMs / kept);
    EXPECT_EQ(rate, 10u);
}

TEST_F(VideoContext, PreparationFailureEndsTheCallWithoutEncoding) {
    Open(VideoStream(MEM_FMT_NV12, 640, 360, 640, 480, 2)); // lower than the encode height: cannot be cut
    EXPECT_EQ(EncodeNv12(0, nullptr), 1);
    // The call returns during preparation, so the encoder's failure line must be missing.
    EXPECT_EQ(log_.Count(kEncodeFailed), 0u);
    // The flag is set before the cut is refused, so it stays readable after the failure.
    EXPECT_EQ(Current().need_crop, 1);
}

// Uses openh264 because its first call already gives bytes, so a single picture is enough to look
// at the pairs.
TEST_F(VideoContext, UserPairsTravelOnlyWhenBothMembersAreSet) {
    Open(VideoStream(MEM_FMT_I420, 640, 360, 640, 360, 2));
    I420Image source(640, 360, 0);
    FillMovingPattern(source.Frame(), 0);
    char text[] = "caption";
    int sentinel = 0;
    MemI420FrameEx record = LongForm(source.Frame());
    record.user_word[0] = 5;
    record.user_data[0] = text;
    record.user_word[1] = 9; // no pointer: the pair does not count
    MemEncodeFrame out{};
    // Marks both output pairs beforehand, so a pair that was not written can be told from one that
    // was written with zeros.
    out.user_word[0] = out.user_word[1] = 77;
    out.user_data[0] = out.user_data[1] = &sentinel;
    ASSERT_EQ(Encode(nullptr, &record, 0, &out), 0);
    ASSERT_GT(out.size, 0u);
    EXPECT_EQ(out.user_word[0], 5u);
    // Compares the address: the caller gets the same pointer back, not a copy of the text.
    EXPECT_EQ(out.user_data[0], text);
    EXPECT_EQ(out.user_word[1], 77u);
    EXPECT_EQ(out.user_data[1], &sentinel);

    // A raw picture carries no pairs.
    const std::vector<uint8_t> i420 = source.Bytes();
    MemVideoParam raw = VideoStream(MEM_FMT_I420, 640, 360, 640, 360, 2);
    // The fixture closes only ctx_, so this second context is closed by the test itself.
    MemVideoEncodeCtx *other = Mem_VideoCtxOpen(&raw);
    ASSERT_NE(other, nullptr);
    MemEncodeFrame rawOut{};
    rawOut.user_word[0] = 77;
    rawOut.user_data[0] = &sentinel;
    clock_.Advance(kFrameMs);
    ASSERT_EQ(Mem_VideoEncode(other, i420.data(), nullptr, 0, &rawOut), 0);
    EXPECT_EQ(rawOut.user_word[0], 77u);
    Mem_VideoCtxClose(other);
}

// 2 stands for a null argument and differs from 1, the ordinary failure. The log line names the
// parameter, so the texts here must match the engine's parameter names.
TEST_F(VideoContext, NullArgumentsAreNamed) {
    EXPECT_EQ(Mem_VideoCtxOpen(nullptr), nullptr);
    ExpectNullArgLine(log_, "pstVideoParam");
    Open(VideoStream(MEM_FMT_NV12, 640, 360, 640, 360, 1));
    MemEncodeFrame out{};
    MemVideoParam param{};
    uint64_t u64;
    uint32_t u32;
    EXPECT_EQ(Mem_VideoEncode(nullptr, nullptr, nullptr, 0, &out), 2);
    ExpectNullArgLine(log_, "hMemVideoEncodeCtx");
    // Picture and record are null as well, yet the line has to name the output struct.
    EXPECT_EQ(Mem_VideoEncode(ctx_, nullptr, nullptr, 0, nullptr), 2);
    ExpectNullArgLine(log_, "pstEncodeFrame");
    EXPECT_EQ(Mem_VideoCtxGetParam(nullptr, &param), 2);
    EXPECT_EQ(Mem_VideoCtxGetParam(ctx_, nullptr), 2);
    EXPECT_EQ(Mem_VideoReset(nullptr, 0, 0, 25, 400000), 2);
    EXPECT_EQ(Mem_VideoGetStats(nullptr, &u64, &u64, &u64, &u32, &u32), 2);
    EXPECT_EQ(Mem_VideoGetStats(ctx_, nullptr, &u64, &u64, &u32, &u32), 2);
    ExpectNullArgLine(log_, "pu64AvgProcMs");
    EXPECT_EQ(Mem_VideoGetStats(ctx_, &u64, &u64, &u64, &u32, nullptr), 2);
    ExpectNullArgLine(log_, "puiBitrate");
    Mem_VideoCtxClose(nullptr);
    // Five calls pass a null handle: encode, get parameters, reset, statistics and close.
    EXPECT_EQ(log_.Count("inparam err ((_VOID *)(hMemVideoEncodeCtx)) == ZAL_NULL"), 5u);
}

// Each clock reading moves the clock 1 ms on: a kept picture reads it at its start, twice in the
// detector, and before and after the encoder.
class VideoStatistics : public testing::Test {
protected:
    TestClock clock_{1};
    LoadedCodecs codecs_{{Codec::X264}};
};

// With readings at t, t+1, t+2, t+3 and t+4, preparation takes 3 ms from the first to the one
// before the encoder, and encoding takes 1 ms. A gap of 35 ms plus five readings puts picture
// starts 40 ms apart.
TEST_F(VideoStatistics, AveragesSinceTheLastReadThenStartAgain) {
    MemVideoParam param = VideoStream(MEM_FMT_I420, 64, 36, 64, 36, 3);
    MemVideoEncodeCtx *ctx = Mem_VideoCtxOpen(&param);
    ASSERT_NE(ctx, nullptr);
    // Starts from 9 so that a value the call did not write would show up in the sum.
    uint64_t proc = 9, encode = 9, interval = 9;
    uint32_t framerate = 0, bitrate = 0;
    ASSERT_EQ(Mem_VideoGetStats(ctx, &proc, &encode, &interval, &framerate, &bitrate), 0);
    EXPECT_EQ(proc + encode + interval, 0u);
    EXPECT_EQ(framerate, 25u);
    EXPECT_EQ(bitrate, param.bitrate);

    I420Image picture(64, 36);
    // The result is ignored on purpose: x264 may hold the picture back, and it counts in the
    // averages all the same.
    auto encodeAfter = [&](uint64_t gap) {
        clock_.Advance(gap);
        MemEncodeFrame out{};
        Mem_VideoEncode(ctx, picture.Data(), nullptr, 0, &out);
    };
    for (int i = 0; i < 4; ++i) encodeAfter(35);
    ASSERT_EQ(Mem_VideoGetStats(ctx, &proc, &encode, &interval, &framerate, &bitrate), 0);
    EXPECT_EQ(proc, 3u);
    EXPECT_EQ(encode, 1u);
    EXPECT_EQ(interval, 3u * 40 / 4) << "three intervals of 35 ms and 5 readings over four pictures";
    ASSERT_EQ(Mem_VideoGetStats(ctx, &proc, &encode, &interval, &framerate, &bitrate), 0);
    EXPECT_EQ(proc + encode + interval, 0u) << "a read starts the sums again";
    encodeAfter(95);
    ASSERT_EQ(Mem_VideoGetStats(ctx, &proc, &encode, &interval, &framerate, &bitrate), 0);
    // 95 ms plus five readings is 100 over one picture. The time of the last picture survives the
    // read, and reading the statistics does not step the clock.
    EXPECT_EQ(interval, 100u) << "counted from the last picture before the read";
    Mem_VideoCtxClose(ctx);
}

// x264 leaks its copy of settings that it refuses. Kept mapped to the end of the process, the library is
// named in the leak report, and the suppression for it applies (scripts/lsan.supp).
void KeepX264Mapped() {
    // The static is set up once per process and the handle is never closed. RTLD_NODELETE keeps
    // the library mapped even if other code closes its own handle.
    static void *const pinned = dlopen(ENGINE_CODEC_DIR "/libx264.so." ENGINE_X264_BUILD, RTLD_NOW | RTLD_NODELETE);
    ASSERT_NE(pinned, nullptr);
}

// The parameter is the codec number, 2 for openh264 or 3 for x264.
class VideoContextReset : public VideoContext, public testing::WithParamInterface<int> {};

TEST_P(VideoContextReset, NewSizeReplacesTheEncoderNewRatesKeepIt) {
    const char *profile = GetParam() == 3 ? "Main" : "High";
    Open(VideoStream(MEM_FMT_NV12, 640, 360, 640, 360, GetParam()));
    EncodedStream before, after;
    int i = 0;
    // The counter runs on through all three loops, so pts and pattern keep moving forward across
    // the resets.
    for (; i < 12; ++i) EncodeNv12(i, &before);
    // New rates only: same encoder, no clamping.
    ASSERT_EQ(Mem_VideoReset(ctx_, 0, 0, 15, 5000000), 0);
    // Width and height 0 keep the size. 5000000 is far above the 460800 that opening would allow
    // for 640 x 360 at 25 fps, and still stays as given.
    MemVideoParam current = Current();
    EXPECT_EQ(current.framerate, 15);
    EXPECT_EQ(current.bitrate, 5000000u);
    EXPECT_EQ(current.enc_width, 640);
    // Adds to the same stream as before the change of rates. It reads back as one stream only if
    // the encoder was kept.
    for (; i < 24; ++i) EncodeNv12(i, &before);
    ExpectStreamReadsBack(before, codecs_.Path() + "/before.h264", profile, 640, 360);

    ASSERT_EQ(Mem_VideoReset(ctx_, 320, 180, 20, 150000), 0);
    current = Current();
    EXPECT_EQ(current.enc_width, 320);
    EXPECT_EQ(current.enc_height, 180);
    EXPECT_EQ(current.width, 640) << "the input size stays";
    EXPECT_EQ(current.framerate, 20);
    EXPECT_EQ(current.bitrate, 150000u);
    for (; i < 40; ++i) EncodeNv12(i, &after);
    // The flags follow the new encode size: 640 wide input for a 320 wide encoder now has to be
    // scaled.
    EXPECT_EQ(Current().need_scale, 1);
    ASSERT_FALSE(after.Bytes().empty());
    // Four start code bytes come first, so byte 4 is the NAL unit header. Its low five bits are
    // the type, and 7 is the sequence parameter set: 0x67 & 0x1F is 7.
    EXPECT_EQ(after.Bytes()[4] & 0x1F, 7) << "the new encoder starts with a sequence parameter set";
    ExpectStreamReadsBack(after, codecs_.Path() + "/after.h264", profile, 320, 180);
    EXPECT_EQ(log_.CountAtLevel(ZAL_LOG_ERR), 0u) << "a healthy run, resets included, logs no error";
}

TEST_P(VideoContextReset, RefusedSizeKeepsTheEncoderAndItsSettings) {
    // Needed because some of the sizes below are refused by the library itself.
    KeepX264Mapped();
    const char *profile = GetParam() == 3 ? "Main" : "High";
    Open(VideoStream(MEM_FMT_NV12, 640, 360, 640, 360, GetParam()));
    const MemVideoParam before = Current();
    struct Size {
        int width, height;
        // How many "is beyond" lines the size must log. 8192 x 4368 has sides that look ordinary
        // but makes 512 * 273 = 139776 macroblocks, above the 139264 of the highest levels.
        size_t beyondLines;
    };
    // Beyond what either library takes (a side, or more macroblocks than any H.264 level holds), refused
    // with a line of its own; odd, which the adapters refuse without one.
    for (const Size size : {Size{17000, 16, 1}, Size{65536, 16, 1}, Size{2097408, 88, 1}, Size{8192, 4368, 1},
                            Size{641, 360, 0}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        // Cleared for each size, so the counts belong to one reset.
        log_.Clear();
        EXPECT_EQ(Mem_VideoReset(ctx_, size.width, size.height, 20, 300000), 1);
        EXPECT_EQ(log_.Count("Mem_H264EncodeOpen failed"), 1u);
        EXPECT_EQ(log_.Count("is beyond"), size.beyondLines);
        const MemVideoParam after = Current();
        EXPECT_EQ(after.enc_width, 640);
        EXPECT_EQ(after.enc_height, 360);
        // The reset also asked for 20 fps and 300000. A refusal must leave the rates alone too,
        // not only the size.
        EXPECT_EQ(after.framerate, before.framerate);
        EXPECT_EQ(after.bitrate, before.bitrate);
    }
    EncodedStream stream;
    for (int i = 0; i < 10; ++i) EncodeNv12(i, &stream);
    // This line is what a context without an encoder logs, so its absence shows that the old
    // encoder survived five refusals.
    EXPECT_EQ(log_.Count("INVALID param"), 0u);
    ExpectStreamReadsBack(stream, codecs_.Path() + "/kept.h264", profile, 640, 360);
}

TEST_P(VideoContextReset, FrameRateAboveTheMaximumIsRefused) {
    Open(VideoStream(MEM_FMT_NV12, 640, 360, 640, 360, GetParam()));
    const MemVideoParam before = Current();
    // Width 0 changes the rates alone and 320 asks for a new encoder. The limit has to hold on
    // both ways.
    for (const int width : {0, 320}) {
        log_.Clear();
        EXPECT_EQ(Mem_VideoReset(ctx_, width, width == 0 ? 0 : 180, 2000000000, 300000), 1) << width;
        EXPECT_EQ(log_.Count("above the maximum"), 1u);
        EXPECT_EQ(Current().framerate, before.framerate);
        EXPECT_EQ(Current().enc_width, 640);
    }
    EXPECT_EQ(Mem_VideoReset(ctx_, 320, 180, 1000, 300000), 0) << "the maximum itself is taken";
    EXPECT_EQ(Current().framerate, 1000);
}

INSTANTIATE_TEST_SUITE_P(BothEncoders, VideoContextReset, testing::Values(2, 3),
                         [](const testing::TestParamInfo<int> &info) {
                             return std::string(info.param == 3 ? "x264" : "openh264");
                         });

// Only an audio codec is loaded, so x264 is asked for but cannot be opened.
TEST(VideoContextOpen, FailsWhenNoH264LibraryIsThere) {
    LoadedCodecs codecs({Codec::FdkAac});
    LogCapture log;
    MemVideoParam param = VideoStream(MEM_FMT_NV12, 640, 360, 640, 360, 3);
    EXPECT_EQ(Mem_VideoCtxOpen(&param), nullptr);
    EXPECT_EQ(log.Count("Mem_H264EncodeOpen failed"), 1u);
}

// The last case has no codec at all, which shows that the frame rate limit does not depend on an
// encoder refusing it.
TEST(VideoContextOpen, FailsWhenTheEncoderRefusesItsSettings) {
    KeepX264Mapped();
    LoadedCodecs codecs({Codec::Openh264, Codec::X264});
    struct Case {
        int codec;
        int encWidth, encHeight, framerate;
        const char *line;
    };
    const Case cases[] = {
        {2, 17000, 16, 25, "is beyond openh264"},
        {3, 17000, 16, 25, "is beyond x264"},
        {3, 2097408, 88, 25, "is beyond x264"},
        {2, 640, 360, 2000000000, "above the maximum"},
        {3, 640, 360, 2000000000, "above the maximum"},
        {MEM_CODEC_NONE, 640, 360, 2000000000, "above the maximum"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "codec " << c.codec << ", " << c.encWidth << " x " << c.encHeight << ", "
                                        << c.framerate << " fps");
        // A fresh capture for each case, so one line means one line from this opening.
        LogCapture log;
        MemVideoParam param = VideoStream(MEM_FMT_NV12, 640, 360, c.encWidth, c.encHeight, c.codec);
        param.framerate = c.framerate;
        MemVideoEncodeCtx *ctx = Mem_VideoCtxOpen(&param);
        EXPECT_EQ(ctx, nullptr);
        // Reached only when the check above has failed; it keeps that failure from leaking a
        // context as well.
        if (ctx != nullptr) Mem_VideoCtxClose(ctx);
        EXPECT_EQ(log.Count(c.line), 1u);
    }
}

// No TestClock here, so the context runs on the engine's own time. The threads share one context
// without a lock in the test, which leaves the locking to the engine.
TEST(VideoContextThreads, EncodeResetAndStatisticsAtOnce) {
    LoadedCodecs codecs({Codec::X264});
    MemVideoParam param = VideoStream(MEM_FMT_NV12, 640, 360, 640, 360, 3);
    param.framerate = 1000; // keep every picture
    MemVideoEncodeCtx *ctx = Mem_VideoCtxOpen(&param);
    ASSERT_NE(ctx, nullptr);
    I420Image source(640, 360, 0);
    FillMovingPattern(source.Frame(), 3);
    const std::vector<uint8_t> nv12 = source.SemiPlanar(640, 640, false);
    // The threads only count what went wrong, and the main thread checks the sum once all of them
    // have ended.
    std::atomic<int> unexpected{0};
    std::atomic<bool> encoding{true};

    // The two encoder threads use separate ranges of pts, 0 to 1560 ms and 40000 to 41560 ms, and
    // only read the shared picture.
    auto encoder = [&](int64_t first) {
        for (int64_t i = 0; i < 40; ++i) {
            MemEncodeFrame out{};
            const int result = Mem_VideoEncode(ctx, nv12.data(), nullptr, (first + i) * kFrameMs, &out);
            if (result != 0 && result != 1) ++unexpected;
            // Bytes without a pointer would be an error. The contents are not looked at.
            if (result == 0 && out.size > 0 && out.data == nullptr) ++unexpected;
        }
    };
    std::thread a(encoder, 0), b(encoder, 1000);
    std::thread resetter([&] {
        for (int n = 0; encoding; ++n) {
            // Switches between 320 x 180 and 640 x 360, so each round replaces the encoder, and
            // the rate change after it works on the one just made.
            const bool small = n % 2 == 0;
            if (Mem_VideoReset(ctx, small ? 320 : 640, small ? 180 : 360, 1000, 500000) != 0) ++unexpected;
            if (Mem_VideoReset(ctx, 0, 0, 1000, 400000 + n) != 0) ++unexpected;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::thread reader([&] {
        while (encoding) {
            uint64_t proc, encode, interval;
            uint32_t rate, bitrate;
            if (Mem_VideoGetStats(ctx, &proc, &encode, &interval, &rate, &bitrate) != 0) ++unexpected;
            std::this_thread::yield();
        }
    });
    a.join();
    b.join();
    // Cleared only after both encoders have ended, so resets and reads run during all of the
    // encoding. The context may be closed only after all four joins, as the threads use it until
    // then.
    encoding = false;
    resetter.join();
    reader.join();
    EXPECT_EQ(unexpected, 0);
    Mem_VideoCtxClose(ctx);
}

} // namespace
