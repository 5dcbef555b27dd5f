// Writes a ready-made stream (access units and ADTS frames in memory) into an FLV file, as a host would:
// one call per access unit or frame, in time order. The streams come from the files named by
// FLV_BENCH_H264 (Annex-B with access unit delimiters) and FLV_BENCH_AAC (ADTS), FLV_BENCH_FPS gives the
// frame rate (default 30) and FLV_BENCH_OUT the output file (default /dev/shm/flv_write_bench.flv).
// bench/rows/flv.sh makes the streams and compares the figure with lavf_bench and with ffmpeg.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_streams.h"
#include "support/stream/es_streams.h"
#include "mep_flv.h"

namespace {

void BM_WriteFlv(benchmark::State &state) {
    const std::vector<Bytes> units = SplitAccessUnits(ReadFileBytes(BenchEnv("FLV_BENCH_H264", "")));
    const std::vector<Bytes> frames = SplitAdtsFrames(ReadFileBytes(BenchEnv("FLV_BENCH_AAC", "")));
    const int fps = std::atoi(BenchEnv("FLV_BENCH_FPS", "30").c_str());
    const std::string out = BenchEnv("FLV_BENCH_OUT", "/dev/shm/flv_write_bench.flv");
    if (units.empty() || frames.empty() || fps <= 0) {
        state.SkipWithError("set FLV_BENCH_H264 and FLV_BENCH_AAC to an H.264 and an ADTS stream");
        return;
    }
    MemVideoParam video = Bench720pVideo();
    MemAudioParam audio = BenchStereoAudio();
    int64_t bytes = 0;
    for (auto _ : state) {
        MepFlvObj *writer = Mep_FLVOpen(out.c_str());
        if (writer == nullptr) {
            state.SkipWithError("cannot create the output file");
            return;
        }
        Mep_FLVSetParam(writer, 1, 1, &video, &audio);
        bytes += WriteInTimeOrder(units, frames, fps, [&](bool isVideo, const Bytes &data, uint64_t time) {
            Mep_FLVWriteData(writer, isVideo ? MEP_FLV_DATA_VIDEO : MEP_FLV_DATA_AUDIO, data.data(),
                             int32_t(data.size()), 0, time);
        });
        Mep_FLVCloseSync(&writer);
    }
    state.SetBytesProcessed(bytes);
    state.counters["access_units"] = double(units.size());
    state.counters["adts_frames"] = double(frames.size());
}

BENCHMARK(BM_WriteFlv)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
