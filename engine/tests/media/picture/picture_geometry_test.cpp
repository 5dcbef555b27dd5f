/*
 * Checks the picture geometry on sizes that can be worked out by hand: the cover size a source is
 * scaled to, the centred cut, turning, scaling into a frame, and the change from semi-planar and
 * ARGB input to I420. The rows of kCutCases go through three ways of cutting, which must agree on
 * the offsets. Turning and the NV12 conversion are tried both into a packed buffer and through a
 * frame's planes. Expected samples come from an untouched source picture or from flat areas of
 * known value.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/picture/i420_image.h"
#include "support/stream_checks.h"
#include "media/picture/picture_geometry.h"

namespace {

struct CoverCase {
    uint32_t srcWidth, srcHeight, dstWidth, dstHeight;
    int result;
    uint32_t coverWidth, coverHeight;
};

TEST(CoverSize, KeepsTheAspectAndRoundsToMultiplesOfFour) {
    // The larger of the two ratios decides. For 640 x 480 into 480 x 270, 480 / 640 = 0.75 beats
    // 270 / 480 = 0.5625 and gives 480 x 360. In the second row the width becomes 856, which at
    // 16:9 needs 481.5 rows, and the next multiple of four is 484.
    const CoverCase cases[] = {
        {640, 480, 480, 270, 1, 480, 360},  // relatively taller
        {1280, 720, 854, 480, 1, 856, 484}, // 854 x 480 rounded: both grow
        {1280, 720, 640, 360, 1, 640, 360}, // same aspect, no rounding
        {640, 480, 640, 360, 1, 640, 480},
        {1280, 720, 640, 480, 1, 856, 484},
        {360, 640, 640, 360, 1, 644, 1140}, // 640 x 1137: rounding the height widens too
        {0, 480, 640, 360, 1, 640, 360},    // no area: the target, which a scale then refuses
    };
    for (const CoverCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.srcWidth << "x" << c.srcHeight << " for " << c.dstWidth << "x"
                                        << c.dstHeight);
        uint32_t width = 0, height = 0;
        EXPECT_EQ(Mem_Video_CoverSize(c.srcWidth, c.srcHeight, c.dstWidth, c.dstHeight, &width, &height), c.result);
        EXPECT_EQ(width, c.coverWidth);
        EXPECT_EQ(height, c.coverHeight);
    }
}

TEST(CoverSize, SourceOfTheTargetSizeNeedsNoScalingAndWritesNothing) {
    uint32_t width = 7, height = 9;
    // With a result of 0 the outputs stay unset, so a caller has to look at the result before
    // using them.
    EXPECT_EQ(Mem_Video_CoverSize(640, 480, 640, 480, &width, &height), 0);
    EXPECT_EQ(width, 7u);
    EXPECT_EQ(height, 9u);
}

// An offset is half of what is cut away, and the chroma offset is half of that, rounded down: 856
// - 854 = 2 gives left 1 and chromaLeft 0.
struct CutCase {
    int srcWidth, srcHeight, width, height;
    int left, top, chromaLeft, chromaTop;
};

const CutCase kCutCases[] = {
    {640, 480, 640, 360, 0, 60, 0, 30},
    {480, 360, 480, 270, 0, 45, 0, 22}, // odd luma offset: chroma offset rounded down
    {856, 484, 854, 480, 1, 2, 0, 1},
    {20, 14, 10, 6, 5, 4, 2, 2},
};

class CentreCut : public testing::TestWithParam<CutCase> {};

TEST_P(CentreCut, IntoPackedPlanesOfTheFrame) {
    const CutCase c = GetParam();
    const I420Image source(c.srcWidth, c.srcHeight);
    // The cut overwrites its own planes, so the source stays a separate copy to compare with.
    I420Image cut = source;
    MemI420Frame frame = cut.Frame();
    ASSERT_EQ(Mem_Video_CutI420Frame(&frame, c.width, c.height), 0);
    EXPECT_EQ(frame.width, c.width);
    EXPECT_EQ(frame.height, c.height);
    EXPECT_EQ(frame.stride_y, c.width);
    EXPECT_EQ(frame.stride_u, c.width / 2);
    EXPECT_EQ(frame.stride_v, c.width / 2);
    EXPECT_EQ(frame.y, cut.Plane(0)); // its own planes, a smaller picture at their front
    ExpectCentreWindow(source, frame, c.left, c.top, c.chromaLeft, c.chromaTop);
}

TEST_P(CentreCut, InPlaceKeepsTheStride) {
    const CutCase c = GetParam();
    const I420Image source(c.srcWidth, c.srcHeight);
    // Twelve spare bytes in a luma row and six in a chroma row: a width of 640 has strides of 652
    // and 326. A cut that took the rows as packed would read shifted samples.
    const int stride = c.srcWidth + 12;
    std::vector<uint8_t> luma(static_cast<size_t>(stride) * c.srcHeight);
    std::vector<uint8_t> cb(static_cast<size_t>(stride / 2) * (c.srcHeight / 2));
    std::vector<uint8_t> cr(cb.size());
    uint8_t *const planes[] = {luma.data(), cb.data(), cr.data()};
    const int strides[] = {stride, stride / 2, stride / 2};
    for (int plane = 0; plane < 3; ++plane) {
        for (int row = 0; row < source.PlaneHeight(plane); ++row) {
            memcpy(planes[plane] + row * strides[plane], source.Plane(plane) + row * source.PlaneWidth(plane),
                   source.PlaneWidth(plane));
        }
    }
    ASSERT_EQ(Mem_Video_CutI420InPlace(planes[0], planes[1], planes[2], c.srcWidth, c.srcHeight, c.width, c.height,
                                       stride),
              0);
    // The call takes a single stride, and chroma rows are stepped by half of it. The strides are
    // the same after the cut; only the visible size is new.
    const MemI420Frame window{c.width, c.height, planes[0], planes[1], planes[2], stride, stride / 2, stride / 2};
    ExpectCentreWindow(source, window, c.left, c.top, c.chromaLeft, c.chromaTop);
}

TEST_P(CentreCut, IntoAnotherPicture) {
    const CutCase c = GetParam();
    I420Image source(c.srcWidth, c.srcHeight);
    I420Image target(c.width, c.height, 0);
    const MemI420Frame from = source.Frame();
    const MemI420Frame to = target.Frame();
    ASSERT_EQ(Mem_Video_CutI420Into(&from, &to, c.width, c.height), 0);
    ExpectCentreWindow(source, to, c.left, c.top, c.chromaLeft, c.chromaTop);
}

// Runs the four windows through the three tests above, twelve runs in all.
INSTANTIATE_TEST_SUITE_P(Windows, CentreCut, testing::ValuesIn(kCutCases));

TEST(CentreCutLimits, OwnSizeDoesNothingLargerOrEmptyIsRefused) {
    const I420Image source(64, 48);
    struct Case {
        int width, height, result;
    } cases[] = {{64, 48, 0}, {66, 48, -1}, {64, 50, -1}, {0, 48, -1}, {64, -2, -1}};
    // A refusal must leave the record and the samples as they were, and so must a cut to the
    // picture's own size, the only case here that gives 0.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        I420Image cut = source;
        MemI420Frame frame = cut.Frame();
        EXPECT_EQ(Mem_Video_CutI420Frame(&frame, c.width, c.height), c.result);
        EXPECT_EQ(frame.width, 64);
        EXPECT_EQ(frame.height, 48);
        EXPECT_EQ(frame.stride_y, 64);
        EXPECT_EQ(cut.Bytes(), source.Bytes());
        EXPECT_EQ(Mem_Video_CutI420InPlace(cut.Plane(0), cut.Plane(1), cut.Plane(2), 64, 48, c.width, c.height, 64),
                  c.result);
        EXPECT_EQ(cut.Bytes(), source.Bytes());
    }
    I420Image empty(2, 2);
    MemI420Frame frame = empty.Frame();
    // An empty picture asked for its own size of 0 x 2 is still refused, so being empty outweighs
    // being of equal size.
    frame.width = 0;
    EXPECT_EQ(Mem_Video_CutI420Frame(&frame, 0, 2), -1);
}

MemVideoParam ParamOf(int width, int height, int cameraid) {
    // Zeroed, so the strides are 0 unless a test sets them.
    MemVideoParam param{};
    param.width = width;
    param.height = height;
    param.cameraid = cameraid;
    return param;
}

TEST(Rotation, TurnsByNinetyAndTwoHundredSeventyDegrees) {
    const I420Image source(8, 4);
    for (int cameraid : {2, 3}) {
        SCOPED_TRACE(cameraid);
        const MemVideoParam param = ParamOf(8, 4, cameraid);
        I420Image turned(4, 8, 0);
        ASSERT_EQ(Mem_Video_RotateI420(source.Bytes().data(), nullptr, turned.Data(), &param), 0);
        for (int plane = 0; plane < 3; ++plane) {
            // For luma w is 8 and h is 4. With id 2 the source sample (0, 3) lands at (0, 0) and
            // (0, 0) lands at (3, 0); with id 3 the sample (7, 0) lands at (0, 0).
            const int w = source.PlaneWidth(plane), h = source.PlaneHeight(plane);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    // Clockwise: the left column becomes the top row; counter-clockwise the right column does.
                    const uint8_t got = cameraid == 2 ? turned.At(plane, h - 1 - y, x) : turned.At(plane, y, w - 1 - x);
                    ASSERT_EQ(got, source.At(plane, x, y)) << "plane " << plane << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(Rotation, OtherCameraIdsCopyUnturnedIntoAPackedBuffer) {
    const I420Image source(8, 4);
    for (int cameraid : {0, 1, 4}) {
        SCOPED_TRACE(cameraid);
        const MemVideoParam param = ParamOf(8, 4, cameraid);
        I420Image copy(8, 4, 0);
        ASSERT_EQ(Mem_Video_RotateI420(source.Bytes().data(), nullptr, copy.Data(), &param), 0);
        EXPECT_EQ(copy.Bytes(), source.Bytes());
    }
}

TEST(Rotation, WritesThroughTheFramesPlanesWhenNoBufferIsGiven) {
    const I420Image source(8, 4);
    const MemVideoParam param = ParamOf(8, 4, 2);
    I420Image viaBuffer(4, 8, 0), viaFrame(4, 8, 0);
    const MemI420Frame frame = viaFrame.Frame();
    ASSERT_EQ(Mem_Video_RotateI420(source.Bytes().data(), nullptr, viaBuffer.Data(), &param), 0);
    ASSERT_EQ(Mem_Video_RotateI420(source.Bytes().data(), &frame, nullptr, &param), 0);
    EXPECT_EQ(viaFrame.Bytes(), viaBuffer.Bytes());
    // With neither a buffer nor a frame there is nowhere to write, which has to be reported.
    EXPECT_NE(Mem_Video_RotateI420(source.Bytes().data(), nullptr, nullptr, &param), 0);
}

TEST(SemiPlanar, Nv12AndNv21GiveTheSamePictureFromSwappedChroma) {
    const I420Image picture(16, 8);
    MemVideoParam param = ParamOf(16, 8, 0);
    // A luma row and a row of 8 interleaved chroma pairs both hold 16 bytes, so these strides
    // leave 8 and 4 bytes of padding. As they differ, using one in place of the other would show.
    param.stride_y = 24;
    param.stride_uv = 20;
    const std::vector<uint8_t> nv12 = picture.SemiPlanar(24, 20, false);
    const std::vector<uint8_t> nv21 = picture.SemiPlanar(24, 20, true);
    I420Image fromNv12(16, 8, 0), fromNv21(16, 8, 0);
    ASSERT_EQ(Mem_Video_Nv12ToI420(nv12.data(), nullptr, fromNv12.Data(), &param), 0);
    ASSERT_EQ(Mem_Video_Nv21ToI420(nv21.data(), nullptr, fromNv21.Data(), &param), 0);
    EXPECT_EQ(fromNv12.Bytes(), picture.Bytes());
    EXPECT_EQ(fromNv21.Bytes(), picture.Bytes());

    I420Image intoFrame(16, 8, 0);
    const MemI420Frame frame = intoFrame.Frame();
    ASSERT_EQ(Mem_Video_Nv12ToI420(nv12.data(), &frame, nullptr, &param), 0);
    EXPECT_EQ(intoFrame.Bytes(), picture.Bytes());
}

TEST(Argb, ConvertsRowsAtTheStatedStride) {
    // Left half white, right half black, with 8 bytes of padding per row.
    const int width = 8, height = 4, stride = width * 4 + 8;
    std::vector<uint8_t> argb(static_cast<size_t>(stride) * height, 0x7F);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A row takes 40 bytes, and the padding keeps its 0x7F. If the stride were ignored,
            // each row would start two pixels further off than the one before.
            uint8_t *pixel = &argb[static_cast<size_t>(y) * stride + x * 4];
            const uint8_t level = x < width / 2 ? 255 : 0;
            pixel[0] = pixel[1] = pixel[2] = level;
            pixel[3] = 255;
        }
    }
    MemVideoParam param = ParamOf(width, height, 0);
    // For ARGB stride_y counts the bytes of a row in the single packed plane, not luma samples.
    param.stride_y = stride;
    I420Image out(width, height, 0);
    ASSERT_EQ(Mem_Video_ArgbToI420(argb.data(), nullptr, out.Data(), &param), 0);
    for (int y = 0; y < height; ++y) {
        // In the limited video range white is 235 and black is 16; both are without colour, so
        // their chroma below is 128.
        for (int x = 0; x < width; ++x) EXPECT_EQ(out.At(0, x, y), x < width / 2 ? 235 : 16);
    }
    for (int plane = 1; plane < 3; ++plane) {
        for (int y = 0; y < height / 2; ++y) {
            for (int x = 0; x < width / 2; ++x) EXPECT_EQ(out.At(plane, x, y), 128);
        }
    }
}

TEST(ScaleToFrame, ReadsTheSourceTurnedWhenRotated) {
    // The stated size is 8 x 4; turned, the buffer holds a picture 4 wide and 8 high.
    for (int rotated : {0, 1}) {
        SCOPED_TRACE(rotated);
        const int srcWidth = rotated ? 4 : 8, srcHeight = rotated ? 8 : 4;
        I420Image source(srcWidth, srcHeight, 0);
        memset(source.Plane(0), 40, static_cast<size_t>(srcWidth) * srcHeight / 2);
        memset(source.Plane(0) + srcWidth * srcHeight / 2, 200, static_cast<size_t>(srcWidth) * srcHeight / 2);
        // The two chroma planes lie one after the other with 8 samples each, so 16 bytes from the
        // start of the first fill both.
        memset(source.Plane(1), 128, static_cast<size_t>(srcWidth) * srcHeight / 2);
        // Half the size, 4 x 2 or 2 x 4, puts the edge between the halves on a row edge of the
        // result, so no output sample mixes 40 with 200 and exact values can be expected.
        I420Image scaled(srcWidth / 2, srcHeight / 2, 0);
        const MemI420Frame frame = scaled.Frame();
        ASSERT_EQ(Mem_Video_ScaleToFrame(source.Data(), &frame, 8, 4, rotated), 0);
        for (int y = 0; y < scaled.Height(); ++y) {
            for (int x = 0; x < scaled.Width(); ++x) {
                EXPECT_EQ(scaled.At(0, x, y), y < scaled.Height() / 2 ? 40 : 200) << x << "," << y;
            }
        }
        EXPECT_EQ(scaled.At(1, 0, 0), 128);
        EXPECT_EQ(scaled.At(2, 0, 0), 128);
    }
}

} // namespace
