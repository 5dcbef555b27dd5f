#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mem_video_qos.h"
#include "support/log_capture.h"

namespace {

// Left in an output that a call must not write.
const uint32_t kUntouched = 0xDEADBEEF;
const uint32_t U = kUntouched;

struct Advice {
    uint64_t congestion;
    int result;
    uint32_t width, height, framerate, bitrate;  // the outputs after the call
    uint32_t lvl;                                // the level after the call
};

struct Controller {
    Controller(uint32_t width, uint32_t height, uint32_t framerate, uint32_t bitrate, uint32_t resize)
        : qos(Mem_VideoQosOpen(width, height, framerate, bitrate, resize)) {}
    ~Controller() { Mem_VideoQosClose(qos); }
    Controller(const Controller &) = delete;
    Controller &operator=(const Controller &) = delete;

    // Each call starts from sentinels in all four outputs.
    void Expect(const Advice &a) {
        SCOPED_TRACE(testing::Message() << "call " << ++calls << " with " << a.congestion);
        uint32_t out[4] = {U, U, U, U};
        EXPECT_EQ(Mem_VideoQoSNeedChange(qos, a.congestion, &out[0], &out[1], &out[2], &out[3]), a.result);
        EXPECT_EQ(out[0], a.width);
        EXPECT_EQ(out[1], a.height);
        EXPECT_EQ(out[2], a.framerate);
        EXPECT_EQ(out[3], a.bitrate);
        EXPECT_EQ(qos->uiLvl, a.lvl);
    }
    void Expect(const std::vector<Advice> &advice) {
        for (const Advice &a : advice) Expect(a);
    }
    // `count` calls that advise nothing and write nothing.
    void Quiet(uint64_t congestion, int count) {
        for (int i = 0; i < count; ++i) Expect({congestion, 0, U, U, U, U, qos->uiLvl});
    }
    void ExpectCurrent(uint32_t width, uint32_t height, uint32_t framerate, uint32_t bitrate) const {
        uint32_t out[4] = {U, U, U, U};
        EXPECT_EQ(Mem_VideoGetQosChangeParam(qos, &out[0], &out[1], &out[2], &out[3]), 0);
        EXPECT_EQ(std::vector<uint32_t>(out, out + 4), (std::vector<uint32_t>{width, height, framerate, bitrate}));
    }
    std::vector<uint32_t> Barriers(std::vector<uint32_t> levels) const {
        for (uint32_t &l : levels) l = qos->auiUpLvlBarrier[l];
        return levels;
    }

    MemVideoQos *qos;
    int calls = 0;
};

std::vector<std::string> BarrierLines(const LogCapture &capture) {
    std::vector<std::string> lines;
    for (const LoggedLine &line : capture.Lines())
        if (line.message.rfind("auiUpLvlBarrier[", 0) == 0) {
            EXPECT_EQ(line.level, 4);
            EXPECT_EQ(line.module, "");
            lines.push_back(line.message);
        }
    return lines;
}

TEST(VideoQos, OpenClampsTheBitrateAndStartsAtTheTop) {
    struct Case {
        uint32_t width, height, framerate, bitrate;
        uint32_t baseBitrate, minFramerate;
    } cases[] = {
        {1280, 720, 15, 1000000, 1000000, 7}, {1280, 720, 15, 5000000, 1105920, 7}, {1280, 720, 15, 1, 483840, 7},
        {320, 240, 5, 1, 26880, 2},           {1920, 1080, 60, 99000000, 9953280, 15},
        {320, 240, 1, 1, 26880, 1},  // never 0 frames per second
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.framerate);
        Controller controller(c.width, c.height, c.framerate, c.bitrate, 1);
        ASSERT_NE(controller.qos, nullptr);
        const MemVideoQos &q = *controller.qos;
        EXPECT_EQ(q.uiBaseBitRate, c.baseBitrate);
        EXPECT_EQ(q.uiMinFrameRate, c.minFramerate);
        EXPECT_EQ(q.uiLvl, 15u);
        EXPECT_EQ(q.uiLastLvl, 15u);
        EXPECT_EQ(q.uiCalmCnt, 0u);
        EXPECT_EQ(q.uiBaseFrameRate, c.framerate);  // not raised to 10
        EXPECT_EQ(q.uiResizeMode, 1u);
        for (uint32_t barrier : q.auiUpLvlBarrier) EXPECT_EQ(barrier, 0u);
        controller.ExpectCurrent(c.width, c.height, c.framerate, c.baseBitrate);
    }
}

