// The speech enhancer and the whole audio path (enhancer and AAC) on 60 seconds of 44.1 kHz voice in noise.
// Counter x_realtime: seconds of audio processed per second of time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "media/enhancer/enhancer.h"
#include "mem_audio.h"
#include "mem_sys.h"
#include "support/audio/voiced_signal.h"

namespace {

// Times two jobs on one cached synthetic signal: the mono enhancer alone, and the full encode
// context fed a stereo form of it. Both walk the samples in whole blocks and rebuild their state
// in each iteration, so setup counts towards the time while generating the signal does not. The
// second job loads the engine's libraries before it opens a context.
const double kSeconds = 60.0;
const size_t kBlock = 1024;

const std::vector<int16_t> &Voice() {
    static const std::vector<int16_t> mono = MakeNoisyVoice(kSeconds, 5.0, 11).Mixed();
    return mono;
}

void BM_EnhancerMono(benchmark::State &state) {
    const std::vector<int16_t> &pcm = Voice();
    for (auto _ : state) {
        enhancer e;
        // A tail shorter than a block is dropped: 2,646,000 samples give 2,583 blocks and leave
        // 1,008.
        for (size_t at = 0; at + kBlock <= pcm.size(); at += kBlock) {
            int32_t count = 0;
            int16_t *out = enhancer_enhanceSpeech(&e, pcm.data() + at, kBlock, &count);
            benchmark::DoNotOptimize(out);
            free(out);
        }
    }
    // The library multiplies this value by the iterations and divides by the time: 10 iterations
    // in 2 seconds give 60 * 10 / 2 = 300.
    state.counters["x_realtime"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_EnhancerMono)->Unit(benchmark::kMillisecond);

void BM_AudioPathStereo(benchmark::State &state) {
    const std::vector<int16_t> pcm = Interleave(Voice(), 2);
    Mem_LoadSysFuncs();
    Mem_Load();
    MemAudioParam param = {};
    param.nb_samples = kBlock;
    param.sample_rate = 44100;
    param.channels = 2;
    param.fmt = 1;
    param.bitrate = 128000;
    const size_t block = kBlock * 2;
    for (auto _ : state) {
        void *ctx = Mem_AudioCtxOpen(&param, 1);
        if (ctx == nullptr) {
            state.SkipWithError("no AAC encoder");
            break;
        }
        for (size_t at = 0; at + block <= pcm.size(); at += block) {
            uint8_t *out = nullptr;
            uint32_t size = 0;
            // The length is in bytes: 1024 samples for 2 channels are 2048 values, or 4096 bytes.
            Mem_AudioProcStream(ctx, nullptr, reinterpret_cast<const uint8_t *>(pcm.data() + at),
                                static_cast<int32_t>(block * 2), &out, &size);
            benchmark::DoNotOptimize(out);
        }
        Mem_AudioCtxClose(ctx);
    }
    Mem_Unload();
    Mem_UnloadSysFuncs();
    state.counters["x_realtime"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AudioPathStereo)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
