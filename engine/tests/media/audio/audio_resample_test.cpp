/*
 * Checks the resampler that hosts call through the function table: how many bytes come out, how
 * many wait in the context as carry, and what a refused call leaves unchanged. Input is taken in
 * chunks of a hundredth of a second of 16-bit samples, and whatever does not fill a chunk is
 * carried to the next call. The fixture's Open keeps the rates and Proc passes the same ones
 * again, because processing has to agree with the open. The table must be loaded before an open,
 * and the context closed before the table is unloaded. One more test checks the table's slots
 * themselves.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "media/audio/audio_resample.h"
#include "mem_sys.h"
#include "platform/mwin_png.h"
#include "support/log_capture.h"

namespace {

// Reached as a host reaches it: through the table's slots.
class Resampler : public testing::Test {
protected:
    void SetUp() override { Mem_LoadSysFuncs(); }
    // The close goes through a slot that the unload clears, so it has to come first. Close also
    // sets ctx_ to null, so a test that closed its context itself is not closed twice.
    void TearDown() override {
        if (ctx_ != nullptr) table_.pfnAudioResampleClose(&ctx_);
        Mem_UnloadSysFuncs();
    }

    // Overwrites ctx_, so a test that opens more than once must close the earlier context first.
    void Open(int inRate, int outRate, int channels = 1) {
        inRate_ = inRate;
        outRate_ = outRate;
        ctx_ = table_.pfnAudioResampleOpen(inRate, outRate, channels);
        ASSERT_NE(ctx_, nullptr);
    }
    // Refills the output with 0xEE and outLen with a marker before each call, so a test can see
    // what was written. Passes the rates of the last Open; tests that need other rates call the
    // slot directly.
    int Proc(const std::vector<uint8_t> &in, int &outLen, int divisor = 1) {
        out_.assign(in.size() * 4 + 8192, 0xEE);
        outLen = -12345;
        return table_.pfnAudioResampleProc(ctx_, divisor, inRate_, outRate_, in.data(), static_cast<int>(in.size()),
                                           out_.data(), &outLen);
    }
    // Bytes waiting for the rest of their chunk. Reads the context itself, so it needs one that is
    // open.
    int Carry() const { return static_cast<const MemResampleCtx *>(ctx_)->carryLen; }

    // Bound before SetUp loads the table. As a reference it sees the slots once they are filled.
    MemSysFuncTable &table_ = *Mem_GetSysFuncSenv();
    void *ctx_ = nullptr;
    int inRate_ = 0, outRate_ = 0;
    std::vector<uint8_t> out_;
};

std::vector<uint8_t> Bytes(size_t count, uint8_t first = 1) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i * 7);
    return bytes;
}

// One call and what it must give. bytesOut is the reported length, after the division by the
// divisor; carry is the count of bytes left waiting after the call.
struct Step {
    size_t bytesIn;
    int divisor;
    int bytesOut;
    int carry;
};

// 44,100 to 48,000 Hz: chunks of 882 bytes give 960 bytes each.
TEST_F(Resampler, WholeChunksGoOutAndTheRestIsCarried) {
    struct Walk {
        const char *name;
        std::vector<Step> steps;
    } walks[] = {
        {"two chunks and a carry, then the carry completed", {{2000, 1, 1920, 236}, {646, 1, 960, 0}}},
        {"short calls only grow the carry", {{300, 1, 0, 300}, {581, 1, 0, 881}, {1, 1, 960, 0}}},
        {"the divisor divides the byte count", {{882 * 3, 2, 1440, 0}, {1000, 3, 320, 118}}},
    };
    for (const Walk &walk : walks) {
        SCOPED_TRACE(walk.name);
        Open(44100, 48000);
        for (const Step &step : walk.steps) {
            int outLen = 0;
            EXPECT_EQ(Proc(Bytes(step.bytesIn), outLen, step.divisor), 0);
            EXPECT_EQ(outLen, step.bytesOut);
            EXPECT_EQ(Carry(), step.carry);
            // Nothing is written past the whole chunks.
            EXPECT_EQ(out_[static_cast<size_t>(outLen * step.divisor)], 0xEE);
        }
        table_.pfnAudioResampleClose(&ctx_);
    }
}

TEST_F(Resampler, LengthsOfZeroOrLessLeaveTheCarryAlone) {
    Open(44100, 48000);
    int outLen = 0;
    ASSERT_EQ(Proc(Bytes(100), outLen), 0);
    // -882 is a whole chunk in the negative; taken as a count it would reduce the carry. The call
    // reports success with no output instead.
    for (int length : {0, -1, -882}) {
        std::vector<uint8_t> in = Bytes(16);
        outLen = -12345;
        EXPECT_EQ(table_.pfnAudioResampleProc(ctx_, 1, 44100, 48000, in.data(), length, out_.data(), &outLen), 0);
        EXPECT_EQ(outLen, 0) << length;
        EXPECT_EQ(Carry(), 100) << length;
    }
}

// Open returns null for equal rates, and here that is not a failure: processing accepts the null
// context and copies the input. The divisor is ignored, even 0, so the length is the full 11 bytes
// each time, an odd number that is no whole count of samples.
TEST_F(Resampler, EqualRatesCopyEverythingWithoutAResampler) {
    EXPECT_EQ(table_.pfnAudioResampleOpen(44100, 44100, 1), nullptr);
    std::vector<uint8_t> in = {0, 0, 5, 0, 0, 0, 9, 0, 0, 1, 0};
    for (int divisor : {1, 2, 7, 0}) {
        std::vector<uint8_t> out(in.size(), 0xEE);
        int outLen = -1;
        EXPECT_EQ(table_.pfnAudioResampleProc(nullptr, divisor, 32000, 32000, in.data(), static_cast<int>(in.size()),
                                              out.data(), &outLen),
                  0);
        EXPECT_EQ(outLen, static_cast<int>(in.size())) << divisor;
        EXPECT_EQ(out, in) << divisor;
    }
    uint8_t untouched = 0xEE;
    int outLen = -1;
    EXPECT_EQ(table_.pfnAudioResampleProc(nullptr, 1, 8000, 8000, in.data(), -4, &untouched, &outLen), 0);
    EXPECT_EQ(outLen, 0);
    EXPECT_EQ(untouched, 0xEE);
}

struct RefusalCase {
    const char *name;
    int inRate, outRate, channels;
};

void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class RefusedChunk : public Resampler, public testing::WithParamInterface<RefusalCase> {};

// The library refuses every chunk of a resampler it could not set up; a refusal keeps the carry.
TEST_P(RefusedChunk, ReturnsOneAndKeepsTheCarry) {
    const RefusalCase &c = GetParam();
    Open(c.inRate, c.outRate, c.channels);
    // The same calculation as for the chunk: 44,100 / 100 * 2 = 882 bytes. The channel count has
    // no part in it.
    const int chunk = c.inRate / 100 * 2;
    int outLen = 0;
    EXPECT_EQ(Proc(Bytes(chunk - 10), outLen), 0);
    EXPECT_EQ(Carry(), chunk - 10);
    // The carry and this input would make several chunks. The first is refused, so the call
    // reports 0 bytes of output and the carry is still the one from before the call, without any
    // of the new input.
    EXPECT_EQ(Proc(Bytes(3 * chunk), outLen), 1);
    EXPECT_EQ(outLen, 0);
    EXPECT_EQ(Carry(), chunk - 10);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedChunk,
                         testing::Values(RefusalCase{"stereo", 44100, 48000, 2},
                                         RefusalCase{"three_channels", 16000, 44100, 3},
                                         RefusalCase{"output_rate_0", 48000, 0, 1},
                                         RefusalCase{"output_rate_negative", 48000, -44100, 1}),
                         [](const testing::TestParamInfo<RefusalCase> &info) { return info.param.name; });

// The open itself succeeds with such a rate. The first call is refused even with 100 bytes, and
// none of them are carried.
TEST_F(Resampler, InputRatesOfZeroOrLessGetAResamplerThatRefusesAtOnce) {
    for (int rate : {0, -44100}) {
        SCOPED_TRACE(rate);
        Open(rate, 48000);
        int outLen = 0;
        EXPECT_EQ(Proc(Bytes(100), outLen), 1);
        EXPECT_EQ(outLen, 0);
        EXPECT_EQ(Carry(), 0);
        table_.pfnAudioResampleClose(&ctx_);
    }
}

TEST_F(Resampler, OpenRefusesChunksTheLibraryOrTheCarryCannotTake) {
    // Both limits from the outside. 1599 / 100 * 2 = 30 bytes is below the smallest chunk
    // accepted, the 32 bytes of 1600 Hz; 960,100 Hz needs 19,202 bytes, two more than the largest.
    // Below 100 Hz the division gives a chunk of zero.
    for (int rate : {50, 99, 1599, 960100, 2000000}) {
        void *ctx = table_.pfnAudioResampleOpen(rate, 44100, 1);
        EXPECT_EQ(ctx, nullptr) << rate;
        table_.pfnAudioResampleClose(&ctx);
    }
    // The largest chunk fills the carry buffer exactly.
    Open(960099, 44100);
    int outLen = 0;
    EXPECT_EQ(Proc(Bytes(kResampleCarryBytes - 1), outLen), 0);
    EXPECT_EQ(Carry(), kResampleCarryBytes - 1);
    // Together with the carry this is exactly two chunks. The carry was one byte short of full, so
    // the first is completed in the buffer and the second comes from the input.
    EXPECT_EQ(Proc(Bytes(kResampleCarryBytes + 1), outLen), 0);
    EXPECT_EQ(outLen, 2 * 882);
    EXPECT_EQ(Carry(), 0);
    table_.pfnAudioResampleClose(&ctx_);
    Open(1600, 8000);
    // Five chunks of 32 bytes; each gives 80 samples at 8000 Hz, which are 160 bytes.
    EXPECT_EQ(Proc(Bytes(32 * 5), outLen), 0);
    EXPECT_EQ(outLen, 5 * 160);
}

// Calls a careless host makes on a resampler opened for 48,000 to 16,000 Hz with 900 bytes carried: each is
// refused with 1 and leaves the carry and the output length as they were.
TEST_F(Resampler, HostileDivisorsAndRatesAreRefusedBeforeAnythingChanges) {
    struct Case {
        const char *name;
        int divisor, inRate, outRate;
        int inLen;
        // Whether the call logs that the rates differ from the open's; a bad divisor is refused
        // without that line.
        bool logged;
    } cases[] = {
        {"divisor 0", 0, 48000, 16000, 2000, false},
        {"divisor -1", -1, 48000, 16000, 2000, false},
        {"divisor INT_MIN", INT_MIN, 48000, 16000, 2000, false},
        {"a smaller input rate, whose chunk the carry already passes", 1, 11025, 16000, 11, true},
        {"a larger input rate, whose chunk the carry buffer cannot hold", 1, 3000000, 16000, 30000, true},
        {"another output rate, whose chunks the output was not sized for", 1, 48000, 192000, 960, true},
        {"an output rate of 0", 1, 48000, 0, 960, true},
        {"both rates swapped", 1, 16000, 48000, 960, true},
    };
    Open(48000, 16000);
    int outLen = 0;
    ASSERT_EQ(Proc(Bytes(900), outLen), 0);
    ASSERT_EQ(Carry(), 900);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> in = Bytes(static_cast<size_t>(c.inLen));
        // Sixteen times the input and some more, so that even a call wrongly let through at
        // 192,000 Hz would stay within the buffer and show up as a failed check.
        out_.assign(in.size() * 16 + 8192, 0xEE);
        outLen = -12345;
        LogCapture capture;
        EXPECT_EQ(table_.pfnAudioResampleProc(ctx_, c.divisor, c.inRate, c.outRate, in.data(), c.inLen, out_.data(),
                                              &outLen),
                  1);
        // The marker is still there. A chunk refused by the library sets the length to 0, but
        // these calls are turned away before the length is written.
        EXPECT_EQ(outLen, -12345);
        EXPECT_EQ(Carry(), 900);
        EXPECT_EQ(out_[0], 0xEE);
        EXPECT_EQ(capture.Count("differ from the open's"), c.logged ? 1u : 0u);
    }
    // The open's rates still work from the carry as it was.
    EXPECT_EQ(Proc(Bytes(60), outLen), 0);
    EXPECT_EQ(outLen, 320);
    EXPECT_EQ(Carry(), 0);
}

TEST_F(Resampler, NullArgumentsAreNamedAndReturnTwo) {
    Open(44100, 48000);
    std::vector<uint8_t> in = Bytes(882), out(960);
    int outLen = 0;
    struct Case {
        const char *argument;
        void *ctx;
        const uint8_t *in;
        uint8_t *out;
        int *outLen;
        int outRate;
    } cases[] = {
        {"pucInBuf", ctx_, nullptr, out.data(), &outLen, 48000},
        {"pucOutBuf", ctx_, in.data(), nullptr, &outLen, 48000},
        {"piOutLen", ctx_, in.data(), out.data(), nullptr, 48000},
        {"pucInBuf", nullptr, nullptr, out.data(), &outLen, 44100},
        {"hMemResampleCtx", nullptr, in.data(), out.data(), &outLen, 48000},
    };
    for (const Case &c : cases) {
        LogCapture capture;
        EXPECT_EQ(table_.pfnAudioResampleProc(c.ctx, 1, 44100, c.outRate, c.in, 882, c.out, c.outLen), 2)
            << c.argument;
        ExpectNullArgLine(capture, c.argument);
        EXPECT_EQ(capture.Lines().size(), 1u);
    }
    EXPECT_EQ(Carry(), 0);

    LogCapture capture;
    // A null pointer to the handle is logged as an error, while a pointer to a null handle is
    // accepted without a line.
    table_.pfnAudioResampleClose(nullptr);
    ExpectNullArgLine(capture, "phMemResampleCtx");
    capture.Clear();
    void *none = nullptr;
    table_.pfnAudioResampleClose(&none);
    table_.pfnAudioResampleClose(&ctx_);
    EXPECT_EQ(ctx_, nullptr);
    EXPECT_TRUE(capture.Lines().empty());
}

// Does its own loading and unloading, so it stands outside the fixture. The table stays readable
// after the unload, with its slots null.
TEST(ResamplerTable, LoadFillsTheResamplerAndPngSlotsAndUnloadClearsThem) {
    MemSysFuncTable &table = *Mem_GetSysFuncSenv();
    Mem_LoadSysFuncs();
    EXPECT_EQ(table.pfnAudioResampleOpen, &Mwin_AudioResampleOpen);
    EXPECT_EQ(table.pfnAudioResampleProc, &Mwin_AudioResampleProc);
    EXPECT_EQ(table.pfnAudioResampleClose, &Mwin_AudioResampleClose);
    EXPECT_EQ(table.pfnDecodePng, &Mwin_DecodePngFile);
    Mem_UnloadSysFuncs();
    EXPECT_EQ(table.pfnAudioResampleOpen, nullptr);
    EXPECT_EQ(table.pfnAudioResampleProc, nullptr);
    EXPECT_EQ(table.pfnAudioResampleClose, nullptr);
    EXPECT_EQ(table.pfnDecodePng, nullptr);
}

} // namespace
