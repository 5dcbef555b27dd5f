// CPU time of one H.264 encode call per picture, through the encoder handle, for each adapter.
// Run by compare_x264_ffmpeg.sh; each run encodes the same numbered moving-pattern pictures that
// write_moving_pattern writes for ffmpeg.
#include <benchmark/benchmark.h>

#include "media/h264/mem_h264_encode.h"
#include "mem_sys.h"
#include "support/picture/moving_pattern.h"

namespace {

constexpr int kFrameMs = 40;

void EncodePictures(benchmark::State &state, int codec) {
    const MemH264EncodeParam request{codec, int(state.range(0)), int(state.range(1)), int(state.range(2)), 25};
    Mem_LoadSysFuncs();
    Mem_Load();
    MemI420FrameEx picture{};
    MemH264Encode *h = Mem_H264EncodeOpen(&request, &picture);
    if (h == nullptr) {
        state.SkipWithError("the encoder does not open (codec library missing?)");
    } else {
        int index = 0;
        for (auto _ : state) {
            state.PauseTiming();
            FillMovingPattern(picture, index);
            MemEncodeFrame out{};
            state.ResumeTiming();
            benchmark::DoNotOptimize(Mem_H264Encode(h, &picture, int64_t(index) * kFrameMs, &out));
            ++index;
        }
        Mem_H264EncodeClose(&h);
    }
    Mem_Unload();
    Mem_UnloadSysFuncs();
}

void X264Encode(benchmark::State &state) { EncodePictures(state, MEM_CODEC_X264); }
void OpenH264Encode(benchmark::State &state) { EncodePictures(state, MEM_CODEC_OPENH264); }

// width, height, bitrate; as many pictures as the comparison script gives ffmpeg.
void Sizes(benchmark::internal::Benchmark *b) {
    b->Args({640, 360, 1000000})->Args({1280, 720, 2500000});
    b->Iterations(150)->Repetitions(3)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK(X264Encode)->Apply(Sizes);
BENCHMARK(OpenH264Encode)->Apply(Sizes);

} // namespace

BENCHMARK_MAIN();
