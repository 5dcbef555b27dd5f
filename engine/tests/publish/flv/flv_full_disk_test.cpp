// Writing onto a full disk: the write that fails and every later one say so, once in the log, and the file
// ends at its last whole tag.
#include <gtest/gtest.h>

#include <string>

#include "mep_flv.h"
#include "support/ffprobe_reader.h"
#include "support/flv/flv_file_reader.h"
#include "support/log_capture.h"
#include "support/small_file_system.h"
#include "support/stream/es_fixtures.h"
#include "support/stream/synthetic_es.h"
#include "support/stream_params.h"
#include "support/temp_dir.h"

namespace {

// The first bytes 0x67, 0x68 and 0x65 mark an SPS, a PPS and an IDR slice, so this one buffer is
// enough to start a recording.
const Bytes kKeyFrame = AnnexB({{0x67, 0x64, 0x00, 0x1F, 0xAC}, {0x68, 0xEB, 0xE3}, Nal(0x65, 300)});

// Turns on audio as well as video, so the writer waits for a key frame before it takes audio. The
// caller has to close the handle with Mep_FLVCloseSync.
MepFlvObj *OpenWriter(const std::string &path) {
    MepFlvObj *writer = Mep_FLVOpen(path.c_str());
    MemVideoParam video = TestVideoParam(320, 240);
    MemAudioParam audio = TestAudioParam();
    Mep_FLVSetParam(writer, 1, 1, &video, &audio);
    return writer;
}

int WriteVideo(MepFlvObj *writer, const Bytes &unit, uint64_t time) {
    return Mep_FLVWriteData(writer, MEP_FLV_DATA_VIDEO, unit.data(), int32_t(unit.size()), 0, time);
}

int WriteAudio(MepFlvObj *writer, const Bytes &frames, uint64_t time) {
    return Mep_FLVWriteData(writer, MEP_FLV_DATA_AUDIO, frames.data(), int32_t(frames.size()), 0, time);
}

TEST(FlvFullDisk, EveryWriteOntoDevFullFails) {
    LogCapture capture;
    // On Linux /dev/full can be opened but refuses written data for lack of space, so the open
    // succeeds and the error first shows in the write calls.
    MepFlvObj *writer = OpenWriter("/dev/full");
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(WriteAudio(writer, AdtsFrames({100}), 0), 0) << "skipped before the first key frame";
    EXPECT_EQ(WriteVideo(writer, kKeyFrame, 0), 1) << "the file header does not go out";
    EXPECT_EQ(WriteVideo(writer, AnnexB({Nal(0x41, 100)}), 40), 1);
    EXPECT_EQ(WriteAudio(writer, AdtsFrames({100, 100}), 40), 1);
    EXPECT_EQ(WriteVideo(writer, kKeyFrame, 80), 1);
    Mep_FLVCloseSync(&writer);
    // Four calls returned 1, yet a single line is logged.
    EXPECT_EQ(capture.Count("write failed"), 1u);
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].function, "Mep_FLVWriteData");
}

TEST(FlvFullDisk, AFileSystemThatFillsKeepsTheFileReadableUpToItsLastTag) {
    EsFixtureSet streams(4, 320, 240, 25, 25, 44100, 2);
    SmallFileSystem small(streams.dir.File("small"), "96k");
    if (!small.Mounted()) GTEST_SKIP() << "needs root for a mount namespace: " << small.Problem();
    const std::string path = streams.dir.File("small/a.flv");
    LogCapture capture;
    MepFlvObj *writer = OpenWriter(path);
    ASSERT_NE(writer, nullptr);

    // Video and audio as a host writes them, until the disk is full; a few more writes after that.
    int failed = -1;
    // afterwards counts the calls made since the first failure, laterFailures those of them that
    // returned 1.
    int afterwards = 0, laterFailures = 0;
    size_t i = 0, j = 0;
    while (i < streams.video.access_units.size() && afterwards < 10) {
        // An AAC frame holds 1024 samples, so at 44100 Hz the frames fall at 0, 23 and 46 ms and
        // the pictures at 0, 40 and 80. A tie goes to the picture, which puts the first key frame
        // ahead of the audio.
        uint64_t videoTime = i * 40, audioTime = j * 1024 * 1000 / 44100;
        int result = videoTime <= audioTime ? WriteVideo(writer, streams.video.access_units[i++], videoTime)
                                            : WriteAudio(writer, streams.audio.frames[j++], audioTime);
        if (failed >= 0) {
            ++afterwards;
            laterFailures += result == 1;
        } else if (result != 0) {
            EXPECT_EQ(result, 1);
            // The indexes have already moved on, so this is the number of calls made, the failing
            // one included, and is at least 1.
            failed = int(i + j);
        }
    }
    Mep_FLVCloseSync(&writer);
    ASSERT_GE(failed, 0) << "the stream never filled the file system";
    EXPECT_EQ(afterwards, 10);
    EXPECT_EQ(laterFailures, 10);
    EXPECT_EQ(capture.Count("write failed"), 1u);

    // A tag cut short by the full disk must not remain at the end, since both the reader and the
    // decoder have to take the file without a complaint.
    FlvFile file = ReadFlvFile(path);
    ASSERT_TRUE(file.well_formed) << file.problem;
    EXPECT_GT(file.tags.size(), 20u);
    std::vector<ProbeEntry> packets = ProbeEntries(path, "packet=codec_type");
    EXPECT_EQ(packets.size() + 3, file.tags.size()) << "every tag but the metadata and sequence headers";
    std::string errors = DecodeErrors(path);
    EXPECT_TRUE(errors.empty()) << errors.substr(0, 800);
}

}  // namespace
