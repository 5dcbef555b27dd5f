// The PCM resampler of the platform table on 60 s of 48 kHz mono voice, to 44.1 kHz in 10 ms blocks, and the
// library's resampler alone on the same blocks. Counter x_realtime: seconds of audio per second of time.
#include <benchmark/benchmark.h>

#include <vector>

#include "media/audio/push_resampler.h"
#include "mem_sys.h"
#include "support/audio/voiced_signal.h"

namespace {

// Runs the same 48 kHz voice through a resampler block by block, once through the open, process
// and close entries of the system function table and once straight through webrtc::PushResampler.
// Both rows set up a new resampler in each iteration, so that cost counts in both. They share the
// signal from Voice and the x_realtime counter, which makes them directly comparable.
const double kSeconds = 60.0;
const int kInRate = 48000, kOutRate = 44100;
const size_t kBlock = kInRate / 100;

// Built on the first call; both benchmarks call it ahead of their timed loop, so making the signal
// is not measured.
const std::vector<int16_t> &Voice() {
    static const std::vector<int16_t> mono = MakeNoisyVoice(kSeconds, 20.0, 5, kInRate).Mixed();
    return mono;
}

void BM_TableResampler(benchmark::State &state) {
    const std::vector<int16_t> &pcm = Voice();
    Mem_LoadSysFuncs();
    MemSysFuncTable &table = *Mem_GetSysFuncSenv();
    // In bytes: (441 + 1) * 2 = 884, one 16-bit sample more than 10 ms at 44.1 kHz.
    std::vector<uint8_t> out((kOutRate / 100 + 1) * 2);
    for (auto _ : state) {
        void *ctx = table.pfnAudioResampleOpen(kInRate, kOutRate, 1);
        for (size_t at = 0; at + kBlock <= pcm.size(); at += kBlock) {
            int outLen = 0;
            table.pfnAudioResampleProc(ctx, 1, kInRate, kOutRate, reinterpret_cast<const uint8_t *>(pcm.data() + at),
                                       static_cast<int>(kBlock * 2), out.data(), &outLen);
            benchmark::DoNotOptimize(out.data());
        }
        table.pfnAudioResampleClose(&ctx);
    }
    Mem_UnloadSysFuncs();
    // The library multiplies by the iterations and divides by the time: 20 ms per iteration gives
    // 60 / 0.02 = 3000.
    state.counters["x_realtime"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TableResampler)->Unit(benchmark::kMillisecond);

void BM_LibraryAlone(benchmark::State &state) {
    const std::vector<int16_t> &pcm = Voice();
    std::vector<int16_t> out(kOutRate / 100);
    for (auto _ : state) {
        webrtc::PushResampler<int16_t> resampler;
        resampler.InitializeIfNeeded(kInRate, kOutRate, 1);
        for (size_t at = 0; at + kBlock <= pcm.size(); at += kBlock) {
            resampler.Resample(pcm.data() + at, kBlock, out.data(), out.size());
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.counters["x_realtime"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LibraryAlone)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
