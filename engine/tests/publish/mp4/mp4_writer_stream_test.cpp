// The MP4 writer with real encoder output: ffmpeg's, and the engine's own x264, openh264 and fdk-aac, read
// back with ffprobe, ffmpeg, mediainfo and AtomicParsley, and played by GStreamer and a headless Chromium.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "mem_audio.h"
#include "mem_video.h"
#include "mep_mp4.h"
#include "support/audio/adts_header.h"
#include "support/command_runner.h"
#include "support/ffprobe_reader.h"
#include "support/mp4/mp4_box_reader.h"
#include "support/picture/i420_image.h"
#include "support/picture/moving_pattern.h"
#include "support/picture/video_stream.h"
#include "support/platform/loaded_codecs.h"
#include "support/stream/es_fixtures.h"
#include "support/stream_params.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// One call to the writer: Record passes these fields on unchanged. A picture is shown at time +
// cts, so a B-frame stream has times that rise while time + cts jumps back and forth. Audio units
// carry a cts of 0 and an ADTS header in front of their payload.
struct Unit {
    Bytes bytes;
    uint64_t time;  // decoding time handed to the writer, ms
    int64_t cts;    // composition offset, ms
    bool video;
};

struct Stream {
    std::vector<Unit> units;  // in call order
    std::vector<int64_t> picture_pts;  // the encoder's own presentation times, in decoding order
    std::vector<std::pair<size_t, int>> sizes;  // (first picture, encode width) after each size change
    size_t pictures = 0, audio_frames = 0;
    // Audio frames after the first picture: a writer with video starts there.
    size_t AudioFramesRecorded() const {
        // Frames ahead of the first video unit are skipped, as the writer drops them. Without any
        // video unit the search ends at units.end() and the count is 0.
        auto first = std::find_if(units.begin(), units.end(), [](const Unit &unit) { return unit.video; });
        return size_t(std::count_if(first, units.end(), [](const Unit &unit) { return !unit.video; }));
    }
};

// Encodes a moving picture and a tone with the engine's encoders, as a host would, with a change of encode
// size after resetAt pictures when given.
Stream EncodeWithEngine(int codec, int pictures, int width, int height, int resetAt = -1, int newWidth = 0,
                        int newHeight = 0) {
    Stream stream;
    MemVideoParam video = VideoStream(MEM_FMT_I420, width, height, width, height, codec);
    MemVideoEncodeCtx *videoCtx = Mem_VideoCtxOpen(&video);
    MemAudioParam audio = TestAudioParam(2);
    audio.nb_samples = 1024;
    void *audioCtx = Mem_AudioCtxOpen(&audio, 0);
    if (videoCtx == nullptr || audioCtx == nullptr) {
        ADD_FAILURE() << "encoders did not open";
        return stream;
    }
    // Decoding times lie before the first picture with B-frames: every time moves by a second.
    const int64_t base = 1000;
    // Two interleaved channels of 1,024 samples, the length of one AAC frame.
    std::vector<int16_t> block(1024 * 2);
    I420Image picture(width, height, 0);
    stream.sizes.push_back({0, width});
    int64_t audioIndex = 0;
    for (int i = 0; i < pictures; ++i) {
        int64_t t = int64_t(i) * 40;
        // Before each picture, audio catches up with the blocks that start earlier than it.
        // Picture 0 at 0 ms gets none; picture 1 at 40 ms gets blocks 0 and 1 (0 and 23 ms), while
        // block 2 at 46 ms waits for picture 2.
        while (audioIndex * 1024 * 1000 / 44100 < t) {
            for (size_t k = 0; k < block.size(); ++k)
                block[k] = int16_t(8000 * std::sin(2 * M_PI * 440 * double(audioIndex * 1024 + k / 2) / 44100));
            uint8_t *data = nullptr;
            uint32_t size = 0;
            EXPECT_EQ(Mem_AudioProcStream(audioCtx, nullptr, reinterpret_cast<const uint8_t *>(block.data()),
                                          int32_t(block.size() * 2), &data, &size),
                      0);
            // A call may give no output. The index advances all the same, so the next frame's time
            // still follows from the blocks fed in and not from the frames that came out.
            if (data != nullptr && size > 0) {
                stream.units.push_back(
                    {WrapInAdts(data, size, 2), uint64_t(base + audioIndex * 1024 * 1000 / 44100), 0, false});
                ++stream.audio_frames;
            }
            ++audioIndex;
        }
        // The default of -1 never matches, so no reset happens. The source picture keeps its first
        // size; only the encode size changes. The entry in sizes counts pictures already handed
        // out, which can be fewer than i when the encoder holds some back.
        if (i == resetAt) {
            EXPECT_EQ(Mem_VideoReset(videoCtx, newWidth, newHeight, 25, 400000), 0);
            stream.sizes.push_back({stream.pictures, newWidth});
        }
        MemI420FrameEx frame = picture.FrameEx();
        FillMovingPattern(frame, i);
        MemEncodeFrame out{};
        int result = Mem_VideoEncode(videoCtx, nullptr, &frame, t, &out);
        EXPECT_NE(result, 2);
        // out.pts - out.cts is the decoding time. A first picture with pts 0 and cts 40 decodes at
        // -40 ms, which base turns into 960; without it the conversion to uint64_t would wrap to a
        // huge time. The pts is kept without base, so later checks compare differences only.
        if (out.size > 0) {
            stream.units.push_back({Bytes(out.data, out.data + out.size), uint64_t(base + out.pts - out.cts),
                                    out.cts, true});
            stream.picture_pts.push_back(out.pts);
            ++stream.pictures;
        }
    }
    // Pictures that the encoder still holds here are not collected. The stream can thus have fewer
    // than the number asked for, and callers compare with stream.pictures instead.
    Mem_VideoCtxClose(videoCtx);
    Mem_AudioCtxClose(audioCtx);
    return stream;
}

