// What players see of the video times on the server: each picture at its own time, at every frame rate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mep_rtmp.h"
#include "support/command_runner.h"
#include "support/ffprobe_reader.h"
#include "support/rtmp/rtmp_test_server.h"
#include "support/stream/es_fixtures.h"
#include "support/stream_params.h"

namespace {

// Publishes the fixture's pictures and audio frames interleaved by time, as a host does.
void Publish(const std::string &url, const EsFixtureSet &streams) {
    // ASSERT leaves only this function when it fails; the calling test carries on and then finds
    // too few packets in the recording.
    void *channel = Mep_RtmpChnCreate(url.c_str());
    ASSERT_NE(channel, nullptr);
    MemVideoParam video = TestVideoParam(streams.video.width, streams.video.height);
    MemAudioParam audio = TestAudioParam(streams.audio.channels);
    ASSERT_EQ(Mep_RtmpChnStart(channel, &video, &audio, 1, 1), 0);
    const char *user[2] = {nullptr, nullptr};
    // i is the next picture and j the next audio frame; each pass sends one of them and advances
    // its index.
    size_t i = 0, j = 0;
    const size_t units = streams.video.access_units.size(), frames = streams.audio.frames.size();
    while (i < units || j < frames) {
        int block = 0;
        // Each time is computed from the index, not by adding a rounded step, so rounding never
        // accumulates: at 30 fps the pictures stand at 0, 33, 66 and 100 ms.
        uint64_t videoTime = i * 1000 / uint64_t(streams.video.fps);
        // An AAC frame holds 1024 samples, so at 44100 Hz the frames start at 0, 23, 46 and 69 ms.
        uint64_t audioTime = j * 1024 * 1000 / uint64_t(streams.audio.sample_rate);
        // Equal times go to the picture, so picture 0 precedes audio frame 0. Once one list is
        // used up, the other is sent to its end.
        if (i < units && (j >= frames || videoTime <= audioTime)) {
            const Bytes &unit = streams.video.access_units[i++];
            ASSERT_EQ(Mep_RtmpChnSendVideoFrame(channel, unit.data(), int32_t(unit.size()), 0, videoTime, user, 0, &block), 0);
        } else {
            const Bytes &frame = streams.audio.frames[j++];
            ASSERT_EQ(Mep_RtmpChnSendAudioFrame(channel, frame.data(), int32_t(frame.size()), audioTime, &block), 0);
        }
    }
    Mep_RtmpChnDel(&channel);
}

// Pictures that ffmpeg's transcode of the file puts out: duplicates show a wrong guess of the frame rate.
int TranscodedPictures(const std::string &path) {
    // The framemd5 output has one line per picture after header lines that start with '#', so
    // counting lines counts pictures.
    CommandResult result = RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v", "-c:v",
                                       "rawvideo", "-f", "framemd5", "-"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    int pictures = 0;
    // Looks at the character after each line break. The very first line is not counted, being a
    // header, and the final line break has nothing after it.
    for (size_t at = 0; (at = result.out.find('\n', at)) != std::string::npos; ++at)
        if (at + 1 < result.out.size() && result.out[at + 1] != '#') ++pictures;
    return pictures;
}

TEST(RtmpVideoTimes, StepsEqualThePicturesSpacingAtEveryFrameRate) {
    RtmpTestServer server;
    for (int fps : {25, 30, 50, 60}) {
        SCOPED_TRACE(fps);
        EsFixtureSet streams(2, 160, 120, fps, fps, 44100, 2);
        const std::string name = "fps" + std::to_string(fps);
        Publish(server.Url(name), streams);
        // The server is stopped before its recording is read, and started again at the end of the
        // round for the next frame rate.
        server.Stop();
        const std::string path = server.RecordPath(name);
        std::vector<ProbeEntry> packets = ProbeEntries(path, "packet=dts", {"-select_streams", "v"});
        const size_t units = streams.video.access_units.size();
        ASSERT_EQ(packets.size(), units);
        long first = std::stol(packets[0]["dts"]);
        for (size_t k = 1; k < units; ++k) {
            long step = std::stol(packets[k]["dts"]) - std::stol(packets[k - 1]["dts"]);
            // Whole milliseconds make the steps uneven: at 60 fps the times 0, 16, 33 and 50 give
            // steps of 16, 17 and 17.
            long expected = long(k * 1000 / fps) - long((k - 1) * 1000 / fps);
            EXPECT_EQ(step, expected) << "picture " << k;
            // Measured from the first packet, so a constant offset in the recording does not
            // matter but a drift does.
            EXPECT_EQ(std::stol(packets[k]["dts"]) - first, long(k * 1000 / fps)) << "picture " << k;
        }
        std::vector<ProbeEntry> stream = ProbeEntries(path, "stream=r_frame_rate", {"-select_streams", "v"});
        ASSERT_EQ(stream.size(), 1u);
        // ffprobe derives this rate from the timestamps, so it shows whether the uneven
        // millisecond steps still lead to the true frame rate.
        EXPECT_EQ(stream[0]["r_frame_rate"], std::to_string(fps) + "/1");
        EXPECT_EQ(TranscodedPictures(path), int(units));
        EXPECT_EQ(DecodeErrors(path), "");
        server.Start();
    }
}

}  // namespace
