/*
 * Tests the conversion of raw picture layouts to I420, of I420 to ARGB, and the pasting of one
 * I420 picture into another. Expected output comes from calling libyuv directly, from an
 * equivalent input, or from a comparison sample by sample. HostFrame plays the caller's record,
 * whose planes a conversion may replace, and Packed turns a result into one buffer that can be
 * compared. Refusals are checked by return code and by unchanged data; a log capture separates bad
 * arguments, which log nothing, from a conversion that fails midway.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <libyuv.h>
#include <malloc.h>
#include <random>
#include <vector>

#include "mem_picture.h"
#include "support/log_capture.h"
#include "support/picture/i420_image.h"
#include "support/stream_checks.h"

namespace {

// A destination record as a host keeps it: planes that the conversion may free and replace.
struct HostFrame {
    // The planes must come from malloc or calloc, because the conversion may pass them to free;
    // memory from new or from a vector would not do.
    MemI420Frame frame{};
    HostFrame() = default;
    // Width and height must be even, or a quarter of the luma size would not match the chroma
    // planes. For 0 x 0 calloc may return null or a pointer to no bytes, and free accepts both.
    HostFrame(int width, int height) {
        const size_t luma = static_cast<size_t>(width) * height;
        frame = MemI420Frame{width,
                             height,
                             static_cast<uint8_t *>(calloc(1, luma)),
                             static_cast<uint8_t *>(calloc(1, luma / 4)),
                             static_cast<uint8_t *>(calloc(1, luma / 4)),
                             width,
                             width / 2,
                             width / 2};
    }
    // Frees the planes the record holds now, which need not be the ones it was constructed with.
    ~HostFrame() {
        free(frame.y);
        free(frame.u);
        free(frame.v);
    }
    // A copy would free the same planes a second time.
    HostFrame(const HostFrame &) = delete;
    HostFrame &operator=(const HostFrame &) = delete;
};

// The picture of a packed record as one contiguous buffer.
std::vector<uint8_t> Packed(const MemI420Frame &frame) {
    std::vector<uint8_t> out;
    const uint8_t *planes[] = {frame.y, frame.u, frame.v};
    const int strides[] = {frame.stride_y, frame.stride_u, frame.stride_v};
    for (int plane = 0; plane < 3; ++plane) {
        const int width = plane == 0 ? frame.width : frame.width / 2;
        const int height = plane == 0 ? frame.height : frame.height / 2;
        for (int row = 0; row < height; ++row) {
            // Rows are found by their stride but only their visible width is copied, so equal
            // pictures give equal buffers whatever their padding.
            const uint8_t *from = planes[plane] + static_cast<size_t>(row) * strides[plane];
            out.insert(out.end(), from, from + width);
        }
    }
    return out;
}

std::vector<uint8_t> Noise(size_t size, uint32_t seed) {
    // The standard fixes the sequence of mt19937 for a given seed, so a failure repeats with the
    // same bytes.
    std::mt19937 noise(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t &byte : bytes) byte = static_cast<uint8_t>(noise());
    return bytes;
}

TEST(RawToI420, Yuy2ToASmallerAspectIsScaledToTheCoverSizeAndCutAtItsCentre) {
    const std::vector<uint8_t> yuy2 = Noise(1280 * 720 * 2, 3);
    LogCapture log;
    HostFrame host;
    // The height decides the scale: 480 * 1280 / 720 is 853.3 columns, rounded up to 856, and 856
    // columns need 481.5 rows, rounded up to 484.
    ASSERT_EQ(Mem_CovertRawToYuv420(yuy2.data(), MEM_RAW_YUY2, 1280, 720, 640, 480, &host.frame), 0);
    ExpectPackedPicture(host.frame, 640, 480);
    // New planes for the 856 x 484 cover picture, which the cut then leaves at their front.
    EXPECT_GE(malloc_usable_size(host.frame.y), 856u * 484);
    EXPECT_GE(malloc_usable_size(host.frame.u), 856u * 484 / 4);
    EXPECT_GE(malloc_usable_size(host.frame.v), 856u * 484 / 4);
    EXPECT_TRUE(log.Lines().empty());

    // Builds the reference with libyuv itself, converting at full size and then scaling with the
    // box filter. The 2560 below is the length of a YUY2 row, two bytes for each of 1280 pixels.
    I420Image converted(1280, 720, 0), cover(856, 484, 0);
    MemI420Frame c = converted.Frame(), s = cover.Frame();
    ASSERT_EQ(libyuv::YUY2ToI420(yuy2.data(), 2560, c.y, c.stride_y, c.u, c.stride_u, c.v, c.stride_v, 1280, 720), 0);
    ASSERT_EQ(libyuv::I420Scale(c.y, c.stride_y, c.u, c.stride_u, c.v, c.stride_v, 1280, 720, s.y, s.stride_y, s.u,
                                s.stride_u, s.v, s.stride_v, 856, 484, libyuv::kFilterBox),
              0);
    // The window starts at (856 - 640) / 2 = 108 and (484 - 480) / 2 = 2, and at half of each in
    // the chroma planes.
    ExpectCentreWindow(cover, host.frame, 108, 2, 54, 1);
}

TEST(RawToI420, SourceOfTheTargetSizeIsCopiedIntoPlanesLargeEnoughAndLeftUntouched) {
    const I420Image source(640, 480, 5);
    const std::vector<uint8_t> before = source.Bytes();
    struct Case {
        const char *name;
        int width, height;
        bool keepsPlanes;
    } cases[] = {{"no planes", 0, 0, false}, {"smaller planes", 320, 240, false},
                 {"same size", 640, 480, true}, {"larger planes", 1280, 720, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HostFrame host(c.width, c.height);
        uint8_t *const oldLuma = host.frame.y;
        ASSERT_EQ(Mem_CovertRawToYuv420(source.Bytes().data(), MEM_RAW_I420, 640, 480, 640, 480, &host.frame), 0);
        ExpectPackedPicture(host.frame, 640, 480);
        // Where the planes are too small the address is not compared, since the allocator may hand
        // out the old one again.
        if (c.keepsPlanes) {
            EXPECT_EQ(host.frame.y, oldLuma);
        }
        EXPECT_EQ(Packed(host.frame), before);
        EXPECT_EQ(source.Bytes(), before);
    }
}

TEST(RawToI420, BottomRowFirstRgb24EqualsRgb24OfTheFlippedRows) {
    const int width = 64, height = 36, row = width * 3;
    const std::vector<uint8_t> rgb = Noise(static_cast<size_t>(row) * height, 7);
    // Row 0 here is row 35 of rgb, so a conversion that reads this buffer from the bottom up sees
    // the upright picture.
    std::vector<uint8_t> flipped(rgb.size());
    for (int y = 0; y < height; ++y)
        memcpy(&flipped[static_cast<size_t>(y) * row], &rgb[static_cast<size_t>(height - 1 - y) * row], row);
    HostFrame upright, fromFlipped;
    ASSERT_EQ(Mem_CovertRawToYuv420(rgb.data(), MEM_RAW_RGB24, width, height, 32, 18, &upright.frame), 0);
    ASSERT_EQ(Mem_CovertRawToYuv420(flipped.data(), MEM_RAW_RGB24_FLIP, width, height, 32, 18, &fromFlipped.frame), 0);
    EXPECT_EQ(Packed(fromFlipped.frame), Packed(upright.frame));
}

TEST(RawToI420, RefusesBadArgumentsBeforeAnyConversionWithoutALine) {
    // Large enough for every layout of the largest accepted case below.
    const std::vector<uint8_t> source(64 * 48 * 4, 0x80);
    // The last two cases are about the cover size: filling 2 x 200000000 from 2 x 4 needs
    // 100000000 columns, and 65536 * 65536 is 4294967296, which becomes 0 in 32 bits. The source
    // holds only 12288 bytes, so the huge sizes must be refused before anything is read.
    struct Case {
        const char *name;
        const uint8_t *source;
        uint32_t type, width, height, dstWidth, dstHeight;
        bool frame;
    } cases[] = {
        {"NULL source", nullptr, MEM_RAW_YUY2, 64, 48, 32, 24, true},
        {"NULL frame", source.data(), MEM_RAW_YUY2, 64, 48, 32, 24, false},
        {"type 0", source.data(), 0, 64, 48, 32, 24, true},
        {"type 1", source.data(), 1, 64, 48, 32, 24, true},
        {"type 4", source.data(), 4, 64, 48, 32, 24, true},
        {"type 10", source.data(), 10, 64, 48, 32, 24, true},
        {"zero width", source.data(), MEM_RAW_YUY2, 0, 48, 32, 24, true},
        {"zero height", source.data(), MEM_RAW_UYVY, 64, 0, 32, 24, true},
        {"odd width", source.data(), MEM_RAW_YUY2, 63, 48, 32, 24, true},
        {"odd height", source.data(), MEM_RAW_UYVY, 64, 47, 32, 24, true},
        {"zero target", source.data(), MEM_RAW_ARGB, 64, 48, 0, 24, true},
        {"odd target", source.data(), MEM_RAW_RGB24, 64, 48, 32, 23, true},
        {"offsets beyond int", source.data(), MEM_RAW_YUY2, 65536, 8192, 32, 24, true},
        {"target beyond int", source.data(), MEM_RAW_I420, 64, 48, 40000, 20000, true},
        {"cover size beyond int", source.data(), MEM_RAW_I420, 2, 4, 2, 200000000, true},
        {"cover arithmetic beyond 32 bits", source.data(), MEM_RAW_I420, 65536, 4, 4, 65536, true},
    };
    LogCapture log;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HostFrame host(8, 8);
        // The copy includes the plane pointers, so the comparison also notices planes that were
        // replaced.
        const MemI420Frame before = host.frame;
        EXPECT_EQ(Mem_CovertRawToYuv420(c.source, c.type, c.width, c.height, c.dstWidth, c.dstHeight,
                                        c.frame ? &host.frame : nullptr),
                  1);
        EXPECT_EQ(memcmp(&host.frame, &before, sizeof before), 0);
    }
    EXPECT_TRUE(log.Lines().empty());
}

TEST(RawToI420, FailedConversionLogsItsTextAndKeepsTheFrame) {
    const std::vector<uint8_t> junk = Noise(64 * 48 * 2, 11);
    LogCapture log;
    HostFrame host(8, 8);
    const MemI420Frame before = host.frame;
    // The arguments are acceptable and only the decoding fails, because noise is not a JPEG
    // picture. That is why a line is logged here, and why the caller's planes may not be given up
    // before the decoding has succeeded.
    EXPECT_EQ(Mem_CovertRawToYuv420(junk.data(), MEM_RAW_MJPEG, 64, 48, 32, 24, &host.frame), 1);
    EXPECT_EQ(memcmp(&host.frame, &before, sizeof before), 0);
    const std::vector<LoggedLine> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "MJPGToI420 failed");
    EXPECT_EQ(lines[0].module, "PID_MEM");
    EXPECT_EQ(lines[0].level, 1);
    EXPECT_EQ(lines[0].function, "Mem_CovertRawToYuv420");
}

// Solid blocks of colours well inside the video range, so that neither clipping nor chroma subsampling blurs them.
std::vector<uint8_t> ColourChart(int width, int height) {
    const uint8_t colours[][3] = {{200, 40, 40},  {40, 200, 40},  {40, 40, 200},   {200, 200, 40},
                                  {40, 200, 200}, {200, 40, 200}, {128, 128, 128}, {230, 230, 230},
                                  {30, 30, 30},   {180, 120, 60}, {60, 120, 180},  {100, 160, 90}};
    std::vector<uint8_t> argb(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Blocks of 8 x 8 take the colours in turn. A width of 96 has twelve blocks, so in
            // that chart each colour forms a column.
            const uint8_t *rgb = colours[((y / 8) * (width / 8) + x / 8) % 12];
            uint8_t *pixel = &argb[(static_cast<size_t>(y) * width + x) * 4];
            // In memory the order is B, G, R, A, which is what libyuv calls ARGB.
            pixel[0] = rgb[2];
            pixel[1] = rgb[1];
            pixel[2] = rgb[0];
            pixel[3] = 255;
        }
    }
    return argb;
}

TEST(I420ToArgb, RoundTripsAColourChartAsBgraBytes) {
    const int width = 96, height = 64;
    const std::vector<uint8_t> chart = ColourChart(width, height);
    HostFrame host;
    ASSERT_EQ(Mem_CovertRawToYuv420(chart.data(), MEM_RAW_ARGB, width, height, width, height, &host.frame), 0);
    std::vector<uint8_t> back(chart.size(), 0);
    ASSERT_EQ(Mem_CovertYuv420toRGBA(&host.frame, width, height, back.data()), 0);
    int worst = 0;
    for (size_t i = 0; i < back.size(); ++i) {
        if (i % 4 == 3) {
            ASSERT_EQ(back[i], 255) << "alpha at " << i;
            continue;
        }
        worst = std::max(worst, std::abs(int(back[i]) - int(chart[i])));
    }
    // Both conversions round to 8 bits, so a colour byte may be off by up to 4. Alpha has to be
    // exact: I420 does not carry it, and the conversion back writes 255 itself.
    EXPECT_LE(worst, 4);
}

TEST(I420ToArgb, RefusesAMissingFrameOrAnotherSizeWithoutALine) {
    I420Image picture(16, 8);
    MemI420Frame frame = picture.Frame();
    std::vector<uint8_t> out(16 * 8 * 4, 0x5A);
    LogCapture log;
    // 8 x 16 has the same 128 pixels as the frame, so comparing areas alone would let it through.
    struct Case {
        const MemI420Frame *frame;
        uint32_t width, height;
    } cases[] = {{nullptr, 16, 8}, {&frame, 18, 8}, {&frame, 16, 6}, {&frame, 8, 16}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        EXPECT_EQ(Mem_CovertYuv420toRGBA(c.frame, c.width, c.height, out.data()), 1);
    }
    EXPECT_EQ(out, std::vector<uint8_t>(16 * 8 * 4, 0x5A));
    EXPECT_TRUE(log.Lines().empty());
}

TEST(MergeI420, PastesAtTheEvenPositionBelowTheOneAsked) {
    const I420Image small(20, 10, 21);
    I420Image large(160, 120, 22);
    const I420Image before = large;
    MemI420Frame src = const_cast<I420Image &>(small).Frame(), dst = large.Frame();
    // 101, 51 becomes 100, 50, so that the chroma lands on whole samples at 50, 25.
    ASSERT_EQ(Mem_MergeYuv420(&src, &dst, 101, 51), 0);
    for (int plane = 0; plane < 3; ++plane) {
        const int scale = plane == 0 ? 1 : 2;
        for (int y = 0; y < large.PlaneHeight(plane); ++y) {
            for (int x = 0; x < large.PlaneWidth(plane); ++x) {
                const int sx = x - 100 / scale, sy = y - 50 / scale;
                const bool inside = sx >= 0 && sy >= 0 && sx < small.PlaneWidth(plane) && sy < small.PlaneHeight(plane);
                const uint8_t expected = inside ? small.At(plane, sx, sy) : before.At(plane, x, y);
                ASSERT_EQ(large.At(plane, x, y), expected) << "plane " << plane << " at " << x << "," << y;
            }
        }
    }
}

TEST(MergeI420, APictureThatDoesNotFitChangesNothing) {
    I420Image small(20, 10, 21);
    I420Image large(160, 120, 22);
    const std::vector<uint8_t> before = large.Bytes();
    MemI420Frame src = small.Frame(), dst = large.Frame();
    // The last position that fits is 160 - 20 = 140 and 120 - 10 = 110. 141 changes nothing
    // although rounding would bring it to 140, so the fit is judged on the position asked. In 32
    // bits UINT32_MAX - 10 + 20 wraps to 9 and UINT32_MAX - 4 + 10 to 5, which would seem to fit.
    struct Case {
        uint32_t x, y;
    } cases[] = {{141, 0}, {0, 111}, {140, 111}, {UINT32_MAX - 10, 0}, {0, UINT32_MAX - 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(Mem_MergeYuv420(&src, &dst, c.x, c.y), 0);
        EXPECT_EQ(large.Bytes(), before);
    }
    EXPECT_EQ(Mem_MergeYuv420(&src, &dst, 140, 110), 0); // exactly at the corner: fits
    EXPECT_NE(large.Bytes(), before);
    // A missing source means there is nothing to paste and gives 0, while a missing target gives
    // 1.
    EXPECT_EQ(Mem_MergeYuv420(nullptr, &dst, 0, 0), 0);
    EXPECT_EQ(Mem_MergeYuv420(&src, nullptr, 0, 0), 1);
}

// Records a careless host passes: any NULL plane of either picture is refused before a byte is copied.
TEST(MergeI420, PicturesWithoutTheirPlanesAreRefused) {
    I420Image small(20, 10, 21);
    I420Image large(160, 120, 22);
    const std::vector<uint8_t> before = large.Bytes();
    for (int plane = 0; plane < 3; ++plane) {
        for (bool inSource : {true, false}) {
            SCOPED_TRACE(testing::Message() << "plane " << plane << (inSource ? " of the source" : " of the target"));
            MemI420Frame src = small.Frame(), dst = large.Frame();
            // A reference, so that the null goes into the record that is passed; the pixels of
            // large stay reachable for the comparison.
            MemI420Frame &holed = inSource ? src : dst;
            (plane == 0 ? holed.y : plane == 1 ? holed.u : holed.v) = nullptr;
            EXPECT_EQ(Mem_MergeYuv420(&src, &dst, 0, 0), 1);
            EXPECT_EQ(large.Bytes(), before);
        }
    }
    // A zeroed source record is not treated like a null source: it gives 1, not 0.
    MemI420Frame empty{}, dst = large.Frame();
    EXPECT_EQ(Mem_MergeYuv420(&empty, &dst, 0, 0), 1);
}

} // namespace
