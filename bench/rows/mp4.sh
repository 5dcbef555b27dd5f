# MP4 writing of the FLV row's 60-second stream to the memory file system, wall time: the engine's writer
# (the stream ready in memory, one call per access unit or frame) against a whole ffmpeg process remuxing
# the same elementary streams (-c copy -f mp4). Beside it, the sample tables' memory per sample.
source "$(dirname "$0")/../lib.sh"
bench_streams
export MP4_BENCH_H264=$BENCH_STREAMS/video.h264 MP4_BENCH_AAC=$BENCH_STREAMS/audio.aac MP4_BENCH_FPS=$BENCH_FPS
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
