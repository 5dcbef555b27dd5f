# The platform table's PCM resampler on 60 s of 48 kHz mono voice to 44.1 kHz in 10 ms blocks, one core,
# against the library's resampler called alone on the same blocks: the ratio shows what the table adds.
source "$(dirname "$0")/../lib.sh"
engine() { bench_gb resample_bench BM_TableResampler x_realtime; }
peer() { bench_gb resample_bench BM_LibraryAlone x_realtime; }
row=$(bench_pairs "PCM resampler 48 to 44.1 kHz mono vs the library alone" "x real time" higher "" engine peer)
echo "$row"
cut -d'|' -f6 <<< "$row" | tr ' ' '\n' | sort -g | awk '{ v[NR] = $1 } END {
  median = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
  printf "note|PCM resampler 48 to 44.1 kHz mono in 10 ms blocks: %.0f x real time (median; goal >= 500)\n", median }'
