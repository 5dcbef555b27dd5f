# RTMP publishing of the 60-second stream to a local nginx, as fast as it takes it: the engine's channel
# against libavformat's RTMP output (the FLV muxer, a flush after every packet), library to library, in CPU
# time of the publishing thread; and beside it the whole engine benchmark process against a whole ffmpeg
# process pushing the same streams (remuxed into FLV beforehand).
source "$(dirname "$0")/../lib.sh"
bench_streams
bench_nginx
export RTMP_BENCH_URL=$BENCH_RTMP RTMP_BENCH_H264=$BENCH_STREAMS/video.h264 RTMP_BENCH_AAC=$BENCH_STREAMS/audio.aac
export RTMP_BENCH_FPS=$BENCH_FPS

engine_library() { bench_gb rtmp_publish_bench BM_PublishRtmp cpu_time; }
peer_library() { bench_gb lavf_bench BM_LavfPublishRtmp cpu_time; }
bench_pairs "RTMP publish 60 s, library vs libavformat" "CPU ms" lower "<= 0.5" engine_library peer_library

flv=$BENCH_WORK/rtmp-source.flv
ffmpeg -nostdin -v error -y -framerate "$BENCH_FPS" -i "$RTMP_BENCH_H264" -i "$RTMP_BENCH_AAC" -c copy -f flv "$flv"
run=0
engine_process() { bench_cpu_ms "$BENCH_BIN/rtmp_publish_bench" --benchmark_min_time=0; }
peer_process() {
  run=$((run + 1))
  bench_cpu_ms ffmpeg -nostdin -v error -i "$flv" -c copy -f flv "${BENCH_RTMP}ffmpeg$run"
}
bench_pairs "RTMP publish 60 s, whole process vs ffmpeg -c copy" "CPU ms" lower "" engine_process peer_process
rm -f "$flv"
