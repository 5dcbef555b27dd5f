/*
 * Checks the H.264 and ADTS scanners against hand-made buffers, random bytes and damaged encoder
 * output. Both finders share one signature, so Walk drives either of them and checks bounds and
 * progress at every step, returning the units as offsets and lengths. The table tests compare
 * those spans with exact expectations. The property tests discard the spans and rely on the checks
 * inside Walk, and they stop at the first failing buffer. Their generators have fixed seeds, so a
 * failure comes back on the next run.
 */
#include <gtest/gtest.h>

#include <random>

#include "support/stream/es_fixtures.h"
#include "publish/stream/mep_es_scan.h"
#include "support/stream/synthetic_es.h"
#include "support/temp_dir.h"

namespace {

struct Span {
    ptrdiff_t offset;
    int32_t length;
    bool operator==(const Span &other) const { return offset == other.offset && length == other.length; }
};

// Lets a failed comparison print the spans as numbers instead of raw bytes.
std::ostream &operator<<(std::ostream &out, const Span &span) {
    return out << "{" << span.offset << ", " << span.length << "}";
}

using Finder = const uint8_t *(*)(const uint8_t **, const uint8_t *, int32_t, int32_t *);

// Every unit a walk hands out, checked to lie inside the buffer and to move the cursor forward; fails the test
// when the walk would not end.
std::vector<Span> Walk(Finder find, const Bytes &buffer) {
    // A copy of its own exact size, so that the sanitizer sees any read past the end.
    std::unique_ptr<uint8_t[]> data(new uint8_t[buffer.size() + (buffer.empty() ? 1 : 0)]);
    std::copy(buffer.begin(), buffer.end(), data.get());
    const int32_t len = static_cast<int32_t>(buffer.size());
    const uint8_t *cursor = data.get();
    std::vector<Span> spans;
    // Starts at -1 so that the check for 0 at the end of the walk proves that the finder wrote the
    // length, even when the first call finds nothing.
    int32_t unitLen = -1;
    for (;;) {
        const uint8_t *before = cursor;
        const uint8_t *unit = find(&cursor, data.get(), len, &unitLen);
        if (unit == nullptr) {
            EXPECT_EQ(cursor, before) << "a walk that ends leaves the cursor";
            EXPECT_EQ(unitLen, 0);
            break;
        }
        // A unit may begin past the old cursor, because a start code or leading bytes are skipped,
        // and may have length 0. The cursor still has to land exactly on the unit's end, which is
        // where the next search begins.
        EXPECT_GE(unit, before);
        EXPECT_GE(unitLen, 0);
        EXPECT_LE(unit + unitLen, data.get() + len);
        EXPECT_EQ(cursor, unit + unitLen);
        EXPECT_GT(cursor, before) << "the cursor must move";
        // The EXPECT lines above do not stop the loop, so this does. Each step must use up at
        // least one byte, so a buffer of len bytes cannot yield more than len units.
        if (cursor <= before || static_cast<int32_t>(spans.size()) > len) {
            ADD_FAILURE() << "the walk does not end";
            break;
        }
        spans.push_back({unit - data.get(), unitLen});
    }
    return spans;
}

struct NalCase {
    const char *name;
    Bytes buffer;
    std::vector<Span> units;
    // What Mep_IsSpsFirst should return: 1 when the first unit is an SPS, 0 otherwise, also when
    // there is no unit.
    int sps_first;
};

TEST(FindNextNal, HandsOutEveryUnitInsideTheBuffer) {
    // Offsets point at the header byte after the start code, and a unit ends where the next start
    // code begins. In the first case 0x67 is at 4 and the next start code at 8, giving {4, 4}. A
    // slice instead takes the rest of the buffer: 0x65 at 16 of 24 bytes gives {16, 8}, including
    // the start code of the second slice.
    const std::vector<NalCase> cases = {
        {"SPS, PPS and an IDR slice that holds the second slice",
         {0, 0, 0, 1, 0x67, 0xAA, 0xBB, 0xCC, 0, 0, 1, 0x68, 0xDD, 0, 0, 1, 0x65, 0x11, 0x22, 0, 0, 1, 0x65, 0x33},
         {{4, 4}, {11, 2}, {16, 8}}, 1},
        {"no start code", {0x12, 0x34, 0x56, 0x78}, {}, 0},
        {"empty", {}, {}, 0},
        {"bytes before the first start code", {0x12, 0x34, 0, 0, 1, 0x67, 0xAA}, {{5, 2}}, 1},
        {"00 00 00 01 is one start code", {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x67, 0xAA}, {{4, 2}, {10, 2}}, 0},
        {"a zero header byte gives a unit of length 0", {0, 0, 1, 0, 0, 1, 0x67, 0xAA}, {{3, 0}, {6, 2}}, 0},
        {"a start code cut off by the end belongs to the unit", {0, 0, 1, 0x67, 0xAA, 0, 0}, {{3, 4}}, 1},
        {"a start code that ends with the buffer ends the walk", {0, 0, 1, 0x67, 0xAA, 0, 0, 1}, {{3, 2}}, 1},
        {"a start code alone", {0, 0, 0, 1}, {}, 0},
        {"a non-IDR slice reaches to the end", {0, 0, 1, 0x41, 0x9A, 0, 0, 1, 0x06, 0x05}, {{3, 7}}, 0},
        {"SEI before the slice", {0, 0, 1, 0x06, 0x05, 0, 0, 1, 0x65, 0x88}, {{3, 2}, {8, 2}}, 0},
    };
    for (const NalCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Walk(Mep_FindNextNal, c.buffer), c.units);
        EXPECT_EQ(Mep_IsSpsFirst(c.buffer.data(), static_cast<int32_t>(c.buffer.size())), c.sps_first);
    }
}

