/*
 * Checks the x264 adapter, whose encoder holds pictures back and gives them out in decoding order.
 * Open creates a record and its input picture; a test fills that picture and encodes it, and gets
 * either a finished picture or MEM_H264_PICTURE_HELD, so outputs are matched to inputs by pts and
 * not by call. User pairs have to follow their picture through that delay. Further tests cover the
 * rate arithmetic, entry points that cannot be found, and which planes are freed at close.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "support/stream/encoded_stream.h"
#include "support/platform/hidden_entry_points.h"
#include "support/platform/loaded_codecs.h"
#include "mem_sys.h"
#include "media/h264/mem_x264_encode_record.h"
#include "support/picture/moving_pattern.h"
#include "support/stream_checks.h"

namespace {

constexpr int kFrameMs = 40;

class X264Encode : public testing::Test {
protected:
    void Open(int bitrate = 1000000, int framerate = 25) {
        const MemH264EncodeParam request{3, 640, 360, bitrate, framerate};
        rec_ = Mem_X264EncodeOpen(&request, &picture_);
        ASSERT_NE(rec_, nullptr);
    }
    // Close is also reached with rec_ null, after a test that closed the record itself or did not
    // get one.
    void TearDown() override { Mem_X264EncodeClose(&rec_); }

    LoadedCodecs codecs_{{Codec::X264}};
    MemI420FrameEx picture_{};
    MemX264Encode *rec_ = nullptr;
};

TEST_F(X264Encode, SequenceReadsBackAsMainProfileWithReorderedTimes) {
    Open();
    ExpectPackedPicture(picture_, 640, 360);

    EncodedStream stream;
    const int kPictures = 40;
    for (int i = 0; i < kPictures; ++i) {
        FillMovingPattern(picture_, i);
        MemEncodeFrame out{};
        const int result = Mem_X264Encode(rec_, &picture_, i * kFrameMs, &out);
        // out is zeroed before the call, so these checks show that a held picture leaves the
        // output without size or data.
        if (i == 0) {
            EXPECT_EQ(result, MEM_H264_PICTURE_HELD) << "the first picture is held back";
            EXPECT_EQ(out.size, 0u);
            EXPECT_EQ(out.data, nullptr);
        }
        if (result == 0) stream.Add(out);
    }
    Mem_X264EncodeClose(&rec_);
    EXPECT_EQ(rec_, nullptr);

    const std::vector<EncodedPicture> &pictures = stream.Pictures();
    // More than 36 of the 40 must have come out, so at most three may still be held at the close,
    // which does not hand them over.
    ASSERT_GT(pictures.size(), size_t(kPictures - 4));
    std::set<int64_t> seen;
    bool reordered = false;
    // Starting from the lowest value lets the first picture pass even if its decoding time is
    // negative.
    int64_t lastDts = INT64_MIN;
    for (size_t n = 0; n < pictures.size(); ++n) {
        const EncodedPicture &p = pictures[n];
        EXPECT_EQ(p.pts % kFrameMs, 0);
        EXPECT_TRUE(seen.insert(p.pts).second) << "pts " << p.pts << " twice";
        EXPECT_GE(p.cts, 0);
        // pts - cts is the decoding time. It has to rise from output to output although pts itself
        // may fall, for example from 80 to 40.
        EXPECT_GT(p.pts - p.cts, lastDts) << "decoding times rise";
        lastDts = p.pts - p.cts;
        if (n > 0 && p.pts < pictures[n - 1].pts) reordered = true;
    }
    EXPECT_TRUE(reordered) << "B-frames come out after the picture that follows them";

    ExpectStreamReadsBack(stream, codecs_.Path() + "/x264.h264", "Main", 640, 360);
}

TEST_F(X264Encode, UserPairsComeOutWithTheirPictureThroughReordering) {
    Open();
    const int kPictures = 24;
    // Only the addresses matter: there is one for each picture and pair, so a pointer that comes
    // out tells where it went in.
    char texts[kPictures][2] = {};
    void *const sentinel = &texts;
    // Which pictures carry which pair; the last two are still held when the encoder closes.
    auto carriesPair = [&](int i, int pair) { return pair == 0 ? i % 3 == 0 || i >= kPictures - 2 : i % 4 == 1; };
    std::map<int64_t, int> sourceOfPts;
    int pairsOut = 0;
    for (int i = 0; i < kPictures; ++i) {
        FillMovingPattern(picture_, i);
        for (int pair = 0; pair < 2; ++pair) {
            // The words differ too: picture 9 carries both pairs, as 10 and 1010, and picture 5
            // only pair 1, as 1006.
            picture_.user_word[pair] = carriesPair(i, pair) ? uint32_t(1000 * pair + i + 1) : 0;
            // A pair with a word of 0 does not count, even with a pointer.
            picture_.user_data[pair] = &texts[i][pair];
        }
        sourceOfPts[i * kFrameMs] = i;
        MemEncodeFrame out{};
        out.user_word[0] = out.user_word[1] = 77;
        out.user_data[0] = out.user_data[1] = sentinel;
        const int result = Mem_X264Encode(rec_, &picture_, i * kFrameMs, &out);
        for (int pair = 0; pair < 2; ++pair) {
            if (carriesPair(i, pair)) {
                EXPECT_EQ(picture_.user_word[pair], 0u) << "carried pairs are taken off the picture";
                EXPECT_EQ(picture_.user_data[pair], nullptr);
            } else {
                EXPECT_EQ(picture_.user_data[pair], &texts[i][pair]) << "pairs that do not count stay";
            }
        }
        if (result != 0) continue;
        // The output may belong to an earlier picture, so its pts leads back to the source whose
        // pairs it should bear; at() throws on a pts that did not go in.
        const int source = sourceOfPts.at(out.pts);
        for (int pair = 0; pair < 2; ++pair) {
            if (carriesPair(source, pair)) {
                EXPECT_EQ(out.user_word[pair], uint32_t(1000 * pair + source + 1)) << "picture " << source;
                EXPECT_EQ(out.user_data[pair], &texts[source][pair]);
                ++pairsOut;
            } else {
                EXPECT_EQ(out.user_word[pair], 77u) << "picture " << source << " keeps the record's pair";
                EXPECT_EQ(out.user_data[pair], sentinel);
            }
        }
    }
    // Of the first 22 pictures eight carry pair 0 (0, 3, up to 21), so with the last two still
    // held a count above 8 needs pair 1 to come out as well.
    EXPECT_GT(pairsOut, 8);
    // Closing with carried pictures still held frees their records (the sanitizer build checks it).
}

TEST_F(X264Encode, RatesSetTheVbvAndFrameRate) {
    Open(1000000, 15);
    // 1000000 / 1024 is 976 in whole numbers. At 15 frames per second the peak is one and a half
    // times that, 1464, while at 25 it is 976, as checked below. The longest keyframe distance is
    // 2 * 15 = 30 pictures.
    EXPECT_EQ(rec_->param.rc.i_vbv_max_bitrate, 1464);
    EXPECT_EQ(rec_->param.rc.i_vbv_buffer_size, 976);
    EXPECT_EQ(rec_->param.i_keyint_max, 30);
    EXPECT_EQ(rec_->param.i_fps_num, 15);
    EXPECT_EQ(rec_->param.i_fps_den, 1);
    EXPECT_EQ(rec_->param.i_csp, X264_CSP_I420);

    EXPECT_EQ(Mem_X264EncodeSetRates(rec_, 1000000, 25), 0);
    EXPECT_EQ(rec_->param.rc.i_bitrate, 976);
    EXPECT_EQ(rec_->param.rc.i_vbv_max_bitrate, 976);
    EXPECT_EQ(rec_->param.rc.i_vbv_buffer_size, 976);
    EXPECT_EQ(rec_->param.i_fps_num, 25);

    int outputs = 0;
    for (int i = 0; i < 6; ++i) {
        FillMovingPattern(picture_, i);
        MemEncodeFrame out{};
        outputs += Mem_X264Encode(rec_, &picture_, i * kFrameMs, &out) == 0;
    }
    EXPECT_GT(outputs, 0) << "the encoder goes on after new rates";
    EXPECT_EQ(Mem_X264EncodeSetRates(nullptr, 1000000, 25), 1);
}

TEST_F(X264Encode, OpenFailsWithoutAnyOfItsEntryPoints) {
    const MemH264EncodeParam request{3, 640, 360, 1000000, 25};
    // x264.h adds the build number to the name of x264_encoder_open, so the exported symbol has to
    // be asked for with that suffix, joined here from two string literals.
    for (const char *name : {"x264_param_default_preset", "x264_param_apply_profile", "x264_picture_alloc",
                             "x264_encoder_open_" ENGINE_X264_BUILD}) {
        HiddenEntryPoints hidden({name});
        MemI420FrameEx picture{};
        EXPECT_EQ(Mem_X264EncodeOpen(&request, &picture), nullptr) << name;
        EXPECT_EQ(picture.y, nullptr) << name;
    }
}

TEST_F(X264Encode, CallsWithoutTheirEntryPointFailBeforeChangingAnything) {
    Open();
    char text = 0;
    picture_.user_word[0] = 5;
    picture_.user_data[0] = &text;
    {
        HiddenEntryPoints hidden({"x264_encoder_encode", "x264_encoder_reconfig"});
        MemEncodeFrame out{};
        // The pair may be taken off the picture only once the function has been found; otherwise a
        // failed call would lose it for the caller.
        EXPECT_EQ(Mem_X264Encode(rec_, &picture_, 0, &out), 1);
        EXPECT_EQ(picture_.user_word[0], 5u);
        EXPECT_EQ(picture_.user_data[0], &text);
        EXPECT_EQ(Mem_X264EncodeSetRates(rec_, 2000000, 30), 1);
        EXPECT_EQ(rec_->param.rc.i_vbv_buffer_size, 976);
    }
    // Encoding looks the entry point up again on every call.
    MemEncodeFrame out{};
    EXPECT_EQ(Mem_X264Encode(rec_, &picture_, 0, &out), MEM_H264_PICTURE_HELD);
    EXPECT_EQ(picture_.user_word[0], 0u) << "now the picture went in";
}

TEST_F(X264Encode, CloseWithoutItsEntryPointsStillFreesTheRecord) {
    Open();
    x264_t *encoder = rec_->encoder;
    // Copied before the record goes. The copy refers to the same planes, so they can still be
    // freed through it afterwards.
    x264_picture_t allocated = rec_->input;
    {
        HiddenEntryPoints hidden({"x264_encoder_close", "x264_picture_clean"});
        Mem_X264EncodeClose(&rec_);
        EXPECT_EQ(rec_, nullptr);
    }
    // What the library kept is released here, so that only the adapter's own frees are checked.
    reinterpret_cast<decltype(x264_encoder_close) *>(Mem_GetX264EncodeFunction("x264_encoder_close"))(encoder);
    reinterpret_cast<decltype(x264_picture_clean) *>(Mem_GetX264EncodeFunction("x264_picture_clean"))(&allocated);
}

TEST_F(X264Encode, CloseReleasesThePlanesAllocatedAtOpenAfterEncodingFromOthers) {
    Open();
    std::vector<uint8_t> own(640 * 360 * 3 / 2);
    // The strides are taken over from picture_, which suits the packed layout of own: u starts at
    // 230400 and v at 288000.
    MemI420FrameEx other = picture_;
    other.y = own.data();
    other.u = own.data() + 640 * 360;
    other.v = own.data() + 640 * 360 * 5 / 4;
    FillMovingPattern(other, 0);
    MemEncodeFrame out{};
    Mem_X264Encode(rec_, &other, 0, &out);
    Mem_X264EncodeClose(&rec_);  // must not free the caller's planes
    EXPECT_EQ(rec_, nullptr);
}

} // namespace
