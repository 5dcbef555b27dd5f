# live_push's CPU per second of media while it publishes (the send queue, its thread and the channel's sends)
# against the same push recording only an FLV file: the difference bounds what the sending thread costs. The
# controller stays off on both sides (it only runs while publishing), so that both encode the same stream.
source "$(dirname "$0")/../lib.sh"
bench_nginx
seconds=6
run=0
per_second() { bench_cpu_ms "$@" | awk -v s="$seconds" '{ printf "%.1f\n", $1 / s }'; }
publishing() {
  run=$((run + 1))
  per_second "$BENCH_BIN/live_push" --duration "$seconds" --url "${BENCH_RTMP}push$run" --flv "$BENCH_WORK/p.flv" \
    --qos off
}
recording() { per_second "$BENCH_BIN/live_push" --duration "$seconds" --flv "$BENCH_WORK/r.flv"; }
bench_pairs "live_push 640x360, publishing and recording vs recording only" "CPU ms per s" lower "<= 1.05" \
  publishing recording
rm -f "$BENCH_WORK/p.flv" "$BENCH_WORK/r.flv"
