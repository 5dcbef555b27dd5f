// The conversion call's pixels against ffmpeg's own conversion of the same input to I420.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mem_picture.h"
#include "support/command_runner.h"
#include "support/picture/decoded_pictures.h"
#include "support/temp_dir.h"

namespace {

const int kWidth = 640, kHeight = 360;
// Another aspect, so that both the scale and the centre cut count: cover 428 x 244, cut at 54, 2.
const int kTargetWidth = 320, kTargetHeight = 240;
// The cut is centred: (428 - 320) / 2 = 54 and (244 - 240) / 2 = 2. Both offsets are even, so the
// half-size chroma planes are cut on whole samples too. The numbers repeat the size constants as
// text and must change with them.
const char kReferenceFilter[] = "scale=428:244:flags=area,crop=320:240:54:2";
// With a peak of 255, 40 dB is a mean squared error of about 6.5, or roughly 2.5 levels a sample.
const double kMinPsnrDb = 40.0;

std::vector<uint8_t> Bytes(const std::string &text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::vector<uint8_t> ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators take the bytes as they are, whitespace included. A file that does
    // not open gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ffmpeg's test picture as one raw picture of the pixel format, optionally through a filter first.
std::vector<uint8_t> TestPicture(const std::string &pixFmt, const std::string &filter = "null") {
    // The first frame of testsrc2 is the same on every run, so separate calls for one format start
    // from equal pixels. The picture comes back on stdout, which is why ffmpeg's messages are kept
    // to errors.
    const CommandResult made =
        RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                    "testsrc2=size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight), "-frames:v", "1",
                    "-vf", filter, "-pix_fmt", pixFmt, "-f", "rawvideo", "pipe:1"});
    // An ASSERT cannot be used in a function that returns a value, so a failed run is recorded and
    // the output still goes back to the caller.
    EXPECT_EQ(made.exit_code, 0) << made.err;
    return Bytes(made.out);
}

// ffmpeg's I420 of an input file at the target size.
std::vector<uint8_t> Reference(const std::vector<std::string> &input, const std::string &outFmt = "yuv420p") {
    // ffmpeg applies options to the file that follows them: those in input must come before its
    // -i, and the filter and output format after it.
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error"};
    argv.insert(argv.end(), input.begin(), input.end());
    for (const char *arg : {"-vf", kReferenceFilter, "-pix_fmt", outFmt.c_str(), "-f", "rawvideo", "pipe:1"})
        argv.push_back(arg);
    const CommandResult run = RunCommand(argv);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return Bytes(run.out);
}

// Fills input with the arguments that let ffmpeg read the file back. Raw video has no header, so
// format and size have to be spelled out.
std::vector<uint8_t> RawInput(const TempDir &dir, const std::string &pixFmt, const std::vector<uint8_t> &picture,
                              std::vector<std::string> &input) {
    const std::string path = dir.File(pixFmt + ".raw");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // ffmpeg opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(picture.data()), picture.size());
    input = {"-f", "rawvideo", "-pix_fmt", pixFmt, "-s", std::to_string(kWidth) + "x" + std::to_string(kHeight),
             "-i", path};
    return picture;
}

// A failed conversion gives an empty vector, which the callers' size check then reports. The frame
// starts zeroed, so the frees below are harmless for planes that were not set.
std::vector<uint8_t> Convert(const std::vector<uint8_t> &source, uint32_t type) {
    MemI420Frame frame{};
    std::vector<uint8_t> out;
    if (Mem_CovertRawToYuv420(source.data(), type, kWidth, kHeight, kTargetWidth, kTargetHeight, &frame) == 0) {
        // Packed at the target size.
        const size_t luma = static_cast<size_t>(kTargetWidth) * kTargetHeight;
        // Appends 76800 luma and twice 19200 chroma bytes, 115200 in all, in the plane order of
        // ffmpeg's raw yuv420p.
        out.insert(out.end(), frame.y, frame.y + luma);
        out.insert(out.end(), frame.u, frame.u + luma / 4);
        out.insert(out.end(), frame.v, frame.v + luma / 4);
    }
    free(frame.y);
    free(frame.u);
    free(frame.v);
    return out;
}