TEST(VideoQos, LightCongestionThenCalmThenAProbe) {
    LogCapture capture;
    Controller c(1280, 720, 15, 1000000, 1);
    c.Expect({100, 1, U, U, 13, 779999, 13});
    EXPECT_EQ(c.Barriers({14}), std::vector<uint32_t>{105});
    EXPECT_EQ(BarrierLines(capture), std::vector<std::string>{"auiUpLvlBarrier[14]:105"});
    // Barrier 13 is 0: the first calm call climbs.
    c.Expect({10, 1, U, U, 15, 779999, 15});
    c.ExpectCurrent(1280, 720, 15, 779999);
    // Below 80 % of the base bitrate the probe waits for more than twice the base frame rate.
    c.Quiet(10, 30);
    c.Expect({10, 1, U, U, 15, 857998, 15});
    EXPECT_EQ(c.qos->uiCalmCnt, 0u);
}

TEST(VideoQos, HeavyCongestionTwiceHalvesThePicture) {
    LogCapture capture;
    Controller c(1280, 720, 15, 600000, 1);
    // 216,000 is raised to the minimum scaled for 9 frames per second (counted as 10).
    c.Expect({400, 1, U, U, 9, 322560, 7});
    EXPECT_EQ(c.Barriers({14, 13, 12}), (std::vector<uint32_t>{225, 210, 195}));
    // At level 0 with the bitrate on the minimum: half the size, 90 % of its maximum at 11 frames per second.
    c.Expect({400, 1, 640, 360, 11, 182476, 15});
    EXPECT_EQ(c.Barriers({6, 5, 4}), (std::vector<uint32_t>{225, 210, 195}));
    EXPECT_EQ(c.qos->uiLastLvl, 15u);
    c.ExpectCurrent(640, 360, 11, 182476);
    EXPECT_EQ(BarrierLines(capture),
              (std::vector<std::string>{"auiUpLvlBarrier[14]:225", "auiUpLvlBarrier[13]:210", "auiUpLvlBarrier[12]:195",
                                        "auiUpLvlBarrier[6]:225", "auiUpLvlBarrier[5]:210", "auiUpLvlBarrier[4]:195"}));
}

TEST(VideoQos, ValuesBetweenCalmAndLightBelowTheTopChangeNothing) {
    Controller c(1280, 720, 15, 600000, 0);
    c.Expect({100, 1, U, U, 13, 468000, 13});
    MemVideoQos before = *c.qos;
    for (uint64_t v = 31; v <= 59; ++v) c.Expect({v, 0, U, U, U, U, 13});
    EXPECT_EQ(std::memcmp(&before, c.qos, sizeof before), 0);
    // At level 0 nothing but calm counts.
    c.Expect({400, 1, U, U, 7, 322560, 5});
    c.Expect({400, 0, U, U, 7, 322560, 0});
    before = *c.qos;
    for (uint64_t v : {31ull, 59ull, 60ull, 160ull, 300ull, 100000ull, ~0ull}) c.Expect({v, 0, U, U, U, U, 0});
    EXPECT_EQ(std::memcmp(&before, c.qos, sizeof before), 0);
}

TEST(VideoQos, CalmCallsBeforeADropSoftenTheBarriers) {
    struct Case {
        uint64_t congestion;
        int calmCalls;  // counted at the top level before the drop
        uint32_t barrier14, barrier12;
    } cases[] = {
        {300, 4, 225, 195}, {300, 5, 165, 143}, {300, 9, 165, 143}, {300, 10, 105, 91},
        {160, 4, 105, 91},  {160, 5, 45, 39},   {60, 4, 105, 0},    {60, 5, 45, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.congestion << " after " << k.calmCalls << " calm calls");
        Controller c(1280, 720, 15, 1000000, 0);
        c.Quiet(45, k.calmCalls);
        uint32_t out[4];
        EXPECT_EQ(Mem_VideoQoSNeedChange(c.qos, k.congestion, &out[0], &out[1], &out[2], &out[3]), 1);
        EXPECT_EQ(c.Barriers({14, 12}), (std::vector<uint32_t>{k.barrier14, k.barrier12}));
        EXPECT_EQ(c.qos->uiCalmCnt, 0u);
    }
}

