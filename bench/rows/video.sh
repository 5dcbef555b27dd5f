# The video path: 300 NV12 pictures of 1280 x 720 encoded at 640 x 360 with x264, the engine
# (Mem_VideoEncode, read from and written to files like ffmpeg) against ffmpeg with exactly the engine's
# x264 settings and an area (box) scale, whole process against whole process; the outputs' sizes and PSNR
# (over the pictures both have: x264 holds the last one at the engine's close) go into notes. Then the
# preparation's share of the real path (the same calls as Mem_VideoEncode, over moving pictures), and one
# warm buffer's preparation against the x264 encode alone.
source "$(dirname "$0")/../lib.sh"
pictures=300
camera=$BENCH_WORK/camera.nv12
"$BENCH_BIN/video_encode_bench" --dump-nv12="$camera" --pictures=$pictures
# The context's bitrate for this stream, as Mem_VideoCtxOpen clamps it: what the adapter's VBV follows.
bitrate=$(bench_gb video_encode_bench x264_encode_640x360 bitrate --benchmark_min_time=0)
fps=$(bench_gb video_encode_bench x264_encode_640x360 framerate --benchmark_min_time=0)
read -r -a x264 <<< "$(bench_x264_options "${bitrate%.*}" "${fps%.*}")"

engine() {
  bench_cpu_ms "$BENCH_BIN/video_encode_bench" --encode-from="$camera" --encode-to="$BENCH_WORK/engine.h264"
}
peer() {
  bench_cpu_ms ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt nv12 -s 1280x720 -r 25 -i "$camera" \
    -vf scale=640:360:flags=area "${x264[@]}" -f h264 "$BENCH_WORK/ffmpeg.h264"
}
bench_pairs "video NV12 720p to 360p x264, whole process vs ffmpeg" "CPU ms" lower "<= 0.9" engine peer

psnr() {
  ffmpeg -nostdin -v info -i "$1" -f rawvideo -pix_fmt nv12 -s 1280x720 -r 25 -i "$camera" \
    -lavfi "[1:v]scale=640:360:flags=area[ref];[0:v][ref]psnr=shortest=1" -f null - 2>&1 |
    sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p'
}
for side in engine ffmpeg; do
  out=$BENCH_WORK/$side.h264
  echo "note|video output, $side: $(stat -c %s "$out") bytes, $(ffprobe -v error -count_frames -select_streams v \
    -show_entries stream=nb_read_frames -of csv=p=0 "$out") pictures, PSNR $(psnr "$out") dB against ffmpeg's area scale of the source"
done
rm -f "$camera" "$BENCH_WORK"/*.h264

# Both figures of the share come from one run: whichever side of a pair comes first runs it and leaves
# the other side's figure for the second.
share() {  # field 1 (preparation) or 2 (whole picture)
  local kept=$BENCH_WORK/share
  if [ -s "$kept" ]; then
    cut -d' ' -f"$1" "$kept"
    rm -f "$kept"
  else
    "$BENCH_BIN/video_encode_bench" --benchmark_filter=prepare_share --benchmark_format=json 2>/dev/null |
      jq -r '.benchmarks[0] | "\(.prepare_us) \(.picture_us)"' > "$kept"
    cut -d' ' -f"$1" "$kept"
  fi
}
engine_share() { share 1; }
peer_share() { share 2; }
bench_pairs "preparation / whole picture, real path (NV12 720p to 360p)" "CPU us" lower "< 0.03" \
  engine_share peer_share
engine_warm() { bench_gb video_prepare_bench nv12_1280x720_to_640x360 cpu_time; }
peer_warm() { bench_gb video_encode_bench x264_encode_640x360 cpu_time; }
bench_pairs "preparation of one warm buffer / x264 encode 640x360" "CPU us" lower "<= 0.10" engine_warm peer_warm
