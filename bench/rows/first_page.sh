# Time from process start to the first page's load: VeskMini against the smallest WebKitGTK program on the
# same page, both without hardware acceleration, on an Xvfb display of their own.
source "$(dirname "$0")/../lib.sh"
if [ "${1:-}" != --on-display ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --on-display
fi
export GDK_BACKEND=x11
mkdir -p "$BENCH_WORK/html/bench"
page=$BENCH_WORK/html/bench/first.html
echo '<!DOCTYPE html><html><body><p>first page</p></body></html>' > "$page"
loaded_ms() {  # milliseconds from starting the program until it prints its first line
  local start end
  start=$(date +%s%N)
  "$@" | { read -r _; }
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 ))
}
engine() { loaded_ms "$BENCH_BIN/veskmini_first_page" "$page"; }
peer() { loaded_ms "$BENCH_BIN/minimal_webkit" "$page"; }
bench_pairs "VeskMini first page vs minimal WebKitGTK" "ms" lower "<= 1.2" engine peer
