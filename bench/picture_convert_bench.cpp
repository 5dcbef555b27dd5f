// CPU time per picture of the host's conversion call (YUY2 and MJPEG 1280 x 720 to 640 x 360) and of the
// watermark on a 1280 x 720 picture. Run by bench/rows/picture.sh, which makes the inputs and gives ffmpeg
// the same pictures:
//   picture_convert_bench --yuy2=FILE --mjpeg=FILE --logo=FILE.png [benchmark flags]
// FILE of --yuy2 holds raw 1280 x 720 YUY2 pictures back to back, --mjpeg a stream of 4:2:0 JPEGs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mem_picture.h"
#include "mem_png.h"
#include "mem_sys.h"
#include "support/picture/moving_pattern.h"

namespace {

const int kWidth = 1280, kHeight = 720, kDstWidth = 640, kDstHeight = 360;

std::string g_yuy2Path, g_mjpegPath, g_logoPath;

std::vector<uint8_t> ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each JPEG of the stream (from its start marker to its end marker) in a buffer of the stated
// w x h x 2 bytes, padded with zeros, as the conversion call reads it.
std::vector<std::vector<uint8_t>> SplitJpegs(const std::vector<uint8_t> &stream) {
    std::vector<std::vector<uint8_t>> pictures;
    const size_t stated = static_cast<size_t>(kWidth) * kHeight * 2;
    size_t start = 0;
    for (size_t i = 0; i + 1 < stream.size(); ++i) {
        if (stream[i] != 0xFF || stream[i + 1] != 0xD9) continue;
        const size_t end = i + 2;
        if (end - start <= stated) {
            std::vector<uint8_t> picture(stream.begin() + static_cast<ptrdiff_t>(start),
                                         stream.begin() + static_cast<ptrdiff_t>(end));
            picture.resize(stated, 0);
            pictures.push_back(std::move(picture));
        }
        start = end;
    }
    return pictures;
}

void RunConversions(benchmark::State &state, uint32_t type, const std::vector<std::vector<uint8_t>> &pictures) {
    if (pictures.empty()) {
        state.SkipWithError("no input pictures (see the header of this file)");
        return;
    }
    MemI420Frame frame{};
    size_t index = 0;
    for (auto _ : state) {
        if (Mem_CovertRawToYuv420(pictures[index].data(), type, kWidth, kHeight, kDstWidth, kDstHeight, &frame) != 0) {
            state.SkipWithError("the conversion failed");
            break;
        }
        index = (index + 1) % pictures.size();
    }
    free(frame.y);
    free(frame.u);
    free(frame.v);
}

void ConvertYuy2(benchmark::State &state) {
    const std::vector<uint8_t> all = ReadFile(g_yuy2Path);
    const size_t size = static_cast<size_t>(kWidth) * kHeight * 2;
    std::vector<std::vector<uint8_t>> pictures;
    for (size_t at = 0; at + size <= all.size(); at += size)
        pictures.emplace_back(all.begin() + static_cast<ptrdiff_t>(at),
                              all.begin() + static_cast<ptrdiff_t>(at + size));
    RunConversions(state, MEM_RAW_YUY2, pictures);
}

void ConvertMjpeg(benchmark::State &state) { RunConversions(state, MEM_RAW_MJPEG, SplitJpegs(ReadFile(g_mjpegPath))); }

void WaterMark(benchmark::State &state) {
    Mem_LoadSysFuncs();
    MemWaterMarkParam param{g_logoPath.c_str(), 64, 48, kWidth, kHeight};
    MemWaterMark *mark = Mem_Video_WaterMark_Open(&param);
    if (mark == nullptr) {
        state.SkipWithError("the logo does not open");
        Mem_UnloadSysFuncs();
        return;
    }
    std::vector<uint8_t> planes(static_cast<size_t>(kWidth) * kHeight * 3 / 2);
    MemI420Frame picture{kWidth,           kHeight, planes.data(), planes.data() + kWidth * kHeight,
                         planes.data() + kWidth * kHeight * 5 / 4, kWidth, kWidth / 2, kWidth / 2};
    FillMovingPattern(picture, 0);
    for (auto _ : state) {
        Mem_Video_WaterMark_ProFrame(mark, &picture);
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::to_string(mark->uiWidth) + "x" + std::to_string(mark->uiHeight));
    Mem_Video_WaterMark_Close(mark);
    Mem_UnloadSysFuncs();
}

void PerPicture(benchmark::internal::Benchmark *b) { b->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond); }

BENCHMARK(ConvertYuy2)->Name("convert_yuy2_1280x720_to_640x360")->Apply(PerPicture);
BENCHMARK(ConvertMjpeg)->Name("convert_mjpeg_1280x720_to_640x360")->Apply(PerPicture);
BENCHMARK(WaterMark)->Name("watermark_on_1280x720")->Apply(PerPicture);

// Takes this program's own flags out of the arguments before the benchmark library reads them.
void TakeFlags(int &argc, char **argv) {
    const struct {
        const char *prefix;
        std::string *value;
    } flags[] = {{"--yuy2=", &g_yuy2Path}, {"--mjpeg=", &g_mjpegPath}, {"--logo=", &g_logoPath}};
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        bool taken = false;
        for (const auto &flag : flags) {
            if (std::strncmp(argv[i], flag.prefix, std::strlen(flag.prefix)) == 0) {
                *flag.value = argv[i] + std::strlen(flag.prefix);
                taken = true;
            }
        }
        if (!taken) argv[kept++] = argv[i];
    }
    argc = kept;
}

} // namespace

int main(int argc, char **argv) {
    TakeFlags(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
