/*
 * Feeds the drop decision of Mem_VideoDetect with pictures at times the test chooses, so each keep
 * or drop can be predicted exactly. Detector puts the time into g_now, asks for the decision on
 * one picture and joins a second's answers into a string of K and D, which the tests compare with
 * a written pattern. The clock is one variable for the whole process, so detectors that are alive
 * together share the time.
 */
#include <gtest/gtest.h>

#include <string>

#include "mem_video_detect.h"
#include "zal.h"

namespace {

uint64_t g_now = 0;
uint64_t ReadClock() { return g_now; }

// A fresh detector on a substituted clock, fed pictures at a steady whole rate.
class Detector {
public:
    explicit Detector(uint64_t start = 100000) : detector_(Mem_VideoDetectOpen()), start_(start) {
        Zal_SetMsClock(ReadClock);
    }
    ~Detector() {
        Mem_VideoDetectClose(detector_);
        Zal_SetMsClock(nullptr);
    }
    // A copy would close the same detector_ a second time.
    Detector(const Detector &) = delete;
    Detector &operator=(const Detector &) = delete;

    // One second of pictures at `rate`, the first on the second's start. "D" drop, "K" keep.
    std::string Second(uint32_t rate, uint32_t target) {
        std::string pattern;
        // At 30 pictures a second the offsets are 0, 33, 66, 100 ms and so on. Each is cut to
        // whole milliseconds from the second's start, so the rounding does not add up.
        for (uint32_t k = 0; k < rate; ++k) {
            pattern += Picture(start_ + seconds_ * 1000 + k * 1000 / rate, target) ? 'D' : 'K';
        }
        ++seconds_;
        return pattern;
    }
    bool Picture(uint64_t at, uint32_t target) {
        g_now = at;
        return Mem_VideoDetectNeedSkip(detector_, target) == 1;
    }

private:
    MemVideoDetect *detector_;
    uint64_t start_;
    uint64_t seconds_ = 0;
};

std::string Repeat(const std::string &head, const std::string &cycle, size_t length) {
    std::string out = head;
    while (out.size() < length) out += cycle;
    return out.substr(0, length);
}

struct PatternCase {
    uint32_t input, target;
    // The head comes once, then the cycle repeats: 30 to 25 expects KKKKKKD, KKKKKD, KKKKKD and so
    // on, cut off after 30 pictures.
    std::string head, cycle;
    uint32_t keptPerSecond; // over a long run
};

TEST(FrameRateDetector, SpreadsTheDropsOverEachSecond) {
    const PatternCase cases[] = {
        {30, 15, "", "DK", 15},          {30, 10, "", "DDK", 10},
        {30, 25, "KKKKKKD", "KKKKKD", 25}, {25, 10, "", "DKDDK", 10},
        {29, 25, "KKKKKKKD", "KKKKKKD", 25}, {27, 20, "KKKD", "KKKKDKKD", 20},
    };
    for (const PatternCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.input << " fps to " << c.target);
        Detector detector;
        EXPECT_EQ(detector.Second(c.input, c.target), std::string(c.input, 'K')) << "first second: not measured yet";
        EXPECT_EQ(detector.Second(c.input, c.target), Repeat(c.head, c.cycle, c.input));
        uint32_t kept = 0;
        const uint32_t seconds = 20;
        for (uint32_t s = 0; s < seconds; ++s) {
            for (char decision : detector.Second(c.input, c.target)) kept += decision == 'K';
        }
        // A single second may keep a picture more than the target, so the mean is taken over 20
        // seconds, with half the divisor added to round to nearest.
        EXPECT_EQ((kept + seconds / 2) / seconds, c.keptPerSecond);
    }
}

TEST(FrameRateDetector, TargetZeroDropsEverythingATargetAtTheRateKeepsEverything) {
    Detector none;
    EXPECT_EQ(none.Second(30, 0), std::string(30, 'D'));
    EXPECT_EQ(none.Second(30, 0), std::string(30, 'D'));
    for (uint32_t target : {30u, 60u}) {
        // Its destructor clears the substituted clock for `none` too, so `none` is fed only before
        // this loop.
        Detector all;
        all.Second(30, target);
        EXPECT_EQ(all.Second(30, target), std::string(30, 'K'));
    }
}

TEST(FrameRateDetector, NullDetectorKeeps) {
    EXPECT_EQ(Mem_VideoDetectNeedSkip(nullptr, 15), 0);
    Mem_VideoDetectClose(nullptr);
}

TEST(FrameRateDetector, AnElapsedTimeWithoutLowBitsDoesNotDivideByZero) {
    // The first picture closes the window opened at clock 0; here 2^32 ms after it.
    Detector detector(uint64_t{1} << 32);
    EXPECT_EQ(detector.Second(30, 15), std::string(30, 'K'));
    EXPECT_EQ(detector.Second(30, 15), Repeat("", "DK", 30));
}

} // namespace
