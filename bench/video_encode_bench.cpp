// Mem_VideoEncode end to end for a 25 fps NV12 camera of 1280 x 720 encoded at 640 x 360 with x264,
// the x264 encode alone of the same prepared pictures (CPU time is the process's), and the preparation's
// share of the real path: the same preparation and encode calls as Mem_VideoEncode makes, picture after
// picture, each timed on its own (counters prepare_us and picture_us).
//
// --dump-nv12=PATH --pictures=N writes the camera's pictures for the same job in ffmpeg instead;
// --encode-from=NV12 --encode-to=H264 does the whole job as a host would: reads the raw pictures,
// encodes each with Mem_VideoEncode and writes the Annex-B output.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <cstring>
#include <string>
#include <vector>

#include "media/h264/mem_h264_encode.h"
#include "mem_sys.h"
#include "mem_video.h"
#include "support/picture/moving_pattern.h"
#include "media/picture/picture_geometry.h"
#include "media/video/video_prepare.h"
#include "support/picture/video_stream.h"
#include "zal.h"

namespace {

// Measures the encoding of camera pictures in three benchmarks, and can also write those pictures
// out or encode a raw file, as main's flags choose. The benchmarks and the dump share the pictures
// that CameraPictures makes once; the benchmarks and EncodeFile share the settings of
// CameraStream. VideoEncodeEndToEnd and EncodeFile go through a context and Mem_VideoEncode, while
// the other two convert the pictures themselves and drive the encoder handle. Whatever encodes
// runs between the load and unload calls in main.
const int kWidth = 1280, kHeight = 720, kEncWidth = 640, kEncHeight = 360;
// Picture 50 is picture 0 again. At 1280 * 720 * 3 / 2 = 1382400 bytes each, the set takes about
// 69 MB.
const int kDistinctPictures = 50;
const int kFrameMs = 40;

// Moved by hand, 40 ms before each Mem_VideoEncode call, so the clock given to Zal_SetMsClock
// follows the 25 fps camera and not the speed of the loop. It is not set back between runs, so
// time keeps rising.
uint64_t g_now = 1000000;
uint64_t CameraClock() { return g_now; }

std::vector<uint8_t> CameraPicture(int index) {
    std::vector<uint8_t> i420(static_cast<size_t>(kWidth) * kHeight * 3 / 2);
    const MemI420Frame frame = Mem_Video_PackedFrame(i420.data(), kWidth, kHeight);
    FillMovingPattern(frame, index);
    // NV12: the luma plane, then Cb and Cr interleaved.
    std::vector<uint8_t> nv12(i420.size());
    memcpy(nv12.data(), frame.y, static_cast<size_t>(kWidth) * kHeight);
    uint8_t *chroma = nv12.data() + static_cast<size_t>(kWidth) * kHeight;
    // Both chroma planes have 640 * 360 = 230400 samples, so one index serves them both: sample i
    // lands in bytes 2i and 2i + 1.
    for (size_t i = 0; i < static_cast<size_t>(kWidth / 2) * (kHeight / 2); ++i) {
        chroma[2 * i] = frame.u[i];
        chroma[2 * i + 1] = frame.v[i];
    }
    return nv12;
}

const std::vector<std::vector<uint8_t>> &CameraPictures() {
    // The first caller pays for all the pictures, so fetch the set before a timed loop, as the
    // benchmarks do.
    static const std::vector<std::vector<uint8_t>> pictures = [] {
        std::vector<std::vector<uint8_t>> all;
        for (int i = 0; i < kDistinctPictures; ++i) all.push_back(CameraPicture(i));
        return all;
    }();
    return pictures;
}

MemVideoParam CameraStream() {
    return VideoStream(MEM_FMT_NV12, kWidth, kHeight, kEncWidth, kEncHeight, MEM_CODEC_X264);
}

void VideoEncodeEndToEnd(benchmark::State &state) {
    Zal_SetMsClock(CameraClock);
    MemVideoParam param = CameraStream();
    MemVideoEncodeCtx *ctx = Mem_VideoCtxOpen(&param);
    if (ctx == nullptr) {
        state.SkipWithError("no x264");
        return;
    }
    const auto &pictures = CameraPictures();
    int64_t index = 0;
    uint64_t bytes = 0;
    for (auto _ : state) {
        g_now += kFrameMs;
        MemEncodeFrame out{};
        Mem_VideoEncode(ctx, pictures[index % kDistinctPictures].data(), nullptr, index * kFrameMs, &out);
        bytes += out.size;
        ++index;
    }
    // The average is over all pictures, including those for which the encoder gave nothing back
    // yet and which added 0 bytes.
    state.counters["bytes_per_picture"] = benchmark::Counter(static_cast<double>(bytes) / index);
    Mem_VideoCtxClose(ctx);
    Zal_SetMsClock(nullptr);
}

// Converts the whole set before the timed loop, so that only the encode call is left to measure.
void X264EncodeAlone(benchmark::State &state) {
    MemVideoParam param = CameraStream();
    // The context's clamped bitrate for the same stream.
    MemVideoEncodeCtx *probe = Mem_VideoCtxOpen(&param);
    if (probe == nullptr) {
        state.SkipWithError("no x264");
        return;
    }
    // The probe was needed only for what opening it wrote into param; the request below reads the
    // bitrate and frame rate from there.
    Mem_VideoCtxClose(probe);
    std::vector<std::vector<uint8_t>> prepared;
    std::vector<uint8_t> planes(static_cast<size_t>(kEncWidth) * kEncHeight * 3 / 2);
    const MemI420Frame target = Mem_Video_PackedFrame(planes.data(), kEncWidth, kEncHeight);
    MemVideoWorkBuffers work{};
    for (const auto &nv12 : CameraPictures()) {
        Mem_Video_UpdateFlags(&param, kEncWidth);
        Mem_Video_ConvertRaw(nv12.data(), &target, &param, &work);
        // The push copies planes, which the next conversion overwrites.
        prepared.push_back(planes);
    }
    Mem_Video_WorkBuffersRelease(&work);

    const MemH264EncodeParam request{MEM_CODEC_X264, kEncWidth, kEncHeight, static_cast<int32_t>(param.bitrate),
                                     param.framerate};
    MemI420FrameEx picture{};
    MemH264Encode *encoder = Mem_H264EncodeOpen(&request, &picture);
    // Views the encoder's input as one packed block starting at picture.y. The single memcpy
    // below, of 640 * 360 * 3 / 2 = 345600 bytes, relies on the three planes lying back to back
    // with no row padding.
    const MemI420Frame into = Mem_Video_PackedFrame(picture.y, kEncWidth, kEncHeight);
    int64_t index = 0;
    for (auto _ : state) {
        // The copy into the encoder's input is not part of the encode, so it stays off the clock.
        state.PauseTiming();
        memcpy(into.y, prepared[index % kDistinctPictures].data(), prepared[0].size());
        state.ResumeTiming();
        MemEncodeFrame out{};
        Mem_H264Encode(encoder, &picture, index * kFrameMs, &out);
        ++index;
    }
    Mem_H264EncodeClose(&encoder);
    state.counters["bitrate"] = benchmark::Counter(static_cast<double>(param.bitrate));
    state.counters["framerate"] = benchmark::Counter(static_cast<double>(param.framerate));
}

// CPU time of the calling thread alone, in microseconds: 2 s and 500000 ns give 2000500. Waiting
// and work on other threads do not count.
double ThreadCpuUs() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

// Splits each picture's cost with three clock readings: before the conversion, after it and after
// the encode. picture_us includes prepare_us, so 300 and 1000 would mean a share of 30 percent.
void PrepareShareOfTheRealPath(benchmark::State &state) {
    MemVideoParam param = CameraStream();
    MemVideoEncodeCtx *probe = Mem_VideoCtxOpen(&param);  // the context's clamped bitrate
    if (probe == nullptr) {
        state.SkipWithError("no x264");
        return;
    }
    Mem_VideoCtxClose(probe);
    const MemH264EncodeParam request{MEM_CODEC_X264, kEncWidth, kEncHeight, static_cast<int32_t>(param.bitrate),
                                     param.framerate};
    MemI420FrameEx picture{};
    MemH264Encode *encoder = Mem_H264EncodeOpen(&request, &picture);
    // Takes over the encoder's own planes and strides, so the conversion writes straight into the
    // encoder's input and no copy distorts the split.
    const MemI420Frame into{picture.width,    picture.height,   picture.y,       picture.u,
                            picture.v,        picture.stride_y, picture.stride_u, picture.stride_v};
    MemVideoWorkBuffers work{};
    const auto &pictures = CameraPictures();
    double prepareUs = 0, pictureUs = 0;
    int64_t index = 0;
    for (auto _ : state) {
        const double start = ThreadCpuUs();
        Mem_Video_UpdateFlags(&param, picture.width);
        Mem_Video_ConvertRaw(pictures[index % kDistinctPictures].data(), &into, &param, &work);
        const double prepared = ThreadCpuUs();
        MemEncodeFrame out{};
        Mem_H264Encode(encoder, &picture, index * kFrameMs, &out);
        const double encoded = ThreadCpuUs();
        prepareUs += prepared - start;
        pictureUs += encoded - start;
        ++index;
    }
    Mem_H264EncodeClose(&encoder);
    Mem_Video_WorkBuffersRelease(&work);
    state.counters["prepare_us"] = benchmark::Counter(prepareUs / double(index));
    state.counters["picture_us"] = benchmark::Counter(pictureUs / double(index));
}

// Reads 1280 x 720 NV12 pictures from one file, encodes them and writes what comes out to another.
bool EncodeFile(const std::string &from, const std::string &to) {
    FILE *in = fopen(from.c_str(), "rb");
    FILE *out = fopen(to.c_str(), "wb");
    MemVideoParam param = CameraStream();
    // The context opens only when both files did; otherwise ok is false, the loop is skipped and
    // the clean-up below closes whatever is open.
    MemVideoEncodeCtx *ctx = in != nullptr && out != nullptr ? Mem_VideoCtxOpen(&param) : nullptr;
    bool ok = ctx != nullptr;
    Zal_SetMsClock(CameraClock);
    std::vector<uint8_t> nv12(static_cast<size_t>(kWidth) * kHeight * 3 / 2);
    // ok is tested first, so a null file is not read. A last picture shorter than 1382400 bytes
    // ends the loop and is not encoded.
    for (int64_t index = 0; ok && fread(nv12.data(), 1, nv12.size(), in) == nv12.size(); ++index) {
        g_now += kFrameMs;
        MemEncodeFrame frame{};
        // The first pictures come back empty while x264 holds them: that is no failure here.
        Mem_VideoEncode(ctx, nv12.data(), nullptr, index * kFrameMs, &frame);
        ok = frame.size == 0 || fwrite(frame.data, 1, frame.size, out) == frame.size;
    }
    Zal_SetMsClock(nullptr);
    if (ctx != nullptr) Mem_VideoCtxClose(ctx);
    if (in != nullptr) fclose(in);
    // fclose comes before ok in the condition so that the file is closed after a failure too, and
    // a write that fails only on closing still counts.
    return out != nullptr && fclose(out) == 0 && ok;
}

bool DumpPictures(const std::string &path, int count) {
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const auto &pictures = CameraPictures();
    bool written = true;
    // Goes round the set as often as needed: the default count of 300 writes it six times.
    for (int i = 0; i < count && written; ++i) {
        const auto &picture = pictures[i % kDistinctPictures];
        written = fwrite(picture.data(), 1, picture.size(), file) == picture.size();
    }
    return fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char **argv) {
    std::string dumpPath, encodeFrom, encodeTo;
    int count = 300;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // rfind with position 0 matches only at the start of the argument. The number given to
        // substr is the length of the prefix, so the two must change together.
        if (arg.rfind("--dump-nv12=", 0) == 0) dumpPath = arg.substr(12);
        if (arg.rfind("--pictures=", 0) == 0) count = std::stoi(arg.substr(11));
        if (arg.rfind("--encode-from=", 0) == 0) encodeFrom = arg.substr(14);
        if (arg.rfind("--encode-to=", 0) == 0) encodeTo = arg.substr(12);
    }
    // Dumping encodes nothing, so it finishes before the libraries are loaded.
    if (!dumpPath.empty()) return DumpPictures(dumpPath, count) ? 0 : 1;

    // The system functions load first and unload last; both ways out of main below keep that
    // order.
    Mem_LoadSysFuncs();
    Mem_Load();
    if (!encodeFrom.empty()) {
        const bool encoded = EncodeFile(encodeFrom, encodeTo);
        Mem_Unload();
        Mem_UnloadSysFuncs();
        return encoded ? 0 : 1;
    }
    benchmark::RegisterBenchmark("video_encode_nv12_1280x720_to_640x360_x264", VideoEncodeEndToEnd)
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("x264_encode_640x360", X264EncodeAlone)
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMicrosecond);
    // Without process CPU time, unlike the two rows above: the figures to read are its two
    // counters, taken on the calling thread.
    benchmark::RegisterBenchmark("prepare_share_nv12_1280x720_to_640x360_x264", PrepareShareOfTheRealPath)
        ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Mem_Unload();
    Mem_UnloadSysFuncs();
    return 0;
}