// An ASSERT in here leaves only this function, not the test that called it. Callers therefore go
// on to read the file and check for themselves that it is well formed.
void Record(const std::string &path, const Stream &stream, int width, int height, bool video = true,
            bool audio = true) {
    MepMp4Obj *writer = Mep_MP4Open(path.c_str());
    ASSERT_NE(writer, nullptr);
    MemVideoParam videoParam = TestVideoParam(width, height);
    MemAudioParam audioParam = TestAudioParam(2);
    audioParam.nb_samples = 1024;
    // The audio switch comes before the video switch in this call, the reverse of Record's own
    // parameters.
    Mep_MP4SetParam(writer, audio, video, &videoParam, &audioParam);
    for (const Unit &unit : stream.units)
        ASSERT_EQ(Mep_MP4WriteData(writer, unit.video ? MEP_MP4_DATA_VIDEO : MEP_MP4_DATA_AUDIO, unit.bytes.data(),
                                   int32_t(unit.bytes.size()), uint64_t(unit.cts), unit.time),
                  0);
    // The first close only stops further writing and keeps the handle. The second one adds the
    // movie box and sets the handle to null, so it is needed even after the first.
    Mep_MP4CloseAsync(&writer);
    Mep_MP4CloseSync(&writer);
    EXPECT_EQ(writer, nullptr);
}

// Counting frames makes ffprobe decode the whole stream, which is what fills nb_read_frames. The
// first row of the wanted type is returned, or an empty entry when the file has no such stream.
ProbeEntry StreamOf(const std::string &path, const std::string &type, const std::string &entries) {
    std::vector<ProbeEntry> rows = ProbeEntries(path, "stream=codec_type," + entries, {"-count_frames"});
    for (const ProbeEntry &row : rows)
        if (row.count("codec_type") && row.at("codec_type") == type) return row;
    return {};
}

