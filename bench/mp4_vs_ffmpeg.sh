#!/usr/bin/env bash
# Writes the 60-second 720p stream of the FLV benchmark (H.264 access units and ADTS frames ready in memory)
# into an MP4 file on a memory file system with the engine, and times ffmpeg remuxing the same elementary
# streams (-c copy -f mp4), in alternating repetitions; prints the ratio of median wall times and the memory
# the sample tables held per sample. Usage: bench/mp4_vs_ffmpeg.sh [build folder, default build/normal]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/normal}
bench=$build/bin/mp4_write_bench
[ -x "$bench" ] || { echo "build $bench first (cmake --build $build --target mp4_write_bench)" >&2; exit 1; }

work=$(mktemp -d /dev/shm/mp4-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
fps=30
reps=7
echo "making the 60-second streams..."
bench/make_streams.sh "$work" $fps
echo "video $(stat -c %s "$work/video.h264") bytes, audio $(stat -c %s "$work/audio.aac") bytes"

# One column of the benchmark's CSV row, found by its header.
column() { awk -F, -v want="$1" 'NR == 1 { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); if ($i == want) c = i } }
                                  NR == 2 { print $c }'; }

engine_runs=() ffmpeg_runs=() per_sample=""
for _ in $(seq $reps); do
  csv=$(MP4_BENCH_H264=$work/video.h264 MP4_BENCH_AAC=$work/audio.aac MP4_BENCH_FPS=$fps \
    MP4_BENCH_OUT=$work/engine.mp4 "$bench" --benchmark_format=csv 2>/dev/null)
  engine_runs+=("$(column real_time <<<"$csv")")
  per_sample=$(column table_bytes_per_sample <<<"$csv")

  start=$(date +%s%N)
  ffmpeg -nostdin -v error -y -framerate $fps -i "$work/video.h264" -i "$work/audio.aac" -c copy -f mp4 \
    "$work/ffmpeg.mp4"
  ffmpeg_runs+=("$(awk -v ns=$(( $(date +%s%N) - start )) 'BEGIN { printf "%.3f", ns / 1e6 }')")
done
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
engine_ms=$(median "${engine_runs[@]}")
ffmpeg_ms=$(median "${ffmpeg_runs[@]}")

echo "engine MP4 writer: $engine_ms ms (median of $reps), file $(stat -c %s "$work/engine.mp4") bytes"
echo "ffmpeg -c copy -f mp4: $ffmpeg_ms ms (median of $reps), file $(stat -c %s "$work/ffmpeg.mp4") bytes"
awk -v b="$per_sample" 'BEGIN { printf "sample tables: %.1f bytes of memory per sample (goal: under 64)\n", b }'
awk -v e="$engine_ms" -v f="$ffmpeg_ms" 'BEGIN { printf "ratio ffmpeg / engine (MP4 write): %.1f (goal: at least 3)\n", f / e }'
