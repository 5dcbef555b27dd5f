/*
 * Builds small Annex B buffers, runs Mep_WalkAccessUnit over them and checks which units it finds
 * and which flags it sets. The walk reads a MepSeqHeadState that must be reset before first use,
 * and reports through MepAccessUnit whether the parameter sets are new. The state learns them only
 * when the caller passes that unit to Mep_SeqHeadRemember, so a sequence of walks depends on its
 * order. The units found point into the caller's buffer, which has to outlive them;
 * Mep_NextSliceNal then steps through the slices one by one.
 */
#include <gtest/gtest.h>

#include "publish/stream/access_unit_walk.h"
#include "support/stream/synthetic_es.h"

namespace {

// The first byte is the NAL header, whose low five bits give the type: 0x67 is type 7, an SPS, and
// 0x68 below is type 8, a PPS.
const Bytes kSps = {0x67, 0x64, 0x00, 0x1F, 0xAC};
const Bytes kPps = {0x68, 0xEB, 0xE3};

// Where a unit of the walk stands in the buffer: offset of its header byte and length; {-1, 0} for none.
struct At {
    ptrdiff_t offset;
    int32_t len;
    bool operator==(const At &o) const { return offset == o.offset && len == o.len; }
};
std::ostream &operator<<(std::ostream &out, const At &at) { return out << "{" << at.offset << ", " << at.len << "}"; }

// Turns the pointer into an offset, so a failed comparison prints positions instead of addresses.
// A missing unit is told by its null pointer alone.
At Where(const Bytes &buffer, const MepNalRef &unit) {
    return unit.pucNal == nullptr ? At{-1, 0} : At{unit.pucNal - buffer.data(), unit.iLen};
}

MepSeqHeadState FreshState() {
    MepSeqHeadState state;
    Mep_SeqHeadReset(&state);
    return state;
}

TEST(AccessUnitWalk, TakesAKeyFrameApart) {
    // SPS at 4, PPS at 13, SEI at 20, IDR slice at 34 running to the end with the second slice inside.
    Bytes buffer = AnnexB({kSps, kPps, Nal(0x06, 10), Nal(0x65, 50), Nal(0x65, 40)});
    MepSeqHeadState state = FreshState();
    MepAccessUnit unit;
    Mep_WalkAccessUnit(buffer.data(), int32_t(buffer.size()), &state, &unit);
    // Each unit follows a four-byte start code: the SPS takes bytes 4 to 8, the next start code 9
    // to 12, and so the PPS begins at 13.
    EXPECT_EQ(Where(buffer, unit.stSps), (At{4, 5}));
    EXPECT_EQ(Where(buffer, unit.stPps), (At{13, 3}));
    ASSERT_EQ(unit.iSeiCount, 1);
    EXPECT_EQ(Where(buffer, unit.astSei[0]), (At{20, 10}));
    // The region is 94 bytes long: 50 for the first slice, 4 for the start code between them and
    // 40 for the second.
    EXPECT_EQ(Where(buffer, unit.stSlices), (At{34, int32_t(buffer.size()) - 34}));
    EXPECT_TRUE(unit.bKeyFrame);
    EXPECT_TRUE(unit.bNewSeqHead);
    // A first header is new but not changed, as the state held nothing to compare it with.
    EXPECT_FALSE(unit.bSeqHeadChanged);
    EXPECT_TRUE(unit.bPictureUsable);
    EXPECT_FALSE(unit.bSpsWithoutPps);

    // The slice region comes apart into its two slices.
    const uint8_t *cursor = nullptr;
    // A null cursor starts the iteration, and each call moves it on until the function returns
    // null.
    int32_t len = 0;
    std::vector<At> slices;
    for (const uint8_t *nal; (nal = Mep_NextSliceNal(&unit, &cursor, &len)) != nullptr;)
        slices.push_back({nal - buffer.data(), len});
    EXPECT_EQ(slices, (std::vector<At>{{34, 50}, {88, 40}}));
}

TEST(AccessUnitWalk, FollowsTheSequenceHeaderState) {
    const Bytes key = AnnexB({kSps, kPps, Nal(0x65, 30)});
    // An access unit delimiter, an SEI and a non-IDR slice: a picture without parameter sets,
    // usable only once a header has been remembered.
    const Bytes inter = AnnexB({Nal(0x09, 2), Nal(0x06, 8), Nal(0x41, 30)});
    const Bytes spsOnly = AnnexB({kSps});
    // Only the SPS differs from the first key frame. The buffer after it keeps this SPS and
    // changes the PPS, so each step tests one change.
    const Bytes otherSps = AnnexB({{0x67, 0x42, 0xC0, 0x1E, 0x95}, kPps, Nal(0x65, 30)});
    const Bytes otherPps = AnnexB({{0x67, 0x42, 0xC0, 0x1E, 0x95}, {0x68, 0xCE, 0x38}, Nal(0x65, 30)});
    struct Step {
        const char *name;
        const Bytes *buffer;
        bool mark_due;  // before the walk
        bool new_head, changed, usable, sps_without_pps, key_frame;
    } const steps[] = {
        {"inter before any header", &inter, false, false, false, false, false, false},
        {"SPS as the last unit", &spsOnly, false, false, false, false, true, false},
        {"first key frame", &key, false, true, false, true, false, true},
        {"inter after it", &inter, false, false, false, true, false, false},
        {"unchanged SPS again", &key, false, false, false, true, false, true},
        {"unchanged SPS as the last unit", &spsOnly, false, false, false, false, false, false},
        {"header due again", &key, true, true, false, true, false, true},
        {"another SPS", &otherSps, false, true, true, true, false, true},
        {"another PPS", &otherPps, false, true, true, true, false, true},
        {"that PPS again", &otherPps, false, false, false, true, false, true},
    };
    // One state runs through all the steps, so reordering the table changes the expected flags.
    MepSeqHeadState state = FreshState();
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Marking the header as due makes the walk report an unchanged SPS and PPS as new, without
        // calling them changed.
        if (step.mark_due) Mep_SeqHeadMarkDue(&state);
        MepAccessUnit unit;
        Mep_WalkAccessUnit(step.buffer->data(), int32_t(step.buffer->size()), &state, &unit);
        EXPECT_EQ(unit.bNewSeqHead, step.new_head);
        EXPECT_EQ(unit.bPictureUsable, step.usable);
        EXPECT_EQ(unit.bSpsWithoutPps, step.sps_without_pps);
        EXPECT_EQ(unit.bKeyFrame, step.key_frame);
        EXPECT_EQ(unit.bSeqHeadChanged, step.changed);
        // The lone SPS in the second step gives no new header and so is not remembered; the key
        // frame after it therefore still counts as the first.
        if (unit.bNewSeqHead) Mep_SeqHeadRemember(&state, &unit);
    }
}

TEST(AccessUnitWalk, BuffersWithoutUnits) {
    MepSeqHeadState state = FreshState();
    // No bytes at all, bytes without a start code, and a start code with no unit behind it.
    const Bytes cases[] = {Bytes(), Bytes(20, 0x33), Bytes{0, 0, 1}};
    for (const Bytes &buffer : cases) {
        MepAccessUnit unit;
        Mep_WalkAccessUnit(buffer.empty() ? nullptr : buffer.data(), int32_t(buffer.size()), &state, &unit);
        EXPECT_EQ(unit.stSlices.pucNal, nullptr);
        EXPECT_EQ(unit.stSps.pucNal, nullptr);
        EXPECT_FALSE(unit.bNewSeqHead || unit.bPictureUsable || unit.bSpsWithoutPps);
        const uint8_t *cursor = nullptr;
        // Starts at 7 so that the check for 0 proves the call writes the length even when it finds
        // no slice.
        int32_t len = 7;
        EXPECT_EQ(Mep_NextSliceNal(&unit, &cursor, &len), nullptr);
        EXPECT_EQ(len, 0);
    }
}

}  // namespace
