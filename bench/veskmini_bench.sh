#!/usr/bin/env bash
# Prints the round trips of window.external and the time from process start to the first page's
# load, against a minimal WebKitGTK program on the same page. Usage: bench/veskmini_bench.sh [build folder]
set -euo pipefail

# On the display: milliseconds from starting the program until it prints "loaded", once per run.
if [ "${1:-}" = --first-page ]; then
  runs=$2
  shift 2
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$@" | { read -r _; }
    end=$(date +%s%N)
    echo $(( (end - start) / 1000000 ))
  done
  exit 0
fi

script=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
cd "$(dirname "$0")/.."
dir=${1:-build/bench}
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)" --target veskmini_bridge_bench veskmini_first_page minimal_webkit >/dev/null
bin=$(cd "$dir/bin" && pwd)
mkdir -p "$bin/html/bench"
page="$bin/html/bench/first.html"
echo '<!DOCTYPE html><html><body><p>first page</p></body></html>' > "$page"

export GDK_BACKEND=x11
xvfb-run -a -s "-screen 0 1280x1024x24" "$bin/veskmini_bridge_bench"

runs=9
first_page() {
  xvfb-run -a -s "-screen 0 1280x1024x24" "$script" --first-page "$runs" "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
ours=$(first_page "$bin/veskmini_first_page" "$page")
minimal=$(first_page "$bin/minimal_webkit" "$page")
echo "first page loaded after: VeskMini $ours ms, minimal WebKitGTK $minimal ms (median of $runs; goal: at most 1.2 times)"
awk -v a="$ours" -v b="$minimal" 'BEGIN { printf "ratio %.2f\n", a / b }'