TEST(VideoQos, CalmWearsTheBarriersBelowTheLevel) {
    Controller c(1280, 720, 15, 1000000, 0);
    uint32_t out[4];
    for (int i = 0; i < 4; ++i) Mem_VideoQoSNeedChange(c.qos, 100, &out[0], &out[1], &out[2], &out[3]);
    ASSERT_EQ(c.qos->uiLvl, 7u);
    EXPECT_EQ(c.Barriers({14, 12, 10, 8}), (std::vector<uint32_t>{105, 105, 105, 105}));
    // Each calm call climbs two levels (no barrier at 7, 9, 11, 13) and wears the three below.
    for (uint32_t lvl : {9u, 11u, 13u, 15u}) {
        Mem_VideoQoSNeedChange(c.qos, 0, &out[0], &out[1], &out[2], &out[3]);
        EXPECT_EQ(c.qos->uiLvl, lvl);
    }
    EXPECT_EQ(c.Barriers({14, 12, 10, 8}), (std::vector<uint32_t>{105, 104, 100, 100}));
}

TEST(VideoQos, ProbesAtTheTopRaiseRatesWithinTheirLimits) {
    Controller c(1280, 720, 15, 500000, 0);
    // From 80 % of the base bitrate up the probe waits for more than three times the base frame rate;
    // values below 60 all count.
    c.Quiet(45, 45);
    c.Expect({59, 1, U, U, 15, 550000, 15});
    c.Quiet(0, 45);
    c.Expect({0, 1, U, U, 15, 605000, 15});
    c.Quiet(0, 45);
    c.Expect({0, 1, U, U, 15, 650000, 15});  // at most 130 % of the base at the base size
    c.Quiet(0, 45);
    c.Expect({0, 0, U, U, 15, 650000, 15});  // nothing new: written, but no change
    // A value from 60 up is congestion at the top, whatever the count.
    c.Quiet(30, 44);
    c.Expect({60, 1, U, U, 13, 506999, 13});
    EXPECT_EQ(c.Barriers({14}), std::vector<uint32_t>{45});

    Controller capped(1280, 720, 15, 1000000, 0);
    capped.Quiet(0, 45);
    capped.Expect({0, 1, U, U, 15, 1100000, 15});
    capped.Quiet(0, 45);
    capped.Expect({0, 1, U, U, 15, 1105920, 15});  // the maximum for the size
}

// Medium congestion from the top down to level 0; the advice after each step.
const std::vector<Advice> kRunDownToTwelve = {
    {200, 1, U, U, 12, 640000, 11},
    {200, 1, U, U, 9, 322560, 7},  // 230,400 raised to the minimum
};

TEST(VideoQos, RunDownToLevelZeroAndClimbPastItsBarrier) {
    Controller c(1280, 720, 15, 1000000, 0);
    c.Expect(kRunDownToTwelve);
    c.Expect({200, 1, U, U, 7, 322560, 3});
    c.Expect({200, 0, U, U, 7, 322560, 0});  // the minimum holds: written, but no change
    EXPECT_EQ(c.Barriers({2, 1, 0}), (std::vector<uint32_t>{105, 98, 91}));
    c.Quiet(0, 90);
    c.Expect({0, 0, U, U, 7, 322560, 2});
    c.Expect({0, 0, U, U, U, U, 2});
    EXPECT_EQ(c.Barriers({1, 0}), (std::vector<uint32_t>{97, 89}));
    c.Quiet(0, 45);
    EXPECT_EQ(c.Barriers({1, 0}), (std::vector<uint32_t>{52, 0}));
    c.ExpectCurrent(1280, 720, 7, 322560);  // never resized
}

TEST(VideoQos, HalvedOnTheMinimumThenDoubledBackOnTheMaximum) {
    Controller c(1280, 720, 15, 1000000, 1);
    c.Expect(kRunDownToTwelve);
    // On the minimum and falling: half the size, back at the top.
    c.Expect({200, 1, 640, 360, 11, 182476, 15});
    // Probes every 31 calm calls: the frame rate climbs back to the base, the bitrate follows it and then
    // grows by a tenth until it meets the maximum scaled to the half size.
    const uint32_t probes[][2] = {{12, 160578}, {13, 153083}, {14, 157164}, {15, 172880}, {15, 190168},
                                  {15, 209184}, {15, 230102}, {15, 253112}, {15, 276480}};
    for (const auto &probe : probes) {
        c.Quiet(0, 30);
        c.Expect({0, 1, U, U, probe[0], probe[1], 15});
    }
    // On the maximum: doubled back to the base size, midway between the frame-rate limits.
    c.Quiet(0, 30);
    c.Expect({0, 1, 1280, 720, 11, 390297, 15});
    c.ExpectCurrent(1280, 720, 11, 390297);
}

