# What bench/run and the comparison rows share. Source it; bench/run sets BENCH_BIN (the Release build's
# programs), BENCH_WORK (a scratch folder on a memory file system, removed at the end) and BENCH_PAIRS.
#
# A row script (bench/rows/NAME.sh) prints, for each comparison it makes, one line
#   row|comparison|unit|better|goal|engine samples|peer samples
# where better is "lower" or "higher", goal a short text for the ratio engine / peer (or empty), and the
# samples are space-separated numbers from interleaved runs (bench_pairs makes them); and any number of
#   note|text
# lines, printed under the table. Everything else goes to standard error.

: "${BENCH_PAIRS:=10}"

# The median of a run's numbers from Google Benchmark: BIN FILTER FIELD [ARGS...]; FIELD is a JSON key of
# the benchmark (cpu_time, real_time, or a counter's name).
bench_gb() {
  local bin=$1 filter=$2 field=$3
  shift 3
  "$BENCH_BIN/$bin" --benchmark_filter="$filter" --benchmark_format=json "$@" 2>/dev/null |
    jq -r --arg f "$field" '[.benchmarks[] | select(.run_type == "iteration")][0] | if .error_occurred then "nan" else .[$f] end'
}

# User plus system CPU milliseconds of one run of a command (its output discarded).
# A run that fails counts as "nan", not as the little CPU it took to fail.
bench_cpu_ms() {
  local TIMEFORMAT='%3U %3S' times
  if ! times=$( { time "$@" >/dev/null 2>&1; } 2>&1 ); then
    echo "bench: $* failed" >&2
    echo nan
    return
  fi
  awk '{ printf "%.1f\n", ($1 + $2) * 1000 }' <<<"$times"
}

# Runs the two sides' sample commands (shell functions printing one number each) alternately, BENCH_PAIRS
# times, the engine first in odd pairs and the peer first in even ones; prints the row line.
# Usage: bench_pairs COMPARISON UNIT BETTER GOAL ENGINE_FUNCTION PEER_FUNCTION
bench_pairs() {
  local label=$1 unit=$2 better=$3 goal=$4 engine_fn=$5 peer_fn=$6 k
  local -a engine=() peer=()
  for k in $(seq "$BENCH_PAIRS"); do
    if (( k % 2 )); then
      engine+=("$($engine_fn)"); peer+=("$($peer_fn)")
    else
      peer+=("$($peer_fn)"); engine+=("$($engine_fn)")
    fi
  done
  echo "row|$label|$unit|$better|$goal|${engine[*]}|${peer[*]}"
}

# The 60-second 720p streams (video.h264 with access unit delimiters, audio.aac as ADTS), made once per run.
bench_streams() {
  BENCH_STREAMS=$BENCH_WORK/streams
  BENCH_FPS=30
  if [ ! -f "$BENCH_STREAMS/audio.aac" ]; then
    mkdir -p "$BENCH_STREAMS"
    "$(dirname "${BASH_SOURCE[0]}")/make_streams.sh" "$BENCH_STREAMS" "$BENCH_FPS"
  fi
}

# Starts an nginx RTMP server on a free loopback port for the rest of the calling script (stopped at its
# exit); sets BENCH_RTMP to its URL up to and including "/live/".
bench_nginx() {
  local dir
  dir=$(mktemp -d "$BENCH_WORK/nginx-XXXXXX")
  chmod 755 "$dir"
  local port
  port=$(shuf -i 20000-60000 -n 1)
  while (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null; do port=$(shuf -i 20000-60000 -n 1); done
  cat > "$dir/nginx.conf" <<CONF
load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;
daemon off;
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/error.log warn;
events { worker_connections 64; }
rtmp { server { listen 127.0.0.1:$port; chunk_size 4096; application live { live on; } } }
CONF
  nginx -c "$dir/nginx.conf" -e "$dir/error.log" -p "$dir" &
  BENCH_NGINX_PID=$!
  trap 'kill "$BENCH_NGINX_PID" 2>/dev/null; wait "$BENCH_NGINX_PID" 2>/dev/null' EXIT
  local _
  for _ in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null && break; sleep 0.05; done
  if ! (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null; then
    echo "nginx did not start: $(cat "$dir/error.log")" >&2
    return 1
  fi
  BENCH_RTMP=rtmp://127.0.0.1:$port/live/
}

# The engine's x264 settings as ffmpeg options (the adapter's: veryfast, Main 3.1, one thread, CRF 24, one
# reference and one B-frame, key frames every 2 seconds, scene cut 40, VBV in the engine's 1024-bit kbit,
# no look-ahead with mb-tree, headers repeated). Usage: bench_x264_options BITRATE FPS
bench_x264_options() {
  local bitrate=$1 fps=$2
  local params="threads=1:sliced-threads=0:non-deterministic=1:sync-lookahead=0:ref=1:bframes=1"
  params+=":keyint=$((2 * fps)):min-keyint=0:scenecut=40:crf=24:vbv-maxrate=$((bitrate * 3 / 2 / 1024))"
  params+=":vbv-bufsize=$((bitrate / 1024)):mbtree=1:rc-lookahead=0:repeat-headers=1:force-cfr=1"
  echo "-c:v libx264 -preset veryfast -profile:v main -level 3.1 -threads 1 -x264-params $params"
}
