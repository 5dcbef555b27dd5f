// A small host of the engine: generates a moving picture and a tone, encodes them, and publishes them over
// RTMP and/or records them into FLV and MP4 files, as a live push does.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "access_unit.h"
#include "adts_header.h"
#include "engine.h"
#include "logo_overlay.h"
#include "options.h"
#include "recording.h"
#include "send_queue.h"
#include "stop_signal.h"
#include "stream_quality.h"
#include "test_signal.h"
#include "tone_input.h"

namespace {

// One AAC frame at this rate lasts 1024 / 44100 s, about 23.2 ms; Run and EncodeAudio both count
// in these blocks.
const int kSamplesPerFrame = 1024;
const int kAacRate = 44100;
// What is still queued for the server when the push ends goes out within this time, or not at all.
const int kDrainMs = 5000;
// A picture due longer ago than this is not made: the push holds real time.
const int64_t kLateMs = 200;

// picturesIn counts the pictures that reached EncodePicture; those skipped as late are in
// picturesLate only. An encoder call that succeeds without bytes adds to picturesDropped.
struct Counters {
    uint64_t picturesIn = 0, picturesOut = 0, picturesDropped = 0, picturesLate = 0, audioFrames = 0;
    int64_t lateMs = 0;  // how far behind real time the push was at the last progress line
};

// Owns the encoders and outputs of one push. The calls go Open, Run, Finish, PrintSummary; Finish
// may also follow a failed Open or Run, and the destructor covers a push that never got there.
class LivePush {
public:
    explicit LivePush(const LivePushOptions &options) : options_(options) {}
    ~LivePush() { TearDown(); }

    // Opens the encoders and the outputs; false with a message in error.
    bool Open(std::string &error);
    // Runs for the chosen duration in real time, or until a stop signal; false with a message in error.
    bool Run(std::string &error);
    // Ends the stream and finishes the recordings; false when a recording failed (named on standard error).
    bool Finish();
    void PrintSummary() const;

private:
    bool EncodePicture(int64_t timeMs, std::string &error);
    bool EncodeAudio(int64_t timeMs, std::string &error);
    void PrintProgress(int second);
    void ReportFailedRecordings();
    void TearDown();

