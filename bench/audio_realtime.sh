#!/usr/bin/env bash
# Prints how many times faster than real time the speech enhancer (60 s mono) and the whole audio path
# (enhancer and AAC, 60 s stereo) run on one core. Usage: bench/audio_realtime.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/bench-release}
# The benchmarks share the tests' signal helpers: they build with BUILD_TESTING on (the default).
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j4 --target audio_bench >/dev/null
# Logging of the engine would only add noise to the timing.
ZAL_LOG_LEVEL=0 taskset -c 0 "$dir/bin/audio_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_format=json 2>/dev/null | python3 -c '
import json, sys
goals = {"BM_EnhancerMono": ("enhancer, 60 s mono", 50), "BM_AudioPathStereo": ("enhancer + AAC, 60 s stereo", 20)}
for b in json.load(sys.stdin)["benchmarks"]:
    if b.get("aggregate_name") != "median": continue
    name, goal = goals[b["run_name"]]
    factor = b["x_realtime"]
    verdict = "met" if factor >= goal else "MISSED"
    print(f"{name}: {factor:.1f} x real time (goal {goal}: {verdict})")
'
