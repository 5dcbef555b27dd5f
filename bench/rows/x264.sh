# The engine's x264 session (open, 150 encode calls of 640 x 360 moving-pattern pictures, close) against
# ffmpeg's libx264 with the same settings on the same pictures, per picture. ffmpeg's figure is net: its
# run that only reads and passes the raw pictures on is subtracted, run beside it. Both sides count open,
# encode and close; ffmpeg also encodes the one picture x264 holds at the end, which the engine drops.
source "$(dirname "$0")/../lib.sh"
count=150
raw=$BENCH_WORK/640x360.yuv
"$BENCH_BIN/write_moving_pattern" 640 360 $count "$raw"
read -r -a x264 <<< "$(bench_x264_options 1000000 25)"
input=(-nostdin -loglevel error -f rawvideo -pix_fmt yuv420p -s 640x360 -r 25 -i "$raw")

engine() { bench_gb h264_encode_bench X264Session cpu_time --benchmark_min_time=0 | awk -v n=$count '{ printf "%.1f\n", $1 * 1000 / n }'; }
peer() {
  local all pass
  all=$(bench_cpu_ms ffmpeg "${input[@]}" "${x264[@]}" -f null -)
  pass=$(bench_cpu_ms ffmpeg "${input[@]}" -c:v wrapped_avframe -f null -)
  awk -v a="$all" -v p="$pass" -v n=$count 'BEGIN { printf "%.1f\n", (a - p) * 1000 / n }'
}
bench_pairs "x264 session 640x360 vs ffmpeg libx264 (net)" "CPU us/picture" lower "<= 1.0" engine peer
rm -f "$raw"
