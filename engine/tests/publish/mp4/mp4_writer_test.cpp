#include <gtest/gtest.h>

#include <filesystem>

#include "mep_mp4.h"
#include "support/log_capture.h"
#include "support/mp4/mp4_box_reader.h"
#include "support/stream/synthetic_es.h"
#include "support/stream_params.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const Bytes kSps = {0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9, 0x40};
const Bytes kPps = {0x68, 0xEB, 0xE3, 0xCB};

Bytes KeyFrame(size_t slice = 300) { return AnnexB({kSps, kPps, Nal(0x06, 8), Nal(0x65, slice)}); }
Bytes PFrame(size_t slice = 120) { return AnnexB({Nal(0x41, slice)}); }

// A unit behind its 4-byte length, as it stands in a sample.
Bytes Prefixed(const Bytes &unit) {
    Bytes out = {uint8_t(unit.size() >> 24), uint8_t(unit.size() >> 16), uint8_t(unit.size() >> 8),
                 uint8_t(unit.size())};
    out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// avcC: version 1, profile bytes, FF, E1, SPS, then the PPS list.
Bytes AvcConfig(const Bytes &sps, const std::vector<Bytes> &ppsList) {
    Bytes out = {1, sps[1], sps[2], sps[3], 0xFF, 0xE1, uint8_t(sps.size() >> 8), uint8_t(sps.size())};
    out.insert(out.end(), sps.begin(), sps.end());
    out.push_back(uint8_t(ppsList.size()));
    for (const Bytes &pps : ppsList) {
        out.push_back(uint8_t(pps.size() >> 8));
        out.push_back(uint8_t(pps.size()));
        out.insert(out.end(), pps.begin(), pps.end());
    }
    return out;
}

// A writer on a file of a test folder, finished at the end unless the test did it.
class Mp4Writer {
public:
    Mp4Writer(const std::string &path, bool video, bool audio, MemAudioParam audioParam = TestAudioParam())
        : path_(path), writer_(Mep_MP4Open(path.c_str())) {
        MemVideoParam videoParam = TestVideoParam(640, 360);
        Mep_MP4SetParam(writer_, audio, video, &videoParam, &audioParam);
    }
    ~Mp4Writer() { Mep_MP4CloseSync(&writer_); }

    int Video(const Bytes &unit, uint64_t pts, int64_t cts = 0) {
        return Mep_MP4WriteData(writer_, MEP_MP4_DATA_VIDEO, unit.data(), int32_t(unit.size()), uint64_t(cts), pts);
    }
    int Audio(const Bytes &frames, uint64_t pts) {
        return Mep_MP4WriteData(writer_, MEP_MP4_DATA_AUDIO, frames.data(), int32_t(frames.size()), 0, pts);
    }
    Mp4File Finish() {
        Mep_MP4CloseSync(&writer_);
        return ReadMp4File(path_);
    }
    MepMp4Obj *&Handle() { return writer_; }

private:
    std::string path_;
    MepMp4Obj *writer_;
};

std::vector<std::string> TopTypes(const Mp4File &file) {
    std::vector<std::string> types;
    for (const Mp4Box &box : file.boxes) types.push_back(box.type);
    return types;
}

TEST(Mp4Writer, StartsAtTheFirstSpsAndMakesTheVideoTrackFromIt) {
    TempDir dir;
    Mp4Writer writer(dir.File("a.mp4"), true, true);
    EXPECT_EQ(writer.Audio(AdtsFrames({100}), 9000), 0);
    EXPECT_EQ(writer.Video(PFrame(), 9500), 0);
    EXPECT_EQ(writer.Video(KeyFrame(), 10000), 0);
    Mp4File file = writer.Finish();
    ASSERT_TRUE(file.well_formed) << file.problem;

    EXPECT_EQ(TopTypes(file), (std::vector<std::string>{"ftyp", "mdat", "moov"}));
    EXPECT_EQ(file.Top("ftyp")->payload, (Bytes{'m', 'p', '4', '2', 0, 0, 0, 0, 'm', 'p', '4', '2', 'i', 's', 'o', 'm'}));
    EXPECT_EQ(file.Top("mdat")->header, 16u) << "a 64-bit size";
    const Mp4Box &moov = *file.Top("moov");
    ASSERT_NE(moov.Child("mvhd"), nullptr);
    EXPECT_EQ(moov.Child("mvhd")->payload[0], 1) << "version 1";
    EXPECT_EQ(ReadBe(moov.Child("mvhd")->payload, 20, 4), 90000u);
    // Object descriptor: id 1, then OD, scene, audio, visual, graphics profile levels; no audio track yet.
    ASSERT_NE(moov.Child("iods"), nullptr);
    const Bytes &iods = moov.Child("iods")->payload;
    EXPECT_EQ(Bytes(iods.begin() + 9, iods.begin() + 16), (Bytes{0x00, 0x4F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF}));

    ASSERT_EQ(file.tracks.size(), 1u);
    const Mp4Track &video = file.tracks[0];
    EXPECT_EQ(video.handler, "vide");
    EXPECT_EQ(video.timescale, 90000u);
    EXPECT_EQ(video.tkhd_version, 1);
    EXPECT_EQ(video.tkhd_flags, 1u);
    EXPECT_EQ(video.mdhd_version, 1);
    ASSERT_EQ(video.avc_configs.size(), 1u);
    EXPECT_EQ(video.avc_configs[0], AvcConfig(kSps, {kPps}));
    EXPECT_EQ(video.durations, (std::vector<uint32_t>{3600})) << "a lone picture lasts a frame of the record's rate";
    EXPECT_TRUE(video.edits.empty());
    EXPECT_TRUE(video.has_stss);
    EXPECT_EQ(video.sync_samples, (std::vector<uint32_t>{1}));
    // The SEI and the slice behind their lengths; the parameter sets are not part of the sample.
    EXPECT_EQ(file.Sample(video, 0), Concat({Prefixed(Nal(0x06, 8)), Prefixed(Nal(0x65, 300))}));
    const Mp4Box *avc1 = moov.Child("trak")->Path("mdia/minf/stbl/stsd/avc1");
    ASSERT_NE(avc1, nullptr);
    EXPECT_EQ(ReadBe(avc1->payload, 24, 2), 640u);
    EXPECT_EQ(ReadBe(avc1->payload, 26, 2), 360u);
}

TEST(Mp4Writer, EachPictureLastsUntilTheNextAndTheLastAsLongAsTheOneBefore) {
    const struct {
        const char *name;
        std::vector<uint64_t> times;
        std::vector<uint32_t> durations;
    } cases[] = {
        {"from 10 s", {10000, 10040, 10080}, {3600, 3600, 3600}},
        {"from 0", {0, 40, 80}, {3600, 3600, 3600}},
        {"uneven", {500, 533, 600, 640}, {2970, 6030, 3600, 3600}},
        // Decoding times never meet: a time at or below the one before gets a tick, the next catches up.
        {"backwards", {1000, 1040, 1020, 1060}, {3600, 1, 1799, 1799}},
        {"twice the same", {1000, 1000, 1040}, {1, 3599, 3599}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Mp4Writer writer(dir.File("a.mp4"), true, false);
        for (size_t i = 0; i < c.times.size(); ++i)
            ASSERT_EQ(writer.Video(i == 0 ? KeyFrame() : PFrame(), c.times[i]), 0);
        Mp4File file = writer.Finish();
        ASSERT_TRUE(file.well_formed) << file.problem;
        ASSERT_EQ(file.tracks.size(), 1u);
        EXPECT_EQ(file.tracks[0].durations, c.durations);
        EXPECT_EQ(file.tracks[0].sync_samples, (std::vector<uint32_t>{1}));
        uint64_t sum = 0;
        for (uint32_t d : c.durations) sum += d;
        EXPECT_EQ(file.tracks[0].duration, sum) << "the track lasts its pictures";
    }
}

// Presentation time in the file: decoding time (sum of the durations before) plus the composition offset.
std::vector<int64_t> PresentationTimes(const Mp4Track &track) {
    std::vector<int64_t> times;
    int64_t decode = 0;
    for (size_t i = 0; i < track.durations.size(); ++i) {
        times.push_back(decode + track.offsets[i]);
        decode += track.durations[i];
    }
    return times;
}

TEST(Mp4Writer, PicturesArePresentedAtTheirOwnTimes) {
    const struct {
        const char *name;
        std::vector<uint64_t> times;  // decoding times, ms
        std::vector<int64_t> cts;     // composition offsets, ms
        std::vector<int64_t> presented;
        std::vector<std::pair<uint64_t, int64_t>> edits;  // where the movie shows the media from
    } cases[] = {
        {"no reordering", {10000, 10040, 10080}, {0, 0, 0}, {0, 3600, 7200}, {}},
        {"from 0", {0, 40, 80}, {0, 0, 0}, {0, 3600, 7200}, {}},
        // I P B as an encoder with one B-frame hands them out: shown at 0, 80, 40. The movie starts at the
        // first picture shown and lasts to the end of the last one.
        {"one B-frame", {960, 1000, 1040, 1080}, {40, 80, 0, 40}, {3600, 10800, 7200, 14400}, {{14400, 3600}}},
        // Times and offsets near the ends of 64 bits are bounded before any sum.
        {"far times", {UINT64_MAX - 100, UINT64_MAX - 60, 1ULL << 63}, {int64_t(1) << 62, INT64_MAX, INT64_MIN},
         {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Mp4Writer writer(dir.File("a.mp4"), true, false);
        for (size_t i = 0; i < c.times.size(); ++i)
            ASSERT_EQ(writer.Video(i == 0 ? KeyFrame() : PFrame(), c.times[i], c.cts[i]), 0);
        Mp4File file = writer.Finish();
        ASSERT_TRUE(file.well_formed) << file.problem;
        if (c.presented.empty()) continue;
        EXPECT_EQ(file.tracks[0].has_ctts, !c.edits.empty());
        EXPECT_EQ(PresentationTimes(file.tracks[0]), c.presented);
        EXPECT_EQ(file.tracks[0].edits, c.edits);
    }
}

TEST(Mp4Writer, AudioTrackFollowsVideoWithItsConfiguration) {
    TempDir dir;
    Mp4Writer writer(dir.File("a.mp4"), true, true);
    ASSERT_EQ(writer.Video(KeyFrame(), 10000), 0);
    ASSERT_EQ(writer.Audio(AdtsFrames({100}), 10020), 0);
    ASSERT_EQ(writer.Audio(AdtsFrames({90, 80}), 10043), 0);
    ASSERT_EQ(writer.Video(PFrame(), 10040), 0);
    Mp4File file = writer.Finish();
    ASSERT_TRUE(file.well_formed) << file.problem;
    ASSERT_EQ(file.tracks.size(), 2u);
    const Mp4Track *audio = file.Track("soun");
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->id, 2u);
    EXPECT_EQ(audio->timescale, 44100u);
    EXPECT_EQ(audio->durations, (std::vector<uint32_t>{1024, 1024, 1024}));
    // Audio starts 20 ms after the first picture: an empty edit in front of it.
    EXPECT_EQ(audio->edits, (std::vector<std::pair<uint64_t, int64_t>>{{1800, -1}, {3072 * 90000 / 44100, 0}}));
    EXPECT_EQ(audio->tkhd_duration, 1800u + 3072 * 90000 / 44100);
    EXPECT_TRUE(file.Track("vide")->edits.empty());
    EXPECT_EQ(audio->sizes, (std::vector<uint32_t>{93, 83, 73})) << "payloads without their ADTS headers";
    const Bytes frame = AdtsFrame(90);
    EXPECT_EQ(file.Sample(*audio, 1), Bytes(frame.begin() + 7, frame.end()));
    EXPECT_FALSE(audio->has_stss);
    EXPECT_EQ(audio->channels, 2);
    // ES descriptor, decoder configuration (MPEG-4 audio, audio stream), the AudioSpecificConfig, SL 2.
    const Bytes &esds = audio->esds;
    ASSERT_GE(esds.size(), 37u);
    EXPECT_EQ(esds[0], 0x03);
    EXPECT_EQ(esds[8], 0x04);
    EXPECT_EQ(esds[13], 0x40);
    EXPECT_EQ(esds[14], 0x15);
    EXPECT_EQ(ReadBe(esds, 15, 3), 93u) << "buffer size: the largest sample";
    EXPECT_EQ(Bytes(esds.begin() + 26, esds.begin() + 33), (Bytes{0x05, 0x80, 0x80, 0x80, 0x02, 0x12, 0x10}));
    EXPECT_EQ(Bytes(esds.begin() + 33, esds.end()), (Bytes{0x06, 0x80, 0x80, 0x80, 0x01, 0x02}));
    const Bytes &iods = file.Top("moov")->Child("iods")->payload;
    EXPECT_EQ(iods[13], 0x02) << "audio profile level";
}

TEST(Mp4Writer, AudioOnlyStartsWithTheFirstAudioCall) {
    TempDir dir;
    MemAudioParam mono = TestAudioParam(1);
    mono.sample_rate = 22050;
    Mp4Writer writer(dir.File("a.mp4"), false, true, mono);
    EXPECT_EQ(writer.Video(KeyFrame(), 0), 0);
    ASSERT_EQ(writer.Audio(AdtsFrame(100, 1, 7, 1), 500), 0);
    ASSERT_EQ(writer.Audio(AdtsFrame(100, 1, 7, 1), 546), 0);
    Mp4File file = writer.Finish();
    ASSERT_TRUE(file.well_formed) << file.problem;
    ASSERT_EQ(file.tracks.size(), 1u);
    EXPECT_EQ(file.tracks[0].handler, "soun");
    EXPECT_EQ(file.tracks[0].id, 1u);
    EXPECT_EQ(file.tracks[0].durations, (std::vector<uint32_t>{1024, 1024}));
    EXPECT_EQ(file.tracks[0].channels, 1);
    EXPECT_EQ(Bytes(file.tracks[0].esds.begin() + 31, file.tracks[0].esds.begin() + 33), (Bytes{0x13, 0x88}));
}

TEST(Mp4Writer, AFirstAudioCallWithoutAdtsLeavesTheConfigurationToTheNext) {
    TempDir dir;
    LogCapture capture;
    Mp4Writer writer(dir.File("a.mp4"), true, true);
    ASSERT_EQ(writer.Video(KeyFrame(), 1000), 0);
    EXPECT_EQ(writer.Audio(Bytes(50, 0x11), 1010), 0);
    EXPECT_EQ(capture.Count("Get adts error on the first time."), 1u);
    EXPECT_EQ(capture.Lines()[0].module, "MEP_MP4");
    EXPECT_EQ(capture.Lines()[0].level, 1);
    EXPECT_EQ(writer.Audio(Bytes(50, 0x11), 1020), 0);
    ASSERT_EQ(writer.Audio(AdtsFrames({100}), 1030), 0);
    Mp4File file = writer.Finish();
    ASSERT_TRUE(file.well_formed) << file.problem;
    const Mp4Track *audio = file.Track("soun");
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->sizes, (std::vector<uint32_t>{93}));
    EXPECT_EQ(audio->durations, (std::vector<uint32_t>{1024}));
    EXPECT_EQ(Bytes(audio->esds.begin() + 31, audio->esds.begin() + 33), (Bytes{0x12, 0x10}));

    // Without any ADTS frame the track has no configuration and is left out of the movie.
    Mp4Writer never(dir.File("b.mp4"), true, true);
    ASSERT_EQ(never.Video(KeyFrame(), 1000), 0);
    EXPECT_EQ(never.Audio(Bytes(50, 0x11), 1010), 0);
    Mp4File without = never.Finish();
    ASSERT_TRUE(without.well_formed) << without.problem;
    EXPECT_EQ(without.tracks.size(), 1u);
}

// Frames of 1,024 samples each, one a call, at these host times (ms).
std::vector<uint32_t> AudioDurations(const std::vector<uint64_t> &times, int headerIndex = 4) {
    TempDir dir;
    Mp4Writer writer(dir.File("a.mp4"), false, true);
    for (uint64_t time : times) EXPECT_EQ(writer.Audio(AdtsFrame(100, 1, headerIndex, 2), time), 0);
    Mp4File file = writer.Finish();
    EXPECT_TRUE(file.well_formed) << file.problem;
    return file.tracks.empty() ? std::vector<uint32_t>{} : file.tracks[0].durations;
}

TEST(Mp4Writer, AnAudioFrameLastsItsSamplesAndAGapInTheHostTimesTheFrameBeforeIt) {
    const struct {
        const char *name;
        std::vector<uint64_t> times;
        std::vector<uint32_t> durations;
    } cases[] = {
        // Millisecond times of 1,024-sample frames step by 23 and 24 ms: no rounding reaches the file.
        {"steady", {1000, 1023, 1046, 1070, 1093}, {1024, 1024, 1024, 1024, 1024}},
        {"late by a frame", {1000, 1023, 1070, 1093}, {1024, 1024, 1024, 1024}},
        // Four frames missing after the second: it lasts until the third begins.
        {"gap", {1000, 1023, 1139, 1162}, {1024, (1139 - 1000) * 441 / 10 - 1024, 1024, 1024}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AudioDurations(c.times), c.durations);
    }
    // Frames of another rate than the track's last their samples at their own rate.
    EXPECT_EQ(AudioDurations({1000, 1046, 1093}, 7), (std::vector<uint32_t>{2048, 2048, 2048}));
}

TEST(Mp4Writer, ChangedParameterSetsTravelInTheKeyFramesUnderTheOneDescription) {
    const Bytes otherSps = {0x67, 0x4D, 0x40, 0x1E, 0x9A, 0x66};
    const Bytes otherPps = {0x68, 0xCE, 0x3C, 0x80};
    TempDir dir;
    Mp4Writer writer(dir.File("a.mp4"), true, false);
    ASSERT_EQ(writer.Video(KeyFrame(), 0), 0);
    ASSERT_EQ(writer.Video(PFrame(), 40), 0);
    // The same SPS and PPS again: nothing changes.
    ASSERT_EQ(writer.Video(AnnexB({kSps, kPps, Nal(0x65, 200)}), 80), 0);
    // Another size: a new SPS with its PPS.
    ASSERT_EQ(writer.Video(AnnexB({otherSps, otherPps, Nal(0x65, 200)}), 120), 0);
    ASSERT_EQ(writer.Video(PFrame(), 160), 0);
    ASSERT_EQ(writer.Video(AnnexB({otherSps, otherPps, Nal(0x65, 150)}), 200), 0);
    // Back to the first sets.
    ASSERT_EQ(writer.Video(AnnexB({kSps, kPps, Nal(0x65, 90)}), 240), 0);
    Mp4File file = writer.Finish();
    ASSERT_TRUE(file.well_formed) << file.problem;
    const Mp4Track &video = file.tracks[0];
    EXPECT_EQ(video.avc_configs, (std::vector<Bytes>{AvcConfig(kSps, {kPps})}));
    EXPECT_EQ(video.descriptions, (std::vector<uint32_t>(7, 1)));
    EXPECT_EQ(video.sync_samples, (std::vector<uint32_t>{1, 3, 4, 6, 7}));
    EXPECT_EQ(file.Sample(video, 2), Prefixed(Nal(0x65, 200)));
    EXPECT_EQ(file.Sample(video, 3), Concat({Prefixed(otherSps), Prefixed(otherPps), Prefixed(Nal(0x65, 200))}));
    EXPECT_EQ(file.Sample(video, 4), Prefixed(Nal(0x41, 120)));
    // Every key frame from the change on carries the sets it is decoded with.
    EXPECT_EQ(file.Sample(video, 5), Concat({Prefixed(otherSps), Prefixed(otherPps), Prefixed(Nal(0x65, 150))}));
    EXPECT_EQ(file.Sample(video, 6), Concat({Prefixed(kSps), Prefixed(kPps), Prefixed(Nal(0x65, 90))}));
}

TEST(Mp4Writer, AnSpsWithoutItsPpsMakesNoTrack) {
    TempDir dir;
    Mp4Writer writer(dir.File("a.mp4"), true, false);
    ASSERT_EQ(writer.Video(AnnexB({kSps}), 0), 0);
    // No description could say how to decode this picture.
    ASSERT_EQ(writer.Video(AnnexB({kPps, Nal(0x65, 100)}), 40), 0);
    ASSERT_EQ(writer.Video(KeyFrame(), 80), 0);
    Mp4File file = writer.Finish();
    ASSERT_TRUE(file.well_formed) << file.problem;
    ASSERT_EQ(file.tracks.size(), 1u);
    EXPECT_EQ(file.tracks[0].avc_configs, (std::vector<Bytes>{AvcConfig(kSps, {kPps})}));
    EXPECT_EQ(file.tracks[0].durations, (std::vector<uint32_t>{3600}));
}

TEST(Mp4Writer, EveryUnitOfASampleGetsALengthOfItsOwnAndTheSampleIsWrittenWhole) {
    // A second slice and 2,000 small units behind the first slice, behind 3-byte start codes: each grows
    // by one byte into a length, beyond any fixed margin.
    Bytes unit = AnnexB({kSps, kPps, Nal(0x65, 50)});
    Bytes expected = Prefixed(Nal(0x65, 50));
    std::vector<Bytes> behind = {Nal(0x65, 40)};
    for (int i = 0; i < 2000; ++i) behind.push_back(Nal(0x06, 2));
    for (const Bytes &nal : behind) {
        unit = Concat({unit, {0, 0, 1}, nal});
        expected = Concat({expected, Prefixed(nal)});
    }
    TempDir dir;
    Mp4Writer writer(dir.File("a.mp4"), true, false);
    ASSERT_EQ(writer.Video(unit, 0), 0);
    Mp4File file = writer.Finish();
    ASSERT_TRUE(file.well_formed) << file.problem;
    ASSERT_EQ(file.tracks[0].sizes.size(), 1u);
    EXPECT_EQ(file.Sample(file.tracks[0], 0), expected);
}

TEST(Mp4Writer, WritesAfterTheAsynchronousCloseReturnAtOnce) {
    TempDir dir;
    Mp4Writer writer(dir.File("a.mp4"), true, true);
    ASSERT_EQ(writer.Video(KeyFrame(), 0), 0);
    uintmax_t size = fs::file_size(dir.File("a.mp4"));
    Mep_MP4CloseAsync(&writer.Handle());
    ASSERT_NE(writer.Handle(), nullptr);
    EXPECT_EQ(writer.Video(PFrame(), 40), 0);
    EXPECT_EQ(writer.Audio(AdtsFrames({100}), 40), 0);
    EXPECT_EQ(writer.Video(Bytes{}, 40), 1) << "a length of 0 is refused also when closed";
    EXPECT_EQ(fs::file_size(dir.File("a.mp4")), size);
    Mp4File file = writer.Finish();
    EXPECT_EQ(writer.Handle(), nullptr);
    ASSERT_TRUE(file.well_formed) << file.problem;
    EXPECT_EQ(file.tracks.size(), 1u);
    EXPECT_EQ(file.tracks[0].sizes.size(), 1u);
}

TEST(Mp4Writer, RefusesBadArguments) {
    TempDir dir;
    LogCapture capture;
    EXPECT_EQ(Mep_MP4Open(nullptr), nullptr);
    EXPECT_EQ(Mep_MP4Open(""), nullptr);
    EXPECT_EQ(capture.Lines().size(), 0u);
    const std::string missing = dir.File("missing/a.mp4");
    EXPECT_EQ(Mep_MP4Open(missing.c_str()), nullptr);
    EXPECT_EQ(capture.Count("MP4Create failed. The path is " + missing), 1u);

    Bytes frame = KeyFrame();
    EXPECT_EQ(Mep_MP4WriteData(nullptr, MEP_MP4_DATA_VIDEO, frame.data(), int32_t(frame.size()), 0, 0), 1);
    Mep_MP4SetParam(nullptr, 1, 1, nullptr, nullptr);
    Mep_MP4CloseAsync(nullptr);
    Mep_MP4CloseSync(nullptr);
    MepMp4Obj *none = nullptr;
    Mep_MP4CloseAsync(&none);
    Mep_MP4CloseSync(&none);

    Mp4Writer writer(dir.File("a.mp4"), true, true);
    EXPECT_EQ(Mep_MP4WriteData(writer.Handle(), MEP_MP4_DATA_VIDEO, frame.data(), 0, 0, 0), 1);
    EXPECT_EQ(Mep_MP4WriteData(writer.Handle(), MEP_MP4_DATA_VIDEO, frame.data(), -5, 0, 0), 1);
    EXPECT_EQ(Mep_MP4WriteData(writer.Handle(), MEP_MP4_DATA_VIDEO, nullptr, 10, 0, 0), 1);
    // An SPS too short for its profile bytes makes no track; the next good one does.
    EXPECT_EQ(writer.Video(AnnexB({{0x67, 0x64}, kPps, Nal(0x65, 50)}), 0), 0);
    EXPECT_EQ(capture.Count("add video track failed."), 1u);
    EXPECT_EQ(writer.Video(KeyFrame(), 40), 0);
    Mp4File file = writer.Finish();
    ASSERT_TRUE(file.well_formed) << file.problem;
    ASSERT_EQ(file.tracks.size(), 1u);
    EXPECT_EQ(file.tracks[0].sizes.size(), 1u);

    // A writer that never started still finishes into a readable file without tracks.
    Mp4Writer idle(dir.File("idle.mp4"), true, true);
    Mp4File empty = idle.Finish();
    ASSERT_TRUE(empty.well_formed) << empty.problem;
    EXPECT_EQ(empty.tracks.size(), 0u);
}

} // namespace
