# Sourced by the ratio scripts: cpu_us reads Google Benchmark's CSV on standard input and prints
# "name CPU-microseconds-per-iteration" lines.
cpu_us() {
  awk -F, 'NR > 1 && $1 !~ /^"?name/ {
    gsub(/"/, "", $1); gsub(/"/, "", $5); sub(/\/process_time$/, "", $1)
    scale = ($5 == "ns") ? 0.001 : ($5 == "ms") ? 1000 : ($5 == "s") ? 1000000 : 1
    printf "%s %.3f\n", $1, $4 * scale }'
}
