// The peer of audio_bench's BM_EnhancerMono: WebRTC's noise suppression (its audio processing module at its
// default level, nothing else enabled) on the same 60 seconds of 44.1 kHz mono voice in noise, in its 10 ms chunks.
// Counter x_realtime: seconds of audio processed per second of time.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include "support/audio/voiced_signal.h"

namespace {

const double kSeconds = 60.0;
const int kRate = 44100;
const size_t kChunk = kRate / 100;

void BM_WebrtcNoiseSuppressionMono(benchmark::State &state) {
    static const std::vector<int16_t> pcm = MakeNoisyVoice(kSeconds, 5.0, 11).Mixed();
    std::vector<float> input(pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i) input[i] = float(pcm[i]) / 32768.0f;
    std::vector<float> output(kChunk);
    const webrtc::StreamConfig mono(kRate, 1);
    for (auto _ : state) {
        std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create());
        if (apm->noise_suppression()->Enable(true) != 0) {
            state.SkipWithError("noise suppression does not start");
            return;
        }
        for (size_t at = 0; at + kChunk <= input.size(); at += kChunk) {
            const float *src = input.data() + at;
            float *dst = output.data();
            if (apm->ProcessStream(&src, mono, mono, &dst) != 0) {
                state.SkipWithError("ProcessStream failed");
                return;
            }
            benchmark::DoNotOptimize(dst[0]);
        }
    }
    state.counters["x_realtime"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WebrtcNoiseSuppressionMono)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