// What the second reader sees: mediainfo's formats and sizes, and AtomicParsley's box tree.
void ExpectOtherReadersAgree(const std::string &path, int width, int height, bool audio) {
    CommandResult info = RunCommand(
        {"mediainfo", "--Inform=Video;%Format% %Width%x%Height%\\n", path});
    EXPECT_EQ(info.exit_code, 0);
    EXPECT_NE(info.out.find("AVC " + std::to_string(width) + "x" + std::to_string(height)), std::string::npos)
        << info.out;
    if (audio) {
        CommandResult sound = RunCommand({"mediainfo", "--Inform=Audio;%Format% %SamplingRate% %Channels%", path});
        // Twelve characters take in the line end, so a channel count that merely begins with 2
        // does not pass.
        EXPECT_EQ(sound.out.substr(0, 12), "AAC 44100 2\n") << sound.out;
    }
    CommandResult tree = RunCommand({"AtomicParsley", path, "-T"});
    EXPECT_EQ(tree.exit_code, 0) << tree.err;
    // co64 is the chunk offset table with 64-bit entries, and stss lists the key frames. The esds
    // box belongs to the audio track, so it is looked for only when there is one.
    for (const char *atom : {"Atom ftyp", "Atom mdat", "Atom moov", "Atom mvhd", "Atom iods", "Atom avcC",
                             "Atom stts", "Atom stss", "Atom stsc", "Atom stsz", "Atom co64"})
        EXPECT_NE(tree.out.find(atom), std::string::npos) << atom << "\n" << tree.out;
    if (audio) {
        EXPECT_NE(tree.out.find("Atom esds"), std::string::npos) << tree.out;
    }
}

TEST(Mp4WriterStreams, FfmpegOutputReadsBackWithEveryReader) {
    EsFixtureSet fixture(4, 320, 240, 25, 25, 44100, 2);
    Stream stream;
    size_t i = 0, j = 0;
    const auto &units = fixture.video.access_units;
    const auto &frames = fixture.audio.frames;
    while (i < units.size() || j < frames.size()) {
        uint64_t videoTime = 10000 + i * 40, audioTime = 10000 + j * 1024 * 1000 / 44100;
        // Merges the two lists by time; once one runs out, the other is taken to its end. A tie
        // goes to video, so both start at 10000 ms with a picture and no audio frame is dropped.
        // That is why the audio count below can equal frames.size().
        if (i < units.size() && (j >= frames.size() || videoTime <= audioTime)) {
            stream.units.push_back({units[i++], videoTime, 0, true});
        } else {
            stream.units.push_back({frames[j++], audioTime, 0, false});
        }
    }
    const std::string path = fixture.dir.File("ffmpeg.mp4");
    Record(path, stream, 320, 240);
    Mp4File file = ReadMp4File(path);
    ASSERT_TRUE(file.well_formed) << file.problem;

    ProbeEntry video = StreamOf(path, "video", "codec_name,profile,width,height,pix_fmt,level,nb_read_frames");
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["profile"], "High");
    EXPECT_EQ(video["pix_fmt"], "yuv420p");
    EXPECT_EQ(video["width"], "320");
    EXPECT_EQ(video["height"], "240");
    // ffprobe prints -99 for a level that it does not know.
    EXPECT_NE(video["level"], "-99");
    EXPECT_EQ(video["nb_read_frames"], std::to_string(units.size()));
    ProbeEntry audio = StreamOf(path, "audio", "codec_name,profile,sample_rate,channels,nb_read_frames");
    EXPECT_EQ(audio["codec_name"], "aac");
    EXPECT_EQ(audio["profile"], "LC");
    EXPECT_EQ(audio["sample_rate"], "44100");
    EXPECT_EQ(audio["channels"], "2");
    EXPECT_EQ(audio["nb_read_frames"], std::to_string(frames.size()));
    // Each sample lasts until the next: the track lasts its pictures.
    EXPECT_EQ(ReadMp4File(path).Track("vide")->duration, units.size() * 3600);
    // 3,600 ticks at 90,000 a second are 0.04 s for each picture.
    EXPECT_NEAR(std::atof(StreamOf(path, "video", "duration")["duration"].c_str()), units.size() * 0.04, 0.001);
    EXPECT_EQ(DecodeErrors(path), "");
    ExpectOtherReadersAgree(path, 320, 240, true);
}

// GoogleTest makes a new fixture object for each test, so the codecs are set up before a test's
// body runs, and files of the same name in different tests do not meet.
class Mp4WriterEngineStreams : public testing::Test {
protected:
    LoadedCodecs codecs_{{Codec::X264, Codec::Openh264, Codec::FdkAac}};
    TempDir dir_;
};

