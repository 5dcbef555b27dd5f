// CPU time of one H.264 encode call per picture, through the encoder handle, for each adapter; and of a
// whole x264 session per picture (open, 150 encodes, close), the work that ffmpeg's libx264 does on the
// same numbered moving-pattern pictures that write_moving_pattern writes for it (bench/rows/x264.sh).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "media/h264/mem_h264_encode.h"
#include "mem_sys.h"
#include "support/picture/i420_image.h"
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

// width, height, bitrate: per iteration one session of kSessionPictures pictures, made beforehand.
constexpr int kSessionPictures = 150;

void X264Session(benchmark::State &state) {
    const MemH264EncodeParam request{MEM_CODEC_X264, int(state.range(0)), int(state.range(1)), int(state.range(2)), 25};
    std::vector<I420Image> pictures;
    for (int i = 0; i < kSessionPictures; ++i) {
        pictures.emplace_back(request.width, request.height, 0);
        FillMovingPattern(pictures.back().FrameEx(), i);
    }
    Mem_LoadSysFuncs();
    Mem_Load();
    for (auto _ : state) {
        MemI420FrameEx picture{};
        MemH264Encode *h = Mem_H264EncodeOpen(&request, &picture);
        if (h == nullptr) {
            state.SkipWithError("the encoder does not open (codec library missing?)");
            break;
        }
        for (int i = 0; i < kSessionPictures; ++i) {
            const MemI420Frame from = pictures[size_t(i)].Frame();
            for (int row = 0; row < request.height; ++row)
                memcpy(picture.y + row * picture.stride_y, from.y + row * from.stride_y, size_t(request.width));
            for (int row = 0; row < request.height / 2; ++row) {
                memcpy(picture.u + row * picture.stride_u, from.u + row * from.stride_u, size_t(request.width / 2));
                memcpy(picture.v + row * picture.stride_v, from.v + row * from.stride_v, size_t(request.width / 2));
            }
            MemEncodeFrame out{};
            benchmark::DoNotOptimize(Mem_H264Encode(h, &picture, int64_t(i) * kFrameMs, &out));
        }
        Mem_H264EncodeClose(&h);
    }
    Mem_Unload();
    Mem_UnloadSysFuncs();
}

BENCHMARK(X264Encode)->Apply(Sizes);
BENCHMARK(X264Session)->Args({640, 360, 1000000})->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OpenH264Encode)->Apply(Sizes);

} // namespace

BENCHMARK_MAIN();
