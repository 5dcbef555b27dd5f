#!/usr/bin/env bash
# Prints the round trips of window.external (the first page's load against a minimal WebKitGTK program is a
# row of bench/run). Usage: bench/veskmini_bench.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/bench-release}
# The benchmarks share the tests' helpers: they build with BUILD_TESTING on (the default).
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j4 --target veskmini_bridge_bench >/dev/null
export GDK_BACKEND=x11
xvfb-run -a -s "-screen 0 1280x1024x24" "$dir/bin/veskmini_bridge_bench"
