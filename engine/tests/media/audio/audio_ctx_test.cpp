/*
 * Drives the audio encode context through its C entry points and checks return codes, the access
 * units handed back, the bytes left pending and the log lines. Most of the checks feed 16-bit PCM
 * blocks through Process and read the answer from a Result; where exact output matters, the
 * reference is what another context gave for the same samples, one frame per call. The fixture
 * loads the library before a test and closes the opened contexts before unloading it. Pending and
 * FramesEncoded read the context's own fields, so they depend on its layout. The closing test
 * covers a separate sample conversion that needs no context.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/audio/adts_header.h"
#include "media/audio/audio_encode_ctx.h"
#include "support/ffprobe_reader.h"
#include "support/log_capture.h"
#include "mem_audio.h"
#include "mem_sys.h"
#include "support/audio/voiced_signal.h"
#include "support/platform/work_dir.h"
#include "zal.h"

namespace {

uint8_t g_untouched;  // the output pointer's value before a call

// Outcome of one call. The output pointer and size start from marker values, which tells a call
// that wrote nothing apart from one that wrote a null pointer or a zero size.
struct Result {
    int rc;
    uint8_t *data;
    uint32_t size;
    // Copies the output at once, so the bytes can still be compared after further calls on the
    // same context. An untouched or null pointer gives an empty vector; the marker size of 12345
    // is never used to read from g_untouched, which is a single byte.
    std::vector<uint8_t> Bytes() const {
        if (data == nullptr || data == &g_untouched) return {};
        return std::vector<uint8_t>(data, data + size);
    }
    // Both markers must survive; a call that changed just the size would count as having touched
    // its output.
    bool Untouched() const { return data == &g_untouched && size == 12345; }
};

// The length is in bytes and goes through unchecked, so a test can pass a length that has to be
// refused.
Result Process(void *ctx, const uint8_t *block, int32_t length) {
    Result r{0, &g_untouched, 12345};
    r.rc = Mem_AudioProcStream(ctx, nullptr, block, length, &r.data, &r.size);
    return r;
}

// Takes its offset and count in samples over all channels, not in sample frames, and doubles the
// count for the byte length: one stereo frame is 2048 samples here and 4096 bytes in the call.
Result Process(void *ctx, const std::vector<int16_t> &pcm, size_t firstSample, size_t samples) {
    return Process(ctx, reinterpret_cast<const uint8_t *>(pcm.data() + firstSample), static_cast<int32_t>(samples * 2));
}

// Defaults describe a context that can encode. The frame length stays at 1024 samples per channel
// whatever nbSamples is; nbSamples sets the room in the context's buffer, 16 bytes for each unit,
// as the tests with 256 and 512 show.
MemAudioParam Param(int channels, int nbSamples = 1024, int codec = 0) {
    MemAudioParam param = {};
    param.codec = codec;
    param.nb_samples = nbSamples;
    param.sample_rate = 44100;
    param.channels = channels;
    param.fmt = 1;
    param.channel_layout = 3;
    param.bitrate = 64000 * channels;
    return param;
}

// Bytes, not samples, that wait in the context for the rest of their frame.
int32_t Pending(void *ctx) { return static_cast<MemAudioEncodeCtx *>(ctx)->pending; }
// Frames handed to the encoder since open (no statistics read in between).
uint32_t FramesEncoded(void *ctx) { return static_cast<MemAudioEncodeCtx *>(ctx)->frameCount; }

class AudioCtx : public testing::Test {
protected:
    void SetUp() override {
        Mem_LoadSysFuncs();
        Mem_Load();
    }
    // Contexts go first, while the library is still loaded; the two unloads then undo SetUp in
    // reverse order.
    void TearDown() override {
        for (void *ctx : opened) Mem_AudioCtxClose(ctx);
        Mem_Unload();
        Mem_UnloadSysFuncs();
    }
    // Remembers the context so that TearDown closes it even when an assertion ends the test early.
    // A failed open returns null and is not recorded, so callers may test for it. A context from
    // here must not be closed by the test as well.
    void *Open(const MemAudioParam &param, int enhance = 0) {
        void *ctx = Mem_AudioCtxOpen(&param, enhance);
        if (ctx != nullptr) opened.push_back(ctx);
        return ctx;
    }
    // The access units of a fresh context fed one frame per call.
    std::vector<std::vector<uint8_t>> FramePerCall(int channels, const std::vector<int16_t> &pcm) {
        void *ctx = Open(Param(channels));
        std::vector<std::vector<uint8_t>> units;
        const size_t frame = 1024 * channels;
        // A remainder shorter than a frame is left out, so the index of a unit is also the index
        // of its frame in the samples.
        for (size_t at = 0; at + frame <= pcm.size(); at += frame)
            units.push_back(Process(ctx, pcm, at, frame).Bytes());
        return units;
    }

    WorkDir dir{{Codec::FdkAac}};
    LogCapture log;
    std::vector<void *> opened;
    // Stereo samples, left and right in turn, so a frame starts at each multiple of 2048.
    const std::vector<int16_t> stereo = Interleave(MakeNoisyVoice(1.0, 15.0, 2).Mixed(), 2);
};

TEST_F(AudioCtx, OneFrameInOneCallGivesItsAccessUnit) {
    void *ctx = Open(Param(2));
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(log.Count("InitAudioStream: pstAudioParam:"), 1u);
    std::vector<std::vector<uint8_t>> units;
    // Twenty frames, 40,960 samples. Each call brings exactly one frame, so nothing may be left
    // pending after it.
    for (size_t at = 0; at + 2048 <= 20 * 2048; at += 2048) {
        Result r = Process(ctx, stereo, at, 2048);
        EXPECT_EQ(r.rc, 0);
        EXPECT_FALSE(r.Untouched());
        units.push_back(r.Bytes());
        EXPECT_EQ(Pending(ctx), 0);
    }
    EXPECT_EQ(log.CountAtLevel(ZAL_LOG_ERR), 0u);
    // Only the last unit has to hold bytes; the loop accepts a unit of length zero from the
    // earlier calls.
    EXPECT_FALSE(units.back().empty());
}

TEST_F(AudioCtx, HalfFramesWaitForTheirOtherHalf) {
    void *ctx = Open(Param(2));
    // The encoder carries state from frame to frame, so the units match only if both contexts get
    // the same frames from the start. The log is cleared afterwards to drop the lines of this
    // reference run.
    const std::vector<std::vector<uint8_t>> whole = FramePerCall(2, stereo);
    log.Clear();
    for (size_t frame = 0; frame < 4; ++frame) {
        // 1024 samples are 2048 bytes, half of a stereo frame of 4096. The call succeeds without
        // output, and the second half then completes the frame.
        Result first = Process(ctx, stereo, frame * 2048, 1024);
        EXPECT_EQ(first.rc, 0);
        EXPECT_TRUE(first.Untouched());
        EXPECT_EQ(Pending(ctx), 2048);
        Result second = Process(ctx, stereo, frame * 2048 + 1024, 1024);
        EXPECT_EQ(second.rc, 0);
        EXPECT_EQ(second.Bytes(), whole[frame]) << frame;
        EXPECT_EQ(Pending(ctx), 0);
    }
    // Half a frame waiting is the normal course: debug lines only.
    EXPECT_EQ(log.LevelsOf("audio proc data failed"), std::vector<int>(4, ZAL_LOG_DBG));
    EXPECT_EQ(log.CountAtLevel(ZAL_LOG_ERR), 0u);
}

TEST_F(AudioCtx, ThreeFramesInOneCallGiveTheThird) {
    const std::vector<std::vector<uint8_t>> whole = FramePerCall(2, stereo);
    void *ctx = Open(Param(2));
    log.Clear();
    Result r = Process(ctx, stereo, 0, 3 * 2048);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.Bytes(), whole[2]);
    EXPECT_EQ(Pending(ctx), 0);
    // Two access units never reached the host: an error.
    EXPECT_EQ(log.LevelsOf("audio proc data failed"), std::vector<int>{ZAL_LOG_ERR});
    // The fourth unit matches only if the two frames whose units were lost did pass through the
    // encoder.
    EXPECT_EQ(Process(ctx, stereo, 3 * 2048, 2048).Bytes(), whole[3]);
}

TEST_F(AudioCtx, SilentStartBypassesTheEnhancer) {
    std::vector<int16_t> block(1024, 0);
    // The first 512 samples stay zero, which is 1024 bytes. The rest runs from 3584 to 7161, so
    // there is sound in the block but not at its start.
    for (size_t i = 512; i < block.size(); ++i) block[i] = static_cast<int16_t>(i * 7);
    void *plain = Open(Param(1));
    void *enhanced = Open(Param(1), 1);
    log.Clear();
    // Both contexts are fresh and get the same block. Equal bytes show that the enhancer did not
    // alter it, and output on the very first call shows that it did not hold it back.
    Result a = Process(plain, block, 0, 1024), b = Process(enhanced, block, 0, 1024);
    EXPECT_EQ(b.rc, 0);
    EXPECT_FALSE(b.Untouched());
    EXPECT_EQ(a.Bytes(), b.Bytes());
    EXPECT_EQ(log.Count("enhancer_enhanceSpeech failed"), 0u);
    block[511] = 1;  // one bit of sound among the first 1024 bytes reaches the enhancer
    EXPECT_TRUE(Process(enhanced, block, 0, 1024).Untouched());
    EXPECT_EQ(log.Count("enhancer_enhanceSpeech failed"), 1u);
}

TEST_F(AudioCtx, EnhancerBurstCompletesSeveralFramesAtOnce) {
    const std::vector<int16_t> mono = MakeNoisyVoice(1.0, 5.0, 4).Mixed();
    void *ctx = Open(Param(1), 1);
    // 3072 samples go in and none come out. Output that is merely held back counts as success, so
    // the return code stays 0 and the markers stay in place.
    for (size_t call = 0; call < 3; ++call) {
        Result r = Process(ctx, mono, call * 1024, 1024);
        EXPECT_EQ(r.rc, 0);
        EXPECT_TRUE(r.Untouched());
    }
    EXPECT_EQ(log.Count("enhancer_enhanceSpeech failed"), 3u);
    log.Clear();
    // The fourth call completes the noise estimate: 7 hops of 512 samples come back, 3 frames and a half.
    Result burst = Process(ctx, mono, 3 * 1024, 1024);
    EXPECT_EQ(burst.rc, 0);
    EXPECT_FALSE(burst.Untouched());
    EXPECT_EQ(Pending(ctx), 1024);
    EXPECT_EQ(log.Count("audio proc data failed"), 1u);
    // From here on 1024 samples, 2048 bytes, come back per call. With the 1024 bytes that wait
    // they complete one frame and leave 1024 again. These six calls and the burst make the seven
    // debug lines counted below.
    for (size_t call = 4; call < 10; ++call) {
        Result r = Process(ctx, mono, call * 1024, 1024);
        EXPECT_EQ(r.rc, 0);
        EXPECT_GT(r.size, 0u);
        EXPECT_EQ(Pending(ctx), 1024);
    }
    // The burst and the half frame that waits from then on are the enhancer's normal course.
    EXPECT_EQ(log.LevelsOf("audio proc data failed"), std::vector<int>(7, ZAL_LOG_DBG));
    EXPECT_EQ(log.CountAtLevel(ZAL_LOG_ERR), 0u);
}

TEST_F(AudioCtx, BlocksBeyondTheRoomAreTakenFrameByFrame) {
    const std::vector<int16_t> mono = MakeNoisyVoice(1.0, 5.0, 4).Mixed();
    const std::vector<std::vector<uint8_t>> whole = FramePerCall(1, mono);
    // 256 samples of buffer: 4096 bytes, two mono frames.
    void *ctx = Open(Param(1, 256));
    // 20,480 bytes against a room of 4096, so the call can succeed only by encoding while it is
    // still taking in the block.
    Result ten = Process(ctx, mono, 0, 10 * 1024);
    EXPECT_EQ(ten.rc, 0);
    EXPECT_EQ(FramesEncoded(ctx), 10u);
    EXPECT_EQ(ten.Bytes(), whole[9]) << "the frames reach the encoder whole and in order";
    EXPECT_EQ(Pending(ctx), 0);

    EXPECT_EQ(Process(ctx, mono, 10 * 1024, 500).rc, 0);
    EXPECT_EQ(Pending(ctx), 1000);
    log.Clear();
    // 1000 + 3098 = 4098 bytes: two frames of 2048 and 2 bytes over. The last unit is therefore
    // that of frame 11, and the count goes from 10 to 12.
    Result more = Process(ctx, mono, 10 * 1024 + 500, 1549);  // 3098 bytes after 1000 pending
    EXPECT_EQ(more.rc, 0);
    EXPECT_EQ(more.Bytes(), whole[11]);
    EXPECT_EQ(FramesEncoded(ctx), 12u);
    EXPECT_EQ(Pending(ctx), 2);
    EXPECT_EQ(log.Count("audio block too large"), 0u);

    // The enhancer's first burst of 7168 bytes is taken the same way.
    void *enhanced = Open(Param(1, 256), 1);
    for (size_t call = 0; call < 3; ++call) Process(enhanced, mono, call * 1024, 1024);
    // 7168 bytes are three frames of 2048 and 1024 bytes over, although the buffer holds just
    // 4096.
    EXPECT_EQ(Process(enhanced, mono, 3 * 1024, 1024).rc, 0);
    EXPECT_EQ(FramesEncoded(enhanced), 3u);
    EXPECT_EQ(Pending(enhanced), 1024);
}

TEST_F(AudioCtx, BufferSmallerThanAFrameRefusesWhatWouldNotFit) {
    // 512 samples of buffer: 8192 bytes, less than one six-channel frame of 12,288.
    void *ctx = Open(Param(6, 512));
    ASSERT_NE(ctx, nullptr);
    std::vector<uint8_t> block(12288, 1);
    Result refused = Process(ctx, block.data(), 12288);
    EXPECT_EQ(refused.rc, 1);
    EXPECT_TRUE(refused.Untouched());
    EXPECT_EQ(log.Count("audio block too large"), 1u);
    EXPECT_EQ(Pending(ctx), 0);
    // A part of a frame that fits is still accepted after the refusal.
    EXPECT_EQ(Process(ctx, block.data(), 4096).rc, 0);
    EXPECT_EQ(Pending(ctx), 4096);
    // 4096 + 4097 = 8193, one byte more than the buffer holds. The refusal takes nothing of the
    // block, so the earlier 4096 bytes stay as they were.
    EXPECT_EQ(Process(ctx, block.data(), 4097).rc, 1);
    EXPECT_EQ(Pending(ctx), 4096);
}

// State of the stepping clock. It is global because the clock is installed as a plain function;
// the test sets both values before it installs it.
uint64_t g_clock;
int g_clockReads;
// Steps of 2, 7, 3 and 9 ms in turn: pre-processing spans the first step of a call, encoding the third.
uint64_t SteppingClock() {
    static const uint64_t steps[] = {2, 7, 3, 9};
    uint64_t now = g_clock;
    g_clock += steps[g_clockReads++ % 4];
    return now;
}

TEST_F(AudioCtx, StatisticsAverageEachFrameAndStartAgain) {
    void *ctx = Open(Param(1));
    // Values other than zero show that the call wrote its zeros. With no frame counted it logs a
    // line but still returns 0.
    uint64_t pre = 77, enc = 77;
    EXPECT_EQ(Mem_AudioGetStats(ctx, &pre, &enc), 0);
    EXPECT_EQ(pre, 0u);
    EXPECT_EQ(enc, 0u);
    EXPECT_EQ(log.Count("invalid stats count"), 1u);

    g_clock = 1000;
    g_clockReads = 0;
    Zal_SetMsClock(SteppingClock);
    const std::vector<int16_t> mono(10 * 1024, 100);
    for (size_t frame = 0; frame < 10; ++frame) Process(ctx, mono, frame * 1024, 1024);
    // The real clock has to be back before the test ends, or later tests would run on the stepping
    // one.
    Zal_SetMsClock(nullptr);
    // Four readings for each of ten frames. Another number would shift the steps, and the averages
    // below would measure other gaps.
    EXPECT_EQ(g_clockReads, 40);
    EXPECT_EQ(Mem_AudioGetStats(ctx, &pre, &enc), 0);
    EXPECT_EQ(pre, 2u);
    EXPECT_EQ(enc, 3u);
    // The first reading started the count again, so this one finds no frames, gives zero and logs
    // the line a second time.
    EXPECT_EQ(Mem_AudioGetStats(ctx, &pre, &enc), 0);
    EXPECT_EQ(enc, 0u);
    EXPECT_EQ(log.Count("invalid stats count"), 2u);
}

TEST_F(AudioCtx, WithoutEncoderFramesFailAndPendingStays) {
    void *ctx = Open(Param(1, 1024, 1));
    ASSERT_NE(ctx, nullptr);
    std::vector<uint8_t> block(2048, 3);
    EXPECT_EQ(Process(ctx, block.data(), 1000).rc, 0);
    log.Clear();
    // 1000 + 2048 bytes complete a frame, and encoding it fails. The context goes back to the 1000
    // bytes it had, so nothing of the failed block is kept.
    EXPECT_EQ(Process(ctx, block.data(), 2048).rc, 1);
    ExpectNullArgLine(log, "hAACEncode");
    EXPECT_EQ(log.Count("avcodec_encode_audio2 failed"), 1u);
    EXPECT_EQ(log.Count("audio encoder failed"), 1u);
    EXPECT_EQ(Pending(ctx), 1000);
    // 1048 bytes are still short of a mono frame of 2048, so the encoder is not reached and the
    // call succeeds.
    EXPECT_EQ(Process(ctx, block.data(), 48).rc, 0);
    EXPECT_EQ(Pending(ctx), 1048);
}

// With zero channels a frame would have a size of zero, so there is no frame to count or to fill;
// the block is refused and nothing is kept.
TEST_F(AudioCtx, NoChannelsMeansNoFramesAndNoDivision) {
    void *ctx = Open(Param(0, 1024, 1));
    ASSERT_NE(ctx, nullptr);
    std::vector<uint8_t> block(2048, 3);
    Result r = Process(ctx, block.data(), 2048);
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.Untouched());
    EXPECT_EQ(Pending(ctx), 0);
}

TEST_F(AudioCtx, OpenFailsWhereTheEncoderCannot) {
    EXPECT_EQ(Open(Param(7)), nullptr);
    EXPECT_EQ(log.Count("Init aac encoder failed, result is error"), 1u);
    // A negative buffer length fails in the allocation, a different path from the channel count
    // that the encoder rejects above.
    EXPECT_EQ(Open(Param(2, -1)), nullptr);
    EXPECT_EQ(log.Count("ZAL_MALLOCCLR failed"), 1u);
}

TEST_F(AudioCtx, ParametersComeBackAsGiven) {
    MemAudioParam param = Param(2);
    param.reserved1 = 11;
    param.reserved2 = 22;
    void *ctx = Open(param);
    MemAudioParam copy;
    // The fill pattern makes a member that the call leaves unwritten fail the comparison.
    std::memset(&copy, 0x5A, sizeof copy);
    EXPECT_EQ(Mem_AudioCtxGetParam(ctx, &copy), 0);
    EXPECT_EQ(std::memcmp(&copy, &param, sizeof param), 0);
}

// Separates the two refusals: a null argument gives 2 and a log line with its name, while a bad
// length or a context that was never opened gives 1.
TEST_F(AudioCtx, BadArgumentsAndHandlesAreRefused) {
    uint8_t block[16] = {};
    uint8_t *data = nullptr;
    uint32_t size = 0;
    uint64_t a = 0, b = 0;
    MemAudioParam param = Param(1);
    void *ctx = Open(param);

    EXPECT_EQ(Mem_AudioCtxOpen(nullptr, 0), nullptr);
    ExpectNullArgLine(log, "pstAudioParam");
    EXPECT_EQ(Mem_AudioProcStream(nullptr, nullptr, block, 16, &data, &size), 2);
    ExpectNullArgLine(log, "hMemAudioEncodeCtx");
    EXPECT_EQ(Mem_AudioProcStream(ctx, nullptr, nullptr, 16, &data, &size), 2);
    ExpectNullArgLine(log, "pucInBuf");
    EXPECT_EQ(Mem_AudioProcStream(ctx, nullptr, block, 16, nullptr, &size), 2);
    EXPECT_EQ(Mem_AudioProcStream(ctx, nullptr, block, 16, &data, nullptr), 2);
    EXPECT_EQ(Mem_AudioCtxGetParam(ctx, nullptr), 2);
    EXPECT_EQ(Mem_AudioCtxGetParam(nullptr, &param), 2);
    EXPECT_EQ(Mem_AudioGetStats(nullptr, &a, &b), 2);
    EXPECT_EQ(Mem_AudioGetStats(ctx, nullptr, &b), 2);
    log.Clear();
    Mem_AudioCtxClose(nullptr);
    ExpectNullArgLine(log, "hMemAudioEncodeCtx");

    for (int32_t length : {0, -5}) EXPECT_EQ(Mem_AudioProcStream(ctx, nullptr, block, length, &data, &size), 1);
    EXPECT_EQ(log.Count("INVALID PARAM"), 2u);

    // A zeroed context, not null but not opened either. It lives on the stack and is used again
    // after the close, so the close must turn it away without releasing it.
    MemAudioEncodeCtx notOpen = {};
    log.Clear();
    EXPECT_EQ(Mem_AudioProcStream(&notOpen, nullptr, block, 16, &data, &size), 1);
    EXPECT_EQ(Mem_AudioCtxGetParam(&notOpen, &param), 1);
    Mem_AudioCtxClose(&notOpen);
    EXPECT_EQ(log.Count("INVALID PARAM pstEncodeCtx"), 3u);
    // The statistics call words its line differently, so it adds to the general count but not to
    // the one for pstEncodeCtx.
    EXPECT_EQ(Mem_AudioGetStats(&notOpen, &a, &b), 1);
    EXPECT_EQ(log.Count("INVALID PARAM"), 4u);
}

struct Layout {
    int channels;
    int enhance;
};

// Found by GoogleTest through the namespace of Layout, so it has to stay beside it; otherwise a
// failure would print the parameter as raw bytes.
void PrintTo(const Layout &layout, std::ostream *os) {
    *os << layout.channels << " channels" << (layout.enhance ? ", enhanced" : "");
}

class AudioCtxChannels : public AudioCtx, public testing::WithParamInterface<Layout> {};

TEST_P(AudioCtxChannels, EveryFrameIsEncodedAndTheOutputReadsBackAsAacLc44100) {
    const int channels = GetParam().channels;
    MemAudioParam param = Param(channels);
    param.sample_rate = 48000;  // the encoder runs at 44,100 Hz all the same
    void *ctx = Open(param, GetParam().enhance);
    ASSERT_NE(ctx, nullptr);
    const std::vector<int16_t> pcm = Interleave(MakeNoisyVoice(10.0, 10.0, 8).Mixed(), channels);
    const std::string path = dir.Path() + "/out.aac";
    std::ofstream file(path, std::ios::binary);
    const size_t block = 1024 * channels;
    size_t calls = 0, units = 0, callsThatEncoded = 0;
    uint32_t encoded = 0;
    // The count goes up in the loop header, so calls that leave by the continue below are counted
    // too.
    for (size_t at = 0; at + block <= pcm.size(); at += block, ++calls) {
        Result r = Process(ctx, pcm, at, block);
        ASSERT_EQ(r.rc, 0) << "call " << calls;
        const uint32_t framesNow = FramesEncoded(ctx);
        callsThatEncoded += framesNow > encoded;
        encoded = framesNow;
        if (r.Untouched() || r.size == 0) continue;
        // Raw access units have no framing of their own; the ADTS header lets the file be split
        // into frames again when it is probed.
        std::vector<uint8_t> adts = WrapInAdts(r.data, r.size, channels);
        file.write(reinterpret_cast<const char *>(adts.data()), static_cast<std::streamsize>(adts.size()));
        ++units;
    }
    // Flushes the stream's buffer, so the probe below sees the complete file.
    file.close();
    // A call that completes several frames hands back the last one's access unit only.
    EXPECT_EQ(units, callsThatEncoded);
    // Only what the enhancer still holds, and the pending part of a frame, stay behind.
    EXPECT_GE(encoded + 2, calls);
    const ProbedAudioStream stream = ProbeAudioStream(path);
    EXPECT_EQ(stream.codecName, "aac");
    EXPECT_EQ(stream.profile, "LC");
    EXPECT_EQ(stream.sampleRate, 44100);
    EXPECT_EQ(stream.channels, channels);
    EXPECT_EQ(DecodeErrors(path), "");
}

INSTANTIATE_TEST_SUITE_P(Layouts, AudioCtxChannels,
                         testing::Values(Layout{1, 0}, Layout{1, 1}, Layout{2, 0}, Layout{2, 1}, Layout{6, 0},
                                         Layout{6, 1}),
                         [](const testing::TestParamInfo<Layout> &info) {
                             // Test names may hold letters, digits and underscores only; Layout{2,
                             // 1} becomes 2ch_enhanced.
                             return std::to_string(info.param.channels) + "ch" + (info.param.enhance ? "_enhanced" : "");
                         });

// Only a count of 2 and a positive length are accepted. A tail shorter than four bytes is dropped:
// length 5 gives one group and the output {1, 2}, and length 1 gives an empty output with success.
TEST(AudioConvertSingle, KeepsTheFirstSampleOfEveryFourBytes) {
    const uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        int count, length;
        int rc;
        std::vector<uint8_t> out;
    };
    const Case cases[] = {
        {2, 8, 0, {1, 2, 5, 6}}, {2, 5, 0, {1, 2}}, {2, 1, 0, {}}, {1, 8, 1, {}}, {2, 0, 1, {}}, {2, -4, 1, {}},
    };
    for (const Case &c : cases) {
        uint8_t out[8] = {};
        int outLength = -1;
        EXPECT_EQ(Mem_AudioConvertSingle(in, c.count, c.length, out, &outLength), c.rc) << c.length;
        std::vector<uint8_t> got;
        // After a refusal outLength is still -1 and would make an invalid range, so the copy is
        // made on success only.
        if (c.rc == 0) got.assign(out, out + outLength);
        EXPECT_EQ(got, c.out) << c.length;
        EXPECT_EQ(outLength, c.rc == 0 ? static_cast<int>(c.out.size()) : -1) << c.length;  // refusals do nothing
    }
    int outLength = 0;
    uint8_t out[8];
    EXPECT_EQ(Mem_AudioConvertSingle(nullptr, 2, 8, out, &outLength), 1);
    EXPECT_EQ(Mem_AudioConvertSingle(in, 2, 8, nullptr, &outLength), 1);
    EXPECT_EQ(Mem_AudioConvertSingle(in, 2, 8, out, nullptr), 1);
}

} // namespace
