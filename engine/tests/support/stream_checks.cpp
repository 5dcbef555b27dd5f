/*
 * Checks raw pictures and encoded streams with gtest: plane geometry, a round trip through a file
 * with ffprobe and ffmpeg, and a row-by-row comparison with a source image.
 */
#include "support/stream_checks.h"

#include <cstring>

#include <gtest/gtest.h>

#include "support/ffprobe_reader.h"

void ExpectPackedPicture(const MemI420FrameEx &picture, int width, int height) {
    // Passes on just the size, planes and strides, so both overloads apply the same checks.
    ExpectPackedPicture(MemI420Frame{picture.width, picture.height, picture.y, picture.u, picture.v, picture.stride_y,
                                     picture.stride_u, picture.stride_v},
                        width, height);
}

void ExpectPackedPicture(const MemI420Frame &picture, int width, int height) {
    EXPECT_EQ(picture.width, width);
    EXPECT_EQ(picture.height, height);
    EXPECT_EQ(picture.stride_y, width);
    EXPECT_EQ(picture.stride_u, width / 2);
    EXPECT_EQ(picture.stride_v, width / 2);
    EXPECT_TRUE(picture.y != nullptr && picture.u != nullptr && picture.v != nullptr);
}

void ExpectStreamReadsBack(const EncodedStream &stream, const std::string &path, const std::string &profile,
                           int width, int height) {
    stream.WriteAnnexB(path);
    const VideoStreamInfo info = ProbeVideoStream(path);
    EXPECT_EQ(info.codec, "h264");
    EXPECT_EQ(info.profile, profile);
    EXPECT_EQ(info.width, width);
    EXPECT_EQ(info.height, height);
    // Each Add counts as one picture, so a picture lost or split on the way shows up here.
    EXPECT_EQ(info.frames, int(stream.Pictures().size()));
    EXPECT_EQ(DecodeErrors(path), "");
}

void ExpectCentreWindow(const I420Image &source, const MemI420Frame &window, int left, int top, int chromaLeft,
                        int chromaTop) {
    const uint8_t *const planes[] = {window.y, window.u, window.v};
    const int strides[] = {window.stride_y, window.stride_u, window.stride_v};
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? window.height : window.height / 2;
        const int columns = plane == 0 ? window.width : window.width / 2;
        const int x0 = plane == 0 ? left : chromaLeft;
        const int y0 = plane == 0 ? top : chromaTop;
        for (int row = 0; row < rows; ++row) {
            // Source rows are PlaneWidth bytes apart without padding, while the window steps by
            // its own stride; with left 10 and top 4, luma row 0 starts at 4 * width + 10.
            const uint8_t *expected = source.Plane(plane) + (y0 + row) * source.PlaneWidth(plane) + x0;
            // The first differing row ends the whole check, since ASSERT returns from this
            // function.
            ASSERT_EQ(memcmp(planes[plane] + row * strides[plane], expected, columns), 0)
                << "plane " << plane << " row " << row;
        }
    }
}