// One layout under two names: type is what the engine is told, pixFmt is what ffmpeg calls the
// same bytes.
struct RawCase {
    uint32_t type;
    const char *pixFmt;
    const char *filter; // how the engine's input differs from ffmpeg's
};

TEST(RawToI420Reference, EveryRawLayoutAgreesWithFfmpeg) {
    const RawCase cases[] = {
        {MEM_RAW_I420, "yuv420p", "null"},  {MEM_RAW_ARGB, "bgra", "null"},  {MEM_RAW_YUY2, "yuyv422", "null"},
        {MEM_RAW_UYVY, "uyvy422", "null"},  {MEM_RAW_RGB24, "bgr24", "null"}, {MEM_RAW_RGB24_FLIP, "bgr24", "vflip"},
    };
    TempDir dir;
    for (const RawCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " " << c.pixFmt);
        std::vector<std::string> input;
        // The reference is made from the upright picture in every case. For the flipped type the
        // engine gets it upside down, so agreement means that the call turned it over.
        RawInput(dir, c.pixFmt, TestPicture(c.pixFmt), input);
        const std::vector<uint8_t> expected = Reference(input);
        const std::vector<uint8_t> got = Convert(TestPicture(c.pixFmt, c.filter), c.type);
        ASSERT_EQ(got.size(), expected.size());
        const double psnr = PsnrDb(got, expected);
        RecordProperty(std::string("psnr_type_") + std::to_string(c.type), std::to_string(psnr));
        EXPECT_GE(psnr, kMinPsnrDb);
    }
}

TEST(RawToI420Reference, FourTwoZeroJpegAgreesWithFfmpegsDecodeAndReadsOnlyItsStatedSize) {
    TempDir dir;
    std::vector<std::string> input;
    RawInput(dir, "rgb24", TestPicture("rgb24"), input);
    const std::string png = dir.File("picture.png"), jpeg = dir.File("picture.jpg");
    std::vector<std::string> toPng = {"ffmpeg", "-nostdin", "-v", "error"};
    toPng.insert(toPng.end(), input.begin(), input.end());
    toPng.insert(toPng.end(), {"-frames:v", "1", png});
    ASSERT_EQ(RunCommand(toPng).exit_code, 0);
    // The 2x2 sampling factor makes the JPEG 4:2:0, the layout this test is about.
    const CommandResult convert = RunCommand({"convert", png, "-sampling-factor", "2x2", "-quality", "92", jpeg});
    ASSERT_EQ(convert.exit_code, 0) << convert.err;

    // JPEG values are full range and pass through unchanged: compare with ffmpeg's full-range decode.
    const std::vector<uint8_t> expected = Reference({"-i", jpeg}, "yuvj420p");
    std::vector<uint8_t> data = ReadFile(jpeg);
    // 640 x 360 x 2 = 460800 bytes. Convert passes no length, so the engine can derive the size
    // only from type and dimensions.
    const size_t stated = static_cast<size_t>(kWidth) * kHeight * 2;
    // Makes sure that the resize below pads the JPEG and never cuts it.
    ASSERT_LT(data.size(), stated);
    // Exactly the stated size, padded with zeros: a read beyond it is a heap overflow under the sanitizers.
    data.resize(stated, 0);
    const std::vector<uint8_t> got = Convert(data, MEM_RAW_MJPEG);
    ASSERT_EQ(got.size(), expected.size());
    const double psnr = PsnrDb(got, expected);
    RecordProperty("psnr_type_9", std::to_string(psnr));
    EXPECT_GE(psnr, kMinPsnrDb);
}

} // namespace