TEST_F(Mp4WriterEngineStreams, X264PicturesArePresentedInTheirOwnOrderAndTimes) {
    Stream stream = EncodeWithEngine(MEM_CODEC_X264, 75, 320, 240);
    ASSERT_GT(stream.pictures, 60u);
    bool reordered = false;
    // The times stand in decoding order, so one that is smaller than its predecessor belongs to a
    // picture shown earlier than the one decoded before it. Without such a picture the rest of the
    // test would prove nothing about reordering.
    for (size_t k = 1; k < stream.picture_pts.size(); ++k) reordered |= stream.picture_pts[k] < stream.picture_pts[k - 1];
    ASSERT_TRUE(reordered) << "x264 hands out a B-frame";
    const std::string path = dir_.File("x264.mp4");
    Record(path, stream, 320, 240);
    ASSERT_TRUE(ReadMp4File(path).well_formed);

    std::vector<ProbeEntry> frames = ProbeEntries(path, "frame=pts", {"-select_streams", "v:0", "-show_frames"});
    ASSERT_EQ(frames.size(), stream.pictures);
    std::vector<int64_t> expected = stream.picture_pts;
    // ffprobe lists frames in the order they are shown, while picture_pts is in decoding order.
    // Sorting brings both into the same order.
    std::sort(expected.begin(), expected.end());
    const int64_t firstShown = std::atoll(frames[0]["pts"].c_str());
    for (size_t k = 0; k < frames.size(); ++k) {
        int64_t pts = std::atoll(frames[k]["pts"].c_str());
        if (k > 0) {
            EXPECT_GT(pts, std::atoll(frames[k - 1]["pts"].c_str())) << k;
        }
        // Only distances from the first picture are compared, so the second added as base and the
        // start of the track drop out. Milliseconds become 90 kHz ticks: a picture 40 ms after the
        // first must stand 3,600 ticks behind it.
        EXPECT_EQ(pts - firstShown, (expected[k] - expected[0]) * 90) << k;
    }
    EXPECT_EQ(DecodeErrors(path), "");
}

