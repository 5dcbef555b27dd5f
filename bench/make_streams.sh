#!/usr/bin/env bash
# Makes the benchmarks' 60-second streams: DIR/video.h264 (720p, Annex-B with access unit delimiters) and
# DIR/audio.aac (ADTS, 44.1 kHz stereo). Usage: bench/make_streams.sh DIR FPS
set -euo pipefail
dir=$1
fps=$2
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=1280x720:rate=$fps" -t 60 -c:v libx264 -preset veryfast \
  -b:v 2M -pix_fmt yuv420p -bf 0 -g 60 -x264-params aud=1 -f h264 "$dir/video.h264"
ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 60 -ac 2 -c:a aac -b:a 64k \
  -f adts "$dir/audio.aac"