    LivePushOptions options_;
    MemVideoParam video_{};
    MemAudioParam audio_{};
    MemVideoEncodeCtx *videoCtx_ = nullptr;
    void *audioCtx_ = nullptr;
    // Null when no server address was given; that turns publishing off.
    std::unique_ptr<SendQueue> sender_;
    Recording<MepFlvObj> flv_{kFlvWriter};
    Recording<MepMp4Obj> mp4_{kMp4Writer};
    std::vector<uint8_t> picture_, adts_;
    std::vector<int16_t> pcm_;
    ToneInput tone_;
    // Decoding time of the newest picture, on the shifted timeline; Run raises it to the end of
    // the push before Finish hands it to the sender.
    int64_t lastTimeMs_ = 0;
    // The encoder's first decoding times lie before its first picture (B-frames); every time handed to the
    // packaging calls moves by two picture intervals, so that none is negative.
    int64_t timelineOffsetMs_ = 0;
    Counters counters_;
    // A member, so that the pointer given to the sender stays valid until the next text replaces
    // it.
    std::string userText_;
    LogoOverlay logo_;
    StreamQuality quality_;
};

bool LivePush::Open(std::string &error) {
    // Any name but x264 requests openh264. The engine may answer with the other library, which is
    // only worth a message, or with 0 when it has neither.
    const int requested = options_.encoder == "x264" ? MEM_CODEC_X264 : MEM_CODEC_OPENH264;
    const int codec = Mem_GetVideoCodec(requested);
    if (codec == 0) {
        error = "no H.264 encoder library (x264 or openh264) beside the engine or in $ZAL_WORK_PATH";
        return false;
    }
    if (codec != requested)
        std::printf("%s is missing, encoding with %s\n", options_.encoder.c_str(),
                    codec == MEM_CODEC_X264 ? "x264" : "openh264");

    video_.fmt = MEM_FMT_NV12;
    video_.width = options_.inputWidth;
    video_.height = options_.inputHeight;
    // NV12 rows without padding: the interleaved chroma row is as many bytes wide as the luma row.
    video_.stride_y = options_.inputWidth;
    video_.stride_uv = options_.inputWidth;
    video_.enc_width = options_.encodeWidth;
    video_.enc_height = options_.encodeHeight;
    video_.codec = requested;
    video_.bitrate = options_.videoBitrate;
    video_.framerate = options_.framerate;
    // Two picture intervals: 80 ms at 25 fps, so a first picture with pts 0 and cts 80 gets the
    // decoding time 0.
    timelineOffsetMs_ = 2000 / options_.framerate;
    if (!options_.logoPath.empty() && !logo_.Open(options_.logoPath, options_.logoX, options_.logoY, video_, error))
        return false;
    // The outputs below are opened with video_ as this call leaves it, so the encoder comes first.
    videoCtx_ = Mem_VideoCtxOpen(&video_);
    if (videoCtx_ == nullptr) {
        error = "cannot open the video encoder";
        return false;
    }

    audio_.codec = 0;
    audio_.nb_samples = kSamplesPerFrame;
    audio_.sample_rate = kAacRate;
    audio_.channels = options_.channels;
    audio_.fmt = 1;
    audio_.channel_layout = options_.channels == 1 ? 0x4 : 0x3;
    audio_.bitrate = options_.audioBitrate;
    if (!tone_.Open(options_.audioInRate, error)) return false;
    audioCtx_ = Mem_AudioCtxOpen(&audio_, options_.enhance ? 1 : 0);
    if (audioCtx_ == nullptr) {
        error = "cannot open the audio encoder";
        return false;
    }

    if (!options_.url.empty()) {
        sender_.reset(new SendQueue(options_.url));
        if (!sender_->Start(video_, audio_, error)) {
            // A queue that did not start must not be left for TearDown, which would call Finish on
            // it.
            sender_.reset();
            return false;
        }
    }
    // Adaptation works from the send queue's waiting time, so without a server it is off.
    if (!quality_.Open(sender_ != nullptr ? options_.qos : "off", video_, error)) return false;
    if (!options_.flvPath.empty() && !flv_.Open(options_.flvPath, video_, audio_)) {
        error = "cannot create " + options_.flvPath;
        return false;
    }
    if (!options_.mp4Path.empty() && !mp4_.Open(options_.mp4Path, video_, audio_)) {
        error = "cannot create " + options_.mp4Path;
        return false;
    }
    std::printf("publishing %dx%d at %d fps, %u bit/s (after clamping) and AAC %d ch at %d bit/s for %d s\n",
                video_.enc_width, video_.enc_height, video_.framerate, video_.bitrate, audio_.channels,
                audio_.bitrate, options_.seconds);
    std::fflush(stdout);
    return true;
}

bool LivePush::EncodePicture(int64_t timeMs, std::string &error) {
    // The motion follows picturesIn, not timeMs, so skipped pictures leave no jump in it.
    DrawMovingPicture(options_.inputWidth, options_.inputHeight, static_cast<int>(counters_.picturesIn), picture_);
    ++counters_.picturesIn;
    bool sizeChanged = false;
    if (sender_ != nullptr &&
        !quality_.Adapt(videoCtx_, video_, sender_->OldestWaitMs(), sizeChanged, error))
        return false;
    // Only Adapt sets sizeChanged, and it runs only with a sender, so sender_ is not null here.
    // The call precedes the first picture of the new size.
    if (sizeChanged) sender_->HeadData(static_cast<uint32_t>(lastTimeMs_), video_, audio_);
    // Zeroed, so size reads 0 when the encoder writes nothing into it.
    MemEncodeFrame frame{};
    const MemI420FrameEx *withLogo = logo_.Apply(picture_, options_.inputWidth, options_.inputHeight);
    if (logo_.IsOpen() && withLogo == nullptr) {
        error = "cannot convert the picture for the logo";
        return false;
    }
    int result = Mem_VideoEncode(videoCtx_, picture_.data(), withLogo, timeMs, &frame);
    if (result == MEM_NULL_PARAM) {
        error = "the video encoder refused its arguments";
        return false;
    }
    if (result == MEM_OK && frame.size == 0) ++counters_.picturesDropped;
    if (frame.size == 0) return true;
    ++counters_.picturesOut;

    // Once a second a picture carries a text for players that read user-data SEI.
    const char *userText = nullptr;
    // At 25 fps this picks encoded pictures 1, 26, 51 and so on.
    if (counters_.picturesOut % static_cast<uint64_t>(options_.framerate) == 1) {
        userText_ = "live_push picture " + std::to_string(counters_.picturesOut) + " at " +
                    std::to_string(frame.pts) + " ms";
        userText = userText_.c_str();
    }
    // FLV tags carry the decoding time and the composition offset; with B-frames the two differ.
    const uint64_t decodeTime = static_cast<uint64_t>(frame.pts - frame.cts + timelineOffsetMs_);
    const AccessUnitKind kind = ScanAccessUnit(frame.data, frame.size);
    // frame.data lasts only until the next encode call, so all outputs get the picture here.
    if (sender_ != nullptr) sender_->Video(frame, decodeTime, userText, kind);
    flv_.Video(frame, decodeTime);
    mp4_.Video(frame, decodeTime);
    lastTimeMs_ = static_cast<int64_t>(decodeTime);
    return true;
}

bool LivePush::EncodeAudio(int64_t timeMs, std::string &error) {
    if (!tone_.NextBlock(kSamplesPerFrame, options_.channels, pcm_)) {
        error = "resampling the tone failed";
        return false;
    }
    uint8_t *aac = nullptr;
    uint32_t size = 0;
    if (Mem_AudioProcStream(audioCtx_, nullptr, reinterpret_cast<const uint8_t *>(pcm_.data()),
                            static_cast<int32_t>(pcm_.size() * sizeof(int16_t)), &aac, &size) != 0) {
        error = "the audio encoder failed";
        return false;
    }
    if (aac == nullptr || size == 0) return true;  // still gathering (speech enhancer) or no bytes this frame
    ++counters_.audioFrames;
    // AppendAdtsFrame adds to the end, so the previous frame has to go first.
    adts_.clear();
    AppendAdtsFrame(aac, size, options_.channels, adts_);
    // The same shift as for the pictures keeps sound and picture together.
    const uint64_t time = static_cast<uint64_t>(timeMs + timelineOffsetMs_);
    if (sender_ != nullptr) sender_->Audio(adts_, time);
    flv_.Audio(adts_, time);
    mp4_.Audio(adts_, time);
    return true;
}

void LivePush::PrintProgress(int second) {
    uint64_t prepareMs = 0, encodeMs = 0, intervalMs = 0;
    uint32_t framerate = 0, bitrate = 0;
    Mem_VideoGetStats(videoCtx_, &prepareMs, &encodeMs, &intervalMs, &framerate, &bitrate);
    SendQueue::Progress sent;
    if (sender_ != nullptr) sent = sender_->Read();
    std::string late;
    // Said once a picture has been skipped, or while the lag exceeds one picture interval, 40 ms
    // at 25 fps.
    if (counters_.picturesLate != 0 || counters_.lateMs > 1000 / options_.framerate)
        late = "; behind real time by " + std::to_string(counters_.lateMs) + " ms, " +
               std::to_string(counters_.picturesLate) + " pictures skipped to keep up";
    std::string queue;
    if (sender_ != nullptr)
        queue = "; send queue " + std::to_string(sent.oldestWaitMs) + " ms, " +
                std::to_string(sent.picturesDropped) + " pictures not sent" +
                (sent.connected ? "" : ", connection lost");
    std::printf("%3d s: pictures in %llu, out %llu, dropped %llu; audio frames %llu; sent %llu bytes; "
                "prepare %llu ms, encode %llu ms per picture%s%s%s\n",
                second, static_cast<unsigned long long>(counters_.picturesIn),
                static_cast<unsigned long long>(counters_.picturesOut),
                static_cast<unsigned long long>(counters_.picturesDropped),
                static_cast<unsigned long long>(counters_.audioFrames),
                static_cast<unsigned long long>(sent.bytesSent), static_cast<unsigned long long>(prepareMs),
                static_cast<unsigned long long>(encodeMs), quality_.InForce(video_).c_str(), queue.c_str(),
                late.c_str());
    std::fflush(stdout);
}

void LivePush::ReportFailedRecordings() {
    // recording here is the answer of NewlyFailed, and both recordings are asked before the first
    // line is printed.
    for (auto [recording, path] : {std::pair{flv_.NewlyFailed(), &options_.flvPath},
                                   std::pair{mp4_.NewlyFailed(), &options_.mp4Path}})
        if (recording)
            std::fprintf(stderr, "live_push: recording %s failed: a write did not reach the file (is the disk full?)%s\n",
                         path->c_str(), sender_ != nullptr ? "; publishing goes on" : "");
}

// Makes pictures and audio frames in one loop, taking whichever is due first and waiting for its
// time. With 25 fps the order begins picture 0 ms, audio 0, audio 23, picture 40, audio 46. A stop
// signal counts as a normal end and returns true.
bool LivePush::Run(std::string &error) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const int64_t endMs = int64_t{options_.seconds} * 1000;
    int64_t pictures = 0, audioFrames = 0, dueAt = 0;
    int reported = 0;
    while (StopSignal() == 0) {
        // Times are derived from the counts, not summed, so rounding does not build up: at 30 fps
        // 33, 66, 100 ms.
        const int64_t videoAt = pictures * 1000 / options_.framerate;
        const int64_t audioAt = audioFrames * kSamplesPerFrame * 1000 / kAacRate;
        dueAt = std::min(videoAt, audioAt);
        if (dueAt >= endMs) break;
        // Deadlines are measured from the fixed start; after a stall the passed ones do not wait,
        // and the loop catches up.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(dueAt));
        const int64_t lateMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   Clock::now() - start - std::chrono::milliseconds(dueAt)).count();
        if (videoAt <= audioAt) {
            // Audio is always made; a picture that is already too late is not.
            if (lateMs > kLateMs) ++counters_.picturesLate;
            else if (!EncodePicture(videoAt, error)) return false;
            // A skipped picture counts too, which moves the next deadline on; otherwise the same
            // late picture would come up forever.
            ++pictures;
        } else {
            if (!EncodeAudio(audioAt, error)) return false;
            ++audioFrames;
        }
        ReportFailedRecordings();
        if (sender_ != nullptr && sender_->GaveUp(error)) return false;
        // One line per second of stream time; the first comes with the first item due at 1000 ms
        // or later.
        if (dueAt / 1000 > reported) {
            counters_.lateMs = std::max<int64_t>(lateMs, 0);
            PrintProgress(++reported);
        }
    }
    // At the time limit dueAt may lie past endMs, hence the min: a 10 s push at 25 fps ends at
    // 10000 + 80 ms. The max keeps the end from lying before the last picture.
    lastTimeMs_ = std::max(lastTimeMs_, std::min(dueAt, endMs) + timelineOffsetMs_);
    return true;
}

