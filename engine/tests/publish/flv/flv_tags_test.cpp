/*
 * Runs the builders of FLV headers, tag bodies and tag frames on plain memory and compares the
 * result with bytes laid out by hand, without a file or a server. For the metadata, Entries joins
 * the lists of VideoEntries and AudioEntries, ExpectedMetaData encodes them on its own, and
 * MetaData calls the builder under test. Builders that are given a buffer size return the length
 * they wrote, or 0 when the result does not fit, and the tests probe that limit to the byte.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <variant>

#include "support/stream/es_streams.h"
#include "publish/flv/mep_flv_tags.h"
#include "support/stream_params.h"

namespace {

// Gives the eight bytes of an AMF0 number. Shifting from the top byte down makes the order
// big-endian on any host: 1280.0 has the bits 0x4094000000000000 and comes out as 40 94 and six
// zeros.
Bytes Be64(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    Bytes out;
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(bits >> shift));
    return out;
}

void Append(Bytes &to, const Bytes &part) { to.insert(to.end(), part.begin(), part.end()); }

using MetaValue = std::variant<double, bool>;
// The type held in value picks the AMF0 encoding: a double becomes a number (marker 0x00), a bool
// a boolean (marker 0x01).
struct MetaEntry {
    std::string name;
    MetaValue value;
};

// The onMetaData body written out by hand from its AMF0 layout.
Bytes ExpectedMetaData(const std::vector<MetaEntry> &entries) {
    // Marker 0x02 is a string, followed by its 16-bit length, 10 for "onMetaData".
    Bytes out = {0x02, 0x00, 0x0A};
    Append(out, Bytes{'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a'});
    // Marker 0x08 opens an ECMA array, whose entry count takes 32 bits. Filling the lowest byte
    // alone is enough for the lists here, which have at most 11 entries.
    out.push_back(0x08);
    Append(out, {0, 0, 0, static_cast<uint8_t>(entries.size())});
    for (const MetaEntry &entry : entries) {
        // Names inside the array carry a 16-bit length but no type marker.
        Append(out, {0, static_cast<uint8_t>(entry.name.size())});
        Append(out, Bytes(entry.name.begin(), entry.name.end()));
        if (std::holds_alternative<double>(entry.value)) {
            out.push_back(0x00);
            Append(out, Be64(std::get<double>(entry.value)));
        } else {
            Append(out, {0x01, static_cast<uint8_t>(std::get<bool>(entry.value) ? 1 : 0)});
        }
    }
    // An empty name followed by the marker 9 ends the array.
    Append(out, {0, 0, 9});
    return out;
}

// The buffer starts at the maximum length and is cut to what the builder returned. A refusal
// returns 0 and so leaves an empty body, which no expectation matches.
Bytes MetaData(const MemVideoParam *video, const MemAudioParam *audio) {
    Bytes out(MEP_FLV_METADATA_MAX_LEN);
    out.resize(Mep_FlvBuildMetaData(out.data(), out.size(), video, audio));
    return out;
}

// Data rates are announced in units of 1024 bit/s: 1464.84375 is 1,500,000 / 1024. Codec id 7 is
// AVC.
std::vector<MetaEntry> VideoEntries(double rate = 1464.84375) {
    return {{"width", 1280.0}, {"height", 720.0}, {"videodatarate", rate}, {"videocodecid", 7.0}};
}

// 62.5 is 64,000 / 1024, and codec id 10 is AAC.
std::vector<MetaEntry> AudioEntries(bool stereo, double size = 16) {
    return {{"audiodatarate", 62.5},
            {"audiosamplerate", 44100.0},
            {"audiosamplesize", size},
            {"stereo", stereo},
            {"audiocodecid", 10.0}};
}

// duration and filesize frame the list and are present whichever streams are recorded, both as 0.
// With four video and five audio entries that makes 2 + 4 + 5 = 11.
std::vector<MetaEntry> Entries(const std::vector<MetaEntry> &video, const std::vector<MetaEntry> &audio) {
    std::vector<MetaEntry> all = {{"duration", 0.0}};
    all.insert(all.end(), video.begin(), video.end());
    all.insert(all.end(), audio.begin(), audio.end());
    all.push_back({"filesize", 0.0});
    return all;
}

TEST(FlvMetaData, EntriesFollowTheRecordedStreams) {
    MemVideoParam video = TestVideoParam();
    // VideoEntries still expects a width of 1280, so the test fails if the builder reads this
    // field in place of the encode size.
    video.width = 640; // the input size is not announced
    MemVideoParam slowVideo = video;
    slowVideo.bitrate = 800000;
    MemAudioParam stereo = TestAudioParam(2), mono = TestAudioParam(1), noChannels = TestAudioParam(0),
                  eightBit = TestAudioParam(2);
    eightBit.fmt = 0;
    struct {
        const char *name;
        const MemVideoParam *video;
        const MemAudioParam *audio;
        std::vector<MetaEntry> entries;
    } const cases[] = {
        {"video and audio: 11 entries", &video, &stereo, Entries(VideoEntries(), AudioEntries(true))},
        {"one channel is not stereo", &video, &mono, Entries(VideoEntries(), AudioEntries(false))},
        {"zero channels count as stereo", &video, &noChannels, Entries(VideoEntries(), AudioEntries(true))},
        {"sample format 0 is 8-bit", &video, &eightBit, Entries(VideoEntries(), AudioEntries(true, 8))},
        {"video only: 6 entries", &video, nullptr, Entries(VideoEntries(), {})},
        {"audio only: 7 entries", nullptr, &stereo, Entries({}, AudioEntries(true))},
        {"800,000 bit/s is 781.25", &slowVideo, nullptr, Entries(VideoEntries(781.25), {})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes body = MetaData(c.video, c.audio);
        EXPECT_EQ(body, ExpectedMetaData(c.entries));
        EXPECT_LE(body.size(), size_t(MEP_FLV_METADATA_MAX_LEN));
    }
}

TEST(FlvMetaData, RefusesAShortBuffer) {
    MemVideoParam video = TestVideoParam();
    MemAudioParam audio = TestAudioParam(2);
    // The fill value shows that a refusal leaves the buffer untouched.
    Bytes out(MEP_FLV_METADATA_MAX_LEN - 1, 0xEE);
    EXPECT_EQ(Mep_FlvBuildMetaData(out.data(), out.size(), &video, &audio), 0u);
    EXPECT_EQ(out, Bytes(MEP_FLV_METADATA_MAX_LEN - 1, 0xEE));
}

TEST(FlvFileHeader, FlagsNameTheStreams) {
    struct {
        int video, audio;
        // Bit 0x01 stands for video and 0x04 for audio, so both together give 0x05.
        uint8_t flags;
    } const cases[] = {{1, 1, 0x05}, {1, 0, 0x01}, {0, 1, 0x04}};
    for (const auto &c : cases) {
        Bytes header(MEP_FLV_FILE_HEADER_LEN);
        Mep_FlvBuildFileHeader(header.data(), c.video, c.audio);
        // The 9 is the header's own length. The four zeros behind it are the size of the previous
        // tag, of which there is none yet.
        EXPECT_EQ(header, (Bytes{'F', 'L', 'V', 1, c.flags, 0, 0, 0, 9, 0, 0, 0, 0}));
    }
}

TEST(FlvFrameTag, WritesHeaderTimeAndTrailer) {
    // The body is put in place first, behind the 11 header bytes, and the framing call then writes
    // around it: 11 + 3 + 4 = 18 bytes.
    Bytes tag(MEP_FLV_TAG_OVERHEAD + 3);
    tag[11] = 0xA1;
    tag[12] = 0xA2;
    tag[13] = 0xA3;
    // FLV stores the low 24 bits of the time first and the top byte after them. 16777217 is
    // 0x01000001 and becomes 00 00 01, then 01.
    EXPECT_EQ(Mep_FlvFrameTag(tag.data(), MEP_FLV_TAG_VIDEO, 3, 16777217, MEP_FLV_TRAILER_TAG_SIZE), tag.size());
    // The trailer counts header and body, 11 + 3 = 14, but not itself.
    EXPECT_EQ(tag, (Bytes{9, 0, 0, 3, 0x00, 0x00, 0x01, 0x01, 0, 0, 0, 0xA1, 0xA2, 0xA3, 0, 0, 0, 14}));

    // The same buffer is framed again with the other kind of trailer, which has to overwrite the
    // 14 with zeros.
    Mep_FlvFrameTag(tag.data(), MEP_FLV_TAG_SCRIPT, 3, 0x12345678, MEP_FLV_TRAILER_ZERO);
    EXPECT_EQ(tag, (Bytes{18, 0, 0, 3, 0x34, 0x56, 0x78, 0x12, 0, 0, 0, 0xA1, 0xA2, 0xA3, 0, 0, 0, 0}));
}

TEST(FlvAvcSeqHeader, CarriesSpsAndPps) {
    const Bytes sps = {0x67, 0x64, 0x00, 0x1F, 0xAC};
    const Bytes pps = {0x68, 0xEE};
    Bytes body(64);
    body.resize(Mep_FlvBuildAvcSeqHeader(body.data(), body.size(), sps.data(), 5, pps.data(), 2));
    // Bytes 1 to 3 of the SPS are repeated as profile, compatibility and level. 0xFF says that
    // unit lengths take four bytes, 0xE1 that one SPS follows. The fixed part is 16 bytes, so the
    // whole is 16 + 5 + 2 = 23.
    EXPECT_EQ(body, (Bytes{0x17, 0, 0, 0, 0, 1, 0x64, 0x00, 0x1F, 0xFF, 0xE1, 0, 5, 0x67, 0x64, 0x00, 0x1F, 0xAC, 1,
                           0, 2, 0x68, 0xEE}));

    // An SPS too short for profile and level gives zeros in their place; nothing behind it is read.
    Bytes shortBody(64);
    // The length given is 2 although the array goes on with 0x00 and 0x1F. The level must come out
    // as 0, not 0x1F, and the size is 16 + 2 + 0 = 18.
    ASSERT_EQ(Mep_FlvBuildAvcSeqHeader(shortBody.data(), shortBody.size(), sps.data(), 2, pps.data(), 0), 18u);
    EXPECT_EQ(Bytes(shortBody.begin() + 5, shortBody.begin() + 18),
              (Bytes{1, 0x64, 0, 0, 0xFF, 0xE1, 0, 2, 0x67, 0x64, 1, 0, 0}));
}

TEST(FlvAvcSeqHeader, RefusesWhatDoesNotFit) {
    Bytes big(0x10000, 0x67);
    // The buffer holds even two sets of 0xFFFF bytes (16 + 65535 + 65535 = 131086 of 131088), so
    // the later refusals come from the 16-bit length fields and not from lack of room.
    Bytes out(0x20010);
    EXPECT_EQ(Mep_FlvBuildAvcSeqHeader(out.data(), 22, big.data(), 4, big.data(), 2), 22u);
    EXPECT_EQ(Mep_FlvBuildAvcSeqHeader(out.data(), 22, big.data(), 4, big.data(), 3), 0u) << "one byte short";
    EXPECT_EQ(Mep_FlvBuildAvcSeqHeader(out.data(), out.size(), big.data(), 0x10000, big.data(), 2), 0u)
        << "an SPS length needs more than 16 bits";
    EXPECT_EQ(Mep_FlvBuildAvcSeqHeader(out.data(), out.size(), big.data(), 4, big.data(), 0x10000), 0u);
    EXPECT_EQ(Mep_FlvBuildAvcSeqHeader(out.data(), out.size(), big.data(), 0xFFFF, big.data(), 0xFFFF),
              16u + 0xFFFF + 0xFFFF);
}

TEST(FlvAvcNalu, CarriesTheSliceWithItsCompositionOffset) {
    Bytes idr(5000, 0x5A);
    idr[0] = 0x65;
    Bytes slice = {0x41, 0x9A};
    struct {
        const Bytes *unit;
        int64_t cts;
        Bytes head;
    } const cases[] = {
        {&idr, 40, {0x17, 1, 0x00, 0x00, 0x28, 0x00, 0x00, 0x13, 0x88}},
        {&idr, -40, {0x17, 1, 0xFF, 0xFF, 0xD8, 0x00, 0x00, 0x13, 0x88}},
        {&slice, 0x1234567, {0x27, 1, 0x23, 0x45, 0x67, 0, 0, 0, 2}},
    };
    // The head is five bytes of AVC packet header and a 4-byte unit length; 5000 appears as 00 00
    // 13 88. The offset keeps its low 24 bits: -40 becomes FF FF D8, and 0x1234567 becomes 23 45
    // 67.
    for (const auto &c : cases) {
        MepAccessUnit unit;
        unit.stSlices = {c.unit->data(), int32_t(c.unit->size())};
        // The flag, not the NAL type, reaches the builder as the sign of a key frame, and selects
        // 0x17 over 0x27.
        unit.bKeyFrame = (*c.unit)[0] == 0x65;
        Bytes body(MEP_FLV_AVC_NALU_HEAD_LEN + c.unit->size());
        ASSERT_EQ(Mep_FlvBuildAvcNalu(body.data(), body.size(), unit, static_cast<uint64_t>(c.cts)), body.size());
        EXPECT_EQ(Bytes(body.begin(), body.begin() + 9), c.head);
        EXPECT_EQ(Bytes(body.begin() + 9, body.end()), *c.unit);
        // One byte less than needed has to be refused.
        EXPECT_EQ(Mep_FlvBuildAvcNalu(body.data(), body.size() - 1, unit, 0), 0u);
    }
}

TEST(FlvAvcNalu, GivesEachUnitOfAPictureItsOwnLength) {
    // Two slices behind 3- and 4-byte start codes, then an SEI unit.
    const Bytes region = {0x65, 0xA1, 0xA2, 0, 0, 1, 0x65, 0xB1, 0, 0, 0, 1, 0x06, 0x05, 0x80};
    MepAccessUnit unit;
    unit.stSlices = {region.data(), int32_t(region.size())};
    unit.bKeyFrame = true;
    // The start codes give way to 4-byte lengths. The region has 15 bytes, but the body needs 5 +
    // (4 + 3) + (4 + 2) + (4 + 3) = 25, one more than 15 plus a 9-byte head, because a 3-byte
    // start code grows by one.
    const Bytes expected = {0x17, 1, 0, 0, 0, 0, 0, 0, 3, 0x65, 0xA1, 0xA2, 0, 0, 0, 2,
                            0x65, 0xB1, 0, 0, 0, 3, 0x06, 0x05, 0x80};
    Bytes body(64);
    ASSERT_EQ(Mep_FlvBuildAvcNalu(body.data(), body.size(), unit, 0), expected.size());
    body.resize(expected.size());
    EXPECT_EQ(body, expected);
    EXPECT_EQ(Mep_FlvBuildAvcNalu(body.data(), expected.size() - 1, unit, 0), 0u);
}

TEST(FlvAvcEndOfSeq, IsFiveFixedBytes) {
    Bytes body(MEP_FLV_AVC_END_OF_SEQ_LEN);
    Mep_FlvBuildAvcEndOfSeq(body.data());
    // Packet type 2 marks the end of the sequence, with a composition time of 0.
    EXPECT_EQ(body, (Bytes{0x17, 0x02, 0x00, 0x00, 0x00}));
}

TEST(FlvAac, SequenceHeaderFromTheAdtsFields) {
    // The last two bytes pack five bits of object type (profile 1 plus one), four of sample rate
    // index and four of channels. For {1, 4, 2} that is 00010 0100 0010 000, or 12 10.
    struct {
        MepAacConfig config;
        Bytes body;
    } const cases[] = {
        {{1, 4, 2}, {0xAE, 0x00, 0x12, 0x10}},
        {{1, 4, 1}, {0xAF, 0x00, 0x12, 0x08}},
        {{1, 3, 2}, {0xAE, 0x00, 0x11, 0x90}},
        {{1, 4, 6}, {0xAE, 0x00, 0x12, 0x30}},
    };
    for (const auto &c : cases) {
        Bytes body(MEP_FLV_AAC_SEQ_HEAD_LEN);
        Mep_FlvBuildAacSeqHeader(body.data(), c.config);
        EXPECT_EQ(body, c.body);
    }
}

TEST(FlvAac, SoundByteFromRateAndChannels) {
    // The high four bits are 10 for AAC and the next two give the rate: index 7 yields 2, index 10
    // yields 1, and the other indexes tried here yield 3.
    struct {
        uint8_t sample_idx, channel_cfg, sound;
    } const cases[] = {{4, 1, 0xAF}, {4, 2, 0xAE}, {3, 2, 0xAE}, {0, 1, 0xAF}, {7, 1, 0xAB},
                       {7, 2, 0xAA}, {10, 1, 0xA7}, {10, 2, 0xA6}, {15, 2, 0xAE}};
    for (const auto &c : cases) {
        EXPECT_EQ(Mep_FlvSoundByte({1, c.sample_idx, c.channel_cfg}), c.sound)
            << "index " << int(c.sample_idx) << ", channels " << int(c.channel_cfg);
    }
}

TEST(FlvAac, RawBodyCarriesThePayload) {
    Bytes frame(200);
    // Neighbouring bytes differ, so a payload copied from the wrong offset shows up.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i);
    Bytes tag(MEP_FLV_TAG_OVERHEAD + 195);
    // The payload starts behind the 7-byte ADTS header: 200 - 7 = 193 bytes. With the two bytes of
    // the AAC body head the tag body is 195.
    const MepAdtsFrame adts = {frame.data() + 7, 193, {1, 4, 2}, 0};
    // The body is built straight at its place in the tag, so the framing call below can complete
    // the tag without moving it.
    size_t bodyLen = Mep_FlvBuildAacRaw(tag.data() + MEP_FLV_TAG_HEADER_LEN, 195, {1, 4, 2}, adts);
    ASSERT_EQ(bodyLen, 195u);
    Bytes body(tag.begin() + 11, tag.begin() + 11 + 195);
    EXPECT_EQ(Bytes(body.begin(), body.begin() + 2), (Bytes{0xAE, 0x01}));
    EXPECT_EQ(Bytes(body.begin() + 2, body.end()), Bytes(frame.begin() + 7, frame.end()));

    EXPECT_EQ(Mep_FlvFrameTag(tag.data(), MEP_FLV_TAG_AUDIO, 195, 0, MEP_FLV_TRAILER_TAG_SIZE), 11u + 195 + 4);
    // 206 is 11 header bytes plus the body of 195.
    EXPECT_EQ(Bytes(tag.end() - 4, tag.end()), (Bytes{0, 0, 0, 206}));
    EXPECT_EQ(Mep_FlvBuildAacRaw(tag.data(), 194, {1, 4, 2}, adts), 0u);
}

} // namespace
