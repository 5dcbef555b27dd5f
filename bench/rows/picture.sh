# The host's picture calls, CPU per picture: Mem_CovertRawToYuv420 (YUY2 and MJPEG 1280 x 720 to 640 x 360)
# against ffmpeg converting the same pictures on one thread with an area scale; ffmpeg's figure is
# (all pictures - one picture) / (pictures - 1), which takes its start-up out (it still reads the pictures
# from the memory file system, the engine has them in memory). And the watermark of a 200 x 80 logo on a
# 1280 x 720 picture against the x264 encode of a 1280 x 720 picture.
source "$(dirname "$0")/../lib.sh"
pictures=200
yuy2=$BENCH_WORK/camera.yuy2 mjpeg=$BENCH_WORK/camera.mjpeg logo=$BENCH_WORK/logo.png
source="testsrc2=size=1280x720:rate=25"
ffmpeg -nostdin -v error -f lavfi -i "$source" -frames:v $pictures -pix_fmt yuyv422 -f rawvideo "$yuy2"
ffmpeg -nostdin -v error -f lavfi -i "$source" -frames:v $pictures -pix_fmt yuvj420p -q:v 3 -f mjpeg "$mjpeg"
convert -size 200x80 gradient:'rgba(255,190,0,1)-rgba(0,120,255,0.3)' PNG32:"$logo"

engine_call() {  # benchmark name
  bench_gb picture_convert_bench "$1" cpu_time --yuy2="$yuy2" --mjpeg="$mjpeg" --logo="$logo"
}
ffmpeg_cpu_ms() {  # pictures, output pixel format, input options...
  local count=$1 format=$2
  shift 2
  bench_cpu_ms ffmpeg -nostdin -v error -threads 1 -filter_threads 1 "$@" -frames:v "$count" \
    -vf scale=640:360:flags=area -pix_fmt "$format" -f rawvideo -y /dev/null
}
ffmpeg_per_picture() {  # output pixel format, input options...; microseconds per picture
  awk -v a="$(ffmpeg_cpu_ms $pictures "$@")" -v o="$(ffmpeg_cpu_ms 1 "$@")" -v n=$pictures \
    'BEGIN { printf "%.1f\n", (a - o) * 1000 / (n - 1) }'
}

engine_yuy2() { engine_call convert_yuy2_1280x720_to_640x360; }
peer_yuy2() { ffmpeg_per_picture yuv420p -f rawvideo -pix_fmt yuyv422 -s 1280x720 -i "$yuy2"; }
bench_pairs "YUY2 720p to 360p conversion vs ffmpeg (net, 1 thread)" "CPU us/picture" lower "<= 1.0" \
  engine_yuy2 peer_yuy2
engine_mjpeg() { engine_call convert_mjpeg_1280x720_to_640x360; }
peer_mjpeg() { ffmpeg_per_picture yuvj420p -f mjpeg -i "$mjpeg"; }
bench_pairs "MJPEG 720p to 360p conversion vs ffmpeg (net, 1 thread)" "CPU us/picture" lower "<= 1.0" \
  engine_mjpeg peer_mjpeg

engine_mark() { engine_call watermark_on_1280x720; }
peer_mark() { bench_gb h264_encode_bench 'X264Encode/1280/720' cpu_time; }
bench_pairs "watermark 200x80 on 720p / x264 encode of a 720p picture" "CPU us/picture" lower "< 0.05" \
  engine_mark peer_mark
rm -f "$yuy2" "$mjpeg" "$logo"
