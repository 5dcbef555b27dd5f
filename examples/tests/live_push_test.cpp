#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <lodepng.h>

#include "mem_png.h"
#include "mem_sys.h"
#include "support/command_runner.h"
#include "support/ffprobe_reader.h"
#include "support/picture/decoded_pictures.h"
#include "support/rtmp/rtmp_test_server.h"
#include "support/rtmp/throttled_relay.h"
#include "support/temp_dir.h"

extern char **environ;

namespace {

// The program path goes first, as argv[0], so callers pass just the options.
CommandResult LivePush(const std::vector<std::string> &arguments) {
    std::vector<std::string> argv = {LIVE_PUSH_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunCommand(argv);
}

// A failed ASSERT here leaves this helper but not the calling test, so a second recording is still
// checked. The trace adds the path to each failure, which tells the two calls apart.
void ExpectRecording(const std::string &path, int width, int height, double seconds, DecodedTimes times) {
    SCOPED_TRACE(path);
    std::vector<ProbeEntry> streams = ProbeEntries(path, "stream=codec_type,codec_name,width,height,sample_rate,channels");
    ASSERT_EQ(streams.size(), 2u);
    int seen = 0;
    for (const ProbeEntry &stream : streams) {
        if (stream.at("codec_type") == "video") {
            EXPECT_EQ(stream.at("codec_name"), "h264");
            EXPECT_EQ(stream.at("width"), std::to_string(width));
            EXPECT_EQ(stream.at("height"), std::to_string(height));
            // Video sets bit 1 and audio bit 2. Two streams of one kind would leave 1 or 2, so a
            // sum of 3 proves one of each.
            seen |= 1;
        } else {
            EXPECT_EQ(stream.at("codec_name"), "aac");
            EXPECT_EQ(stream.at("sample_rate"), "44100");
            EXPECT_EQ(stream.at("channels"), "2");
            seen |= 2;
        }
    }
    EXPECT_EQ(seen, 3);
    // The last packet's time tells the length; the files carry no duration of their own.
    std::vector<ProbeEntry> packets = ProbeEntries(path, "packet=pts_time");
    ASSERT_FALSE(packets.empty());
    double last = std::atof(packets.back().at("pts_time").c_str());
    // For a 3 second run the last packet must lie between 2.4 and 3.3 seconds.
    EXPECT_GT(last, seconds - 0.6);
    EXPECT_LT(last, seconds + 0.3);
    EXPECT_EQ(DecodeErrors(path, times), "");
}

// A 64 x 32 logo, opaque: red on the left, blue on the right.
std::string WriteLogo(const TempDir &dir) {
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool left = x < 32;
            rgba.insert(rgba.end(), {uint8_t(left ? 220 : 40), 40, uint8_t(left ? 40 : 220), 255});
        }
    const std::string path = dir.File("logo.png");
    EXPECT_EQ(lodepng::encode(path, rgba, 64, 32), 0u);
    return path;
}

TEST(LivePush, PublishesAndRecordsTheRequestedStreams) {
    RtmpTestServer server;
    TempDir dir;
    const std::string flv = dir.File("push.flv"), mp4 = dir.File("push.mp4");
    CommandResult run = LivePush({"--url", server.Url("push"), "--flv", flv, "--mp4", mp4, "--duration", "3",
                                  "--input", "640x480", "--encode", "320x240", "--fps", "20"});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("done: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  2 s: pictures in "), std::string::npos) << run.out;
    server.Stop();
    // Live video messages take the audio clock, so the server's recording jitters by design.
    ExpectRecording(server.RecordPath("push"), 320, 240, 3.0, DecodedTimes::Ignored);
    ExpectRecording(flv, 320, 240, 3.0, DecodedTimes::MustIncrease);
    ExpectRecording(mp4, 320, 240, 3.0, DecodedTimes::MustIncrease);
}