TEST(FindNextNal, RefusesMissingArguments) {
    const Bytes buffer = {0, 0, 1, 0x67, 0xAA};
    const uint8_t *cursor = buffer.data();
    // A value other than 0, so that the check after the first call shows that a refusal resets the
    // length.
    int32_t len = 7;
    EXPECT_EQ(Mep_FindNextNal(nullptr, buffer.data(), 5, &len), nullptr);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(Mep_FindNextNal(&cursor, nullptr, 5, &len), nullptr);
    EXPECT_EQ(Mep_FindNextNal(&cursor, buffer.data(), -1, &len), nullptr);
    EXPECT_EQ(Mep_FindNextNal(&cursor, buffer.data(), 5, nullptr), nullptr);
    // None of the refused calls may have moved the cursor.
    EXPECT_EQ(cursor, buffer.data());
    EXPECT_EQ(Mep_IsSpsFirst(nullptr, 5), 0);
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Overwrites the 13-bit frame length and leaves the real size alone, so a header can claim a
// length that is wrong. The top 2 bits go into byte 3, the next 8 into byte 4 and the low 3 into
// the top of byte 5; the other bits of bytes 3 and 5 are kept. For 41 these are 0, 5 and 1. The
// frame needs at least 6 bytes.
Bytes WithLengthField(Bytes frame, int length) {
    frame[3] = static_cast<uint8_t>((frame[3] & 0xFC) | (length >> 11 & 3));
    frame[4] = static_cast<uint8_t>(length >> 3);
    frame[5] = static_cast<uint8_t>((length & 7) << 5 | (frame[5] & 0x1F));
    return frame;
}

struct AdtsCase {
    const char *name;
    Bytes buffer;
    std::vector<Span> frames;
};

TEST(FindNextAdts, HandsOutWholeFramesOnly) {
    // The size given to AdtsFrame includes the header, so 7 is a header with no payload.
    const Bytes header = AdtsFrame(7);
    // A frame counts when its claimed length is at least 7 and fits in what is left. The walk does
    // not search for the next sync word: a stray byte after the first frame hides the intact frame
    // behind it. 8191 is the most that 13 bits can hold.
    const std::vector<AdtsCase> cases = {
        {"two frames back to back", Join({AdtsFrame(200), AdtsFrame(180)}), {{0, 200}, {200, 180}}},
        {"shorter than a header", Bytes(header.begin(), header.begin() + 6), {}},
        {"a header without payload", header, {{0, 7}}},
        {"a stray byte between frames ends the walk", Join({AdtsFrame(200), {0x00}, AdtsFrame(180)}), {{0, 200}}},
        {"no sync word", Join({{0x12}, AdtsFrame(20)}), {}},
        {"a length below 7 ends the walk", Join({WithLengthField(AdtsFrame(20), 3), AdtsFrame(20)}), {}},
        {"a length of 0 ends the walk", WithLengthField(AdtsFrame(20), 0), {}},
        {"a length past the end ends the walk", Join({AdtsFrame(30), WithLengthField(AdtsFrame(40), 41)}), {{0, 30}}},
        {"a header cut off by the end", Join({AdtsFrame(30), Bytes(header.begin(), header.begin() + 5)}), {{0, 30}}},
        {"the largest length", AdtsFrame(8191), {{0, 8191}}},
    };
    for (const AdtsCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Walk(Mep_FindNextAdts, c.buffer), c.frames);
    }
}

