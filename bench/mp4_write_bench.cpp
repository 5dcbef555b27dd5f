// Writes a ready-made stream (access units and ADTS frames in memory) into an MP4 file, as a host would:
// one call per access unit or frame, in time order. The streams come from the files named by
// MP4_BENCH_H264 (Annex-B with access unit delimiters) and MP4_BENCH_AAC (ADTS), MP4_BENCH_FPS gives the
// frame rate (default 30) and MP4_BENCH_OUT the output file (default /dev/shm/mp4_write_bench.mp4). The
// counter table_bytes_per_sample is the sample tables' memory per sample just before the file is finished.
// bench/rows/mp4.sh makes the streams and compares the figure with ffmpeg's remux.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_streams.h"
#include "mep_mp4.h"
#include "publish/mp4/mep_mp4_table_use.h"
#include "support/stream/es_streams.h"

namespace {

void BM_WriteMp4(benchmark::State &state) {
    const std::vector<Bytes> units = SplitAccessUnits(ReadFileBytes(BenchEnv("MP4_BENCH_H264", "")));
    const std::vector<Bytes> frames = SplitAdtsFrames(ReadFileBytes(BenchEnv("MP4_BENCH_AAC", "")));
    const int fps = std::atoi(BenchEnv("MP4_BENCH_FPS", "30").c_str());
    const std::string out = BenchEnv("MP4_BENCH_OUT", "/dev/shm/mp4_write_bench.mp4");
    if (units.empty() || frames.empty() || fps <= 0) {
        state.SkipWithError("set MP4_BENCH_H264 and MP4_BENCH_AAC to an H.264 and an ADTS stream");
        return;
    }
    MemVideoParam video = Bench720pVideo();
    MemAudioParam audio = BenchStereoAudio();
    audio.nb_samples = 1024;
    int64_t bytes = 0;
    double bytesPerSample = 0;
    for (auto _ : state) {
        MepMp4Obj *writer = Mep_MP4Open(out.c_str());
        if (writer == nullptr) {
            state.SkipWithError("cannot create the output file");
            return;
        }
        Mep_MP4SetParam(writer, 1, 1, &video, &audio);
        bytes += WriteInTimeOrder(units, frames, fps, [&](bool isVideo, const Bytes &data, uint64_t time) {
            Mep_MP4WriteData(writer, isVideo ? MEP_MP4_DATA_VIDEO : MEP_MP4_DATA_AUDIO, data.data(),
                             int32_t(data.size()), 0, time);
        });
        size_t tableBytes = 0;
        uint64_t samples = 0;
        Mep_MP4SampleTableUse(writer, &tableBytes, &samples);
        bytesPerSample = samples != 0 ? double(tableBytes) / double(samples) : 0;
        Mep_MP4CloseAsync(&writer);
        Mep_MP4CloseSync(&writer);
    }
    state.SetBytesProcessed(bytes);
    state.counters["access_units"] = double(units.size());
    state.counters["adts_frames"] = double(frames.size());
    state.counters["table_bytes_per_sample"] = bytesPerSample;
}

BENCHMARK(BM_WriteMp4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