TEST_F(Mp4WriterEngineStreams, EngineOutputReadsBackWithEveryReader) {
    // An empty profile means that no exact name is expected; the profile must then only be one
    // that ffprobe can name.
    const struct {
        const char *name;
        int codec;
        const char *profile;
    } cases[] = {{"x264", MEM_CODEC_X264, ""}, {"openh264", MEM_CODEC_OPENH264, "High"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Stream stream = EncodeWithEngine(c.codec, 50, 320, 240);
        ASSERT_GT(stream.pictures, 40u);
        // By the last picture, at 49 * 40 = 1960 ms, 85 blocks have been fed in: block 84 starts
        // at 1950 ms, block 85 would start at 1973. The lower bound leaves room for blocks that
        // yield no frame.
        ASSERT_GT(stream.audio_frames, 70u);
        const std::string path = dir_.File(std::string(c.name) + ".mp4");
        Record(path, stream, 320, 240);
        Mp4File file = ReadMp4File(path);
        ASSERT_TRUE(file.well_formed) << file.problem;

        ProbeEntry video = StreamOf(path, "video", "codec_name,profile,width,height,pix_fmt,level,nb_read_frames");
        EXPECT_EQ(video["codec_name"], "h264");
        if (c.profile[0] != '\0') {
            EXPECT_EQ(video["profile"], c.profile);
        }
        EXPECT_NE(video["profile"], "unknown");
        EXPECT_EQ(video["pix_fmt"], "yuv420p");
        EXPECT_NE(video["level"], "-99");
        EXPECT_EQ(video["width"], "320");
        EXPECT_EQ(video["height"], "240");
        EXPECT_EQ(video["nb_read_frames"], std::to_string(stream.pictures));
        ProbeEntry audio = StreamOf(path, "audio", "codec_name,sample_rate,channels,nb_read_frames");
        EXPECT_EQ(audio["codec_name"], "aac");
        EXPECT_EQ(audio["sample_rate"], "44100");
        EXPECT_EQ(audio["channels"], "2");
        // Not audio_frames: when the encoder holds back its first pictures, audio frames come
        // ahead of the first video unit and the writer leaves them out.
        EXPECT_EQ(audio["nb_read_frames"], std::to_string(stream.AudioFramesRecorded()));
        std::vector<ProbeEntry> durations = ProbeEntries(path, "stream=codec_type,duration");
        // The tolerance of 0.2 s, five pictures long, allows for pictures and audio that the
        // encoders still held when they were closed.
        for (ProbeEntry &row : durations) EXPECT_NEAR(std::atof(row["duration"].c_str()), 50 * 0.04, 0.2) << row["codec_type"];
        EXPECT_EQ(DecodeErrors(path), "");
        ExpectOtherReadersAgree(path, 320, 240, true);
    }
}

TEST_F(Mp4WriterEngineStreams, AChangeOfEncodeSizeDecodesWithTheNewSize) {
    Stream stream = EncodeWithEngine(MEM_CODEC_X264, 60, 320, 240, 30, 160, 120);
    ASSERT_EQ(stream.sizes.size(), 2u);
    const std::string path = dir_.File("reset.mp4");
    Record(path, stream, 320, 240);
    Mp4File file = ReadMp4File(path);
    ASSERT_TRUE(file.well_formed) << file.problem;
    ASSERT_NE(file.Track("vide"), nullptr);
    // The track's one description keeps the first size for the whole file, so a reader learns of
    // 160x120 only from the parameter sets inside the samples.
    EXPECT_EQ(file.Track("vide")->avc_sizes, (std::vector<std::pair<int, int>>{{320, 240}})) << "the new sets travel in-band";

    EXPECT_EQ(DecodeErrors(path), "");
    std::vector<ProbeEntry> frames =
        ProbeEntries(path, "frame=width,height", {"-select_streams", "v:0", "-show_frames"});
    ASSERT_EQ(frames.size(), stream.pictures);
    // Starts at a value that no index can have, so that a size which never shows is told apart
    // from one that shows at the first frame.
    size_t firstSmall = frames.size();
    for (size_t k = 0; k < frames.size(); ++k)
        if (frames[k]["width"] == "160") {
            firstSmall = k;
            break;
        }
    ASSERT_LT(firstSmall, frames.size()) << "the new size never shows";
    for (size_t k = 0; k < frames.size(); ++k) {
        // Checking both sides of the first small frame proves a single switch: no small picture
        // before it and no large one after it.
        EXPECT_EQ(frames[k]["width"], k < firstSmall ? "320" : "160") << k;
        EXPECT_EQ(frames[k]["height"], k < firstSmall ? "240" : "120") << k;
    }
    // One number counts frames in the order they are shown, the other the pictures handed out
    // before the reset. The two can differ by a few, and 2 are allowed.
    EXPECT_NEAR(double(firstSmall), double(stream.sizes[1].first), 2);
}

// The key=value lines that the player scripts print.
std::map<std::string, std::string> Played(const CommandResult &result) {
    std::map<std::string, std::string> values;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        // The split is at the first equals sign, so a value may contain further ones. Lines
        // without a sign are skipped, and a repeated key keeps its last value.
        size_t equals = line.find('=');
        if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    // Set after the loop, so the real exit code and error output replace any printed line with the
    // same key.
    values["exit"] = std::to_string(result.exit_code);
    values["stderr"] = result.err.substr(0, 2000);
    return values;
}

std::map<std::string, std::string> PlayWithGStreamer(const std::string &path) {
    return Played(RunCommand({"/usr/bin/python3", ENGINE_MP4_GST_READ_BACK, path}));
}

// The test is skipped when no chromium is on PATH (exit 77).
std::map<std::string, std::string> PlayInBrowser(const std::string &path, const std::string &folder) {
    return Played(RunCommand({"/usr/bin/python3", ENGINE_MP4_BROWSER_PLAY, path, folder, "90"}));
}

// 1,024 samples at 44,100 Hz, as GStreamer rounds it to nanoseconds.
bool LastsAnAacFrame(const std::string &durations) {
    std::istringstream words(durations);
    // 1024 / 44100 s is 23,219,954.65 ns, so a frame comes out as ...954 or ...955 depending on
    // rounding. Each word must begin with one of the two and an x. An empty list gives false, so a
    // file without audio does not pass.
    for (std::string word; words >> word;)
        if (word.rfind("23219954x", 0) != 0 && word.rfind("23219955x", 0) != 0) return false;
    return !durations.empty();
}

TEST_F(Mp4WriterEngineStreams, GStreamerShowsEveryPictureAndAudioFramesLastTheirSamples) {
    const struct {
        const char *name;
        int codec;
        int resetAt;
        const char *sizes;
    } cases[] = {{"x264 with B-frames", MEM_CODEC_X264, -1, "320x240"},
                 {"openh264", MEM_CODEC_OPENH264, -1, "320x240"},
                 {"x264, a change of size", MEM_CODEC_X264, 50, "320x240,160x120"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // With a resetAt of -1 the size 160x120 is passed but never used.
        Stream stream = EncodeWithEngine(c.codec, 100, 320, 240, c.resetAt, 160, 120);
        const std::string path = dir_.File("gst.mp4");
        Record(path, stream, 320, 240);
        std::map<std::string, std::string> seen = PlayWithGStreamer(path);
        ASSERT_EQ(seen["exit"], "0") << seen["stderr"];
        EXPECT_EQ(seen["errors"], "");
        EXPECT_EQ(seen["pictures"], std::to_string(stream.pictures));
        EXPECT_EQ(seen["video_buffers"], std::to_string(stream.pictures));
        EXPECT_EQ(seen["video_shared_dts"], "0");
        EXPECT_EQ(seen["sizes"], c.sizes);
        // As with ffprobe, the count excludes audio ahead of the first picture.
        EXPECT_EQ(seen["audio_buffers"], std::to_string(stream.AudioFramesRecorded()));
        EXPECT_EQ(seen["audio_shared_dts"], "0");
        EXPECT_TRUE(LastsAnAacFrame(seen["audio_durations"])) << seen["audio_durations"];
    }
}

TEST_F(Mp4WriterEngineStreams, ABrowserPlaysToTheEndAlsoThroughAChangeOfSize) {
    const struct {
        const char *name;
        int resetAt;
        const char *sizes;
    } cases[] = {{"plain", -1, "320x240"}, {"a change of size", 50, "320x240,160x120"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Stream stream = EncodeWithEngine(MEM_CODEC_X264, 100, 320, 240, c.resetAt, 160, 120);
        const std::string path = dir_.File("browser.mp4");
        Record(path, stream, 320, 240);
        std::map<std::string, std::string> seen = PlayInBrowser(path, dir_.Path());
        // The skip leaves the whole test, so the second case is not tried either. It must come
        // before the check for exit code 0, which would otherwise report a missing browser as a
        // failure.
        if (seen["exit"] == "77") GTEST_SKIP() << "no chromium on PATH";
        ASSERT_EQ(seen["exit"], "0") << seen["stderr"];
        EXPECT_EQ(seen["kind"], "ended") << seen["error"];
        EXPECT_EQ(seen["ended"], "True");
        EXPECT_EQ(seen["error"], "");
        // The two are compared as text, so the player must have stopped exactly at the duration
        // that it reports.
        EXPECT_EQ(seen["currentTime"], seen["duration"]);
        EXPECT_NEAR(std::atof(seen["duration"].c_str()), double(stream.pictures) * 0.04, 0.1);
        EXPECT_EQ(seen["frames"], std::to_string(stream.pictures));
        EXPECT_EQ(seen["sizes"], c.sizes);
    }
}

TEST_F(Mp4WriterEngineStreams, WritesFromTwoThreadsWithAnAsynchronousCloseKeepTheFileWhole) {
    Stream stream = EncodeWithEngine(MEM_CODEC_X264, 50, 320, 240);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string path = dir_.File("threads.mp4");
        MepMp4Obj *writer = Mep_MP4Open(path.c_str());
        ASSERT_NE(writer, nullptr);
        MemVideoParam videoParam = TestVideoParam(320, 240);
        MemAudioParam audioParam = TestAudioParam();
        Mep_MP4SetParam(writer, 1, 1, &videoParam, &audioParam);
        // Set before the close begins, so a write refused because of the close is sure to find it
        // true. A result of 1 that comes earlier is counted as an error.
        std::atomic<bool> closing{false};
        std::atomic<int> otherResults{0};
        // A write that finds the writer closed while it waited for the lock returns 1.
        auto feed = [&](bool video) {
            for (const Unit &unit : stream.units) {
                if (unit.video != video) continue;
                int result = Mep_MP4WriteData(writer, video ? MEP_MP4_DATA_VIDEO : MEP_MP4_DATA_AUDIO,
                                              unit.bytes.data(), int32_t(unit.bytes.size()), uint64_t(unit.cts),
                                              unit.time);
                if (result != 0 && !(result == 1 && closing.load())) ++otherResults;
            }
        };
        std::thread videoThread(feed, true), audioThread(feed, false);
        std::thread closer([&] {
            // The delay grows from 0 to 1,000 microseconds over the six rounds, which moves the
            // close to different points of the writing.
            std::this_thread::sleep_for(std::chrono::microseconds(200 * round));
            closing.store(true);
            Mep_MP4CloseAsync(&writer);
        });
        // The feeding threads use the writer through the shared variable, which the asynchronous
        // close leaves set. The synchronous close clears it, so it may run only after all three
        // threads have ended.
        videoThread.join();
        audioThread.join();
        closer.join();
        Mep_MP4CloseSync(&writer);
        EXPECT_EQ(otherResults.load(), 0);
        Mp4File file = ReadMp4File(path);
        ASSERT_TRUE(file.well_formed) << file.problem;
        // When the close comes before the first key frame, the file is well formed but has no
        // tracks, and there is nothing to decode. The two feeders are not in step with each other,
        // so the decoded times are left out of the check.
        if (!file.tracks.empty()) {
            EXPECT_EQ(DecodeErrors(path, DecodedTimes::Ignored), "");
        }
    }
}

TEST_F(Mp4WriterEngineStreams, AWriterNeverFinishedLeavesNoMovieBoxAndNothingElse) {
    // Encoding is finished before the fork, which copies only the calling thread into the child.
    Stream stream = EncodeWithEngine(MEM_CODEC_X264, 25, 320, 240);
    TempDir dir;
    const std::string path = dir.File("unfinished.mp4");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        MepMp4Obj *writer = Mep_MP4Open(path.c_str());
        MemVideoParam videoParam = TestVideoParam(320, 240);
        MemAudioParam audioParam = TestAudioParam();
        Mep_MP4SetParam(writer, 1, 1, &videoParam, &audioParam);
        for (const Unit &unit : stream.units)
            Mep_MP4WriteData(writer, unit.video ? MEP_MP4_DATA_VIDEO : MEP_MP4_DATA_AUDIO, unit.bytes.data(),
                             int32_t(unit.bytes.size()), uint64_t(unit.cts), unit.time);
        Mep_MP4CloseAsync(&writer);
        // Skips destructors and the flush of stdio buffers, so the file holds only what had
        // already reached the system. It also keeps the child from running on into the parent's
        // checks.
        _exit(0);  // the process ends without the synchronous close
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child's own write results are not looked at; this only makes sure that it reached its
    // _exit and did not crash.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir.Path())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, (std::vector<std::string>{"unfinished.mp4"}));
    // The file type, then the media data whose 64-bit size was never patched, and no movie box.
    Bytes bytes = ReadFileBytes(path);
    // Covers the fixed offsets read below. The ftyp box takes bytes 0 to 23, 8 of header and 16 of
    // payload. The mdat box follows with its 32-bit size at 24, its type at 28 and its 64-bit size
    // at 32 to 39.
    ASSERT_GT(bytes.size(), 40u);
    EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 8), "ftyp");
    EXPECT_EQ(std::string(bytes.begin() + 28, bytes.begin() + 32), "mdat");
    // A 32-bit size of 1 tells readers to take the 64-bit size behind the type, which is still 0
    // here.
    EXPECT_EQ(ReadBe(bytes, 24, 4), 1u);
    EXPECT_EQ(ReadBe(bytes, 32, 8), 0u);
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), std::begin("moov"), std::end("moov") - 1), bytes.end());
    size_t written = 0;
    for (const Unit &unit : stream.units) written += unit.bytes.size();
    // Half is enough, since the file never holds every byte handed over: ADTS headers are
    // stripped, the first parameter sets go to the description and audio ahead of the first
    // picture is dropped.
    EXPECT_GT(bytes.size(), written / 2) << "the samples went to the file as they came";
}

} // namespace
