#!/usr/bin/env bash
# Publishes a 60-second 720p stream (H.264 access units and ADTS frames ready in memory) to a local nginx
# RTMP server as fast as it takes it, with the engine and with ffmpeg pushing the same streams as FLV
# (-c copy -f flv, no -re), and prints messages and megabits per second and the ratio of wall times.
# Usage: bench/rtmp_vs_ffmpeg.sh [build folder, default build/normal]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/normal}
bench=$build/bin/rtmp_publish_bench
[ -x "$bench" ] || { echo "build $bench first (cmake --build $build --target rtmp_publish_bench)" >&2; exit 1; }

work=$(mktemp -d /dev/shm/rtmp-bench-XXXXXX)
chmod 755 "$work"
nginx_pid=
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A loopback port that nothing listens on.
port=$(shuf -i 20000-60000 -n 1)
while (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; do port=$(shuf -i 20000-60000 -n 1); done
cat > "$work/nginx.conf" <<CONF
load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 64; }
rtmp { server { listen 127.0.0.1:$port; chunk_size 4096; application live { live on; } } }
CONF
nginx -c "$work/nginx.conf" -e "$work/error.log" -p "$work" &
nginx_pid=$!
for _ in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && break; sleep 0.05; done
(exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null || { echo "nginx did not start: $(cat "$work/error.log")" >&2; exit 1; }

fps=30
echo "making the 60-second streams..."
bench/make_streams.sh "$work" $fps
ffmpeg -nostdin -v error -framerate $fps -i "$work/video.h264" -i "$work/audio.aac" -c copy -f flv "$work/stream.flv"
bytes=$(( $(stat -c %s "$work/video.h264") + $(stat -c %s "$work/audio.aac") ))
messages=$(ffprobe -v error -show_entries packet=stream_index -of csv=p=0 "$work/stream.flv" | wc -l)
echo "video and audio: $bytes bytes, $messages packets"

engine=$(RTMP_BENCH_URL="rtmp://127.0.0.1:$port/live/" RTMP_BENCH_H264=$work/video.h264 \
  RTMP_BENCH_AAC=$work/audio.aac RTMP_BENCH_FPS=$fps "$bench" --benchmark_repetitions=7 \
  --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null | awk -F, '$1 ~ /_median"?$/')
engine_ms=$(echo "$engine" | awk -F, '{ print $3 }')

runs=()
for run in 1 2 3 4 5 6 7; do
  start=$(date +%s%N)
  ffmpeg -nostdin -v error -i "$work/stream.flv" -c copy -f flv "rtmp://127.0.0.1:$port/live/ffmpeg$run"
  runs+=($(( ($(date +%s%N) - start) / 1000 )))
done
ffmpeg_ms=$(printf '%s\n' "${runs[@]}" | sort -n | sed -n 4p | awk '{ printf "%.3f", $1 / 1000 }')

rates() { awk -v ms="$1" -v m="$messages" -v b="$bytes" \
  'BEGIN { printf "%.0f messages/s, %.1f Mbit/s", m / ms * 1000, b * 8 / ms / 1000 }'; }
echo "engine RTMP channel: $engine_ms ms (median of 7), $(rates "$engine_ms")"
echo "ffmpeg -c copy -f flv: $ffmpeg_ms ms (median of 7), $(rates "$ffmpeg_ms")"
awk -v e="$engine_ms" -v f="$ffmpeg_ms" 'BEGIN { printf "ratio ffmpeg / engine time: %.2f (goal: at least 1)\n", f / e }'
