# The speech enhancer against WebRTC's noise suppression on the same 60 seconds of 44.1 kHz mono voice in
# noise, one core each: how many times faster than real time.
source "$(dirname "$0")/../lib.sh"
engine() { bench_gb audio_bench BM_EnhancerMono x_realtime; }
peer() { bench_gb webrtc_ns_bench BM_WebrtcNoiseSuppressionMono x_realtime; }
bench_pairs "speech enhancer vs WebRTC noise suppression" "x real time" higher ">= 1.2" engine peer
