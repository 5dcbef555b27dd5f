/*
 * Tests the AAC adapter against the real fdk-aac library, with a spy placed in the engine's
 * function lookup. The fixture loads the engine, then swaps the lookup, so that the adapter gets
 * the spy's wrappers, which note the call and pass it on to the library. The tests read the spy's
 * static records and the captured log to check the settings, the error paths and that no encoder
 * instance is left open. The adapter's results seen here are 0 for success, 1 for a failure and 2
 * for a null argument.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fdk-aac/aacenc_lib.h>
#include <map>
#include <string>
#include <vector>

#include "media/audio/aac_encode.h"
#include "support/log_capture.h"
#include "mem_sys.h"
#include "support/audio/voiced_signal.h"
#include "support/platform/work_dir.h"

namespace {

// Stands between the adapter and fdk-aac: counts open instances, records parameters, hides entry points.
struct FdkSpy {
    static MemGetFuncFn realGetFunc;
    static void *library;
    static int openInstances;
    static std::map<int, unsigned> params;
    static std::string hidden;

    // Looks the name up with the saved function and not through the spy, so a wrapper neither
    // finds itself again nor is stopped by a hidden name.
    template <typename Fn> static Fn Real(const char *name) { return reinterpret_cast<Fn>(realGetFunc(library, name)); }

    static AACENC_ERROR Open(HANDLE_AACENCODER *handle, UINT modules, UINT channels) {
        AACENC_ERROR result =
            Real<AACENC_ERROR (*)(HANDLE_AACENCODER *, UINT, UINT)>("aacEncOpen")(handle, modules, channels);
        // Only a successful open counts, so a refused one needs no close to bring the count back
        // to 0.
        if (result == AACENC_OK) ++openInstances;
        return result;
    }
    static AACENC_ERROR Close(HANDLE_AACENCODER *handle) {
        // Read before the real close, which may clear the handle.
        if (*handle != nullptr) --openInstances;
        return Real<AACENC_ERROR (*)(HANDLE_AACENCODER *)>("aacEncClose")(handle);
    }
    static AACENC_ERROR SetParam(HANDLE_AACENCODER handle, AACENC_PARAM param, UINT value) {
        // Recorded before the library answers, so a refused value shows up too. A parameter set
        // twice keeps its last value.
        params[param] = value;
        return Real<AACENC_ERROR (*)(HANDLE_AACENCODER, AACENC_PARAM, UINT)>("aacEncoder_SetParam")(handle, param,
                                                                                                  value);
    }
    // Takes the place of the engine's lookup. A hidden name looks like a symbol that the library
    // lacks; names without a wrapper, such as aacEncInfo, go straight to the real function.
    static void *GetFunc(void *module, const char *name) {
        const std::string n = name;
        if (n == hidden) return nullptr;
        if (n == "aacEncOpen") return reinterpret_cast<void *>(&Open);
        if (n == "aacEncClose") return reinterpret_cast<void *>(&Close);
        if (n == "aacEncoder_SetParam") return reinterpret_cast<void *>(&SetParam);
        return realGetFunc(module, name);
    }
};
MemGetFuncFn FdkSpy::realGetFunc;
void *FdkSpy::library;
int FdkSpy::openInstances;
std::map<int, unsigned> FdkSpy::params;
std::string FdkSpy::hidden;

MemAudioParam Param(int channels) {
    MemAudioParam param = {};
    param.nb_samples = 1024;
    param.sample_rate = 48000;  // the encoder runs at 44,100 Hz all the same
    param.channels = channels;
    param.fmt = 1;
    // Two channels give the 128000 that the first test expects as AACENC_BITRATE.
    param.bitrate = 64000 * channels;
    return param;
}

class AacEncode : public testing::Test {
protected:
    void SetUp() override {
        Mem_LoadSysFuncs();
        Mem_Load();
        MemSysFuncTable *table = Mem_GetSysFuncSenv();
        ASSERT_NE(table->hFdkAac, nullptr);
        FdkSpy::realGetFunc = table->pfnGetFunc;
        FdkSpy::library = table->hFdkAac;
        // The records are static and outlive a test, so each test has to start by clearing them.
        FdkSpy::openInstances = 0;
        FdkSpy::params.clear();
        FdkSpy::hidden.clear();
        // Comes last: the real function must be saved first, or the wrappers would have nothing to
        // call.
        table->pfnGetFunc = FdkSpy::GetFunc;
    }
    void TearDown() override {
        // The table gets its own function back before the unload, which then runs without the spy.
        Mem_GetSysFuncSenv()->pfnGetFunc = FdkSpy::realGetFunc;
        Mem_Unload();
        Mem_UnloadSysFuncs();
    }
    // Zeroed memory, so m_handle is null until aac_encode_init sets it; the null argument test
    // relies on that.
    MemAACEncode *NewRecord() { return static_cast<MemAACEncode *>(calloc(1, sizeof(MemAACEncode))); }

    // Both members are built before SetUp and destroyed after TearDown, so they span the loading
    // and unloading of the engine.
    WorkDir dir{{Codec::FdkAac}};
    LogCapture log;
};

TEST_F(AacEncode, OpensAacLcAt44100WithRawAccessUnits) {
    MemAACEncode *enc = NewRecord();
    const MemAudioParam param = Param(2);
    ASSERT_EQ(aac_encode_init(enc, &param), 0);
    EXPECT_EQ(log.Count("Init aac encoder sucessful"), 1u);
    EXPECT_NE(enc->m_handle, nullptr);
    EXPECT_EQ(enc->frameLength, 1024);
    EXPECT_EQ(enc->outBufSize, 20480);
    // The whole map is compared, so an extra parameter fails the test just as a missing or
    // different one does.
    const std::map<int, unsigned> expected = {
        {AACENC_AOT, 2},        {AACENC_SAMPLERATE, 44100},   {AACENC_CHANNELMODE, 2},  {AACENC_CHANNELORDER, 1},
        {AACENC_BITRATE, 128000}, {AACENC_TRANSMUX, 0}, {AACENC_SIGNALING_MODE, 2}, {AACENC_AFTERBURNER, 1},
    };
    EXPECT_EQ(FdkSpy::params, expected);

    // Raw data blocks: no ADTS sync word, and a stereo frame opens with a channel pair element.
    std::vector<int16_t> pcm = Interleave(MakeNoisyVoice(0.5, 20.0, 1).Mixed(), 2);
    size_t produced = 0;
    // 2048 values are one frame of 1024 samples in two channels; a shorter rest at the end is not
    // encoded.
    for (size_t at = 0; at + 2048 <= pcm.size(); at += 2048) {
        int gotPacket = 0;
        uint8_t *out = nullptr;
        uint32_t size = 99;
        const uint8_t *frame = reinterpret_cast<const uint8_t *>(pcm.data() + at);
        ASSERT_EQ(aac_encode_frame(enc, &gotPacket, frame, &out, &size), 0);
        EXPECT_EQ(gotPacket, 1);
        EXPECT_EQ(out, enc->outBuf);
        // A call can succeed with an empty packet while the encoder fills its delay; the checks
        // below need two bytes.
        if (size >= 2) {
            // Joins the first 12 bits: an ADTS header starting FF F1 would give 0xFFF.
            EXPECT_NE((out[0] << 4) | (out[1] >> 4), 0xFFF);
            // The top three bits name the first element: a byte 0x21 gives 1, a channel pair.
            EXPECT_EQ(out[0] >> 5, 1) << "ID_CPE";
            ++produced;
        }
    }
    // Keeps the test from passing when hardly any packet was long enough to be checked.
    EXPECT_GT(produced, 15u);
    Mem_AACEncodeClose(&enc);
    EXPECT_EQ(enc, nullptr);
    EXPECT_EQ(FdkSpy::openInstances, 0);
}

// Each row makes the initialisation fail in another way, by a channel count or a missing entry
// point. Whatever was opened until then must be closed again and the handle left null.
TEST_F(AacEncode, FailedInitialisationLeavesNoInstanceOpen) {
    struct Case {
        const char *name;
        int channels;
        const char *hidden;
        const char *line;
    };
    const Case cases[] = {
        {"7 channels", 7, "", "Init aac encoder failed, result is error"},
        {"no channels", 0, "", "Init aac encoder failed, result is error"},
        {"no aacEncOpen", 2, "aacEncOpen", "Init aac encoder failed, result is error"},
        {"no aacEncoder_SetParam", 2, "aacEncoder_SetParam", "Init aac encoder failed, result is error"},
        {"no aacEncInfo", 2, "aacEncInfo", "Init aac encoder failed, result is error"},
        {"no aacEncEncode", 2, "aacEncEncode", "Init aac encoder failed, result is -1"},
    };
    for (const Case &c : cases) {
        // The log, the hidden name and the parameters are set anew for each row, since the counts
        // below are meant for one initialisation.
        log.Clear();
        FdkSpy::hidden = c.hidden;
        FdkSpy::params.clear();
        MemAACEncode *enc = NewRecord();
        const MemAudioParam param = Param(c.channels);
        EXPECT_EQ(aac_encode_init(enc, &param), 1) << c.name;
        EXPECT_EQ(log.Count(c.line), 1u) << c.name;
        EXPECT_EQ(enc->m_handle, nullptr) << c.name;
        EXPECT_EQ(FdkSpy::openInstances, 0) << c.name;
        // Seven channels must be refused before a channel mode is handed to the library.
        if (c.channels == 7) {
            EXPECT_EQ(FdkSpy::params.count(AACENC_CHANNELMODE), 0u);
        }
        // Closing must also work on a record whose initialisation failed.
        Mem_AACEncodeClose(&enc);
    }
}

TEST_F(AacEncode, EncodeFailsWithoutItsEntryPoint) {
    MemAACEncode *enc = NewRecord();
    const MemAudioParam param = Param(1);
    ASSERT_EQ(aac_encode_init(enc, &param), 0);
    // Hidden only after a successful initialisation, so the failure shows that the encode call
    // looks its entry point up itself.
    FdkSpy::hidden = "aacEncEncode";
    // 2048 bytes are one full frame of 1024 16-bit samples in one channel, so the input's size
    // gives no reason to fail.
    std::vector<uint8_t> frame(2048, 1);
    int gotPacket = 0;
    uint8_t *out = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(aac_encode_frame(enc, &gotPacket, frame.data(), &out, &size), 1);
    EXPECT_EQ(log.Count("aacEncEncode failed"), 1u);
    EXPECT_EQ(gotPacket, 0);
    Mem_AACEncodeClose(&enc);
}

TEST_F(AacEncode, NullArgumentsAreNamed) {
    std::vector<uint8_t> frame(2048);
    int gotPacket = 0;
    uint8_t *out = nullptr;
    uint32_t size = 0;
    const MemAudioParam param = Param(1);
    EXPECT_EQ(aac_encode_init(nullptr, &param), 2);
    ExpectNullArgLine(log, "hAACEncode");
    log.Clear();
    EXPECT_EQ(aac_encode_frame(nullptr, &gotPacket, frame.data(), &out, &size), 2);
    ExpectNullArgLine(log, "hAACEncode");
    log.Clear();
    MemAACEncode *enc = NewRecord();  // never initialised
    EXPECT_EQ(aac_encode_frame(enc, &gotPacket, frame.data(), &out, &size), 2);
    ExpectNullArgLine(log, "pstAACEncode->m_handle");
    log.Clear();
    Mem_AACEncodeClose(&enc);
    // The first close set enc to null, so this one meets a valid pointer to a null record; the log
    // names it with the star, unlike the null pointer passed last.
    Mem_AACEncodeClose(&enc);
    ExpectNullArgLine(log, "*phEncode");
    log.Clear();
    Mem_AACEncodeClose(nullptr);
    ExpectNullArgLine(log, "phEncode");
}

} // namespace
