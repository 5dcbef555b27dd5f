// A 60-second AAC stream handed over one, two and three ADTS frames per call, recorded into an FLV file and
// published to the test server: every frame keeps its own time in both.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mep_flv.h"
#include "mep_rtmp.h"
#include "support/ffprobe_reader.h"
#include "support/flv/flv_file_reader.h"
#include "support/rtmp/rtmp_test_server.h"
#include "support/stream/es_fixtures.h"
#include "support/stream_params.h"
#include "support/temp_dir.h"

namespace {

const int kSeconds = 60;
// An AAC frame holds 1024 samples, about 23.2 ms at this rate; it serves as the tolerance for the
// file's duration.
const double kFrameSeconds = 1024.0 / 44100;

// The file's audio tags have strictly increasing times, it lasts the stream's length within one frame,
// and ffmpeg decodes it without a word.
void ExpectWholeTimeline(const std::string &path, size_t frames) {
    SCOPED_TRACE(path);
    FlvFile file = ReadFlvFile(path);
    ASSERT_TRUE(file.well_formed) << file.problem;
    std::vector<uint32_t> times;
    // Tag type 8 is audio, and the second body byte is 1 for raw AAC data and 0 for the sequence
    // header, which is left out here.
    for (const FlvTag &tag : file.tags)
        if (tag.type == 8 && tag.body.size() >= 2 && tag.body[1] == 1) times.push_back(tag.time);
    size_t notIncreasing = 0;
    // Each comparison adds 0 or 1. Equal times count as well, since two frames sharing a time
    // would mean one of them lost its own.
    for (size_t k = 1; k < times.size(); ++k) notIncreasing += times[k] <= times[k - 1];
    EXPECT_EQ(notIncreasing, 0u) << "audio tags whose time is not above the one before";
    size_t raw = times.size();
    // One tag per ADTS frame is expected however many frames came in a call, less the first frame,
    // which yields no raw tag.
    EXPECT_EQ(raw, frames - 1) << "the first frame gave the sequence header";
    std::vector<ProbeEntry> format = ProbeEntries(path, "format=duration");
    ASSERT_EQ(format.size(), 1u);
    EXPECT_NEAR(std::stod(format[0].at("duration")), kSeconds, kFrameSeconds);
    std::string errors = DecodeErrors(path);
    EXPECT_TRUE(errors.empty()) << errors.substr(0, 800);
}

// The parameter is the number of ADTS frames per call. The stream is generated once and shared by
// all the parameter values, so tests must only read it.
class AdtsFramesPerCall : public testing::TestWithParam<size_t> {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        // The fixture is made in dir_, which therefore has to exist first; the teardown deletes in
        // the reverse order.
        audio_ = new AdtsFixture(MakeAdtsFixture(dir_->Path(), kSeconds, 44100, 2));
    }
    static void TearDownTestSuite() {
        delete audio_;
        delete dir_;
    }
    static TempDir *dir_;
    static AdtsFixture *audio_;
};

TempDir *AdtsFramesPerCall::dir_;
AdtsFixture *AdtsFramesPerCall::audio_;

TEST_P(AdtsFramesPerCall, FileAndServerKeepEveryFramesTime) {
    const size_t perCall = GetParam();
    RtmpTestServer server;
    TempDir dir;
    const std::string flvPath = dir.File("grouped.flv");
    MepFlvObj *writer = Mep_FLVOpen(flvPath.c_str());
    ASSERT_NE(writer, nullptr);
    MemVideoParam video = TestVideoParam();
    MemAudioParam audio = TestAudioParam();
    Mep_FLVSetParam(writer, 1, 0, &video, &audio);
    void *channel = Mep_RtmpChnCreate(server.Url("grouped").c_str());
    ASSERT_EQ(Mep_RtmpChnStart(channel, &video, &audio, 0, 1), 0);

    const std::vector<Bytes> &frames = audio_->frames;
    for (size_t j = 0; j < frames.size(); j += perCall) {
        Bytes call;
        // The upper bound cuts the last group short when the count does not divide evenly: five
        // frames at two per call go out as 2, 2 and 1.
        for (size_t k = j; k < std::min(frames.size(), j + perCall); ++k)
            call.insert(call.end(), frames[k].begin(), frames[k].end());
        // Only the first frame's time is handed over. At three per call the second call starts at
        // frame 3 with 69 ms, and the times of frames 4 and 5 must come from the receiver; reusing
        // 69 for them would fail the increasing-times check.
        uint64_t time = j * 1024 * 1000 / 44100;
        ASSERT_EQ(Mep_FLVWriteData(writer, MEP_FLV_DATA_AUDIO, call.data(), int32_t(call.size()), 0, time), 0);
        int block = 0;
        ASSERT_EQ(Mep_RtmpChnSendAudioFrame(channel, call.data(), int32_t(call.size()), time, &block), 0);
    }
    // Channel, writer and server are all finished before either file is read, so both recordings
    // are complete when checked.
    Mep_RtmpChnDel(&channel);
    Mep_FLVCloseSync(&writer);
    server.Stop();

    ExpectWholeTimeline(flvPath, frames.size());
    ExpectWholeTimeline(server.RecordPath("grouped"), frames.size());
}

INSTANTIATE_TEST_SUITE_P(Grouping, AdtsFramesPerCall, testing::Values(1, 2, 3),
                         [](const testing::TestParamInfo<size_t> &info) {
                             // Gives names such as 2PerCall; googletest requires the suffixes to
                             // be unique and made of letters, digits and underscores.
                             return std::to_string(info.param) + "PerCall";
                         });

}  // namespace