TEST(VideoQos, NoSizeChangeWithoutResizeModeOrBelowTheHalvingLimit) {
    // 640 x 360 is not halved: its larger side does not exceed 640.
    for (uint32_t resize : {0u, 1u}) {
        SCOPED_TRACE(resize);
        const uint32_t width = resize ? 640 : 1280, height = resize ? 360 : 720;
        Controller c(width, height, 15, 1, resize);
        uint32_t out[4] = {U, U, U, U};
        for (int i = 0; i < 4; ++i) Mem_VideoQoSNeedChange(c.qos, 1000, &out[0], &out[1], &out[2], &out[3]);
        EXPECT_EQ(c.qos->uiLvl, 0u);
        EXPECT_EQ(out[0], U);
        EXPECT_EQ(out[1], U);
        c.ExpectCurrent(width, height, 7, c.qos->uiBitRate);
    }
}

// Bounds scaled from a 1920 x 1080 base overflow 32 bits before their divisions from 14 (maximum) and
// 31 (minimum) frames per second on.
TEST(VideoQos, FullHdBoundsAreNotWrapped) {
    Controller at30(1920, 1080, 30, 4000000, 1);
    at30.Expect({100, 1, U, U, 27, 3240000, 13});
    Controller probe30(1920, 1080, 30, 4900000, 1);
    probe30.Quiet(0, 90);
    probe30.Expect({0, 1, U, U, 30, 4976640, 15});
    Controller at60(1920, 1080, 60, 8000000, 1);
    at60.Expect({100, 1, U, U, 54, 6480000, 13});
    // 3,888,000 is below the minimum for 1920 x 1080 at 54 frames per second.
    Controller low60(1920, 1080, 60, 4354560, 0);
    low60.Expect({100, 1, U, U, 54, 3919104, 13});
}

TEST(VideoQos, OneFramePerSecondIsNeverAdvisedZero) {
    Controller c(1280, 720, 1, 1000000, 1);
    c.Expect({400, 1, U, U, 1, 442368, 7});
    c.Expect({400, 1, U, U, 1, 322560, 0});
}

TEST(VideoQos, ZeroSizeOrFrameRateIsRefused) {
    const uint32_t cases[][3] = {{0, 720, 15}, {1280, 0, 15}, {1280, 720, 0}};
    for (const auto &c : cases) {
        LogCapture capture;
        EXPECT_EQ(Mem_VideoQosOpen(c[0], c[1], c[2], 1000000, 1), nullptr);
        EXPECT_EQ(capture.Count("invalid base"), 1u);
    }
}

TEST(VideoQos, NullControllerIsAnsweredWithoutEffect) {
    uint32_t out[4] = {U, U, U, U};
    EXPECT_EQ(Mem_VideoQoSNeedChange(nullptr, 400, &out[0], &out[1], &out[2], &out[3]), 0);
    EXPECT_EQ(Mem_VideoGetQosChangeParam(nullptr, &out[0], &out[1], &out[2], &out[3]), 1);
    EXPECT_EQ(std::vector<uint32_t>(out, out + 4), (std::vector<uint32_t>{U, U, U, U}));
    Mem_VideoQosClose(nullptr);
}

// Each NULL output pointer is named and refused before the controller counts the call: the same heavy
// congestion that would halve the picture twice still does so afterwards.
TEST(VideoQos, NullOutputPointersAreNamedAndChangeNothing) {
    const char *names[] = {"puiWidth", "puiHeight", "puiFrameRate", "puiBitRate"};
    Controller controller(1280, 720, 25, 1000000, 1);
    ASSERT_NE(controller.qos, nullptr);
    const MemVideoQos before = *controller.qos;
    for (int missing = 0; missing < 4; ++missing) {
        SCOPED_TRACE(names[missing]);
        uint32_t out[4] = {U, U, U, U};
        uint32_t *p[4] = {&out[0], &out[1], &out[2], &out[3]};
        p[missing] = nullptr;
        LogCapture capture;
        EXPECT_EQ(Mem_VideoQoSNeedChange(controller.qos, 400, p[0], p[1], p[2], p[3]), 0);
        ExpectNullArgLine(capture, names[missing]);
        capture.Clear();
        EXPECT_EQ(Mem_VideoGetQosChangeParam(controller.qos, p[0], p[1], p[2], p[3]), 2);
        ExpectNullArgLine(capture, names[missing]);
        EXPECT_EQ(capture.Lines().size(), 1u);
        EXPECT_EQ(std::vector<uint32_t>(out, out + 4), (std::vector<uint32_t>{U, U, U, U}));
        EXPECT_EQ(std::memcmp(controller.qos, &before, sizeof before), 0);
    }
}

} // namespace
