/*
 * Checks the lowest and highest bitrate the engine gives for a picture size and frame rate, and
 * how it answers null output pointers.
 */
#include <gtest/gtest.h>

#include "mem_bitrate.h"
#include "support/log_capture.h"

namespace {

struct BoundsCase {
    uint32_t width, height;
    int32_t framerate;
    uint32_t minimum, maximum;
};

TEST(EncodeBitrate, BoundsPerPixelAndFrameWithAFloorOfTenFrames) {
    // The bounds are pixels * 35 / 1000 and pixels * 80 / 1000, each times the frame rate, with
    // rates below 10 taken as 10. 640 x 360 at 5 gives 8064 * 10 = 80640. For 3 x 3, 9 * 80 / 1000
    // is already 0.
    const BoundsCase cases[] = {
        {1280, 720, 15, 483840, 1105920}, {640, 480, 25, 268800, 614400},     {640, 360, 5, 80640, 184320},
        {320, 240, 0, 26880, 61440},      {1920, 1080, 30, 2177280, 4976640}, {320, 240, -5, 26880, 61440},
        {100, 10, 10, 350, 800},          {3, 3, 10, 0, 0}, // division before the frame rate: nothing left
    };
    for (const BoundsCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.framerate);
        uint32_t minimum = 1, maximum = 1;
        EXPECT_EQ(Mem_GetEncodeBitrate(c.width, c.height, c.framerate, &minimum, &maximum), 0);
        EXPECT_EQ(minimum, c.minimum);
        EXPECT_EQ(maximum, c.maximum);
    }
}

TEST(EncodeBitrate, NullOutputPointersAreNamedAndReturnTwo) {
    uint32_t minimum = 1, maximum = 1;
    // With both pointers null, only the first is named.
    const struct {
        const char *argument;
        uint32_t *minimum, *maximum;
    } cases[] = {{"puiMinBitrate", nullptr, &maximum}, {"puiMaxBitrate", &minimum, nullptr},
                 {"puiMinBitrate", nullptr, nullptr}};
    for (const auto &c : cases) {
        LogCapture capture;
        EXPECT_EQ(Mem_GetEncodeBitrate(1280, 720, 25, c.minimum, c.maximum), 2) << c.argument;
        ExpectNullArgLine(capture, c.argument);
        EXPECT_EQ(capture.Lines().size(), 1u);
    }
    // The valid pointer's target keeps its value when the other one is null.
    EXPECT_EQ(minimum, 1u);
    EXPECT_EQ(maximum, 1u);
}

} // namespace
