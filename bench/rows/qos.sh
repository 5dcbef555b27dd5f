# The quality controller's cost per call, beside a call that only reads the controller. The program replays
# the same congestion values through each case in interleaved repetitions and prints the medians; the goal
# (well under a microsecond per picture) is absolute, so the figures go into a note.
source "$(dirname "$0")/../lib.sh"
"$BENCH_BIN/video_qos_bench" | awk '
  /^the values give/ { sub(/^the values give/, "the congestion values give"); coverage = $0 }
  /^[0-9]+ calls per case/ { runs = $1 " calls, median of " $7 " interleaved repetitions" }
  / ns per call;/ {
    sub(/^ +/, ""); sub(/ ns per call;.*/, " ns"); gsub(/  +/, " ")
    cases = cases (cases ? "; " : "") $0
  }
  END { print "note|quality controller per call (" runs "): " cases " (goal: well under 1000 ns); " coverage }'
