/*
 * Drives the OpenH264 adapter through open, encode, rate change, output collection and close. Open
 * creates one record and points picture_ at its planes; a test fills those planes and encodes, and
 * TearDown closes whatever record is left. Settings are read back from the library itself, while
 * buffer checks look inside the record. Output growth is tested with hand-built frame
 * descriptions, so that sizes can be chosen exactly, and some failures are provoked by hiding
 * library entry points.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "support/stream/encoded_stream.h"
#include "support/platform/hidden_entry_points.h"
#include "support/platform/loaded_codecs.h"
#include "support/log_capture.h"
#include "media/h264/mem_openh264_encode_record.h"
#include "mem_sys.h"
#include "support/picture/moving_pattern.h"
#include "support/stream_checks.h"

namespace {

// At the default 25 frames per second a picture lasts 1000 / 25 = 40 ms, so picture i is stamped i
// * 40.
constexpr int kFrameMs = 40;

class OpenH264Encode : public testing::Test {
protected:
    void Open(int bitrate = 800000, int framerate = 25) {
        const MemH264EncodeParam request{2, 640, 360, bitrate, framerate};
        rec_ = Mem_OpenH264EncodeOpen(&request, &picture_);
        ASSERT_NE(rec_, nullptr);
    }
    void TearDown() override {
        // Close logs a null record as an argument error, so it is skipped after tests that opened
        // nothing or closed the record themselves, which sets rec_ to null.
        if (rec_ != nullptr) Mem_OpenH264EncodeClose(&rec_);
    }
    // Asks the library for the settings in force, so a value that the adapter kept but did not
    // pass on would show.
    SEncParamExt CurrentParams() const {
        SEncParamExt params;
        memset(&params, 0, sizeof params);
        rec_->openh264_encoder_->GetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &params);
        return params;
    }

    // TearDown runs before the fixture's members are destroyed, so the record is closed while
    // codecs_ still exists.
    LoadedCodecs codecs_{{Codec::Openh264}};
    MemI420FrameEx picture_{};
    MemOpenH264Encode *rec_ = nullptr;
};

TEST_F(OpenH264Encode, SequenceReadsBackWithEveryPictureAtItsOwnTime) {
    Open();
    ExpectPackedPicture(picture_, 640, 360);
    EXPECT_EQ(picture_.y, rec_->picture.y) << "the caller writes straight into the record's planes";
    // One raw I420 picture: 640 * 360 * 3 / 2 = 345600 bytes.
    EXPECT_EQ(rec_->output_capacity, 345600u);

    EncodedStream stream;
    const int kPictures = 30;
    for (int i = 0; i < kPictures; ++i) {
        FillMovingPattern(picture_, i);
        MemEncodeFrame out{};
        ASSERT_EQ(Mem_OpenH264Encode(rec_, &picture_, i * kFrameMs, &out), 0);
        ASSERT_GT(out.size, 0u) << "no picture is skipped";
        // The data lies in the record's own buffer, which the next call writes again, so the
        // picture is added to the stream in the same pass.
        EXPECT_EQ(out.data, rec_->output);
        EXPECT_EQ(out.pts, i * kFrameMs);
        EXPECT_EQ(out.cts, 0);
        stream.Add(out);
    }
    ExpectStreamReadsBack(stream, codecs_.Path() + "/openh264.h264", "High", 640, 360);
}

TEST_F(OpenH264Encode, UserPairsComeFromThePictureJustEncoded) {
    Open();
    char texts[2] = {};
    void *const sentinel = &texts;
    struct Case {
        uint32_t word0;
        void *data0;
        uint32_t word1;
        void *data1;
    };
    const Case cases[] = {
        {1, &texts[0], 2, &texts[1]},
        {3, &texts[0], 0, &texts[1]},  // pair 1 does not count without a word
        {0, nullptr, 4, nullptr},      // nor without a pointer
        {0, nullptr, 0, nullptr},
    };
    int index = 0;
    for (const Case &c : cases) {
        FillMovingPattern(picture_, index);
        picture_.user_word[0] = c.word0;
        picture_.user_data[0] = c.data0;
        picture_.user_word[1] = c.word1;
        picture_.user_data[1] = c.data1;
        MemEncodeFrame out{};
        // A pair that does not count must leave the caller's output fields alone, so they start
        // with marks that can be recognised afterwards.
        out.user_word[0] = out.user_word[1] = 77;
        out.user_data[0] = out.user_data[1] = sentinel;
        ASSERT_EQ(Mem_OpenH264Encode(rec_, &picture_, index++ * kFrameMs, &out), 0);
        const bool counts0 = c.word0 != 0 && c.data0 != nullptr;
        const bool counts1 = c.word1 != 0 && c.data1 != nullptr;
        EXPECT_EQ(out.user_word[0], counts0 ? c.word0 : 77u);
        EXPECT_EQ(out.user_data[0], counts0 ? c.data0 : sentinel);
        EXPECT_EQ(out.user_word[1], counts1 ? c.word1 : 77u);
        EXPECT_EQ(out.user_data[1], counts1 ? c.data1 : sentinel);
        EXPECT_EQ(picture_.user_word[0], c.word0) << "the picture keeps its pairs";
        EXPECT_EQ(picture_.user_data[1], c.data1);
    }
}

TEST_F(OpenH264Encode, OpenAndSetRatesConfigureTheEncoder) {
    Open(800000, 25);
    SEncParamExt params = CurrentParams();
    EXPECT_EQ(params.iTargetBitrate, 800000);
    // The layer's peak is one and a half times the target, 800000 * 3 / 2, and the intra period is
    // two seconds of pictures, 2 * 25 = 50.
    EXPECT_EQ(params.sSpatialLayers[0].iMaxSpatialBitrate, 1200000);
    EXPECT_EQ(params.uiIntraPeriod, 50u);
    EXPECT_FLOAT_EQ(params.fMaxFrameRate, 25.0f);
    EXPECT_EQ(params.iEntropyCodingModeFlag, 1);
    EXPECT_EQ(params.sSpatialLayers[0].sSliceArgument.uiSliceMode, SM_FIXEDSLCNUM_SLICE);

    EXPECT_EQ(Mem_OpenH264EncodeSetRates(rec_, 1000000, 15), 0);
    params = CurrentParams();
    EXPECT_EQ(params.iTargetBitrate, 1000000);
    EXPECT_FLOAT_EQ(params.fMaxFrameRate, 15.0f);

    struct Refused {
        uint32_t bitrate;
        uint32_t framerate;
    };
    // One zero refuses the whole call: in the second case the bitrate of 500000 is not taken over
    // either, and 1000000 stays in force.
    for (const Refused &r : {Refused{0, 15}, Refused{500000, 0}}) {
        EXPECT_EQ(Mem_OpenH264EncodeSetRates(rec_, r.bitrate, r.framerate), 1);
        EXPECT_EQ(CurrentParams().iTargetBitrate, 1000000);
        EXPECT_FLOAT_EQ(CurrentParams().fMaxFrameRate, 15.0f);
    }
    EXPECT_EQ(Mem_OpenH264EncodeSetRates(nullptr, 1000000, 15), 1);

    // A rate beyond the library's signed field is clamped to its largest value, not wrapped.
    Mem_OpenH264EncodeSetRates(rec_, 3000000000u, 15);
    // Wrapped into 32 signed bits, 3000000000 would read as -1294967296.
    EXPECT_EQ(CurrentParams().iTargetBitrate, INT32_MAX);
}

// A frame of two layers whose NAL units need the given bytes, the first layer holding two NAL units.
struct SyntheticFrame {
    // 1000 bytes give lengths of 250, 250 and 500; the last unit takes the remainder of the
    // division, so the sum is exactly the bytes asked for. info points into lengths and data of
    // this same object, so a copy would still refer to the original.
    explicit SyntheticFrame(uint32_t bytes) : data(bytes) {
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
        memset(&info, 0, sizeof info);
        lengths[0] = int(bytes / 4);
        lengths[1] = int(bytes / 4);
        lengths[2] = int(bytes - 2 * (bytes / 4));
        info.iLayerNum = 2;
        info.sLayerInfo[0] = {0, 0, 0, videoFrameTypeIDR, 0, 0, 2, &lengths[0], data.data()};
        info.sLayerInfo[1] = {0, 0, 0, videoFrameTypeIDR, 0, 0, 1, &lengths[2], data.data() + 2 * (bytes / 4)};
    }
    std::vector<uint8_t> data;
    int lengths[3];
    SFrameBSInfo info;
};

TEST_F(OpenH264Encode, OutputBufferGrowsToAtLeastAFullHdPicture) {
    Open();
    struct Step {
        uint32_t bytes;
        uint32_t capacity;
    };
    // The capacity carries over from step to step: 300000 fits the buffer from the open, 400000
    // raises it to 1920 * 1080 * 3 / 2 = 3110400, 3200000 exceeds that and gets its own size, and
    // 1000 does not shrink it.
    const Step steps[] = {{300000, 345600}, {400000, 3110400}, {3200000, 3200000}, {1000, 3200000}};
    for (const Step &step : steps) {
        SyntheticFrame frame(step.bytes);
        ASSERT_TRUE(Mem_OpenH264CollectNals(rec_, &frame.info));
        EXPECT_EQ(rec_->output_capacity, step.capacity) << step.bytes;
        ASSERT_EQ(rec_->output_length, step.bytes);
        EXPECT_EQ(memcmp(rec_->output, frame.data.data(), step.bytes), 0) << "layers joined in order";
    }
}

TEST_F(OpenH264Encode, SettingsTheLibraryRefusesFailTheOpen) {
    LogCapture capture;
    const MemH264EncodeParam noBitrate{2, 640, 360, 0, 25};
    MemI420FrameEx picture{};
    EXPECT_EQ(Mem_OpenH264EncodeOpen(&noBitrate, &picture), nullptr);
    EXPECT_EQ(picture.y, nullptr) << "the caller's picture is not touched";
    EXPECT_EQ(capture.Count("Initialize openh264 encoder failed"), 1u);
    EXPECT_GT(capture.Count("ParamValidation"), 0u) << "the library's own lines reach the engine log";
}

TEST_F(OpenH264Encode, NullArgumentsAreLogged) {
    LogCapture capture;
    MemEncodeFrame out{};
    EXPECT_EQ(Mem_OpenH264Encode(nullptr, &picture_, 0, &out), 2);
    ExpectNullArgLine(capture, "hEncode");
    Mem_OpenH264EncodeClose(nullptr);
    ExpectNullArgLine(capture, "phEncode");
    MemOpenH264Encode *none = nullptr;
    Mem_OpenH264EncodeClose(&none);
    ExpectNullArgLine(capture, "*phEncode");
}

TEST_F(OpenH264Encode, MissingEntryPoints) {
    LogCapture capture;
    const MemH264EncodeParam request{2, 640, 360, 800000, 25};
    {
        HiddenEntryPoints hidden({"WelsCreateSVCEncoder"});
        MemI420FrameEx picture{};
        EXPECT_EQ(Mem_OpenH264EncodeOpen(&request, &picture), nullptr);
        EXPECT_EQ(picture.y, nullptr);
        EXPECT_EQ(capture.Count("Create openh264 encoder failed"), 1u);
    }
    Open();
    // Closing frees the record, so the encoder pointer has to be taken out first.
    ISVCEncoder *encoder = rec_->openh264_encoder_;
    {
        HiddenEntryPoints hidden({"WelsDestroySVCEncoder"});
        Mem_OpenH264EncodeClose(&rec_);
        EXPECT_EQ(rec_, nullptr) << "the record is freed all the same";
    }
    // The encoder left undestroyed is released here, so that only the adapter's own frees are checked.
    auto *destroy = reinterpret_cast<decltype(WelsDestroySVCEncoder) *>(
        Mem_GetOpenh264EncodeFunction("WelsDestroySVCEncoder"));
    // The lookup and this call come after the hiding scope has ended, when the name can be found
    // again.
    destroy(encoder);
}

} // namespace