// The left channel's tone frequency from its rising zero crossings over whole seconds after the first.
double ToneFrequency(const std::string &s16Stereo, int rate) {
    std::vector<int16_t> pcm(s16Stereo.size() / 2);
    std::memcpy(pcm.data(), s16Stereo.data(), pcm.size() * 2);
    const size_t from = static_cast<size_t>(rate), to = pcm.size() / 2 / rate * rate;
    size_t first = 0, last = 0, crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (pcm[2 * (i - 1)] < 0 && pcm[2 * i] >= 0) {
            if (crossings++ == 0) first = i;
            last = i;
        }
    }
    return crossings > 1 ? (crossings - 1) * double(rate) / double(last - first) : 0.0;
}

TEST(LivePush, A48kHzToneIsResampledTo44100) {
    TempDir dir;
    const std::string flv = dir.File("resampled.flv");
    CommandResult run = LivePush({"--flv", flv, "--duration", "3", "--input", "320x240", "--encode", "320x240",
                                  "--audio-in-rate", "48000"});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    ExpectRecording(flv, 320, 240, 3.0, DecodedTimes::MustIncrease);
    CommandResult decoded = RunCommand({"ffmpeg", "-v", "error", "-i", flv, "-vn", "-f", "s16le", "-"});
    ASSERT_EQ(decoded.exit_code, 0) << decoded.err;
    // Played at 44,100 Hz without resampling, the 440 Hz tone would come out at 404 Hz.
    EXPECT_NEAR(ToneFrequency(decoded.out, 44100), 440.0, 1.0);
    // Both channels carry the mono tone.
    std::vector<int16_t> pcm(decoded.out.size() / 2);
    std::memcpy(pcm.data(), decoded.out.data(), pcm.size() * 2);
    double power = 0, difference = 0;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        power += double(pcm[i]) * pcm[i];
        difference += double(pcm[i] - pcm[i + 1]) * (pcm[i] - pcm[i + 1]);
    }
    EXPECT_LT(difference, power * 1e-4);
}

// What a progress line says is in force.
struct InForce {
    int second = 0;
    unsigned level = 0, framerate = 0, bitrate = 0, width = 0, height = 0;
};

std::vector<InForce> ProgressInForce(const std::string &out) {
    std::vector<InForce> seconds;
    size_t start = 0;
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = out.substr(start, end - start);
        const size_t at = line.find("; level ");
        InForce f;
        if (at == std::string::npos || std::sscanf(line.c_str(), "%d s:", &f.second) != 1) continue;
        if (std::sscanf(line.c_str() + at, "; level %u, %u fps, %u bit/s, %ux%u in force", &f.level, &f.framerate,
                        &f.bitrate, &f.width, &f.height) == 5)
            seconds.push_back(f);
    }
    return seconds;
}