bool LivePush::Finish() {
    // The outputs close before the check, so a failure seen up to then is still named and counted.
    TearDown();
    ReportFailedRecordings();
    return !flv_.Failed() && !mp4_.Failed();
}

void LivePush::PrintSummary() const {
    std::string recorded;
    if (!options_.flvPath.empty() && !flv_.Failed()) recorded = options_.flvPath;
    if (!options_.mp4Path.empty() && !mp4_.Failed()) recorded += (recorded.empty() ? "" : " and ") + options_.mp4Path;
    SendQueue::Progress sent;
    if (sender_ != nullptr) sent = sender_->Read();
    std::printf("done: %llu pictures in, %llu encoded, %llu dropped to hold the rate, %llu skipped to keep up "
                "with real time; %llu audio frames; %llu bytes sent, %llu pictures not sent, %u new channels%s%s\n",
                static_cast<unsigned long long>(counters_.picturesIn),
                static_cast<unsigned long long>(counters_.picturesOut),
                static_cast<unsigned long long>(counters_.picturesDropped),
                static_cast<unsigned long long>(counters_.picturesLate),
                static_cast<unsigned long long>(counters_.audioFrames),
                static_cast<unsigned long long>(sent.bytesSent),
                static_cast<unsigned long long>(sent.picturesDropped), sent.newChannels,
                recorded.empty() ? "" : "; recorded ", recorded.c_str());
    std::fflush(stdout);
}

