#include "stream_checks.h"

#include <gtest/gtest.h>

#include "ffprobe_reader.h"

void ExpectPackedPicture(const MemI420FrameEx &picture, int width, int height) {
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
    EXPECT_EQ(info.frames, int(stream.Pictures().size()));
    EXPECT_EQ(DecodeErrors(path), "");
}
