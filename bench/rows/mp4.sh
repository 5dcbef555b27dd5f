# MP4 writing of the FLV row's 60-second stream to the memory file system: the engine's writer against
# libavformat's MP4 muxer, library to library (the same packets in memory, one call per access unit or
# frame, every sample handed to the file system as it comes on both sides); and beside it, in wall time, the
# engine's writer against a whole ffmpeg process remuxing the same elementary streams (-c copy -f mp4).
# Then the sample tables' memory per sample.
source "$(dirname "$0")/../lib.sh"
bench_streams
export MP4_BENCH_H264=$BENCH_STREAMS/video.h264 MP4_BENCH_AAC=$BENCH_STREAMS/audio.aac MP4_BENCH_FPS=$BENCH_FPS

engine_library() { MP4_BENCH_OUT=$BENCH_WORK/engine.mp4 bench_gb mp4_write_bench BM_WriteMp4 cpu_time; }
peer_library() { MP4_BENCH_OUT=$BENCH_WORK/lavf.mp4 bench_gb lavf_bench BM_LavfWriteMp4 cpu_time; }
bench_pairs "MP4 write 60 s, library vs libavformat" "CPU ms" lower "<= 0.67" engine_library peer_library

export MP4_BENCH_OUT=$BENCH_WORK/engine.mp4
engine() { bench_gb mp4_write_bench BM_WriteMp4 real_time; }
peer() {
  local start end
  start=$(date +%s%N)
  ffmpeg -nostdin -v error -y -framerate "$BENCH_FPS" -i "$MP4_BENCH_H264" -i "$MP4_BENCH_AAC" -c copy -f mp4 \
    "$BENCH_WORK/ffmpeg.mp4"
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.1f\n", ns / 1e6 }'
}
bench_pairs "MP4 write 60 s, library vs ffmpeg -c copy process" "wall ms" lower "<= 0.33" engine peer
per_sample=$(bench_gb mp4_write_bench BM_WriteMp4 table_bytes_per_sample --benchmark_min_time=0)
printf 'note|MP4 sample tables: %.1f bytes of memory per sample (goal < 64)\n' "$per_sample"
rm -f "$BENCH_WORK"/*.mp4
