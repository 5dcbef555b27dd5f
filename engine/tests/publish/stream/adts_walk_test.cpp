/*
 * Runs the ADTS walk over buffers built in memory and compares what it hands out with literal
 * expectations. WalkAll starts a walk, steps it until it reports no further frame, and turns each
 * payload pointer into an offset from the buffer's start, so whole walks compare as vectors of
 * Seen. The tests cover payload positions and times, the rounding of times over many frames and
 * across a change of rate, and the two-byte AAC configuration.
 */
#include <gtest/gtest.h>

#include "publish/stream/adts_walk.h"
#include "support/stream/synthetic_es.h"

namespace {

struct Seen {
    ptrdiff_t payload_offset;
    int32_t payload_len;
    int sample_idx;
    uint64_t time;
    bool operator==(const Seen &o) const {
        return payload_offset == o.payload_offset && payload_len == o.payload_len && sample_idx == o.sample_idx &&
               time == o.time;
    }
};
std::ostream &operator<<(std::ostream &out, const Seen &s) {
    return out << "{" << s.payload_offset << ", " << s.payload_len << ", " << s.sample_idx << ", " << s.time << "}";
}

std::vector<Seen> WalkAll(const Bytes &buffer, uint64_t time) {
    MepAdtsWalk walk;
    MepAdtsFrame frame;
    Mep_AdtsWalkStart(&walk, buffer.empty() ? nullptr : buffer.data(), int32_t(buffer.size()), time);
    std::vector<Seen> seen;
    while (Mep_AdtsWalkNext(&walk, &frame))
        seen.push_back({frame.pucPayload - buffer.data(), frame.iPayloadLen, frame.stConfig.ucSampleIdx, frame.ullTime});
    return seen;
}

TEST(AdtsWalk, HandsOutPayloadsAndHeaderFields) {
    Bytes buffer = AdtsFrames({200, 180});
    // The payload starts after the 7-byte header: 200 gives {7, 193}, and the second frame at 200
    // gives {207, 173}. Its time is 1000 + 23.22, rounded to 1023.
    EXPECT_EQ(WalkAll(buffer, 1000), (std::vector<Seen>{{7, 193, 4, 1000}, {207, 173, 4, 1023}}));
    buffer.push_back(0x12);  // a stray byte ends the walk
    Bytes more = AdtsFrame(100);
    buffer.insert(buffer.end(), more.begin(), more.end());
    EXPECT_EQ(WalkAll(buffer, 0).size(), 2u);
    EXPECT_TRUE(WalkAll(Bytes(), 0).empty());
    // Six sync-like bytes are one short of a header.
    EXPECT_TRUE(WalkAll(Bytes(6, 0xFF), 0).empty());
}

// 1024 samples a frame at the header's rate, rounded from the sample count: 23.22 ms at 44,100 Hz.
TEST(AdtsWalk, EachFrameIsOneFrameLaterThanTheOneBefore) {
    Bytes buffer;
    for (int k = 0; k < 10; ++k) {
        Bytes frame = AdtsFrame(50);
        buffer.insert(buffer.end(), frame.begin(), frame.end());
    }
    std::vector<uint64_t> times;
    for (const Seen &seen : WalkAll(buffer, 5000)) times.push_back(seen.time);
    // Adding a rounded 23 each time would give 5069 for the fourth frame; 3 * 1024 / 44100 s is
    // 69.66 ms, hence 5070.
    EXPECT_EQ(times, (std::vector<uint64_t>{5000, 5023, 5046, 5070, 5093, 5116, 5139, 5163, 5186, 5209}));

    // A frame at another rate counts on from where the ones before it ended; a reserved index adds nothing.
    Bytes mixed = AdtsFrame(50, 1, 4);
    for (const Bytes &frame : {AdtsFrame(50, 1, 3), AdtsFrame(50, 1, 3), AdtsFrame(50, 1, 15), AdtsFrame(50, 1, 15)})
        mixed.insert(mixed.end(), frame.begin(), frame.end());
    times.clear();
    for (const Seen &seen : WalkAll(mixed, 0)) times.push_back(seen.time);
    // The count restarts at the rounded 23 when the rate becomes 48,000 Hz: 23 + 21.33 gives 44
    // and 23 + 42.67 gives 66. The first frame with index 15 starts at 66 and adds no time, so the
    // second starts there too.
    EXPECT_EQ(times, (std::vector<uint64_t>{0, 23, 44, 66, 66}));
}

TEST(AdtsWalk, AudioSpecificConfig) {
    struct {
        MepAacConfig config;
        uint8_t bytes[2];
    } const cases[] = {{{1, 4, 2}, {0x12, 0x10}}, {{1, 4, 1}, {0x12, 0x08}}, {{1, 3, 2}, {0x11, 0x90}}};
    for (const auto &c : cases) {
        uint8_t out[MEP_AAC_SPECIFIC_CONFIG_LEN] = {};
        Mep_AacBuildSpecificConfig(out, c.config);
        EXPECT_EQ(out[0], c.bytes[0]);
        EXPECT_EQ(out[1], c.bytes[1]);
    }
}

}  // namespace