// Through a relay that lets 24,000 bytes per second through from 3 s to 15 s of a 27 s push of a stream
// several times that: the host times its video sends, and the controller's advice shows in the progress
// lines, in the server's recording and in the host's own FLV and MP4 recordings.
TEST(LivePush, GivesWayWhileTheNetworkIsSlowAndClimbsBackAfter) {
    RtmpTestServer server;
    TempDir dir;
    const std::string flv = dir.File("slow.flv"), mp4 = dir.File("slow.mp4");
    ThrottledRelay relay(server.Port());
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(relay.Port()) + "/live/slow";
    CommandResult run;
    std::thread push([&] {
        run = LivePush({"--url", url, "--duration", "27", "--input", "1280x720", "--encode", "1280x720", "--fps",
                        "30", "--video-bitrate", "2000000", "--qos", "resize", "--flv", flv, "--mp4", mp4});
    });
    std::this_thread::sleep_for(std::chrono::seconds(3));
    relay.SetRate(24000);
    std::this_thread::sleep_for(std::chrono::seconds(12));
    relay.SetRate(0);
    push.join();
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;

    const std::vector<InForce> seconds = ProgressInForce(run.out);
    ASSERT_GE(seconds.size(), 20u) << run.out;
    EXPECT_EQ(seconds.front().level, 15u);
    EXPECT_EQ(seconds.front().bitrate, 2000000u);
    EXPECT_EQ(seconds.front().width, 1280u);
    // The lowest point comes while the relay is slow, at half the size.
    size_t lowest = 0;
    for (size_t i = 0; i < seconds.size(); ++i)
        if (seconds[i].bitrate < seconds[lowest].bitrate) lowest = i;
    const InForce &low = seconds[lowest], &last = seconds.back();
    EXPECT_LT(low.bitrate, 2000000u / 4) << run.out;
    EXPECT_EQ(low.width, 640u) << run.out;
    EXPECT_EQ(low.height, 360u) << run.out;
    // Afterwards the controller climbs again. From level 0 the first levels up keep the lowest bitrate the
    // size allows; a lowest point right after the size change puts the controller back at level 15, where
    // only the bitrate can rise. Either way nothing falls and one of the two rises.
    EXPECT_GE(last.level, low.level) << run.out;
    EXPECT_GE(last.framerate, low.framerate) << run.out;
    EXPECT_GE(last.bitrate, low.bitrate) << run.out;
    EXPECT_TRUE(last.level > low.level || last.bitrate > low.bitrate) << run.out;

    server.Stop();
    EXPECT_EQ(last.width, 640u);
    // Every recording starts at the size opened and carries the new size after the change.
    for (const std::string &record : {server.RecordPath("slow"), flv, mp4}) {
        SCOPED_TRACE(record);
        EXPECT_EQ(DecodeErrors(record, DecodedTimes::Ignored), "");
        std::vector<ProbeEntry> frames = ProbeEntries(record, "frame=width,height", {"-select_streams", "v"});
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.front().at("width") + "x" + frames.front().at("height"), "1280x720");
        EXPECT_EQ(frames.back().at("width") + "x" + frames.back().at("height"), std::to_string(last.width) + "x" +
                                                                                  std::to_string(last.height));
    }
}

TEST(LivePush, WithoutTheControllerTheStreamStaysAsOpened) {
    RtmpTestServer server;
    CommandResult run = LivePush({"--url", server.Url("fixed"), "--duration", "2", "--input", "640x480", "--encode",
                                  "320x240", "--qos", "off"});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("  1 s: pictures in "), std::string::npos) << run.out;
    EXPECT_TRUE(ProgressInForce(run.out).empty()) << run.out;
}

