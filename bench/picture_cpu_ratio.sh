#!/usr/bin/env bash
# CPU-time ratios of the host's picture calls, from a built tree (default build/normal; a RelWithDebInfo
# build without sanitizers gives the figures that count):
#   - Mem_CovertRawToYuv420 per picture against ffmpeg's conversion of the same pictures (one thread),
#     YUY2 1280 x 720 to 640 x 360 and MJPEG (4:2:0) 1280 x 720 to 640 x 360 (goal: <= 1.0);
#   - the watermark of a 200 x 80 logo on a 1280 x 720 picture against the x264 encode of a 1280 x 720
#     picture (goal: < 0.05).
# ffmpeg's figure per picture is (time for all pictures - time for one) / (pictures - 1), so that its
# start-up is not counted. Engine and ffmpeg runs alternate for three rounds; the best round of each counts.
# Usage: bench/picture_cpu_ratio.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/normal}/bin
pictures=200
rounds=3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

source bench/benchmark_csv.sh

# CPU seconds (user + system) of one command.
cpu_seconds() {
  local TIMEFORMAT='%3U %3S'
  { time "$@" >/dev/null 2>&1; } 2>&1 | awk '{ printf "%.3f", $1 + $2 }'
}

source="testsrc2=size=1280x720:rate=25"
ffmpeg -nostdin -v error -f lavfi -i "$source" -frames:v $pictures -pix_fmt yuyv422 -f rawvideo "$tmp/camera.yuy2"
ffmpeg -nostdin -v error -f lavfi -i "$source" -frames:v $pictures -pix_fmt yuvj420p -q:v 3 -f mjpeg "$tmp/camera.mjpeg"
convert -size 200x80 gradient:'rgba(255,190,0,1)-rgba(0,120,255,0.3)' PNG32:"$tmp/logo.png"

yuy2_ffmpeg() {
  cpu_seconds ffmpeg -nostdin -v error -threads 1 -filter_threads 1 -f rawvideo -pix_fmt yuyv422 -s 1280x720 \
    -i "$tmp/camera.yuy2" -frames:v "$1" -vf scale=640:360:flags=area -pix_fmt yuv420p -f rawvideo -y /dev/null
}
mjpeg_ffmpeg() {
  cpu_seconds ffmpeg -nostdin -v error -threads 1 -filter_threads 1 -f mjpeg -i "$tmp/camera.mjpeg" \
    -frames:v "$1" -vf scale=640:360:flags=area -pix_fmt yuvj420p -f rawvideo -y /dev/null
}
per_picture_us() { awk -v all="$1" -v one="$2" -v n=$pictures 'BEGIN { printf "%.3f", (all - one) * 1000000 / (n - 1) }'; }

best() { sort -n | head -1; }
for round in $(seq $rounds); do
  "$bin/picture_convert_bench" --yuy2="$tmp/camera.yuy2" --mjpeg="$tmp/camera.mjpeg" --logo="$tmp/logo.png" \
    --benchmark_format=csv --benchmark_min_time=1 2>/dev/null | cpu_us >> "$tmp/engine"
  per_picture_us "$(yuy2_ffmpeg $pictures)" "$(yuy2_ffmpeg 1)" >> "$tmp/ffmpeg_yuy2"; echo >> "$tmp/ffmpeg_yuy2"
  per_picture_us "$(mjpeg_ffmpeg $pictures)" "$(mjpeg_ffmpeg 1)" >> "$tmp/ffmpeg_mjpeg"; echo >> "$tmp/ffmpeg_mjpeg"
  "$bin/h264_encode_bench" --benchmark_filter='X264Encode/1280/720' --benchmark_format=csv 2>/dev/null | cpu_us \
    | awk '$1 ~ /_median$/ { print $2 }' >> "$tmp/x264"
done

engine_of() { awk -v n="$1" '$1 == n { print $2 }' "$tmp/engine" | best; }
yuy2_us=$(engine_of convert_yuy2_1280x720_to_640x360)
mjpeg_us=$(engine_of convert_mjpeg_1280x720_to_640x360)
mark_us=$(engine_of watermark_on_1280x720)
ffmpeg_yuy2_us=$(best < "$tmp/ffmpeg_yuy2")
ffmpeg_mjpeg_us=$(best < "$tmp/ffmpeg_mjpeg")
x264_us=$(best < "$tmp/x264")

echo "YUY2 1280x720 -> 640x360, CPU per picture: engine $yuy2_us us, ffmpeg $ffmpeg_yuy2_us us"
awk -v a="$yuy2_us" -v b="$ffmpeg_yuy2_us" 'BEGIN { printf "ratio YUY2 conversion engine / ffmpeg (goal <= 1.0): %.3f\n", a / b }'
echo "MJPEG 1280x720 -> 640x360, CPU per picture: engine $mjpeg_us us, ffmpeg $ffmpeg_mjpeg_us us"
awk -v a="$mjpeg_us" -v b="$ffmpeg_mjpeg_us" 'BEGIN { printf "ratio MJPEG conversion engine / ffmpeg (goal <= 1.0): %.3f\n", a / b }'
echo "watermark 200x80 on 1280x720: $mark_us us; x264 encode of a 1280x720 picture: $x264_us us"
awk -v a="$mark_us" -v b="$x264_us" 'BEGIN { printf "ratio watermark / x264 encode 1280x720 (goal < 0.05): %.4f\n", a / b }'
