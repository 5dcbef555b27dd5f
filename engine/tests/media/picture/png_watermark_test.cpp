/*
 * Exercises the engine's PNG calls, from a file on disk to an I420 frame or a logo mark, and the
 * blending of a mark into a picture. The tests write small PNGs into a temporary folder, pass
 * their paths to the calls and compare planes, log lines or captured standard output with values
 * worked out here. The fixture loads the system functions before a test and unloads them after it,
 * because the PNG calls fail without them. A mark is opened, applied and closed in that order,
 * while a frame belongs to the test, which frees its planes and then the struct.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <lodepng.h>
#include <random>
#include <string>
#include <vector>

#include "mem_png.h"
#include "mem_sys.h"
#include "support/log_capture.h"
#include "support/picture/i420_image.h"
#include "support/temp_dir.h"

namespace {

// R, G, B, A pixels of a PNG to write.
struct Rgba {
    unsigned width, height;
    std::vector<uint8_t> bytes;
    // Four bytes a pixel, rows without padding: in an image 32 wide, At(16, 1) is byte (32 + 16) *
    // 4 = 192.
    uint8_t *At(unsigned x, unsigned y) { return &bytes[(static_cast<size_t>(y) * width + x) * 4]; }
};

// The seed fixes the pixels, so a failure can be repeated. An alpha of 0 to 255 is given to every
// pixel, and the default of -1 leaves the opacity random as well.
Rgba Noise(unsigned width, unsigned height, uint32_t seed, int alpha = -1) {
    Rgba image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    std::mt19937 noise(seed);
    for (size_t i = 0; i < image.bytes.size(); ++i)
        image.bytes[i] = (i % 4 == 3 && alpha >= 0) ? static_cast<uint8_t>(alpha) : static_cast<uint8_t>(noise());
    return image;
}

Rgba Solid(unsigned width, unsigned height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    Rgba image{width, height, {}};
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i)
        image.bytes.insert(image.bytes.end(), {r, g, b, a});
    return image;
}

// Copies the top left part, which must not be larger than the image. The step from row to row uses
// the full image width: cutting 101 columns to 100 takes 400 bytes out of every 404.
Rgba Window(const Rgba &image, unsigned width, unsigned height) {
    Rgba window{width, height, {}};
    for (unsigned y = 0; y < height; ++y) {
        const uint8_t *row = &image.bytes[static_cast<size_t>(y) * image.width * 4];
        window.bytes.insert(window.bytes.end(), row, row + width * 4);
    }
    return window;
}

// Divides by 255 with rounding, without a division: adding 128, multiplying by 257 and shifting by
// 16 does it for this range. For d = 100, s = 200, a = 128 the sum is 38300, and (38428 * 257) >>
// 16 = 150, as 38300 / 255 = 150.2. Opacity 0 returns d and 255 returns s exactly.
uint8_t Blend(int d, int s, int a) { return static_cast<uint8_t>(((d * (255 - a) + s * a + 128) * 257) >> 16); }

// Every sample is the blend of the one before with the logo's at the given opacity where the logo lies
// (at the mark's position), and unchanged elsewhere.
void ExpectBlended(const I420Image &before, const I420Image &after, const MemWaterMark &mark,
                   const std::vector<uint8_t> &alpha, const std::vector<uint8_t> &half) {
    for (int plane = 0; plane < 3; ++plane) {
        // Chroma planes have half the size in both directions, so the logo's size and position are
        // halved with them. A logo at 10, 20 starts at 5, 10 in U and V.
        const int scale = plane == 0 ? 1 : 2;
        const uint8_t *logo = plane == 0 ? mark.stLogo.y : plane == 1 ? mark.stLogo.u : mark.stLogo.v;
        const std::vector<uint8_t> &opacity = plane == 0 ? alpha : half;
        const int logoWidth = static_cast<int>(mark.uiWidth) / scale;
        const int logoHeight = static_cast<int>(mark.uiHeight) / scale;
        for (int y = 0; y < after.PlaneHeight(plane); ++y) {
            for (int x = 0; x < after.PlaneWidth(plane); ++x) {
                // Coordinates inside the logo. They are signed so that samples left of or above it
                // come out negative and fail the range check instead of wrapping.
                const int lx = x - static_cast<int>(mark.uiX) / scale, ly = y - static_cast<int>(mark.uiY) / scale;
                uint8_t expected = before.At(plane, x, y);
                if (lx >= 0 && ly >= 0 && lx < logoWidth && ly < logoHeight)
                    expected = Blend(expected, logo[ly * logoWidth + lx], opacity[ly * logoWidth + lx]);
                // ASSERT leaves only this helper, at the first wrong sample. The calling test
                // carries on and still closes its mark.
                ASSERT_EQ(after.At(plane, x, y), expected) << "plane " << plane << " at " << x << "," << y;
            }
        }
    }
}

// For frames that the library allocated, struct included. The planes go first because their
// pointers are in the struct.
void FreeFrame(MemI420Frame *frame) {
    if (frame == nullptr) return;
    free(frame->y);
    free(frame->u);
    free(frame->v);
    free(frame);
}

class PngPictures : public testing::Test {
protected:
    // Loaded anew for each test, so one that unloads the functions itself does not affect the
    // next.
    void SetUp() override { Mem_LoadSysFuncs(); }
    void TearDown() override { Mem_UnloadSysFuncs(); }

    std::string Write(const std::string &name, const Rgba &image) {
        const std::string path = dir_.File(name);
        EXPECT_EQ(lodepng::encode(path, image.bytes, image.width, image.height), 0u);
        return path;
    }
    // The record holds just a pointer to the path, so the fixture keeps the characters alive in
    // path_. Another call replaces that string, so finish with one record before making the next.
    MemWaterMarkParam Param(const std::string &path, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
        path_ = path;
        return MemWaterMarkParam{path_.c_str(), x, y, width, height};
    }

    TempDir dir_;
    std::string path_;
};

TEST_F(PngPictures, FrameIsTheEvenTopLeftPartAndTheSizeIsInMultiplesOfFour) {
    const Rgba image = Noise(101, 51, 1, 255);
    const std::string odd = Write("odd.png", image);
    // The same pixels without the odd column and row. Equal planes then show that the dropped edge
    // has no influence on the frame.
    const std::string even = Write("even.png", Window(image, 100, 50));
    MemI420Frame *fromOdd = Mem_GetPngFrame(odd.c_str());
    MemI420Frame *fromEven = Mem_GetPngFrame(even.c_str());
    ASSERT_NE(fromOdd, nullptr);
    ASSERT_NE(fromEven, nullptr);
    EXPECT_EQ(fromOdd->width, 100);
    EXPECT_EQ(fromOdd->height, 50);
    EXPECT_EQ(fromOdd->stride_y, 100);
    EXPECT_EQ(fromOdd->stride_u, 50);
    EXPECT_EQ(fromOdd->stride_v, 50);
    // Comparing whole planes in one go is possible because the strides checked above equal the
    // plane widths.
    EXPECT_EQ(memcmp(fromOdd->y, fromEven->y, 100 * 50), 0);
    EXPECT_EQ(memcmp(fromOdd->u, fromEven->u, 50 * 25), 0);
    EXPECT_EQ(memcmp(fromOdd->v, fromEven->v, 50 * 25), 0);
    FreeFrame(fromOdd);
    FreeFrame(fromEven);

    uint32_t width = 1, height = 1;
    EXPECT_EQ(Mem_GetPngParam(odd.c_str(), &width, &height), 0);
    EXPECT_EQ(width, 100u);
    // The two calls round differently: 51 rows become 50 in the frame, but 48 here, the next lower
    // multiple of 4.
    EXPECT_EQ(height, 48u);
}

TEST_F(PngPictures, NarrowPngIsNoFrameButALogo) {
    const std::string narrow = Write("narrow.png", Noise(9, 200, 2, 255));
    // Nine columns are too narrow for a frame, yet the same file opens as a logo below, with its
    // width cut to 8.
    EXPECT_EQ(Mem_GetPngFrame(narrow.c_str()), nullptr);
    MemWaterMarkParam param = Param(narrow, 0, 0, 64, 200);
    MemWaterMark *mark = Mem_Video_WaterMark_Open(&param);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->uiTag, MEM_WATERMARK_TAG);
    EXPECT_EQ(mark->uiWidth, 8u);
    EXPECT_EQ(mark->uiHeight, 200u);
    Mem_Video_WaterMark_Close(mark);
}

TEST_F(PngPictures, OpaquePixelsTakeTheLogoColourAndTransparentOnesLeaveThePicture) {
    // Left half opaque red, right half fully transparent green.
    Rgba logo = Solid(32, 16, 255, 0, 0, 255);
    // The colour contains zero bytes, so it is copied by length and not as a string.
    for (unsigned y = 0; y < 16; ++y)
        for (unsigned x = 16; x < 32; ++x) memcpy(logo.At(x, y), "\x00\xff\x00\x00", 4);
    const std::string path = Write("half.png", logo);

    MemI420Frame *frame = Mem_GetPngFrame(path.c_str());
    ASSERT_NE(frame, nullptr);
    for (int y = 0; y < 16; ++y) {
        // Red in limited-range BT.601 is about Y 82, U 90, V 240. Column 3 lies in the red half
        // and column 20 in the transparent one, as do chroma columns 2 and 12.
        EXPECT_NEAR(frame->y[y * 32 + 3], 82, 1);   // red
        // The green under zero alpha must not show: such pixels come out with luma 0 and neutral
        // chroma 128.
        EXPECT_EQ(frame->y[y * 32 + 20], 0);        // black
    }
    for (int y = 0; y < 8; ++y) {
        EXPECT_NEAR(frame->u[y * 16 + 2], 90, 1);
        EXPECT_NEAR(frame->v[y * 16 + 2], 239, 1);
        EXPECT_EQ(frame->u[y * 16 + 12], 128);
        EXPECT_EQ(frame->v[y * 16 + 12], 128);
    }

    MemWaterMarkParam param = Param(path, 10, 20, 96, 64);
    MemWaterMark *mark = Mem_Video_WaterMark_Open(&param);
    ASSERT_NE(mark, nullptr);
    I420Image picture(96, 64, 5);
    // Taken before processing, because target refers to the samples of picture and the blend
    // changes them in place.
    const I420Image before = picture;
    MemI420Frame target = picture.Frame();
    EXPECT_EQ(Mem_Video_WaterMark_ProFrame(mark, &target), 0);
    std::vector<uint8_t> alpha(32 * 16, 0), half(16 * 8, 0);
    // The expected opacity is built by hand: 16 of 32 columns are opaque, which makes 8 of 16 in
    // the chroma planes.
    for (int y = 0; y < 16; ++y) memset(&alpha[y * 32], 255, 16);
    for (int y = 0; y < 8; ++y) memset(&half[y * 16], 255, 8);
    ExpectBlended(before, picture, *mark, alpha, half);
    // At full opacity the blend yields the logo's own sample, so the first one can be compared
    // directly.
    EXPECT_EQ(picture.At(0, 10, 20), mark->stLogo.y[0]);
    EXPECT_EQ(picture.At(2, 5, 10), mark->stLogo.v[0]);
    // Ties the mark to the red of the file. The checks above take their expected values from the
    // mark itself and would also hold for a wrong colour.
    EXPECT_NEAR(mark->stLogo.y[0], 82, 1);
    FreeFrame(frame);
    Mem_Video_WaterMark_Close(mark);
}

TEST_F(PngPictures, HalfTransparentLogoBlendsByTheFormulaSampleForSample) {
    // No alpha is given, so the opacity differs from pixel to pixel and the blend is tried over
    // many values.
    const Rgba logo = Noise(40, 24, 7);
    const std::string path = Write("noise.png", logo);
    MemWaterMarkParam param = Param(path, 7, 9, 64, 48);
    MemWaterMark *mark = Mem_Video_WaterMark_Open(&param);
    ASSERT_NE(mark, nullptr);
    // Odd positions are rounded down to even ones, 7, 9 to 6, 8, in the caller's record as well as
    // in the mark. This keeps the chroma planes aligned with luma.
    EXPECT_EQ(param.uiX, 6u);
    EXPECT_EQ(param.uiY, 8u);
    EXPECT_EQ(mark->uiX, 6u);
    EXPECT_EQ(mark->uiY, 8u);

    // The alpha planes come from the PNG's alpha: full, and 2 x 2 averages rounded.
    std::vector<uint8_t> alpha(40 * 24), half(20 * 12);
    for (unsigned y = 0; y < 24; ++y)
        for (unsigned x = 0; x < 40; ++x) alpha[y * 40 + x] = logo.bytes[(y * 40 + x) * 4 + 3];
    // The sum gets 1 added before the shift, not 2, so an exact half goes down: 2, 2, 3, 3 gives
    // 11 >> 2 = 2, while a sum of 11 gives 12 >> 2 = 3.
    for (unsigned y = 0; y < 12; ++y)
        for (unsigned x = 0; x < 20; ++x)
            half[y * 20 + x] = static_cast<uint8_t>((alpha[2 * y * 40 + 2 * x] + alpha[2 * y * 40 + 2 * x + 1] +
                                                     alpha[(2 * y + 1) * 40 + 2 * x] +
                                                     alpha[(2 * y + 1) * 40 + 2 * x + 1] + 1) >> 2);
    // Fatal, because the blend check below uses these planes: a wrong opacity would otherwise show
    // up as a wrong blend.
    ASSERT_EQ(memcmp(mark->pucAlpha, alpha.data(), alpha.size()), 0);
    ASSERT_EQ(memcmp(mark->pucHalfAlpha, half.data(), half.size()), 0);

    I420Image picture(64, 48, 8);
    const I420Image before = picture;
    MemI420Frame target = picture.Frame();
    EXPECT_EQ(Mem_Video_WaterMark_ProFrame(mark, &target), 0);
    ExpectBlended(before, picture, *mark, alpha, half);
    Mem_Video_WaterMark_Close(mark);
}

TEST_F(PngPictures, LogoMustFitThePicturesOfTheRecord) {
    const std::string path = Write("logo.png", Noise(64, 32, 9, 255));
    // The rounded position counts: 3, 1 becomes 2, 0, and 2 + 64 = 66 just fits a width of 66,
    // while 65 is one short. The positions near UINT32_MAX guard the sum against wrapping: in 32
    // bits, UINT32_MAX - 1 + 64 is 62, which would seem to fit.
    struct Case {
        uint32_t x, y, width, height;
        bool accepted;
    } cases[] = {
        {0, 0, 64, 32, true},           {0, 0, 63, 32, false},           {0, 0, 64, 31, false},
        {2, 0, 65, 32, false},          {3, 1, 66, 33, true},            {UINT32_MAX - 1, 0, 64, 32, false},
        {0, UINT32_MAX - 1, 64, 32, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " in " << c.width << "x" << c.height);
        MemWaterMarkParam param = Param(path, c.x, c.y, c.width, c.height);
        MemWaterMark *mark = Mem_Video_WaterMark_Open(&param);
        EXPECT_EQ(mark != nullptr, c.accepted);
        EXPECT_EQ(param.uiX, c.x & ~1u); // written back either way
        // Also reached with a null mark in the refused cases.
        Mem_Video_WaterMark_Close(mark);
    }
}

TEST_F(PngPictures, ProcessingLeavesASmallerFrameAndAWrongHandleAlone) {
    const std::string path = Write("logo.png", Solid(16, 16, 255, 255, 255, 255));
    // The logo touches the corner of the 64 x 48 picture it was opened for: 48 + 16 = 64 and 32 +
    // 16 = 48. In the 48 x 32 frame below it would lie wholly outside.
    MemWaterMarkParam param = Param(path, 48, 32, 64, 48);
    MemWaterMark *mark = Mem_Video_WaterMark_Open(&param);
    ASSERT_NE(mark, nullptr);
    I420Image small(48, 32, 3);
    const std::vector<uint8_t> before = small.Bytes();
    MemI420Frame frame = small.Frame();
    LogCapture log;
    // Nothing is drawn, but this counts as success, as do a null frame and a wrong handle. None of
    // them may write a log line.
    EXPECT_EQ(Mem_Video_WaterMark_ProFrame(mark, &frame), 0);
    EXPECT_EQ(Mem_Video_WaterMark_ProFrame(mark, nullptr), 0);
    EXPECT_EQ(Mem_Video_WaterMark_ProFrame(nullptr, &frame), 0);
    // A plain copy of the struct, so it points to the same planes as mark and differs in the tag
    // alone.
    MemWaterMark wrong = *mark;
    wrong.uiTag = 0x12345678;
    EXPECT_EQ(Mem_Video_WaterMark_ProFrame(&wrong, &frame), 0);
    Mem_Video_WaterMark_Close(&wrong); // ignored: the planes still belong to mark
    Mem_Video_WaterMark_Close(nullptr);
    EXPECT_EQ(small.Bytes(), before);
    EXPECT_TRUE(log.Lines().empty());
    Mem_Video_WaterMark_Close(mark);
}

TEST_F(PngPictures, UndecodableFilesPrintTheDecoderLineAndGiveNothing) {
    const std::string missing = dir_.File("missing.png");
    const std::string text = dir_.File("text.png");
    FILE *file = fopen(text.c_str(), "wb");
    // The text has to be longer than 28 bytes: lodepng reports shorter input as too small, with
    // another number than the 28 for a bad signature.
    fputs("this is not a picture, only words that run on for a while", file);
    fclose(file);
    struct Case {
        const std::string &path;
        const char *line;
    } cases[] = {{missing, "decoder error 78: "}, {text, "decoder error 28: "}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // Values other than zero, so that the zeros expected after the failure must have been
        // written by the call.
        uint32_t width = 5, height = 5;
        MemWaterMarkParam param = Param(c.path, 0, 0, 640, 480);
        testing::internal::CaptureStdout();
        EXPECT_EQ(Mem_GetPngFrame(c.path.c_str()), nullptr);
        EXPECT_EQ(Mem_GetPngParam(c.path.c_str(), &width, &height), 1);
        EXPECT_EQ(Mem_Video_WaterMark_Open(&param), nullptr);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(width, 0u);
        EXPECT_EQ(height, 0u);
        size_t lines = 0;
        // Counts the line over the output of all three calls, one from each.
        for (size_t at = out.find(c.line); at != std::string::npos; at = out.find(c.line, at + 1)) ++lines;
        EXPECT_EQ(lines, 3u) << out;
        EXPECT_EQ(out.back(), '\n');
    }
}

TEST_F(PngPictures, EmptySlotFailsWithoutTheDecoderLine) {
    const std::string path = Write("logo.png", Noise(16, 16, 4, 255));
    // With the functions unloaded the calls fail the same way as for a bad file, but print
    // nothing, so silence on stdout tells the two apart.
    Mem_UnloadSysFuncs();
    uint32_t width = 5, height = 5;
    MemWaterMarkParam param = Param(path, 0, 0, 64, 64);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Mem_GetPngFrame(path.c_str()), nullptr);
    EXPECT_EQ(Mem_GetPngParam(path.c_str(), &width, &height), 1);
    EXPECT_EQ(Mem_Video_WaterMark_Open(&param), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Shows that the same file works again after loading, and leaves the functions loaded for
    // TearDown to unload.
    Mem_LoadSysFuncs();
    EXPECT_EQ(Mem_GetPngParam(path.c_str(), &width, &height), 0);
    EXPECT_EQ(width, 16u);
}

// A 16 x 16 PNG whose header claims another size: the picture data no longer matches it, so only a call
// that decodes finds out.
std::string WriteClaimingSize(const std::string &path, uint32_t width, uint32_t height) {
    std::vector<unsigned char> png;
    EXPECT_EQ(lodepng::encode(png, Noise(16, 16, 5, 255).bytes, 16, 16), 0u);
    // A chunk starts with 4 bytes of length and 4 of type, so width is at offset 8 and height at
    // 12, high byte first. 20000 is stored as 00 00 4E 20.
    const size_t ihdr = 8;  // the header chunk follows the signature
    for (int i = 0; i < 4; ++i) {
        png[ihdr + 8 + i] = static_cast<unsigned char>(width >> (24 - 8 * i));
        png[ihdr + 12 + i] = static_cast<unsigned char>(height >> (24 - 8 * i));
    }
    // The checksum covers the changed bytes. With the old one the header itself would be rejected,
    // and its size never considered.
    lodepng_chunk_generate_crc(&png[ihdr]);
    EXPECT_EQ(lodepng::save_file(png, path), 0u);
    return path;
}

// A logo that cannot fit is refused from the header, before a byte is decoded: no decoder line, one of the
// engine's own. A frame that can hold it gets it decoded, and the damaged data then shows.
TEST_F(PngPictures, TheHeadersSizeDecidesBeforeDecoding) {
    const std::string path = WriteClaimingSize(dir_.File("huge.png"), 20000, 20000);
    uint32_t width = 0, height = 0;
    LogCapture log;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Mem_GetPngParam(path.c_str(), &width, &height), 0);
    // The position 3, 5 is rounded before the fit is judged, hence the 2,4 in the log line below.
    MemWaterMarkParam small = Param(path, 3, 5, 640, 480);
    EXPECT_EQ(Mem_Video_WaterMark_Open(&small), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "nothing was decoded";
    EXPECT_EQ(width, 20000u);
    EXPECT_EQ(height, 20000u);
    EXPECT_EQ(small.uiX, 2u) << "the position is written back also when refused";
    EXPECT_EQ(log.Count("logo of 20000x20000 at 2,4 does not fit 640x480"), 1u);

    // Exactly the claimed size, so the header passes and decoding begins.
    MemWaterMarkParam large = Param(path, 0, 0, 20000, 20000);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Mem_Video_WaterMark_Open(&large), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("decoder error "), std::string::npos);
}

// Mem_GetPngFrame has no picture to fit into: it takes at most the largest picture an encoder of the
// engine takes, and refuses larger ones from their header with a line.
TEST_F(PngPictures, FramesBeyondTheLargestPictureAreRefusedFromTheHeader) {
    // The first cases pass 16384 on one side or both. 8192 x 4368 stays below it on both, so a
    // limit on the sides alone would let it through. The last ones are for overflow: 0x7FFFFFFF
    // squared is 1 in 32 bits.
    struct Case {
        uint32_t width, height;
    } cases[] = {{20000, 20000}, {16386, 16}, {16, 16386}, {8192, 4368}, {UINT32_MAX, 16}, {0x7FFFFFFF, 0x7FFFFFFF}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const std::string path = WriteClaimingSize(dir_.File("claim.png"), c.width, c.height);
        // A new capture for every case, so the count of one belongs to this file alone.
        LogCapture log;
        testing::internal::CaptureStdout();
        EXPECT_EQ(Mem_GetPngFrame(path.c_str()), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "nothing was decoded";
        EXPECT_EQ(log.Count("is beyond the largest picture"), 1u);
    }
    // The largest side itself, with its pixels, is taken.
    MemI420Frame *frame = Mem_GetPngFrame(Write("wide.png", Noise(16385, 10, 6, 255)).c_str());
    ASSERT_NE(frame, nullptr);
    // The 16385 columns are first cut to an even 16384, which is still allowed.
    EXPECT_EQ(frame->width, 16384);
    FreeFrame(frame);
}

TEST_F(PngPictures, NullArgumentsWriteTheLine) {
    LogCapture log;
    uint32_t value = 0;
    // A null argument returns 2, unlike the 1 of a file that cannot be decoded.
    EXPECT_EQ(Mem_GetPngParam(nullptr, &value, &value), 2);
    ExpectNullArgLine(log, "pucPngPath");
    log.Clear();
    // There is no such file here, so the 2 also shows that arguments are checked before anything
    // is opened.
    EXPECT_EQ(Mem_GetPngParam("x.png", nullptr, &value), 2);
    ExpectNullArgLine(log, "puiWidth");
    EXPECT_EQ(log.Lines().size(), 1u); // stops at the first NULL one
    log.Clear();
    EXPECT_EQ(Mem_GetPngParam("x.png", &value, nullptr), 2);
    ExpectNullArgLine(log, "puiHeight");
    log.Clear();
    EXPECT_EQ(Mem_GetPngFrame(nullptr), nullptr);
    ExpectNullArgLine(log, "pucPngPath");
    log.Clear();
    EXPECT_EQ(Mem_Video_WaterMark_Open(nullptr), nullptr);
    ExpectNullArgLine(log, "pstParam");
}

} // namespace
