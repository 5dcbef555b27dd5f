/*
 * Tests the step that turns a camera picture into the encoder's I420 picture: converting, turning,
 * scaling and cutting. The Preparation fixture first computes the need_ flags from the input size,
 * the encode size and the camera id, then hands the same parameters, the target picture and its
 * work buffers to the engine. Results are compared byte for byte with a reference made by calling
 * libyuv directly, or with the centre window of the source. Work buffers live on between the calls
 * of one test, so a few tests look at them to see which way a picture took.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <libyuv.h>
#include <vector>

#include "support/picture/i420_image.h"
#include "support/stream_checks.h"
#include "support/log_capture.h"
#include "media/video/video_prepare.h"
#include "support/picture/video_stream.h"

namespace {

struct FlagsCase {
    // pictureWidth is the width of the encoder's picture. In most cases it equals encWidth, but
    // the scale flag is decided by pictureWidth.
    int width, height, encWidth, encHeight, cameraid, pictureWidth;
    int rotate, scale, crop;
};

// Without a turn, scaling follows from the input width differing from the picture's width, and
// cutting from different aspects: 640 x 480 to 480 x 270 sets both, as 640 * 270 is not 480 * 480.
// Camera ids 2 and 3 turn, while 0, 1 and -3 do not. With a turn, scaling depends only on the
// input not being square, so 480 x 480 to 320 x 400 is cut and not scaled.
TEST(PreparationFlags, FollowInputEncodeSizeAndOrientation) {
    const FlagsCase cases[] = {
        {1280, 720, 640, 360, 0, 640, 0, 1, 0}, // same aspect: whole picture scaled
        {640, 480, 640, 360, 0, 640, 0, 0, 1},  // same width: cut
        {640, 480, 480, 270, 0, 480, 0, 1, 1},
        {640, 360, 640, 480, 0, 640, 0, 0, 1},
        {640, 360, 640, 360, 1, 640, 0, 0, 0},
        {640, 360, 640, 360, -3, 640, 0, 0, 0},
        {640, 360, 640, 360, 0, 0, 0, 1, 0}, // compared with the encoder picture's width
        {1280, 720, 720, 1280, 2, 720, 1, 1, 0}, // exact fit, still scaled: W differs from H
        {1280, 720, 360, 640, 3, 360, 1, 1, 0},
        {720, 720, 720, 720, 2, 720, 1, 0, 0},
        {1280, 720, 640, 480, 2, 640, 1, 1, 1},
        {480, 480, 320, 400, 3, 320, 1, 0, 1},
    };
    for (const FlagsCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " to " << c.encWidth << "x" << c.encHeight
                                        << " camera " << c.cameraid);
        MemVideoParam param =
            VideoStream(MEM_FMT_NV12, c.width, c.height, c.encWidth, c.encHeight, MEM_CODEC_NONE, c.cameraid);
        // The odd value 7 shows a flag that was not written, whether 0 or 1 is expected.
        param.need_rotate = param.need_scale = param.need_crop = 7;
        Mem_Video_UpdateFlags(&param, c.pictureWidth);
        EXPECT_EQ(param.need_rotate, c.rotate);
        EXPECT_EQ(param.need_scale, c.scale);
        EXPECT_EQ(param.need_crop, c.crop);
    }
}

// The context's side of a preparation: its stream, its encoder picture and its work buffers.
class Preparation : public testing::Test {
protected:
    // Runs after tests that never needed a buffer too; work_ starts zeroed for that case.
    ~Preparation() override { Mem_Video_WorkBuffersRelease(&work_); }

    // Writes the flags into the caller's param, so a test can read need_scale and need_crop
    // afterwards. The frame only points at the picture's planes, so the result lands in `picture`.
    int Raw(const uint8_t *raw, MemVideoParam &param, I420Image &picture) {
        Mem_Video_UpdateFlags(&param, picture.Width());
        const MemI420Frame frame = picture.Frame();
        return Mem_Video_ConvertRaw(raw, &frame, &param, &work_);
    }
    // The source as NV12 with both strides `stride`.
    int RawNv12(const I420Image &source, int stride, MemVideoParam &param, I420Image &picture) {
        const std::vector<uint8_t> nv12 = source.SemiPlanar(stride, stride, false);
        // Overwrites the strides in the caller's param, so they always fit the buffer just made.
        param.stride_y = param.stride_uv = stride;
        return Raw(nv12.data(), param, picture);
    }
    int Record(const MemI420Frame &record, MemVideoParam &param, I420Image &picture) {
        Mem_Video_UpdateFlags(&param, picture.Width());
        // The target comes first in the call and the source record second. Both have the same
        // type, so a mix-up would compile.
        const MemI420Frame frame = picture.Frame();
        return Mem_Video_ProcFrame(&frame, &record, &param, &work_);
    }

    // The reference for scaled pictures. It must use the box filter, because the tests compare
    // exact bytes and another filter would give other pixels.
    static I420Image Scaled(I420Image &source, int width, int height) {
        I420Image out(width, height, 0);
        const MemI420Frame from = source.Frame();
        const MemI420Frame to = out.Frame();
        EXPECT_EQ(libyuv::I420Scale(from.y, from.stride_y, from.u, from.stride_u, from.v, from.stride_v, from.width,
                                    from.height, to.y, to.stride_y, to.u, to.stride_u, to.v, to.stride_v, width,
                                    height, libyuv::kFilterBox),
                  0);
        return out;
    }

    MemVideoWorkBuffers work_{};
    LogCapture log_;
};

TEST_F(Preparation, SemiPlanarAndPlanarInputKeepTheCentreRows) {
    // 640 x 480 into 640 x 360: rows 60 to 419, chroma rows 30 to 209.
    I420Image source(640, 480);
    const std::vector<uint8_t> nv12 = source.SemiPlanar(672, 656, false);
    const std::vector<uint8_t> nv21 = source.SemiPlanar(672, 656, true);
    // The entries point into the vectors and the source above, which therefore have to outlive the
    // loop.
    struct Input {
        int fmt;
        const uint8_t *bytes;
    } inputs[] = {{MEM_FMT_NV12, nv12.data()}, {MEM_FMT_NV21, nv21.data()}, {MEM_FMT_I420, source.Data()}};
    for (const Input &input : inputs) {
        SCOPED_TRACE(input.fmt);
        MemVideoParam param = VideoStream(input.fmt, 640, 480, 640, 360);
        // The two strides differ from the width and from each other, so mixing them up shifts the
        // picture. The I420 input is packed, so it also shows that the strides play no part for
        // that layout.
        param.stride_y = 672;
        param.stride_uv = 656;
        I420Image picture(640, 360, 0);
        ASSERT_EQ(Raw(input.bytes, param, picture), 0);
        EXPECT_EQ(param.need_crop, 1);
        // The last four numbers are the start column and row of the luma window, then those of the
        // chroma window at half the size.
        ExpectCentreWindow(source, picture.Frame(), 0, 60, 0, 30);
    }
    EXPECT_TRUE(log_.Lines().empty());
}

// Scaling pairs of chroma samples must give the same bytes as splitting them into planes first and
// scaling those.
TEST_F(Preparation, SemiPlanarInputIsScaledAsItsI420Conversion) {
    struct Case {
        int width, height, strideY, strideUv, encWidth, encHeight;
    };
    // In the last case the chroma planes are 321 x 181, odd in both directions although the luma
    // size is even.
    const Case cases[] = {
        {1280, 720, 1280, 1280, 640, 360},
        {1280, 720, 1312, 1296, 640, 360}, // padded rows
        {640, 480, 672, 656, 480, 270},    // another aspect: scaled whole
        {320, 240, 320, 320, 640, 480},    // up
        {642, 362, 642, 642, 320, 180},    // chroma of an odd half size
    };
    for (const Case &c : cases) {
        // Each size runs in both orders of the chroma pairs, as swapped Cb and Cr would keep the
        // luma right and spoil only the colours.
        for (bool crFirst : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " strides " << c.strideY << "/"
                                            << c.strideUv << (crFirst ? " NV21" : " NV12"));
            I420Image source(c.width, c.height);
            const std::vector<uint8_t> raw = source.SemiPlanar(c.strideY, c.strideUv, crFirst);
            MemVideoParam param =
                VideoStream(crFirst ? MEM_FMT_NV21 : MEM_FMT_NV12, c.width, c.height, c.encWidth, c.encHeight);
            param.stride_y = c.strideY;
            param.stride_uv = c.strideUv;
            I420Image picture(c.encWidth, c.encHeight, 0);
            ASSERT_EQ(Raw(raw.data(), param, picture), 0);
            EXPECT_EQ(param.need_scale, 1);
            EXPECT_EQ(picture.Bytes(), Scaled(source, c.encWidth, c.encHeight).Bytes());
        }
    }
    EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(Preparation, UprightPictureOfTheEncodeSizeGoesStraightIntoThePicture) {
    I420Image source(64, 48);
    MemVideoParam param = VideoStream(MEM_FMT_NV12, 64, 48, 64, 48);
    I420Image picture(64, 48, 0);
    ASSERT_EQ(RawNv12(source, 64, param, picture), 0);
    EXPECT_EQ(picture.Bytes(), source.Bytes());
    // The pointer is still null after the call, so the picture was written without a detour.
    EXPECT_EQ(work_.stConverted.pucData, nullptr); // no work buffer
}

TEST_F(Preparation, SameAspectIsScaledWhole) {
    I420Image source(1280, 720);
    MemVideoParam param = VideoStream(MEM_FMT_NV12, 1280, 720, 640, 360);
    I420Image picture(640, 360, 0);
    ASSERT_EQ(RawNv12(source, 1280, param, picture), 0);
    EXPECT_EQ(picture.Bytes(), Scaled(source, 640, 360).Bytes());
    // The luma is scaled where it lies: the work buffer holds the scaled chroma pairs only.
    EXPECT_EQ(work_.stConverted.uiCapacity, 640u * 360u / 2);

    // Another aspect with scaling is scaled whole too, nothing cut: 640 x 480 to 480 x 270.
    I420Image other(640, 480);
    // The width shrinks to 3/4 and the height to 9/16, so the picture comes out squeezed.
    MemVideoParam squeezed = VideoStream(MEM_FMT_I420, 640, 480, 480, 270);
    I420Image small(480, 270, 0);
    ASSERT_EQ(Raw(other.Data(), squeezed, small), 0);
    // The crop flag is set because the aspects differ, yet a picture that is scaled is not cut.
    EXPECT_EQ(squeezed.need_crop, 1);
    EXPECT_EQ(small.Bytes(), Scaled(other, 480, 270).Bytes());
}

TEST_F(Preparation, CameraPicturesAreTurnedThenScaledOrCut) {
    I420Image square(16, 16);
    MemVideoParam straight = VideoStream(MEM_FMT_I420, 16, 16, 16, 16, MEM_CODEC_NONE, 2);
    I420Image turned(16, 16, 0);
    ASSERT_EQ(Raw(square.Data(), straight, turned), 0);
    for (int y = 0; y < 16; ++y) {
        // Turning by 90 degrees clockwise sends column x, row y to column 15 - y, row x: the top
        // left pixel goes to the top right corner, and the bottom left one to the top left.
        for (int x = 0; x < 16; ++x) ASSERT_EQ(turned.At(0, 15 - y, x), square.At(0, x, y));
    }
    EXPECT_EQ(work_.stRotated.pucData, nullptr); // turned straight into the picture

    // 64 x 36 turned by 270 degrees is 36 x 64, scaled to 18 x 32.
    I420Image wide(64, 36);
    MemVideoParam scaled = VideoStream(MEM_FMT_I420, 64, 36, 18, 32, MEM_CODEC_NONE, 3);
    I420Image upright(36, 64, 0);
    // The expected picture is built in the same order, turned first and scaled after, since the
    // other order would round different pixels.
    const MemI420Frame from = wide.Frame();
    const MemI420Frame to = upright.Frame();
    ASSERT_EQ(libyuv::I420Rotate(from.y, from.stride_y, from.u, from.stride_u, from.v, from.stride_v, to.y,
                                 to.stride_y, to.u, to.stride_u, to.v, to.stride_v, 64, 36, libyuv::kRotate270),
              0);
    I420Image picture(18, 32, 0);
    ASSERT_EQ(Raw(wide.Data(), scaled, picture), 0);
    EXPECT_EQ(scaled.need_rotate, 1);
    EXPECT_EQ(picture.Bytes(), Scaled(upright, 18, 32).Bytes());

    // A turned square into a smaller window is cut: 48 x 48 into 32 x 40 starts 8 columns and 4 rows in.
    I420Image big(48, 48);
    MemVideoParam cut = VideoStream(MEM_FMT_I420, 48, 48, 32, 40, MEM_CODEC_NONE, 2);
    I420Image bigTurned(48, 48, 0);
    const MemI420Frame bigTurnedFrame = bigTurned.Frame();
    // The strides are written out, 48 for luma and 24 for chroma, since the image is 48 wide and
    // packed.
    ASSERT_EQ(libyuv::I420Rotate(big.Plane(0), 48, big.Plane(1), 24, big.Plane(2), 24, bigTurnedFrame.y, 48,
                                 bigTurnedFrame.u, 24, bigTurnedFrame.v, 24, 48, 48, libyuv::kRotate90),
              0);
    I420Image window(32, 40, 0);
    ASSERT_EQ(Raw(big.Data(), cut, window), 0);
    EXPECT_EQ(cut.need_scale, 0);
    EXPECT_EQ(cut.need_crop, 1);
    ExpectCentreWindow(bigTurned, window.Frame(), 8, 4, 4, 2);
}

TEST_F(Preparation, ArgbIsConvertedAtItsStride) {
    // Each row has 256 bytes of pixels and 16 bytes of padding, 272 in all.
    const int stride = 64 * 4 + 16;
    std::vector<uint8_t> argb(static_cast<size_t>(stride) * 48, 0);
    // Only the pixels are set to white and the padding stays 0. Reading rows at the wrong stride
    // would bring dark padding into the picture.
    for (int y = 0; y < 48; ++y) memset(&argb[static_cast<size_t>(y) * stride], 0xFF, 64 * 4);
    MemVideoParam param = VideoStream(MEM_FMT_ARGB, 64, 48, 64, 36);
    param.stride_y = stride;
    I420Image picture(64, 36, 0);
    ASSERT_EQ(Raw(argb.data(), param, picture), 0);
    for (int y = 0; y < 36; ++y) {
        // 235 is white in limited range luma, where full white does not reach 255.
        for (int x = 0; x < 64; ++x) ASSERT_EQ(picture.At(0, x, y), 235);
    }
}

// The null buffer makes a read fail at once. An unknown layout is not an error: the call returns 0
// and the picture keeps its old contents.
TEST_F(Preparation, UnknownLayoutReadsNothingAndKeepsThePicture) {
    MemVideoParam param = VideoStream(5, 64, 48, 64, 48);
    I420Image picture(64, 48, 3);
    const std::vector<uint8_t> before = picture.Bytes();
    EXPECT_EQ(Raw(nullptr, param, picture), 0);
    EXPECT_EQ(picture.Bytes(), before);
    EXPECT_TRUE(log_.Lines().empty());
}

// 36 rows cannot fill a window of 48. The widths are equal, so no scaling is planned that could
// help, and the call fails.
TEST_F(Preparation, PictureLowerThanTheEncodeSizeCannotBeCut) {
    I420Image source(64, 36);
    MemVideoParam param = VideoStream(MEM_FMT_I420, 64, 36, 64, 48);
    I420Image picture(64, 48, 0);
    EXPECT_EQ(Raw(source.Data(), param, picture), 1);
    EXPECT_EQ(param.need_crop, 1);
}

TEST_F(Preparation, FrameRecordIsCoveredThenCut) {
    // 640 x 480 into 640 x 360: covered at its own size in a work picture, centre rows cut.
    I420Image source(640, 480);
    MemI420Frame record = source.Frame();
    record.stride_y = record.stride_u = record.stride_v = 0; // read as packed whatever the record says
    MemVideoParam param = VideoStream(MEM_FMT_I420, 640, 480, 640, 360);
    I420Image picture(640, 360, 0);
    ASSERT_EQ(Record(record, param, picture), 0);
    ExpectCentreWindow(source, picture.Frame(), 0, 60, 0, 30);
    // 640 * 480 * 3 / 2 is 460800 bytes, a whole I420 picture of the input size.
    EXPECT_GE(work_.stCover.uiCapacity, 640u * 480 * 3 / 2);

    // 1280 x 720 into 640 x 360: the cover is the encode size, scaled straight into the picture.
    Mem_Video_WorkBuffersRelease(&work_);
    // The buffers were released just before, so a null cover afterwards shows that this call made
    // none. Without the release the one from the first part would still be there.
    I420Image large(1280, 720);
    MemVideoParam straight = VideoStream(MEM_FMT_I420, 1280, 720, 640, 360);
    ASSERT_EQ(Record(large.Frame(), straight, picture), 0);
    EXPECT_EQ(picture.Bytes(), Scaled(large, 640, 360).Bytes());
    EXPECT_EQ(work_.stCover.pucData, nullptr);

    // At the encode size the planes are copied.
    I420Image same(64, 48);
    MemVideoParam copy = VideoStream(MEM_FMT_I420, 64, 48, 64, 48);
    I420Image target(64, 48, 0);
    ASSERT_EQ(Record(same.Frame(), copy, target), 0);
    EXPECT_EQ(target.Bytes(), same.Bytes());
    EXPECT_TRUE(log_.Lines().empty());
}

// Both refusals return 1 without a log line, unlike the records with an odd size or a missing
// plane, which are logged.
TEST_F(Preparation, FrameRecordNeedsThePlanarLayoutAndAnArea) {
    I420Image source(64, 48);
    I420Image picture(64, 48, 3);
    const std::vector<uint8_t> before = picture.Bytes();
    MemVideoParam nv12 = VideoStream(MEM_FMT_NV12, 64, 48, 64, 48);
    EXPECT_EQ(Record(source.Frame(), nv12, picture), 1);
    MemI420Frame empty = source.Frame();
    empty.width = 0;
    MemVideoParam planar = VideoStream(MEM_FMT_I420, 64, 48, 64, 48);
    EXPECT_EQ(Record(empty, planar, picture), 1);
    EXPECT_EQ(picture.Bytes(), before);
    EXPECT_TRUE(log_.Lines().empty());
}

// Each case breaks one rule on its own, and the picture must keep its contents each time, so the
// checks come before the first write.
TEST_F(Preparation, PicturesThatWouldReachOutsideTheirBuffersAreRefused) {
    // 65536 bytes are plenty for 64 x 48, which needs 4608 as I420. The refusals therefore come
    // from the description and not from a buffer that is really too small.
    std::vector<uint8_t> raw(1 << 16, 0x10);
    struct RawCase {
        const char *what;
        // The strides count bytes. ARGB needs 64 * 4 = 256 for a row, so 128 is refused. 65536 *
        // 32768 is 2^31, one more than an int holds.
        int fmt, width, height, strideY, strideUV;
        const uint8_t *bytes;
        // The default lets the other rows leave the camera out. 4 is just past the ids that turn
        // the picture.
        int cameraid = 0;
    } cases[] = {
        {"luma stride below the width", MEM_FMT_NV12, 64, 48, 60, 64, raw.data()},
        {"chroma stride below the width", MEM_FMT_NV21, 64, 48, 64, 32, raw.data()},
        {"odd width", MEM_FMT_I420, 63, 48, 0, 0, raw.data()},
        {"odd height", MEM_FMT_NV12, 64, 47, 64, 64, raw.data()},
        {"no area", MEM_FMT_I420, 0, 48, 0, 0, raw.data()},
        {"negative height", MEM_FMT_NV12, 64, -48, 64, 64, raw.data()},
        {"ARGB stride below four bytes a pixel", MEM_FMT_ARGB, 64, 48, 128, 0, raw.data()},
        {"no buffer", MEM_FMT_NV12, 64, 48, 64, 64, nullptr},
        {"beyond int offsets", MEM_FMT_NV12, 65536, 32768, 65536, 65536, raw.data()},
        {"camera id outside the range", MEM_FMT_I420, 64, 48, 0, 0, raw.data(), 4},
    };
    for (const RawCase &c : cases) {
        SCOPED_TRACE(c.what);
        log_.Clear();
        MemVideoParam param = VideoStream(c.fmt, c.width, c.height, 64, 48, MEM_CODEC_NONE, c.cameraid);
        param.stride_y = c.strideY;
        param.stride_uv = c.strideUV;
        I420Image picture(64, 48, 3);
        const std::vector<uint8_t> before = picture.Bytes();
        EXPECT_EQ(Raw(c.bytes, param, picture), 1);
        EXPECT_EQ(picture.Bytes(), before);
        // An assertion that ends the test, because the lines below read the first entry and need
        // it to exist.
        ASSERT_EQ(log_.Count("raw picture refused"), 1u);
        EXPECT_EQ(log_.Lines()[0].module, "PID_MEM");
        EXPECT_EQ(log_.Lines()[0].level, 1);
    }

    I420Image source(64, 48);
    // Both records share the planes of `source`; only the description is changed.
    MemI420Frame odd = source.Frame();
    odd.width = 63;
    MemI420Frame noPlane = source.Frame();
    noPlane.v = nullptr;
    for (const MemI420Frame &record : {odd, noPlane}) {
        log_.Clear();
        MemVideoParam param = VideoStream(MEM_FMT_I420, 64, 48, 32, 24);
        I420Image picture(32, 24, 3);
        EXPECT_EQ(Record(record, param, picture), 1);
        EXPECT_EQ(log_.Count("frame record refused"), 1u);
    }
}

TEST_F(Preparation, WorkBuffersAreKeptAndGrownOnlyWhenAPictureNeedsMore) {
    I420Image small(64, 48), large(128, 96);
    MemVideoParam smallParam = VideoStream(MEM_FMT_I420, 64, 48, 32, 24);
    MemVideoParam largeParam = VideoStream(MEM_FMT_I420, 128, 96, 32, 24);
    I420Image picture(32, 24, 0);
    ASSERT_EQ(Raw(small.Data(), smallParam, picture), 0);
    // Kept only to compare addresses and not to read through, as growing the buffer may free it.
    const uint8_t *first = work_.stConverted.pucData;
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(Raw(small.Data(), smallParam, picture), 0);
    // The same address and no new buffer for a second picture of the same size.
    EXPECT_EQ(work_.stConverted.pucData, first);
    ASSERT_EQ(Raw(large.Data(), largeParam, picture), 0);
    // 128 * 96 * 3 / 2 is 18432 bytes, against 4608 for the small picture, so the buffer had to
    // grow.
    EXPECT_EQ(work_.stConverted.uiCapacity, 128u * 96 * 3 / 2);
    const uint8_t *grown = work_.stConverted.pucData;
    ASSERT_EQ(Raw(small.Data(), smallParam, picture), 0);
    // The larger buffer stays when a small picture follows, so changing between sizes does not
    // allocate each time.
    EXPECT_EQ(work_.stConverted.pucData, grown);
    // The small picture fills only part of the buffer, and what the large one left behind must not
    // show in the result.
    EXPECT_EQ(picture.Bytes(), Scaled(small, 32, 24).Bytes());
}

} // namespace
