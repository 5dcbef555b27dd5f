/*
 * Drives the FLV writer through its C calls and checks the files it leaves: when recording starts,
 * how times are counted, when a sequence header is repeated, and what closing and bad arguments
 * do. The tests with made-up units go through FlvWriter, which opens, sets the parameters and
 * closes, and compare MediaTags of the file read back. Record writes real encoder output in time
 * order for ffprobe to examine. The last test lets two feeding threads race against an
 * asynchronous close. The calls must come in the order open, set parameters, write, close, since
 * nothing is recorded before the parameters are set.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "support/stream/es_fixtures.h"
#include "support/ffprobe_reader.h"
#include "support/flv/flv_file_reader.h"
#include "support/log_capture.h"
#include "mep_flv.h"
#include "support/stream_params.h"
#include "support/stream/synthetic_es.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const Bytes kSps = {0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9, 0x40};
const Bytes kPps = {0x68, 0xEB, 0xE3, 0xCB};

// Has the order an encoder uses: SPS, PPS, an SEI unit (0x06) and the IDR slice, whose size can be
// chosen.
Bytes KeyFrame(size_t slice = 300) { return AnnexB({kSps, kPps, Nal(0x06, 8), Nal(0x65, slice)}); }
Bytes PFrame(size_t slice = 120) { return AnnexB({Nal(0x41, slice)}); }

// A writer on a file of a test folder, closed at the end unless the test closed it.
class FlvWriter {
public:
    FlvWriter(const std::string &path, bool video, bool audio) : path_(path), writer_(Mep_FLVOpen(path.c_str())) {
        MemVideoParam videoParam = TestVideoParam();
        MemAudioParam audioParam = TestAudioParam();
        // The audio flag comes first here, the reverse of the constructor's own order.
        Mep_FLVSetParam(writer_, audio, video, &videoParam, &audioParam);
    }
    // The synchronous close sets the handle to null and accepts a null one, so a test may close
    // the writer earlier without a second close doing harm.
    ~FlvWriter() { Mep_FLVCloseSync(&writer_); }

    // Takes the time before the composition offset, while Mep_FLVWriteData wants the offset first.
    int Video(const Bytes &unit, uint64_t pts, uint64_t cts = 0) {
        return Mep_FLVWriteData(writer_, MEP_FLV_DATA_VIDEO, unit.data(), int32_t(unit.size()), cts, pts);
    }
    int Audio(const Bytes &frames, uint64_t pts) {
        return Mep_FLVWriteData(writer_, MEP_FLV_DATA_AUDIO, frames.data(), int32_t(frames.size()), 0, pts);
    }
    // Tests call this while the writer is still open, so they also rely on each write having
    // reached the file by the time it returns.
    FlvFile Read() const { return ReadFlvFile(path_); }
    uintmax_t Size() const { return fs::file_size(path_); }
    // Returns a reference because the close functions take the address of the handle and may
    // change it.
    MepFlvObj *&Handle() { return writer_; }

private:
    std::string path_;
    MepFlvObj *writer_;
};

struct TagSummary {
    int type;
    uint32_t time;
    Bytes head; // the first body bytes that tell what the tag is
    bool operator==(const TagSummary &o) const { return type == o.type && time == o.time && head == o.head; }
};

// gtest prints a tag with this when a comparison fails. The stream goes back to decimal after each
// byte, so that the type and time of the next tag stay readable.
std::ostream &operator<<(std::ostream &out, const TagSummary &tag) {
    out << "{type " << tag.type << ", time " << tag.time << ", head";
    for (uint8_t byte : tag.head) out << " " << std::hex << int(byte) << std::dec;
    return out << "}";
}

// The media tags (the metadata tag left out) with the first two body bytes.
std::vector<TagSummary> MediaTags(const FlvFile &file) {
    std::vector<TagSummary> tags;
    for (const FlvTag &tag : file.tags) {
        if (tag.type == 18) continue;
        // Guards against a body of fewer than two bytes.
        size_t head = std::min<size_t>(2, tag.body.size());
        tags.push_back({tag.type, tag.time, Bytes(tag.body.begin(), tag.body.begin() + head)});
    }
    return tags;
}

// The first byte joins frame type (1 key, 2 inter) and codec 7, AVC; the second is 0 for the
// sequence header and 1 for picture data.
const Bytes kAvcSeqHead = {0x17, 0x00}, kIdr = {0x17, 0x01}, kInter = {0x27, 0x01};
// As with AVC, the second byte separates the sequence header (0) from the payload (1).
const Bytes kAacSeqHead = {0xAE, 0x00}, kAacRaw = {0xAE, 0x01};

// Entry count of the metadata tag's ECMA array.
int MetaDataEntries(const FlvFile &file) {
    // The count sits at bytes 14 to 17, behind the 13 bytes of the "onMetaData" string and the
    // array marker. A shorter body, or a first tag that is not a script tag, gives -1.
    if (file.tags.empty() || file.tags[0].type != 18 || file.tags[0].body.size() < 18) return -1;
    const Bytes &body = file.tags[0].body;
    return body[14] << 24 | body[15] << 16 | body[16] << 8 | body[17];
}

TEST(FlvWriter, StartsAtTheFirstBufferThatBeginsWithAnSps) {
    TempDir dir;
    FlvWriter writer(dir.File("a.flv"), true, true);
    // Buffers that arrive before the start are dropped but still report success, and not even the
    // file header is written for them.
    EXPECT_EQ(writer.Audio(AdtsFrames({100, 100}), 4000), 0);
    EXPECT_EQ(writer.Video(PFrame(), 4000), 0);
    EXPECT_EQ(writer.Size(), 0u);
    EXPECT_EQ(writer.Video(KeyFrame(), 5000), 0);

    FlvFile file = writer.Read();
    ASSERT_TRUE(file.well_formed) << file.problem;
    EXPECT_EQ(file.header[4], 0x05);
    EXPECT_EQ(file.tags[0].time, 0u);
    EXPECT_EQ(MetaDataEntries(file), 11);
    // The start at 5000 becomes time 0, and the parameter sets move into a tag of their own.
    EXPECT_EQ(MediaTags(file), (std::vector<TagSummary>{{9, 0, kAvcSeqHead}, {9, 0, kIdr}}));
    // The sequence header carries the SPS and PPS; the IDR unit reaches to the end of the buffer.
    EXPECT_EQ(file.tags[1].body.size(), 16 + kSps.size() + kPps.size());
    // Nine head bytes and the 300 of the slice: the SEI unit in front of the IDR slice is not in
    // the tag.
    EXPECT_EQ(file.tags[2].body.size(), 9u + 300);
}

TEST(FlvWriter, DropsAudioBeforeTheStartAndCountsTimesFromIt) {
    TempDir dir;
    FlvWriter writer(dir.File("a.flv"), true, true);
    ASSERT_EQ(writer.Video(KeyFrame(), 10000), 0);
    // 10 ms before the start, so this frame is dropped and does not supply the AAC sequence
    // header.
    EXPECT_EQ(writer.Audio(AdtsFrames({100}), 9990), 0);
    EXPECT_EQ(writer.Audio(AdtsFrames({100, 90, 80}), 10020), 0);  // frames at 20, 43 and 66
    EXPECT_EQ(writer.Video(PFrame(), 10040, 40), 0);
    EXPECT_EQ(writer.Audio(AdtsFrames({70}), 10090), 0);
    // Video before the start is not compared with it: its time wraps around.
    EXPECT_EQ(writer.Video(PFrame(), 9990), 0);

    FlvFile file = writer.Read();
    ASSERT_TRUE(file.well_formed) << file.problem;
    // The first audio frame taken, at 20, is turned into the sequence header and its payload is
    // not written; raw audio begins with the next one at 43. The last picture is at 9990 - 10000 =
    // -10, which is 0xFFFFFFF6 in 32 bits.
    EXPECT_EQ(MediaTags(file), (std::vector<TagSummary>{{9, 0, kAvcSeqHead},
                                                        {9, 0, kIdr},
                                                        {8, 20, kAacSeqHead},
                                                        {8, 43, kAacRaw},
                                                        {8, 66, kAacRaw},
                                                        {9, 40, kInter},
                                                        {8, 90, kAacRaw},
                                                        {9, 0xFFFFFFF6u, kInter}}));
    // The 7 bytes of ADTS header go and the two of the AAC body head come: 90 - 7 + 2 = 85.
    EXPECT_EQ(file.tags[4].body.size(), 90u - 5);
    // Bytes 2 to 4 of a video body are the composition offset, 40 as passed with this picture.
    EXPECT_EQ(Bytes(file.tags[6].body.begin() + 2, file.tags[6].body.begin() + 5), (Bytes{0, 0, 40}));
}

TEST(FlvWriter, AudioOnlyStartsWithTheFirstAudioBuffer) {
    TempDir dir;
    FlvWriter writer(dir.File("a.flv"), false, true);
    // With video switched off even a key frame is ignored and does not start the file.
    EXPECT_EQ(writer.Video(KeyFrame(), 0), 0);
    EXPECT_EQ(writer.Size(), 0u);
    EXPECT_EQ(writer.Audio(AdtsFrames({100, 90, 80}), 700), 0);
    EXPECT_EQ(writer.Audio(AdtsFrames({60}), 770), 0);

    FlvFile file = writer.Read();
    ASSERT_TRUE(file.well_formed) << file.problem;
    EXPECT_EQ(file.header[4], 0x04);
    EXPECT_EQ(MetaDataEntries(file), 7);
    // 700 is the start. The frames of the first buffer follow at steps of 1024 samples, 23 and 46,
    // and the next buffer lies at 770 - 700 = 70.
    EXPECT_EQ(MediaTags(file), (std::vector<TagSummary>{
                                   {8, 0, kAacSeqHead}, {8, 23, kAacRaw}, {8, 46, kAacRaw}, {8, 70, kAacRaw}}));
    EXPECT_EQ(file.tags[1].body, (Bytes{0xAE, 0x00, 0x12, 0x10}));
}

TEST(FlvWriter, VideoOnlyIgnoresAudio) {
    TempDir dir;
    FlvWriter writer(dir.File("a.flv"), true, false);
    ASSERT_EQ(writer.Video(KeyFrame(), 0), 0);
    // The size is taken after the start, so the comparison below shows that audio adds no bytes to
    // a running recording either.
    uintmax_t size = writer.Size();
    EXPECT_EQ(writer.Audio(AdtsFrames({100}), 10), 0);
    EXPECT_EQ(writer.Size(), size);

    FlvFile file = writer.Read();
    ASSERT_TRUE(file.well_formed) << file.problem;
    EXPECT_EQ(file.header[4], 0x01);
    EXPECT_EQ(MetaDataEntries(file), 6);
}

TEST(FlvWriter, ALaterKeyFrameWritesANewSequenceHeaderOnlyWhenItsParameterSetsChanged) {
    TempDir dir;
    FlvWriter writer(dir.File("a.flv"), true, false);
    const Bytes otherPps = {0x68, 0xEE, 0x3C, 0x80};
    ASSERT_EQ(writer.Video(KeyFrame(), 0), 0);
    ASSERT_EQ(writer.Video(PFrame(), 40), 0);
    ASSERT_EQ(writer.Video(KeyFrame(200), 80), 0);  // the same SPS and PPS again
    // Here both the SPS and the PPS are new.
    ASSERT_EQ(writer.Video(AnnexB({Nal(0x67, 9), Nal(0x68, 5), Nal(0x65, 200)}), 120), 0);
    // The SPS is built as in the buffer before, so the different PPS alone has to bring a new
    // header.
    ASSERT_EQ(writer.Video(AnnexB({Nal(0x67, 9), otherPps, Nal(0x65, 200)}), 160), 0);
    FlvFile file = writer.Read();
    EXPECT_EQ(MediaTags(file), (std::vector<TagSummary>{{9, 0, kAvcSeqHead},
                                                        {9, 0, kIdr},
                                                        {9, 40, kInter},
                                                        {9, 80, kIdr},
                                                        {9, 120, kAvcSeqHead},
                                                        {9, 120, kIdr},
                                                        {9, 160, kAvcSeqHead},
                                                        {9, 160, kIdr}}));
    // The metadata tag and the eight media tags. The exact count is asserted because the lines
    // below index into the list.
    ASSERT_EQ(file.tags.size(), 9u);
    EXPECT_EQ(file.tags[5].body.size(), 16u + 9 + 5);
    // The PPS stands at the very end of a sequence header body, so its last four bytes tell which
    // one was written.
    EXPECT_EQ(Bytes(file.tags[7].body.end() - 4, file.tags[7].body.end()), otherPps);
}

TEST(FlvWriter, AnSpsWithoutAFollowingUnitWaitsForTheNextOne) {
    TempDir dir;
    // Created ahead of the writer, so that it takes in what the writer logs from the first call
    // on.
    LogCapture capture;
    FlvWriter writer(dir.File("a.flv"), true, false);
    // The lone SPS is reported in the log, but the call does not count as failed.
    EXPECT_EQ(writer.Video(AnnexB({kSps}), 0), 0);
    ASSERT_EQ(capture.Count("No Nal after SPS"), 1u);
    EXPECT_EQ(capture.Lines()[0].module, "MEP_FLV");
    EXPECT_EQ(capture.Lines()[0].function, "Mep_FLVWriteData");
    EXPECT_EQ(capture.Lines()[0].level, 1);
    // Slices that no sequence header describes would not decode: they wait for it.
    EXPECT_EQ(writer.Video(PFrame(), 40), 0);
    EXPECT_EQ(writer.Video(KeyFrame(), 80), 0);
    FlvFile file = writer.Read();
    ASSERT_TRUE(file.well_formed) << file.problem;
    // The times stay 80 and do not become 0: the origin was already taken from the buffer at 0,
    // although that one produced no picture.
    EXPECT_EQ(MediaTags(file), (std::vector<TagSummary>{{9, 80, kAvcSeqHead}, {9, 80, kIdr}}));
}

TEST(FlvWriter, DropsAUnitTooLargeForItsTagBuffer) {
    // 8200000 - 24 = 8199976 bytes is the largest unit that passes; one byte more is dropped.
    const size_t kLargest = 8200000 - 24; // the unit, 9 body bytes, 11 of tag header and 4 of size field
    TempDir dir;
    LogCapture capture;
    FlvWriter writer(dir.File("a.flv"), true, false);
    ASSERT_EQ(writer.Video(KeyFrame(), 0), 0);
    // The drop is logged yet returns 0, so the host can carry on with the next picture.
    EXPECT_EQ(writer.Video(PFrame(kLargest + 1), 40), 0);
    EXPECT_EQ(capture.Count("does not fit the tag buffer"), 1u);
    EXPECT_EQ(writer.Video(PFrame(kLargest), 80), 0);
    // The count still stands at 1, so the unit of exactly the largest size was taken without a
    // complaint.
    EXPECT_EQ(capture.Count("does not fit the tag buffer"), 1u);

    FlvFile file = writer.Read();
    ASSERT_TRUE(file.well_formed) << file.problem;
    ASSERT_EQ(MediaTags(file).size(), 3u);
    EXPECT_EQ(file.tags.back().time, 80u);
    // The refused unit left no tag behind, and this last one has its full length plus the nine
    // head bytes.
    EXPECT_EQ(file.tags.back().body.size(), kLargest + 9);
}

TEST(FlvWriter, WritesAfterTheAsynchronousCloseReturnAtOnce) {
    TempDir dir;
    FlvWriter writer(dir.File("a.flv"), true, true);
    ASSERT_EQ(writer.Video(KeyFrame(), 0), 0);
    uintmax_t size = writer.Size();
    // The asynchronous close ends the recording but leaves the handle in place, so threads that
    // still hold it can go on calling. The synchronous close must follow, and it sets the handle
    // to null.
    Mep_FLVCloseAsync(&writer.Handle());
    ASSERT_NE(writer.Handle(), nullptr);
    EXPECT_EQ(writer.Video(PFrame(), 40), 0);
    EXPECT_EQ(writer.Audio(AdtsFrames({100}), 40), 0);
    // The argument check therefore comes before the test for a closed writer, which would return
    // 0.
    EXPECT_EQ(writer.Video(Bytes{}, 40), 1) << "a length of 0 is refused also when closed";
    EXPECT_EQ(writer.Size(), size);
    Mep_FLVCloseSync(&writer.Handle());
    EXPECT_EQ(writer.Handle(), nullptr);
    EXPECT_TRUE(writer.Read().well_formed);
}

TEST(FlvWriter, TheSynchronousCloseAloneClosesTheFile) {
    TempDir dir;
    FlvWriter writer(dir.File("a.flv"), true, true);
    ASSERT_EQ(writer.Video(KeyFrame(), 0), 0);
    Mep_FLVCloseSync(&writer.Handle());
    EXPECT_EQ(writer.Handle(), nullptr);
    // The handle is null by now, which is an error, unlike a write to a writer closed
    // asynchronously.
    EXPECT_EQ(writer.Video(KeyFrame(), 40), 1) << "the handle is gone";
    FlvFile file = writer.Read();
    ASSERT_TRUE(file.well_formed) << file.problem;
    EXPECT_EQ(MediaTags(file).size(), 2u);

    // Opening creates the file, but its header waits for the first recorded data, so closing early
    // leaves 0 bytes.
    FlvWriter idle(dir.File("idle.flv"), true, true);
    Mep_FLVCloseSync(&idle.Handle());
    EXPECT_EQ(fs::file_size(dir.File("idle.flv")), 0u) << "a writer that never started leaves an empty file";
}

TEST(FlvWriter, RefusesBadArguments) {
    TempDir dir;
    EXPECT_EQ(Mep_FLVOpen(nullptr), nullptr);
    EXPECT_EQ(Mep_FLVOpen(""), nullptr);
    // The folder does not exist, and the writer does not create it.
    EXPECT_EQ(Mep_FLVOpen(dir.File("missing/a.flv").c_str()), nullptr);

    Bytes frame = KeyFrame();
    EXPECT_EQ(Mep_FLVWriteData(nullptr, MEP_FLV_DATA_VIDEO, frame.data(), int32_t(frame.size()), 0, 0), 1);
    // These calls have no result to check; the test passes if they return. Both a null address and
    // the address of a null handle are tried.
    Mep_FLVSetParam(nullptr, 1, 1, nullptr, nullptr);
    Mep_FLVCloseAsync(nullptr);
    Mep_FLVCloseSync(nullptr);
    MepFlvObj *none = nullptr;
    Mep_FLVCloseAsync(&none);
    Mep_FLVCloseSync(&none);

    FlvWriter writer(dir.File("a.flv"), true, true);
    // In turn: no length, a negative length, no data, and a data type that is neither video nor
    // audio. All four are errors, and none of them may start the file.
    EXPECT_EQ(Mep_FLVWriteData(writer.Handle(), MEP_FLV_DATA_VIDEO, frame.data(), 0, 0, 0), 1);
    EXPECT_EQ(Mep_FLVWriteData(writer.Handle(), MEP_FLV_DATA_VIDEO, frame.data(), -5, 0, 0), 1);
    EXPECT_EQ(Mep_FLVWriteData(writer.Handle(), MEP_FLV_DATA_VIDEO, nullptr, 10, 0, 0), 1);
    EXPECT_EQ(Mep_FLVWriteData(writer.Handle(), 2, frame.data(), int32_t(frame.size()), 0, 0), 1);
    EXPECT_EQ(writer.Size(), 0u);

    // Before the set-parameter call the writer records nothing.
    MepFlvObj *unset = Mep_FLVOpen(dir.File("unset.flv").c_str());
    ASSERT_NE(unset, nullptr);
    // This is not an error: the buffer is ignored with 0, and the file stays empty.
    EXPECT_EQ(Mep_FLVWriteData(unset, MEP_FLV_DATA_VIDEO, frame.data(), int32_t(frame.size()), 0, 0), 0);
    Mep_FLVCloseSync(&unset);
    EXPECT_EQ(fs::file_size(dir.File("unset.flv")), 0u);
}

TEST(FlvWriter, OpensUtf8PathsAsTheyAreAndTruncates) {
    TempDir dir;
    // The escapes are UTF-8 bytes for a u with umlaut and three Japanese characters, which must
    // reach the file system unchanged.
    const std::string path = dir.File("Aufnahme \xC3\xBC \xE6\x97\xA5\xE6\x9C\xAC.flv");
    {
        // A file with contents is put there first, so that a size of 0 after the open proves the
        // truncation.
        std::FILE *old = std::fopen(path.c_str(), "wb");
        ASSERT_NE(old, nullptr);
        std::fputs("old contents", old);
        std::fclose(old);
    }
    MepFlvObj *writer = Mep_FLVOpen(path.c_str());
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(fs::file_size(path), 0u);
    Mep_FLVCloseSync(&writer);
    // The folder holds this one file, so the first directory entry is the name that was really
    // created.
    EXPECT_EQ(fs::directory_iterator(dir.Path())->path().filename().string(),
              "Aufnahme \xC3\xBC \xE6\x97\xA5\xE6\x9C\xAC.flv");
}

// Real encoder output, written as a host would: one access unit or one ADTS frame per call, in time order.
struct Recording {
    // Borrowed pointers; a null one means that the recording has no such stream.
    const H264Fixture *video;
    const AdtsFixture *audio;
};

uint64_t VideoTime(const H264Fixture &video, size_t i) { return i * 1000 / video.fps; }
// Computed from the frame number and not by adding up rounded steps, which would drift: frame 5 is
// at 116 ms, while five steps of 23 give 115.
uint64_t AudioTime(const AdtsFixture &audio, size_t j) { return j * 1024 * 1000 / audio.sample_rate; }

// Returns void because ASSERT_EQ and ASSERT_NE can only be used in functions without a result.
void Record(const std::string &path, const Recording &recording) {
    MepFlvObj *writer = Mep_FLVOpen(path.c_str());
    ASSERT_NE(writer, nullptr);
    MemVideoParam videoParam =
        recording.video ? TestVideoParam(recording.video->width, recording.video->height) : TestVideoParam();
    MemAudioParam audioParam = recording.audio ? TestAudioParam(recording.audio->channels) : TestAudioParam();
    Mep_FLVSetParam(writer, recording.audio != nullptr, recording.video != nullptr, &videoParam, &audioParam);
    size_t i = 0, j = 0;
    size_t units = recording.video ? recording.video->access_units.size() : 0;
    size_t frames = recording.audio ? recording.audio->frames.size() : 0;
    while (i < units || j < frames) {
        // Takes the earlier of the two, and what is left once the other stream has run out. On a
        // tie video goes first: the key frame at 0 must start the file, or the audio frame at 0
        // would be dropped.
        bool videoNext = i < units && (j >= frames || VideoTime(*recording.video, i) <= AudioTime(*recording.audio, j));
        // Has to be read before the next statement, which advances the index it uses.
        const Bytes &data = videoNext ? recording.video->access_units[i] : recording.audio->frames[j];
        uint64_t pts = videoNext ? VideoTime(*recording.video, i++) : AudioTime(*recording.audio, j++);
        ASSERT_EQ(Mep_FLVWriteData(writer, videoNext ? MEP_FLV_DATA_VIDEO : MEP_FLV_DATA_AUDIO, data.data(),
                                   int32_t(data.size()), 0, pts),
                  0);
    }
    Mep_FLVCloseSync(&writer);
}

// Encodes once and shares the result between the tests of the suite, which only read it.
class FlvWriterWithEncoderOutput : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        video_ = new H264Fixture(MakeH264Fixture(dir_->Path(), 4, 320, 240, 25, 25));
        audio_ = new AdtsFixture(MakeAdtsFixture(dir_->Path(), 4, 44100, 2));
    }
    static void TearDownTestSuite() {
        // The fixtures go first and the folder they were made in last.
        delete video_;
        delete audio_;
        delete dir_;
    }
    static TempDir *dir_;
    static H264Fixture *video_;
    static AdtsFixture *audio_;
};

TempDir *FlvWriterWithEncoderOutput::dir_;
H264Fixture *FlvWriterWithEncoderOutput::video_;
AdtsFixture *FlvWriterWithEncoderOutput::audio_;

TEST_F(FlvWriterWithEncoderOutput, FfprobeReadsStreamsFramesAndTimes) {
    // Four seconds at 25 pictures a second. The comparisons below would prove little if the
    // fixtures were nearly empty.
    ASSERT_EQ(video_->access_units.size(), 100u);
    ASSERT_GT(audio_->frames.size(), 150u);
    const struct {
        const char *name;
        Recording recording;
    } cases[] = {
        {"video and audio", {video_, audio_}},
        {"video only", {video_, nullptr}},
        {"audio only", {nullptr, audio_}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_->File(std::string(c.name) + ".flv");
        Record(path, c.recording);
        ASSERT_TRUE(ReadFlvFile(path).well_formed);

        // With -count_frames ffprobe reads through the whole file to fill nb_read_frames, so the
        // number comes from the frames themselves.
        std::vector<ProbeEntry> streams =
            ProbeEntries(path, "stream=codec_type,codec_name,width,height,sample_rate,channels,nb_read_frames",
                         {"-count_frames"});
        // A flag set for a stream that is not there, or a stream left out, would change this
        // count.
        ASSERT_EQ(streams.size(), size_t(c.recording.video != nullptr) + size_t(c.recording.audio != nullptr));
        for (const ProbeEntry &stream : streams) {
            if (stream.at("codec_type") == "video") {
                EXPECT_EQ(stream.at("codec_name"), "h264");
                EXPECT_EQ(stream.at("width"), "320");
                EXPECT_EQ(stream.at("height"), "240");
                EXPECT_EQ(stream.at("nb_read_frames"), std::to_string(video_->access_units.size()));
            } else {
                EXPECT_EQ(stream.at("codec_type"), "audio");
                EXPECT_EQ(stream.at("codec_name"), "aac");
                EXPECT_EQ(stream.at("sample_rate"), "44100");
                EXPECT_EQ(stream.at("channels"), "2");
                // The first frame gave the sequence header.
                EXPECT_EQ(stream.at("nb_read_frames"), std::to_string(audio_->frames.size() - 1));
            }
        }

        // The recordings start at time 0 and use no composition offset, so the packet times must
        // equal the times passed in.
        std::vector<ProbeEntry> packets = ProbeEntries(path, "packet=codec_type,pts");
        std::vector<std::string> videoTimes, audioTimes, expectedVideo, expectedAudio;
        for (const ProbeEntry &packet : packets)
            (packet.at("codec_type") == "video" ? videoTimes : audioTimes).push_back(packet.at("pts"));
        for (size_t i = 0; c.recording.video && i < video_->access_units.size(); ++i)
            expectedVideo.push_back(std::to_string(VideoTime(*video_, i)));
        // Starts at 1 because frame 0 was used up as the sequence header; the first audio time is
        // therefore 23.
        for (size_t j = 1; c.recording.audio && j < audio_->frames.size(); ++j)
            expectedAudio.push_back(std::to_string(AudioTime(*audio_, j)));
        EXPECT_EQ(videoTimes, expectedVideo);
        EXPECT_EQ(audioTimes, expectedAudio);
        EXPECT_EQ(DecodeErrors(path), "");
    }
}

TEST_F(FlvWriterWithEncoderOutput, ConcurrentWritesAndAnAsynchronousCloseKeepTheFileWhole) {
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The rounds share one path, and each open empties the file of the round before.
        const std::string path = dir_->File("threads.flv");
        MepFlvObj *writer = Mep_FLVOpen(path.c_str());
        ASSERT_NE(writer, nullptr);
        MemVideoParam videoParam = TestVideoParam(320, 240);
        MemAudioParam audioParam = TestAudioParam();
        Mep_FLVSetParam(writer, 1, 1, &videoParam, &audioParam);

        std::atomic<int> written{0};
        std::atomic<bool> closed{false};
        std::atomic<int> failuresAfterClose{0};
        std::atomic<int> otherResults{0};
        // The file starts before the threads do, so that every round has tags to race over.
        const Bytes &keyFrame = video_->access_units[0];
        ASSERT_EQ(Mep_FLVWriteData(writer, MEP_FLV_DATA_VIDEO, keyFrame.data(), int32_t(keyFrame.size()), 0, 0), 0);
        // Runs in both threads. first is 1 for video, whose unit 0 is already written, and 0 for
        // audio.
        auto feed = [&](int type, const std::vector<Bytes> &buffers, size_t first, auto timeOf) {
            for (size_t i = first; i < buffers.size(); ++i) {
                // Read before the write: if it is true, the close had already returned, and the
                // write has to give 0. If it is false the two may overlap, and a result of 1 is
                // allowed.
                bool closedBefore = closed.load();
                int result =
                    Mep_FLVWriteData(writer, type, buffers[i].data(), int32_t(buffers[i].size()), 0, timeOf(i));
                // A write that meets the close under the lock reports it; one after the close returns 0 at once.
                if (closedBefore && result != 0) ++failuresAfterClose;
                if (result != 0 && result != 1) ++otherResults;
                ++written;
            }
        };
        // std::cref keeps the thread from copying the buffers. The suite owns them and outlives
        // both threads.
        std::thread videoThread(feed, MEP_FLV_DATA_VIDEO, std::cref(video_->access_units), 1,
                                [](size_t i) { return VideoTime(*video_, i); });
        std::thread audioThread(feed, MEP_FLV_DATA_AUDIO, std::cref(audio_->frames), 0,
                                [](size_t j) { return AudioTime(*audio_, j); });
        // Waits for 20 writes in round 0 and 230 in round 7, so the close falls at a different
        // point each time. The threshold must stay below the total number of writes, or the wait
        // never ends: there are 99 from video and more than 150 from audio.
        std::thread closer([&] {
            while (written.load() < 20 + round * 30) std::this_thread::yield();
            Mep_FLVCloseAsync(&writer);
            // Set after the close has returned, which is what lets the feeding threads demand 0
            // from then on.
            closed = true;
        });
        videoThread.join();
        audioThread.join();
        closer.join();
        // Must wait for the joins, since it takes away the handle that the other threads use.
        Mep_FLVCloseSync(&writer);

        EXPECT_EQ(failuresAfterClose.load(), 0);
        EXPECT_EQ(otherResults.load(), 0);
        FlvFile file = ReadFlvFile(path);
        ASSERT_TRUE(file.well_formed) << file.problem;
        // Metadata, sequence header and key frame were written before the threads began, so an
        // early close cannot leave fewer.
        ASSERT_GE(file.tags.size(), 3u);
        EXPECT_EQ(DecodeErrors(path), "");
    }
}

} // namespace
