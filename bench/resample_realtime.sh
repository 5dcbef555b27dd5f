#!/usr/bin/env bash
# Prints how many times faster than real time the table's PCM resampler turns 60 s of 48 kHz mono voice into
# 44.1 kHz in 10 ms blocks on one core, and its cost against the library's resampler alone on the same blocks.
# Usage: bench/resample_realtime.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/bench}
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j4 --target resample_bench >/dev/null
ZAL_LOG_LEVEL=0 taskset -c 0 "$dir/bin/resample_bench" --benchmark_repetitions=11 \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_format=json 2>/dev/null | python3 -c '
import json, sys
median = {b["run_name"]: b["x_realtime"] for b in json.load(sys.stdin)["benchmarks"]
          if b.get("aggregate_name") == "median"}
table, library = median["BM_TableResampler"], median["BM_LibraryAlone"]
goal = 500
verdict = "met" if table >= goal else "MISSED"
print(f"resampler, 60 s mono 48 kHz to 44.1 kHz in 10 ms blocks: {table:.0f} x real time (goal {goal}: {verdict})")
print(f"library alone on the same blocks: {library:.0f} x real time; table / library time: {library / table:.3f}")
'
