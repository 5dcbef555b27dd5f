// A small host of the engine: generates a moving picture and a tone, encodes them, and publishes them over
// RTMP and/or records them into FLV and MP4 files, as a live push does.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "adts_header.h"
#include "engine.h"
#include "logo_overlay.h"
#include "mp4_recording.h"
#include "options.h"
#include "stream_quality.h"
#include "test_signal.h"
#include "tone_input.h"

namespace {

const int kSamplesPerFrame = 1024;
const int kAacRate = 44100;

struct Counters {
    uint64_t picturesIn = 0, picturesOut = 0, picturesDropped = 0, audioFrames = 0, bytesSent = 0;
};

class LivePush {
public:
    explicit LivePush(const LivePushOptions &options) : options_(options) {}
    ~LivePush() { TearDown(); }

    // Opens the encoders and the outputs; false with a message in error.
    bool Open(std::string &error);
    // Runs for the chosen duration in real time; false with a message in error.
    bool Run(std::string &error);
    void PrintSummary() const;

private:
    bool EncodePicture(int64_t timeMs, std::string &error);
    bool EncodeAudio(int64_t timeMs, std::string &error);
    void PrintProgress(int second);
    void TearDown();

    LivePushOptions options_;
    MemVideoParam video_{};
    MemAudioParam audio_{};
    MemVideoEncodeCtx *videoCtx_ = nullptr;
    void *audioCtx_ = nullptr;
    void *channel_ = nullptr;
    bool publishing_ = false;
    MepFlvObj *flv_ = nullptr;
    Mp4Recording mp4_;
    std::vector<uint8_t> picture_, adts_;
    std::vector<int16_t> pcm_;
    ToneInput tone_;
    int64_t lastTimeMs_ = 0;
    // The encoder's first decoding times lie before its first picture (B-frames); every time handed to the
    // packaging calls moves by two picture intervals, so that none is negative.
    int64_t timelineOffsetMs_ = 0;
    Counters counters_;
    std::string userText_;
    LogoOverlay logo_;
    StreamQuality quality_;
};

bool LivePush::Open(std::string &error) {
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
    video_.stride_y = options_.inputWidth;
    video_.stride_uv = options_.inputWidth;
    video_.enc_width = options_.encodeWidth;
    video_.enc_height = options_.encodeHeight;
    video_.codec = requested;
    video_.bitrate = options_.videoBitrate;
    video_.framerate = options_.framerate;
    timelineOffsetMs_ = 2000 / options_.framerate;
    if (!options_.logoPath.empty() && !logo_.Open(options_.logoPath, options_.logoX, options_.logoY, video_, error))
        return false;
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
        channel_ = Mep_RtmpChnCreate(options_.url.c_str());
        if (channel_ == nullptr) {
            error = "not an RTMP URL with a stream name after \"/live/\": " + options_.url;
            return false;
        }
        if (Mep_RtmpChnStart(channel_, &video_, &audio_, 1, 1) != 0) {
            error = "cannot publish to " + options_.url + ": the server is unreachable or refused the stream";
            return false;
        }
        publishing_ = true;
    }
    if (!quality_.Open(publishing_ ? options_.qos : "off", video_, error)) return false;
    if (!options_.flvPath.empty()) {
        flv_ = Mep_FLVOpen(options_.flvPath.c_str());
        if (flv_ == nullptr) {
            error = "cannot create " + options_.flvPath;
            return false;
        }
        Mep_FLVSetParam(flv_, 1, 1, &video_, &audio_);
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
    DrawMovingPicture(options_.inputWidth, options_.inputHeight, static_cast<int>(counters_.picturesIn), picture_);
    ++counters_.picturesIn;
    if (!quality_.Adapt(videoCtx_, video_, channel_, audio_, static_cast<uint32_t>(lastTimeMs_), error)) return false;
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
    const char *texts[2] = {nullptr, nullptr};
    if (counters_.picturesOut % static_cast<uint64_t>(options_.framerate) == 1) {
        userText_ = "live_push picture " + std::to_string(counters_.picturesOut) + " at " +
                    std::to_string(frame.pts) + " ms";
        texts[0] = userText_.c_str();
    }
    // FLV tags carry the decoding time and the composition offset; with B-frames the two differ.
    const uint64_t decodeTime = static_cast<uint64_t>(frame.pts - frame.cts + timelineOffsetMs_);
    if (channel_ != nullptr) {
        int wouldBlock = 0;
        if (quality_.TimeSend([&] {
                return Mep_RtmpChnSendVideoFrame(channel_, frame.data, static_cast<int32_t>(frame.size),
                                                 static_cast<uint64_t>(frame.cts), decodeTime, texts, 0, &wouldBlock);
            }) != 0) {
            error = "sending video to " + options_.url + " failed";
            return false;
        }
        counters_.bytesSent += frame.size;
    }
    if (flv_ != nullptr)
        Mep_FLVWriteData(flv_, MEP_FLV_DATA_VIDEO, frame.data, static_cast<int32_t>(frame.size),
                         static_cast<uint64_t>(frame.cts), decodeTime);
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
    adts_.clear();
    AppendAdtsFrame(aac, size, options_.channels, adts_);
    if (channel_ != nullptr) {
        int wouldBlock = 0;
        if (Mep_RtmpChnSendAudioFrame(channel_, adts_.data(), static_cast<int32_t>(adts_.size()),
                                      static_cast<uint64_t>(timeMs + timelineOffsetMs_), &wouldBlock) != 0) {
            error = "sending audio to " + options_.url + " failed";
            return false;
        }
        counters_.bytesSent += adts_.size();
    }
    if (flv_ != nullptr)
        Mep_FLVWriteData(flv_, MEP_FLV_DATA_AUDIO, adts_.data(), static_cast<int32_t>(adts_.size()), 0,
                         static_cast<uint64_t>(timeMs + timelineOffsetMs_));
    mp4_.Audio(adts_, static_cast<uint64_t>(timeMs + timelineOffsetMs_));
    return true;
}

void LivePush::PrintProgress(int second) {
    uint64_t prepareMs = 0, encodeMs = 0, intervalMs = 0;
    uint32_t framerate = 0, bitrate = 0;
    Mem_VideoGetStats(videoCtx_, &prepareMs, &encodeMs, &intervalMs, &framerate, &bitrate);
    std::printf("%3d s: pictures in %llu, out %llu, dropped %llu; audio frames %llu; sent %llu bytes; "
                "prepare %llu ms, encode %llu ms per picture%s\n",
                second, static_cast<unsigned long long>(counters_.picturesIn),
                static_cast<unsigned long long>(counters_.picturesOut),
                static_cast<unsigned long long>(counters_.picturesDropped),
                static_cast<unsigned long long>(counters_.audioFrames),
                static_cast<unsigned long long>(counters_.bytesSent), static_cast<unsigned long long>(prepareMs),
                static_cast<unsigned long long>(encodeMs), quality_.InForce(video_).c_str());
    std::fflush(stdout);
}

bool LivePush::Run(std::string &error) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const int64_t endMs = int64_t{options_.seconds} * 1000;
    int64_t pictures = 0, audioFrames = 0;
    int reported = 0;
    for (;;) {
        const int64_t videoAt = pictures * 1000 / options_.framerate;
        const int64_t audioAt = audioFrames * kSamplesPerFrame * 1000 / kAacRate;
        const int64_t dueAt = std::min(videoAt, audioAt);
        if (dueAt >= endMs) break;
        std::this_thread::sleep_until(start + std::chrono::milliseconds(dueAt));
        bool ok = videoAt <= audioAt ? EncodePicture(videoAt, error) : EncodeAudio(audioAt, error);
        if (!ok) return false;
        if (videoAt <= audioAt) ++pictures; else ++audioFrames;
        if (dueAt / 1000 > reported) PrintProgress(++reported);
    }
    lastTimeMs_ = std::max(lastTimeMs_, endMs + timelineOffsetMs_);
    return true;
}