// In the order a host tears down: the rest of the queue and the end of stream, the channel, writers, encoders.
void LivePush::TearDown() {
    // sender_ is kept, since PrintSummary reads its totals after Finish. The encoder pointers are
    // cleared because the destructor calls this again.
    if (sender_ != nullptr) sender_->Finish(static_cast<uint32_t>(lastTimeMs_), kDrainMs);
    flv_.Close();
    mp4_.Close();
    if (videoCtx_ != nullptr) Mem_VideoCtxClose(videoCtx_);
    videoCtx_ = nullptr;
    if (audioCtx_ != nullptr) Mem_AudioCtxClose(audioCtx_);
    audioCtx_ = nullptr;
}

} // namespace

// Exit codes: 0 for done or help, 1 for a failed push or recording, 2 for bad options, and 128 + 2
// or 128 + 15 when stopped by SIGINT or SIGTERM.
int main(int argc, char **argv) {
    LivePushOptions options;
    bool help = false;
    std::string error;
    if (!ParseLivePushOptions(argc, argv, options, help, error)) {
        std::fprintf(stderr, "live_push: %s\n", error.c_str());
        return 2;
    }
    if (help) {
        std::fputs(LivePushUsage().c_str(), stdout);
        return 0;
    }

    // The engine's information lines would bury the progress lines; warnings and errors still show.
    setenv("ZAL_LOG_LEVEL", "2", 0);
    CatchStopSignals();
    Mem_LoadSysFuncs();
    Mem_Load();
    Mep_Rtmp_InitLogCallback();
    bool done = false, recorded = true;
    {
        // The enclosing block ends the push, with its encoders and outputs, before the engine is
        // unloaded below.
        LivePush push(options);
        done = push.Open(error) && push.Run(error);
        // Runs even when Open or Run failed, to close whatever had been opened.
        recorded = push.Finish();
        if (done) push.PrintSummary();
    }
    Mem_Unload();
    Mem_UnloadSysFuncs();
    // After the tear-down, so that the verdict is the last line.
    if (!done) std::fprintf(stderr, "live_push: %s\n", error.c_str());
    // A failure outranks the signal: a stopped push returns 128 + signal only when no recording
    // failed.
    if (!done || !recorded) return 1;
    if (StopSignal() != 0) {
        std::fprintf(stderr, "live_push: stopped by %s; the recordings are finished\n",
                     StopSignal() == SIGINT ? "SIGINT" : "SIGTERM");
        return 128 + StopSignal();
    }
    return 0;
}
