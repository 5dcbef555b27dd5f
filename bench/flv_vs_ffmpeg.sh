#!/usr/bin/env bash
# Writes a 60-second 720p stream (H.264 access units and ADTS frames ready in memory) into an FLV file on a
# memory file system with the engine, times ffmpeg remuxing the same elementary streams (-c copy -f flv),
# and prints the ratio of wall times. Usage: bench/flv_vs_ffmpeg.sh [build folder, default build/normal]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/normal}
bench=$build/bin/flv_write_bench
[ -x "$bench" ] || { echo "build $bench first (cmake --build $build --target flv_write_bench)" >&2; exit 1; }

work=$(mktemp -d /dev/shm/flv-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
fps=30
echo "making the 60-second streams..."
bench/make_streams.sh "$work" $fps
echo "video $(stat -c %s "$work/video.h264") bytes, audio $(stat -c %s "$work/audio.aac") bytes"

engine_ms=$(FLV_BENCH_H264=$work/video.h264 FLV_BENCH_AAC=$work/audio.aac FLV_BENCH_FPS=$fps \
  FLV_BENCH_OUT=$work/engine.flv "$bench" --benchmark_repetitions=7 --benchmark_report_aggregates_only=true \
  --benchmark_format=csv 2>/dev/null | awk -F, '$1 ~ /_median"?$/ { print $3 }')

runs=()
for _ in 1 2 3 4 5 6 7; do
  start=$(date +%s%N)
  ffmpeg -nostdin -v error -y -framerate $fps -i "$work/video.h264" -i "$work/audio.aac" -c copy -f flv \
    "$work/ffmpeg.flv"
  runs+=($(( ($(date +%s%N) - start) / 1000 )))
done
ffmpeg_ms=$(printf '%s\n' "${runs[@]}" | sort -n | sed -n 4p | awk '{ printf "%.3f", $1 / 1000 }')

echo "engine FLV writer: $engine_ms ms (median of 7), file $(stat -c %s "$work/engine.flv") bytes"
echo "ffmpeg -c copy -f flv: $ffmpeg_ms ms (median of 7), file $(stat -c %s "$work/ffmpeg.flv") bytes"
awk -v e="$engine_ms" -v f="$ffmpeg_ms" 'BEGIN { printf "ratio ffmpeg / engine: %.1f (goal: at least 2)\n", f / e }'