void LivePush::PrintSummary() const {
    std::string recorded;
    for (const std::string *path : {&options_.flvPath, &options_.mp4Path})
        if (!path->empty()) recorded += (recorded.empty() ? "; recorded " : " and ") + *path;
    std::printf("done: %llu pictures in, %llu encoded, %llu dropped to hold the rate; %llu audio frames; "
                "%llu bytes sent%s\n",
                static_cast<unsigned long long>(counters_.picturesIn),
                static_cast<unsigned long long>(counters_.picturesOut),
                static_cast<unsigned long long>(counters_.picturesDropped),
                static_cast<unsigned long long>(counters_.audioFrames),
                static_cast<unsigned long long>(counters_.bytesSent), recorded.c_str());
}

// In the order a host tears down: end of stream, channel, writer, encoders.
void LivePush::TearDown() {
    if (publishing_) Mep_RtmpChnSendEndFrame(channel_, static_cast<uint32_t>(lastTimeMs_));
    if (channel_ != nullptr) {
        Mep_RtmpChnStop(channel_);
        Mep_RtmpChnDel(&channel_);
    }
    if (flv_ != nullptr) {
        Mep_FLVCloseAsync(&flv_);
        Mep_FLVCloseSync(&flv_);
    }
    mp4_.Close();
    if (videoCtx_ != nullptr) Mem_VideoCtxClose(videoCtx_);
    videoCtx_ = nullptr;
    if (audioCtx_ != nullptr) Mem_AudioCtxClose(audioCtx_);
    audioCtx_ = nullptr;
}

} // namespace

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
    Mem_LoadSysFuncs();
    Mem_Load();
    Mep_Rtmp_InitLogCallback();
    bool done = false;
    {
        LivePush push(options);
        done = push.Open(error) && push.Run(error);
        if (done) push.PrintSummary();
    }
    Mem_Unload();
    Mem_UnloadSysFuncs();
    // After the tear-down, so that the verdict is the last line.
    if (!done) std::fprintf(stderr, "live_push: %s\n", error.c_str());
    return done ? 0 : 1;
}