TEST(LivePush, FailuresEndWithAClearLine) {
    RtmpTestServer server;
    TempDir dir;
    const std::string logo = WriteLogo(dir);
    struct Case {
        const char *name;
        std::vector<std::string> arguments;
        int exitCode;
        const char *message;
    } cases[] = {
        {"refused", {"--url", server.RefusingUrl("push"), "--duration", "1"}, 1, "live_push: cannot publish to "},
        {"no stream name", {"--url", "rtmp://127.0.0.1:1/app", "--duration", "1"}, 1, "live_push: not an RTMP URL"},
        {"nothing to do", {"--duration", "1"}, 2, "live_push: nothing to do"},
        {"bad size", {"--flv", "x.flv", "--encode", "641x360"}, 2, "live_push: bad value for --encode"},
        {"bad quality mode", {"--flv", "x.flv", "--qos", "on"}, 2, "live_push: bad value for --qos"},
        {"unknown option", {"--loud"}, 2, "live_push: unknown option --loud"},
        {"missing logo", {"--flv", dir.File("a.flv"), "--logo", dir.File("none.png")}, 1,
         "live_push: cannot put the logo"},
        {"logo does not fit", {"--flv", dir.File("b.flv"), "--encode", "320x240", "--logo", logo, "--logo-at", "260,0"},
         1, "live_push: cannot put the logo"},
        {"bad logo position", {"--flv", dir.File("c.flv"), "--logo", logo, "--logo-at", "5"}, 2,
         "live_push: bad value for --logo-at"},
        {"bad input rate", {"--flv", "x.flv", "--audio-in-rate", "4000"}, 2, "live_push: bad value for --audio-in-rate"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CommandResult run = LivePush(c.arguments);
        EXPECT_EQ(run.exit_code, c.exitCode);
        // The engine's own warnings may come first; the program's verdict is the last line.
        ASSERT_FALSE(run.err.empty());
        size_t lastLine = run.err.rfind('\n', run.err.size() - 2);
        lastLine = lastLine == std::string::npos ? 0 : lastLine + 1;
        EXPECT_EQ(run.err.compare(lastLine, std::string(c.message).size(), c.message), 0) << run.err;
    }
}

TEST(LivePush, HelpNamesEveryOption) {
    CommandResult run = LivePush({"--help"});
    EXPECT_EQ(run.exit_code, 0);
    for (const char *option : {"--url", "--flv", "--mp4", "--duration", "--input", "--encode", "--fps",
                               "--video-bitrate", "--audio-bitrate", "--encoder", "--enhance", "--logo FILE.png",
                               "--logo-at X,Y", "--audio-in-rate", "--qos"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

TEST(LivePush, LogoShowsInItsRectangleOfTheRecordedStream) {
    TempDir dir;
    const std::string logo = WriteLogo(dir), flv = dir.File("logo.flv");
    CommandResult run = LivePush({"--flv", flv, "--duration", "2", "--input", "640x480", "--encode", "320x240",
                                  "--logo", logo, "--logo-at", "21,31"});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    const std::vector<std::vector<uint8_t>> pictures = DecodePictures(flv, 320, 240);
    ASSERT_GT(pictures.size(), 10u);

    Mem_LoadSysFuncs();
    MemI420Frame *expected = Mem_GetPngFrame(logo.c_str());
    Mem_UnloadSysFuncs();
    ASSERT_NE(expected, nullptr);
    // The logo at 20, 30 (evened); away from its edges and its colour border the codec keeps the colours.
    const uint8_t *picture = pictures.back().data();
    const uint8_t *planes[] = {picture, picture + 320 * 240, picture + 320 * 240 * 5 / 4};
    const uint8_t *logoPlanes[] = {expected->y, expected->u, expected->v};
    for (int plane = 0; plane < 3; ++plane) {
        const int scale = plane == 0 ? 1 : 2, stride = 320 / scale;
        for (int y = 4 / scale; y < (32 - 4) / scale; ++y) {
            for (int x = 4 / scale; x < (64 - 4) / scale; ++x) {
                if (x * scale >= 28 && x * scale < 36) continue;
                const int got = planes[plane][(30 / scale + y) * stride + 20 / scale + x];
                const int want = logoPlanes[plane][y * (64 / scale) + x];
                ASSERT_NEAR(got, want, 8) << "plane " << plane << " at " << x << "," << y;
            }
        }
    }
    free(expected->y);
    free(expected->u);
    free(expected->v);
    free(expected);
}


using Clock = std::chrono::steady_clock;

// A program started in the background, its standard output and error going to files; killed and waited
// for at the end unless it has ended.
class Background {
public:
    Background(const std::vector<std::string> &argv, const TempDir &dir, const std::string &name)
        : out_(dir.File(name + ".out")), err_(dir.File(name + ".err")) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char *> args;
        for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Background() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    void Signal(int signal) const { kill(pid_, signal); }
    // Polls until no signal waits for the program any more: the last one sent has reached its handler.
    bool SignalTaken(int seconds) const {
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < deadline) {
            std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
            for (std::string line; std::getline(status, line);)
                if (line.rfind("ShdPnd:", 0) == 0 && std::strtoull(line.c_str() + 7, nullptr, 16) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // The exit status, -1 when it ended by a signal or has not ended within the bound.
    int Wait(int seconds) {
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
        int status = 0;
        while (Clock::now() < deadline) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    // Polls the standard output for a text, at most the given time.
    bool WaitForOutput(const std::string &text, int seconds) const {
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < deadline) {
            if (Out().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    std::string Out() const { return Read(out_); }
    std::string Err() const { return Read(err_); }

private:
    static std::string Read(const std::string &path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string out_, err_;
    pid_t pid_ = -1;
};

std::vector<std::string> LivePushArguments(const std::vector<std::string> &arguments) {
    std::vector<std::string> argv = {LIVE_PUSH_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

double LastPacketTime(const std::string &path) {
    std::vector<ProbeEntry> packets = ProbeEntries(path, "packet=pts_time");
    return packets.empty() ? 0.0 : std::atof(packets.back().at("pts_time").c_str());
}

// The longest time between two packets of a stream ("v" or "a") that follow each other in presentation order.
double LongestGap(const std::string &path, const std::string &stream = "v") {
    std::vector<double> times;
    for (const ProbeEntry &packet : ProbeEntries(path, "packet=pts_time", {"-select_streams", stream}))
        times.push_back(std::atof(packet.at("pts_time").c_str()));
    std::sort(times.begin(), times.end());
    double gap = 0;
    for (size_t i = 1; i < times.size(); ++i) gap = std::max(gap, times[i] - times[i - 1]);
    return gap;
}

// A viewer pulling the live stream from the server: when each picture arrived (wall clock, seconds since
// the viewer started) and its stream time.
class Viewer {
public:
    explicit Viewer(const std::string &url) {
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        // Line buffered, so that every packet's line arrives when the packet does.
        const char *argv[] = {"stdbuf", "-oL", "ffprobe", "-v", "error", "-fflags", "nobuffer", "-select_streams",
                              "v", "-show_entries", "packet=pts_time", "-of", "csv=p=0", url.c_str(), nullptr};
        posix_spawnp(&pid_, argv[0], &actions, nullptr, const_cast<char **>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        start_ = Clock::now();
        reader_ = std::thread([this, fd = out[0]] {
            FILE *lines = fdopen(fd, "r");
            char line[128];
            while (std::fgets(line, sizeof line, lines) != nullptr) {
                const double arrived = std::chrono::duration<double>(Clock::now() - start_).count();
                std::lock_guard<std::mutex> guard(lock_);
                pictures_.push_back({arrived, std::atof(line)});
            }
            std::fclose(lines);
        });
    }
    ~Viewer() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        reader_.join();
    }
    struct Picture {
        double arrived, streamTime;
    };
    std::vector<Picture> Pictures() {
        std::lock_guard<std::mutex> guard(lock_);
        return pictures_;
    }

private:
    pid_t pid_ = -1;
    Clock::time_point start_;
    std::thread reader_;
    std::mutex lock_;
    std::vector<Picture> pictures_;
};

// A path of 300 kbit/s from 5 s to 20 s under a stream that asks for 2 Mbit/s: the publisher gives way
// (lower rates, pictures dropped past about 2 s of queue), so that a viewer stays within a few seconds of
// it and keeps getting pictures through the slow part; the local files keep every picture.
TEST(LivePush, AViewerStaysCloseBehindThroughASlowPath) {
    if (!IsolateLoopback()) GTEST_SKIP() << "needs root for a network namespace of its own";
    RtmpTestServer server;
    TempDir dir;
    ThrottledRelay relay(server.Port());
    const std::string flv = dir.File("slow.flv");
    Background push(LivePushArguments({"--url", "rtmp://127.0.0.1:" + std::to_string(relay.Port()) + "/live/view",
                                       "--duration", "28", "--input", "1280x720", "--encode", "1280x720",
                                       "--video-bitrate", "2000000", "--flv", flv}),
                    dir, "push");
    ASSERT_TRUE(push.WaitForOutput("  1 s:", 20)) << push.Err();
    Viewer viewer(server.Url("view"));
    std::this_thread::sleep_for(std::chrono::seconds(4));
    relay.SetRate(300000 / 8);
    std::this_thread::sleep_for(std::chrono::seconds(15));
    const double slowEnds = viewer.Pictures().empty() ? 0 : viewer.Pictures().back().arrived;
    relay.SetRate(0);
    ASSERT_EQ(push.Wait(60), 0) << push.Out() << push.Err();
    const std::vector<Viewer::Picture> pictures = viewer.Pictures();
    ASSERT_GT(pictures.size(), 100u) << push.Out();
    // The viewer's delay, counted from the smallest one seen before the path slowed down.
    double base = 1e9, worst = 0;
    for (const Viewer::Picture &p : pictures)
        if (p.arrived < 3.5) base = std::min(base, p.arrived - p.streamTime);
    ASSERT_LT(base, 1e8);
    for (const Viewer::Picture &p : pictures) worst = std::max(worst, p.arrived - p.streamTime - base);
    EXPECT_LT(worst, 7.0) << push.Out();
    // Pictures kept arriving: no stretch of the slow part went without one for long.
    double previous = 4.0, longest = 0;
    for (const Viewer::Picture &p : pictures)
        if (p.arrived > 4.0 && p.arrived < slowEnds) {
            longest = std::max(longest, p.arrived - previous);
            previous = p.arrived;
        }
    EXPECT_LT(longest, 4.0) << push.Out();
    EXPECT_NE(push.Out().find(" pictures not sent"), std::string::npos);
    EXPECT_LT(LongestGap(flv), 0.2);
    EXPECT_EQ(DecodeErrors(flv), "");
}

// The server goes away 6 s into a 20 s push and comes back 2 s later on the same port: live_push publishes
// again on a new channel, its own files go on without a gap, and the server's two recordings together hold
// nearly the whole push.
TEST(LivePush, PublishesAgainAfterTheServerRestarts) {
    RtmpTestServer server;
    TempDir dir;
    const std::string flv = dir.File("again.flv"), mp4 = dir.File("again.mp4"), first = dir.File("first.flv");
    Background push(LivePushArguments({"--url", server.Url("again"), "--duration", "20", "--input", "640x360",
                                       "--encode", "640x360", "--flv", flv, "--mp4", mp4}),
                    dir, "push");
    ASSERT_TRUE(push.WaitForOutput("  6 s:", 30)) << push.Err();
    server.Kill();
    std::filesystem::copy_file(server.RecordPath("again"), first);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    server.Start();
    ASSERT_EQ(push.Wait(60), 0) << push.Out() << push.Err();
    EXPECT_NE(push.Err().find("publishing to " + server.Url("again") + " again"), std::string::npos) << push.Err();
    server.Stop();
    const double before = LastPacketTime(first), after = LastPacketTime(server.RecordPath("again"));
    EXPECT_GT(before, 4.5);
    EXPECT_GT(before + after, 20.0 - 3.0) << before << " + " << after;
    EXPECT_EQ(DecodeErrors(server.RecordPath("again"), DecodedTimes::Ignored), "");
    for (const std::string &file : {flv, mp4}) {
        ExpectRecording(file, 640, 360, 20.0, DecodedTimes::MustIncrease);
        EXPECT_LT(LongestGap(file), 0.2) << file;
    }
}

TEST(LivePush, GivesUpAfterBoundedAttemptsWhenTheServerStaysAway) {
    RtmpTestServer server;
    TempDir dir;
    const std::string flv = dir.File("away.flv");
    Background push(LivePushArguments({"--url", server.Url("away"), "--duration", "60", "--input", "320x240",
                                       "--encode", "320x240", "--flv", flv}),
                    dir, "push");
    ASSERT_TRUE(push.WaitForOutput("  2 s:", 30)) << push.Err();
    server.Kill();
    EXPECT_EQ(push.Wait(45), 1) << push.Out() << push.Err();
    EXPECT_NE(push.Err().find("attempts to publish again failed"), std::string::npos) << push.Err();
    EXPECT_EQ(DecodeErrors(flv), "");
}

// A stop by signal ends the push as its duration does: the MP4 gets its movie box, the server the end of
// the stream, and the exit status tells the signal as command-line tools do.
TEST(LivePush, AStopSignalFinishesTheRecordings) {
    RtmpTestServer server;
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        const std::string mp4 = dir.File("stopped.mp4"), stream = "stopped" + std::to_string(signal);
        Background push(LivePushArguments({"--url", server.Url(stream), "--duration", "60", "--input", "640x360",
                                           "--encode", "640x360", "--mp4", mp4}),
                        dir, "push");
        ASSERT_TRUE(push.WaitForOutput("  3 s:", 30)) << push.Err();
        push.Signal(signal);
        ASSERT_EQ(push.Wait(30), 128 + signal) << push.Out() << push.Err();
        const double last = LastPacketTime(mp4);
        EXPECT_GT(last, 2.5);
        EXPECT_LT(last, 20.0);
        EXPECT_EQ(DecodeErrors(mp4), "");
        EXPECT_GT(LastPacketTime(server.RecordPath(stream)), 2.5);
    }
}

// Recordings on a 400 KiB file system that fills up: both are named as failed, the exit status says so,
// the FLV ends readable at its last whole tag, and publishing goes on to the end.
TEST(LivePush, AFullDiskIsNamedAndFailsTheRun) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace of its own";
    RtmpTestServer server;
    TempDir dir;
    const std::string small = dir.File("small"), kept = dir.File("kept");
    std::filesystem::create_directory(small);
    std::filesystem::create_directory(kept);
    std::string push = "'" + std::string(LIVE_PUSH_PROGRAM) + "' --url " + server.Url("full") +
                       " --duration 12 --input 640x360 --flv " + small + "/full.flv --mp4 " + small + "/full.mp4";
    // The mount lives only in the namespace: the files are copied out before it goes.
    CommandResult run = RunCommand({"unshare", "-m", "sh", "-c",
                                    "mount -t tmpfs -o size=400k tmpfs " + small + " && { " + push +
                                        "; status=$?; cp " + small + "/* " + kept + "/; exit $status; }"});
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("live_push: recording " + small + "/full.flv failed"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("live_push: recording " + small + "/full.mp4 failed"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("recorded "), std::string::npos) << run.out;
    const std::string flv = kept + "/full.flv";
    EXPECT_GT(LastPacketTime(flv), 2.0);
    EXPECT_EQ(DecodeErrors(flv), "");
    server.Stop();
    EXPECT_GT(LastPacketTime(server.RecordPath("full")), 12.0 - 1.0);
}

// A number that a line of the output puts before a text, e.g. " pictures not sent" in the summary; -1 when
// no line holds it.
long long CountBefore(const std::string &out, const std::string &lineStart, const std::string &text) {
    long long count = -1;
    size_t start = 0;
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = out.substr(start, end - start);
        const size_t at = line.find(text);
        if (line.find(lineStart) != 0 || at == std::string::npos) continue;
        const size_t number = line.find_last_not_of("0123456789", at - 1) + 1;
        count = std::atoll(line.c_str() + number);
    }
    return count;
}

// The longest wait of the send queue that any progress line reports.
long long LongestQueueWait(const std::string &out) {
    long long longest = 0;
    size_t at = 0;
    while ((at = out.find("; send queue ", at)) != std::string::npos) {
        at += std::strlen("; send queue ");
        longest = std::max(longest, std::atoll(out.c_str() + at));
    }
    return longest;
}

// With the controller off nothing lowers the rates: a path far slower than the stream lets the queue's wait
// pass 2 s, and pictures go up to the next key frame. Audio is never dropped and no send runs into the
// channel's time-out, so the server's recording holds every audio frame of the push, and its picture keeps
// moving.
TEST(LivePush, PastTwoSecondsOfQueuePicturesGoAndAudioStays) {
    if (!IsolateLoopback()) GTEST_SKIP() << "needs root for a network namespace of its own";
    RtmpTestServer server;
    TempDir dir;
    ThrottledRelay relay(server.Port());
    Background push(LivePushArguments({"--url", "rtmp://127.0.0.1:" + std::to_string(relay.Port()) + "/live/drop",
                                       "--duration", "20", "--input", "1280x720", "--encode", "1280x720", "--qos",
                                       "off"}),
                    dir, "push");
    ASSERT_TRUE(push.WaitForOutput("  2 s:", 20)) << push.Err();
    // About a third of what the stream sends, and still more than a key frame needs within the time-out.
    relay.SetRate(24000);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    relay.SetRate(0);
    ASSERT_EQ(push.Wait(60), 0) << push.Out() << push.Err();
    const std::string out = push.Out();
    EXPECT_GT(CountBefore(out, "done:", " pictures not sent"), 0) << out;
    EXPECT_EQ(CountBefore(out, "done:", " new channels"), 0) << out << push.Err();

    server.Stop();
    const std::string record = server.RecordPath("drop");
    const std::vector<ProbeEntry> audio = ProbeEntries(record, "packet=pts_time", {"-select_streams", "a"});
    ASSERT_GT(audio.size(), 20 * 44100 / 1024 - 5u);
    EXPECT_LT(std::atof(audio.front().at("pts_time").c_str()), 0.5);
    EXPECT_GT(std::atof(audio.back().at("pts_time").c_str()), 20.0 - 0.5);
    // An AAC frame lasts 23 ms: a missing one would leave a gap of twice that.
    EXPECT_LT(LongestGap(record, "a"), 0.04) << out;
    EXPECT_EQ(DecodeErrors(record, DecodedTimes::Ignored), "");
    // Key frames come every 2 s and are kept.
    EXPECT_LT(LongestGap(record), 4.0) << out;
}

// While a stop's drain waits on a path that takes nothing, a second signal ends the program at once.
TEST(LivePush, ASecondSignalEndsAtOnce) {
    RtmpTestServer server;
    TempDir dir;
    ThrottledRelay relay(server.Port());
    Background push(LivePushArguments({"--url", "rtmp://127.0.0.1:" + std::to_string(relay.Port()) + "/live/twice",
                                       "--duration", "60", "--input", "1280x720", "--encode", "1280x720", "--mp4",
                                       dir.File("twice.mp4")}),
                    dir, "push");
    ASSERT_TRUE(push.WaitForOutput("  1 s:", 20)) << push.Err();
    relay.SetRate(1);
    // Once a message has waited a second, the drain cannot end before its bound of 5 s.
    const Clock::time_point until = Clock::now() + std::chrono::seconds(30);
    while (LongestQueueWait(push.Out()) < 1000 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GE(LongestQueueWait(push.Out()), 1000) << push.Out();
    const Clock::time_point stop = Clock::now();
    push.Signal(SIGINT);
    // Two signals sent together could arrive as one.
    ASSERT_TRUE(push.SignalTaken(10));
    push.Signal(SIGINT);
    EXPECT_EQ(push.Wait(30), 128 + SIGINT) << push.Out() << push.Err();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - stop).count(), 2.5);
}

// 1080p at 120 fps is more than one encoder keeps up with: pictures due too long ago are skipped, the
// progress lines and the summary say so, and the push ends near its duration with audio and video to its
// end.
TEST(LivePush, FallingBehindRealTimeSkipsPicturesToKeepUp) {
    TempDir dir;
    const std::string flv = dir.File("late.flv");
    const Clock::time_point start = Clock::now();
    CommandResult run = LivePush({"--flv", flv, "--duration", "4", "--input", "1920x1080", "--encode", "1920x1080",
                                  "--fps", "120"});
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_GT(CountBefore(run.out, "  3 s:", " pictures skipped to keep up"), 0) << run.out;
    EXPECT_NE(run.out.find("; behind real time by "), std::string::npos) << run.out;
    EXPECT_GT(CountBefore(run.out, "done:", " skipped to keep up with real time"), 0) << run.out;
    EXPECT_LT(wall, 4.0 + 3.0) << run.out;
    ExpectRecording(flv, 1920, 1080, 4.0, DecodedTimes::MustIncrease);
}

} // namespace
