# FLV writing of the 60-second stream: the engine's writer against libavformat's FLV muxer, library to
# library (the same packets in memory, a flush after every packet on both sides, the same memory file
# system); and beside it the whole engine benchmark process against a whole ffmpeg remux process.
source "$(dirname "$0")/../lib.sh"
bench_streams
export FLV_BENCH_H264=$BENCH_STREAMS/video.h264 FLV_BENCH_AAC=$BENCH_STREAMS/audio.aac FLV_BENCH_FPS=$BENCH_FPS

engine_library() { FLV_BENCH_OUT=$BENCH_WORK/engine.flv bench_gb flv_write_bench BM_WriteFlv cpu_time; }
peer_library() { FLV_BENCH_OUT=$BENCH_WORK/lavf.flv bench_gb lavf_bench BM_LavfWriteFlv cpu_time; }
bench_pairs "FLV write 60 s, library vs libavformat" "CPU ms" lower "<= 0.67" engine_library peer_library

engine_process() {
  FLV_BENCH_OUT=$BENCH_WORK/engine.flv bench_cpu_ms "$BENCH_BIN/flv_write_bench" --benchmark_min_time=0
}
peer_process() {
  bench_cpu_ms ffmpeg -nostdin -v error -y -framerate "$BENCH_FPS" -i "$FLV_BENCH_H264" -i "$FLV_BENCH_AAC" \
    -c copy -f flv "$BENCH_WORK/ffmpeg.flv"
}
bench_pairs "FLV write 60 s, whole process vs ffmpeg -c copy" "CPU ms" lower "" engine_process peer_process
rm -f "$BENCH_WORK"/*.flv
