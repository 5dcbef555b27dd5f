// The input preparation alone, per picture: conversion, rotation, scale and cut into an encoder
// picture, for the paths a camera or a frame record takes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "media/picture/picture_geometry.h"
#include "media/video/video_prepare.h"
#include "support/picture/video_stream.h"

namespace {

// Times each table row as its own benchmark, registered under the row's name. Source, destination
// planes and work buffers are set up once per run, outside the timed loop. Each iteration then
// refreshes the parameter flags and prepares the same input into the same planes, through the
// frame or the raw path.
struct PrepareCase {
    const char *name;
    int fmt, width, height, encWidth, encHeight, cameraid;
    bool frameRecord;
};

const PrepareCase kCases[] = {
    {"nv12_1280x720_to_640x360", MEM_FMT_NV12, 1280, 720, 640, 360, 0, false},
    {"nv12_640x480_to_640x360_cut", MEM_FMT_NV12, 640, 480, 640, 360, 0, false},
    {"nv12_640x360_as_is", MEM_FMT_NV12, 640, 360, 640, 360, 0, false},
    {"nv12_1280x720_turned_to_360x640", MEM_FMT_NV12, 1280, 720, 360, 640, 2, false},
    {"argb_1280x720_to_640x360", MEM_FMT_ARGB, 1280, 720, 640, 360, 0, false},
    {"frame_1280x720_to_640x360", MEM_FMT_I420, 1280, 720, 640, 360, 0, true},
    {"frame_640x480_to_640x360_cut", MEM_FMT_I420, 640, 480, 640, 360, 0, true},
};

void Prepare(benchmark::State &state, const PrepareCase &c) {
    MemVideoParam param = VideoStream(c.fmt, c.width, c.height, c.encWidth, c.encHeight, MEM_CODEC_NONE, c.cameraid);

    const size_t pixels = static_cast<size_t>(c.width) * c.height;
    std::vector<uint8_t> input(c.fmt == MEM_FMT_ARGB ? pixels * 4 : pixels * 3 / 2);
    // Multiplying by 7 alone repeats every 256 bytes, which would make all 1280-byte luma rows
    // identical; i / 4096 shifts the values by one every 4096 bytes.
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 7 + i / 4096);
    std::vector<uint8_t> encoderPlanes(static_cast<size_t>(c.encWidth) * c.encHeight * 3 / 2);
    // Points into encoderPlanes, so the vector must outlive the loop.
    const MemI420Frame picture = Mem_Video_PackedFrame(encoderPlanes.data(), c.encWidth, c.encHeight);
    const MemI420Frame record = Mem_Video_PackedFrame(input.data(), c.width, c.height);
    MemVideoWorkBuffers work{};

    for (auto _ : state) {
        Mem_Video_UpdateFlags(&param, picture.width);
        const int result = c.frameRecord ? Mem_Video_ProcFrame(&picture, &record, &param, &work)
                                         : Mem_Video_ConvertRaw(input.data(), &picture, &param, &work);
        if (result != 0) state.SkipWithError("preparation failed");
        // With the clobber below, makes the compiler treat the planes as read, so it cannot drop
        // their writes.
        benchmark::DoNotOptimize(encoderPlanes.data());
        benchmark::ClobberMemory();
    }
    Mem_Video_WorkBuffersRelease(&work);
}

// Runs during static initialization, so the cases are registered before main looks for them.
const bool kRegistered = [] {
    for (const PrepareCase &c : kCases) benchmark::RegisterBenchmark(c.name, Prepare, c)->Unit(benchmark::kMicrosecond);
    return true;
}();

} // namespace

BENCHMARK_MAIN();
