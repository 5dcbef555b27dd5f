#!/usr/bin/env bash
# CPU-time ratios of the video path, from a built tree (default build/normal; a RelWithDebInfo build
# without sanitizers gives the figures that count):
#   - each preparation path per picture against the x264 encode of a 640 x 360 picture (goal: <= 0.10);
#   - Mem_VideoEncode end to end, NV12 1280 x 720 to 640 x 360 with x264, against the same job in ffmpeg
#     (goal: <= 1.0).
# Usage: bench/video_cpu_ratio.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/normal}/bin
pictures=300
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

source bench/benchmark_csv.sh

"$bin/video_prepare_bench" --benchmark_format=csv --benchmark_min_time=0.5 2>/dev/null | cpu_us > "$tmp/prepare"
"$bin/video_encode_bench" --benchmark_format=csv --benchmark_min_time=3 2>/dev/null | cpu_us > "$tmp/encode"

"$bin/video_encode_bench" --dump-nv12="$tmp/camera.nv12" --pictures=$pictures
TIMEFORMAT='%3U %3S'
{ time ffmpeg -nostdin -v error -f rawvideo -pix_fmt nv12 -s 1280x720 -r 25 -i "$tmp/camera.nv12" \
    -vf scale=640:360:flags=area -c:v libx264 -preset veryfast -threads 1 -f h264 -y "$tmp/ffmpeg.h264"; } \
  2> "$tmp/ffmpeg_time"

encode_us=$(awk '$1 == "x264_encode_640x360" { print $2 }' "$tmp/encode")
whole_us=$(awk '$1 ~ /^video_encode_nv12/ { print $2 }' "$tmp/encode")
ffmpeg_us=$(awk -v n=$pictures '{ printf "%.3f", ($1 + $2) * 1000000 / n }' "$tmp/ffmpeg_time")

echo "x264 encode of one 640x360 picture: $encode_us us CPU"
echo "preparation per picture, and its ratio to that encode (goal <= 0.10):"
awk -v e="$encode_us" '{ printf "  %-36s %9.1f us  %.3f\n", $1, $2, $2 / e }' "$tmp/prepare"
echo "Mem_VideoEncode NV12 1280x720 -> 640x360 x264: $whole_us us CPU per picture"
echo "ffmpeg, same job (-threads 1):                 $ffmpeg_us us CPU per picture"
awk -v a="$whole_us" -v b="$ffmpeg_us" 'BEGIN { printf "ratio engine / ffmpeg (goal <= 1.0): %.3f\n", a / b }'
