// Recording onto a disk that fills: one log line at the first failed write, that write and every later one
// return 1, and the movie box still goes behind the last whole sample once there is room for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "mep_mp4.h"
#include "support/ffprobe_reader.h"
#include "support/log_capture.h"
#include "support/mp4/mp4_box_reader.h"
#include "support/small_file_system.h"
#include "support/stream/es_fixtures.h"
#include "support/stream_params.h"

namespace {

// Audio and video go in by time order until a write fails, then ten more writes are counted. After
// that the filler is removed, so the closing call has room for the movie box, and the file must
// still decode.
TEST(Mp4FullDisk, OneLineAtTheFirstFailedWriteAndTheFileFinishedBehindItsLastWholeSample) {
    EsFixtureSet streams(4, 320, 240, 25, 25, 44100, 2);
    SmallFileSystem small(streams.dir.File("small"), "128k");
    if (!small.Mounted()) GTEST_SKIP() << "needs root for a mount namespace: " << small.Problem();
    // Room that the operator frees once the disk is full.
    const std::string filler = streams.dir.File("small/filler");
    // 32 KiB of the 128 KiB are taken before the writer opens its file. The temporary stream is
    // destroyed at the end of the statement, so the bytes are flushed by then.
    std::ofstream(filler) << std::string(32 * 1024, 'x');
    const std::string path = streams.dir.File("small/a.mp4");
    LogCapture capture;
    MepMp4Obj *writer = Mep_MP4Open(path.c_str());
    ASSERT_NE(writer, nullptr);
    MemVideoParam video = TestVideoParam(320, 240);
    MemAudioParam audio = TestAudioParam(2);
    Mep_MP4SetParam(writer, 1, 1, &video, &audio);

    int afterwards = -1, laterFailures = 0;
    size_t i = 0, j = 0;
    while (i < streams.video.access_units.size() && afterwards < 10) {
        uint64_t videoTime = i * 40, audioTime = j * 1024 * 1000 / 44100;
        // Ties go to video, so the first unit is a picture. Frame 1 of the audio falls at 1024 *
        // 1000 / 44100 = 23 ms, before picture 1 at 40 ms.
        bool isVideo = videoTime <= audioTime;
        const Bytes &data = isVideo ? streams.video.access_units[i++] : streams.audio.frames[j++];
        int result = Mep_MP4WriteData(writer, isVideo ? MEP_MP4_DATA_VIDEO : MEP_MP4_DATA_AUDIO, data.data(),
                                      int32_t(data.size()), 0, isVideo ? videoTime : audioTime);
        // The count stays at -1 until the first failure, which sets it to 0 and is not counted
        // itself. The loop then makes exactly ten more writes, so all ten must return 1.
        if (afterwards >= 0) {
            ++afterwards;
            laterFailures += result == 1;
        } else if (result != 0) {
            EXPECT_EQ(result, 1);
            afterwards = 0;
        }
    }
    ASSERT_GE(afterwards, 0) << "the stream never filled the file system";
    EXPECT_EQ(laterFailures, 10);
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Count("write failed (No space left on device)"), 1u);
    EXPECT_EQ(capture.Lines()[0].function, "Mep_MP4WriteData");

    std::filesystem::remove(filler);
    Mep_MP4CloseSync(&writer);
    EXPECT_EQ(capture.Lines().size(), 1u) << "the close found room for the movie box";
    Mp4File file = ReadMp4File(path);
    ASSERT_TRUE(file.well_formed) << file.problem;
    ASSERT_EQ(file.tracks.size(), 2u);
    EXPECT_GT(file.Track("vide")->sizes.size(), 20u);
    std::string errors = DecodeErrors(path);
    EXPECT_TRUE(errors.empty()) << errors.substr(0, 800);
}

TEST(Mp4FullDisk, AFileThatCannotBeCreatedOnAFullDeviceGivesNoWriter) {
    LogCapture capture;
    // On Linux /dev/full can be opened, but each write to it fails for lack of space. The null
    // result therefore covers a failed first write, not a failed open.
    EXPECT_EQ(Mep_MP4Open("/dev/full"), nullptr);
    EXPECT_EQ(capture.Count("MP4Create failed. The path is /dev/full"), 1u);
}

}  // namespace