TEST(AdtsReadConfig, ReadsProfileRateAndChannels) {
    // The channel configuration straddles two header bytes, its high bit in byte 2 and its low two
    // in byte 3. The values 6 and 7 need both parts, while 1 and 2 would pass with the high bit
    // lost.
    struct {
        int profile, sample_idx, channel_cfg;
    } const cases[] = {{1, 4, 2}, {1, 4, 1}, {1, 3, 2}, {1, 4, 6}, {0, 10, 7}, {3, 15, 0}};
    for (const auto &c : cases) {
        MepAacConfig config = Mep_AdtsReadConfig(AdtsFrame(9, c.profile, c.sample_idx, c.channel_cfg).data());
        EXPECT_EQ(config.ucProfile, c.profile);
        EXPECT_EQ(config.ucSampleIdx, c.sample_idx);
        EXPECT_EQ(config.ucChannelCfg, c.channel_cfg);
    }
}

// Bytes drawn mostly from those that make start codes and sync words, so that walks get far.
Bytes RandomBuffer(std::mt19937 &rng) {
    static const uint8_t kLikely[] = {0x00, 0x00, 0x00, 0x01, 0xFF, 0xF1, 0x67, 0x65, 0x41};
    // Sizes run from 0 to 299, so empty buffers and ones shorter than a header turn up too.
    Bytes buffer(rng() % 300);
    // About one byte in three is arbitrary; the others come from the list, where 0x00 stands three
    // times to make runs of zeros common.
    for (uint8_t &byte : buffer)
        byte = rng() % 3 == 0 ? static_cast<uint8_t>(rng()) : kLikely[rng() % sizeof(kLikely)];
    return buffer;
}

// Flips, zeroes or sets a few bytes and cuts the buffer at a random point.
Bytes Mutate(Bytes buffer, std::mt19937 &rng) {
    int edits = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < edits && !buffer.empty(); ++i) {
        uint8_t &byte = buffer[rng() % buffer.size()];
        switch (rng() % 3) {
        case 0: byte ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
        case 1: byte = 0; break;
        default: byte = 0xFF; break;
        }
    }
    // About half the buffers are cut, to a size from 0 to one less than before, so units and
    // headers end in the middle.
    if (!buffer.empty() && rng() % 2 == 0) buffer.resize(rng() % buffer.size());
    return buffer;
}

void WalkAll(const Bytes &buffer) {
    Walk(Mep_FindNextNal, buffer);
    Walk(Mep_FindNextAdts, buffer);
    Mep_IsSpsFirst(buffer.data(), static_cast<int32_t>(buffer.size()));
}

TEST(ScannerProperty, RandomBuffersEndInsideTheBuffer) {
    std::mt19937 rng(20261221);
    for (int i = 0; i < 20000 && !testing::Test::HasFailure(); ++i) WalkAll(RandomBuffer(rng));
}

TEST(ScannerProperty, TheFastStartCodeSearchFindsWhatAByteByByteScanFinds) {
    std::mt19937 rng(23);
    for (int i = 0; i < 20000 && !testing::Test::HasFailure(); ++i) {
        Bytes buffer = RandomBuffer(rng);
        const uint8_t *end = buffer.data() + buffer.size();
        // Steps of 1 to 7 bytes start the search at changing alignments and also in the middle of
        // start codes.
        for (const uint8_t *from = buffer.data(); from < end; from += 1 + rng() % 7) {
            const uint8_t *expected = nullptr;
            // The plain scan is the reference: the first position where Mep_StartCodeLen is not 0,
            // or null when there is none.
            for (const uint8_t *p = from; p < end && expected == nullptr; ++p)
                if (Mep_StartCodeLen(p, end) != 0) expected = p;
            ASSERT_EQ(Mep_FindStartCode(from, end), expected) << i;
        }
    }
}

TEST(ScannerProperty, MutatedEncoderOutputEndsInsideTheBuffer) {
    TempDir dir;
    H264Fixture video = MakeH264Fixture(dir.Path(), 1, 160, 120, 10, 5);
    AdtsFixture audio = MakeAdtsFixture(dir.Path(), 1, 44100, 2);
    // The loop below takes a remainder by the number of access units, which must not be 0.
    ASSERT_FALSE(video.access_units.empty());
    ASSERT_FALSE(audio.frames.empty());
    // The frames are joined so that a walk goes through many of them before it meets the damage.
    Bytes adts;
    for (const Bytes &frame : audio.frames) adts.insert(adts.end(), frame.begin(), frame.end());

    std::mt19937 rng(7);
    for (int i = 0; i < 3000 && !testing::Test::HasFailure(); ++i) {
        // Mutate works on its own copy, so damage does not build up from one round to the next.
        WalkAll(Mutate(video.access_units[rng() % video.access_units.size()], rng));
        WalkAll(Mutate(adts, rng));
    }
}

} // namespace
