#!/usr/bin/env bash
# Prints the CPU time per picture of the engine's H.264 encode call against ffmpeg's libx264 encoding
# the same raw pictures with the adapter's settings, as far as ffmpeg's options reach them.
# Usage: bench/compare_x264_ffmpeg.sh [BUILD_DIR]     (default build/normal, built with the project)
# "net" subtracts what ffmpeg spends reading the raw file and passing the pictures on without encoding.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/normal}
bench=$build/bin/h264_encode_bench
writer=$build/bin/write_moving_pattern
for tool in "$bench" "$writer"; do
  [ -x "$tool" ] || { echo "missing $tool: build the project first" >&2; exit 1; }
done
count=150   # pictures per run: the benchmark's iteration count
runs=3      # median of this many runs, as the benchmark's repetitions
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bench" --benchmark_format=json --benchmark_out="$work/engine.json" --benchmark_out_format=json >/dev/null
engine_us() {  # benchmark, width, height: median CPU microseconds per picture
  jq -r --arg prefix "$1/$2/$3/" \
    '.benchmarks[] | select(.aggregate_name == "median" and (.run_name | startswith($prefix))) | .cpu_time' \
    "$work/engine.json"
}

cpu_seconds() {  # user + system CPU seconds of one run of the command
  local TIMEFORMAT='%3U %3S'
  { time "$@" >/dev/null 2>&1; } 2>&1 | awk '{ print $1 + $2 }'
}
median_cpu() {
  for _ in $(seq "$runs"); do cpu_seconds "$@"; done | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

printf '%-9s %14s %14s %12s %7s %12s %7s\n' size openh264_us x264_us ffmpeg_net ratio ffmpeg_all ratio
for size in "640 360 1000000" "1280 720 2500000"; do
  read -r width height bitrate <<<"$size"
  raw=$work/${width}x${height}.yuv
  "$writer" "$width" "$height" "$count" "$raw"
  input=(-nostdin -loglevel error -f rawvideo -pix_fmt yuv420p -s "${width}x${height}" -r 25 -i "$raw")
  # The adapter's settings: veryfast, one thread, Main 3.1, CRF 24, one reference and one B-frame,
  # key frames every 2 x 25 pictures, no look-ahead, VBV in the engine's 1024-bit kbit.
  vbv="vbv-maxrate=$((bitrate * 3 / 2 / 1024)):vbv-bufsize=$((bitrate / 1024))"
  rest="sliced-threads=0:sync-lookahead=0:rc-lookahead=0:mbtree=1:repeat-headers=1:non-deterministic=1"
  x264=(-c:v libx264 -preset veryfast -threads 1 -profile:v main -level 3.1 -crf 24 -refs 1 -bf 1 -g 50
        -sc_threshold 40 -x264-params "$vbv:$rest")
  encode=$(median_cpu ffmpeg "${input[@]}" "${x264[@]}" -f null -)
  passthrough=$(median_cpu ffmpeg "${input[@]}" -c:v wrapped_avframe -f null -)
  engine=$(engine_us X264Encode "$width" "$height")
  openh264=$(engine_us OpenH264Encode "$width" "$height")
  awk -v size="${width}x${height}" -v o="$openh264" -v e="$engine" -v all="$encode" -v pass="$passthrough" \
      -v n="$count" \
    'BEGIN { net = (all - pass) * 1e6 / n; gross = all * 1e6 / n;
             printf "%-9s %14.0f %14.0f %12.0f %7.2f %12.0f %7.2f\n", size, o, e, net, e / net, gross, e / gross }'
  rm -f "$raw"
done
echo "CPU microseconds per picture; ratio = engine x264 / ffmpeg libx264 (goal: at most 1.0)"
