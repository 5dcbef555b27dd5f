// Publishes a ready-made stream (access units and ADTS frames in memory) to an RTMP server as fast as it
// takes it, as a host would: one call per access unit or frame, in time order, with the end-of-stream
// message. RTMP_BENCH_URL names the server part up to and including "/live/" (each run publishes a stream
// of its own name), RTMP_BENCH_H264 an Annex-B stream with access unit delimiters, RTMP_BENCH_AAC an ADTS
// stream and RTMP_BENCH_FPS the frame rate (default 30). bench/rows/rtmp.sh starts a server, makes
// the streams and compares the figure with lavf_bench and with ffmpeg pushing the same streams.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_streams.h"
#include "support/stream/es_streams.h"
#include "mep_rtmp.h"

namespace {

void BM_PublishRtmp(benchmark::State &state) {
    const std::vector<Bytes> units = SplitAccessUnits(ReadFileBytes(BenchEnv("RTMP_BENCH_H264", "")));
    const std::vector<Bytes> frames = SplitAdtsFrames(ReadFileBytes(BenchEnv("RTMP_BENCH_AAC", "")));
    const int fps = std::atoi(BenchEnv("RTMP_BENCH_FPS", "30").c_str());
    const std::string server = BenchEnv("RTMP_BENCH_URL", "");
    if (units.empty() || frames.empty() || fps <= 0 || server.empty()) {
        state.SkipWithError("set RTMP_BENCH_URL, RTMP_BENCH_H264 and RTMP_BENCH_AAC");
        return;
    }
    MemVideoParam video = Bench720pVideo();
    MemAudioParam audio = BenchStereoAudio();
    const char *user[2] = {nullptr, nullptr};
    int64_t bytes = 0, messages = 0, run = 0;
    for (auto _ : state) {
        void *channel = Mep_RtmpChnCreate((server + "bench" + std::to_string(run++)).c_str());
        if (channel == nullptr || Mep_RtmpChnStart(channel, &video, &audio, 1, 1) != 0) {
            Mep_RtmpChnDel(&channel);
            state.SkipWithError("cannot publish to the server");
            return;
        }
        size_t i = 0, j = 0;
        int block = 0, failed = 0;
        while (i < units.size() || j < frames.size()) {
            uint64_t videoTime = i * 1000 / fps;
            uint64_t audioTime = j * 1024 * 1000 / 44100;
            if (i < units.size() && (j >= frames.size() || videoTime <= audioTime)) {
                const Bytes &unit = units[i++];
                failed |= Mep_RtmpChnSendVideoFrame(channel, unit.data(), int32_t(unit.size()), 0, videoTime, user, 0,
                                                    &block);
                bytes += int64_t(unit.size());
            } else {
                const Bytes &frame = frames[j++];
                failed |= Mep_RtmpChnSendAudioFrame(channel, frame.data(), int32_t(frame.size()), audioTime, &block);
                bytes += int64_t(frame.size());
            }
            ++messages;
        }
        failed |= Mep_RtmpChnSendEndFrame(channel, uint32_t(frames.size() * 1024 * 1000 / 44100));
        Mep_RtmpChnDel(&channel);
        if (failed) {
            state.SkipWithError("a send failed");
            return;
        }
    }
    state.counters["messages_per_s"] = benchmark::Counter(double(messages), benchmark::Counter::kIsRate);
    state.counters["Mbit_per_s"] = benchmark::Counter(double(bytes) * 8 / 1e6, benchmark::Counter::kIsRate);
}

// The channel relays through a thread of its own: count the whole process.
BENCHMARK(BM_PublishRtmp)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
