// The peer of flv_write_bench, mp4_write_bench and rtmp_publish_bench: the same ready-made stream (access
// units and ADTS frames in memory, from the same files and environment settings) written through
// libavformat's FLV or MP4 muxer to a file, or published through its RTMP output, one packet per access unit
// or frame in time order. Like the engine, it flushes after every packet, and hands the muxer Annex-B units
// as they are (the MP4 muxer puts them behind lengths itself); ADTS headers come off the audio, since both
// containers carry raw AAC.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <string>

#include "bench_streams.h"
#include "support/stream/es_streams.h"

namespace {

struct Stream {
    std::vector<Bytes> units, frames;
    int fps = 0;
    bool usable() const { return !units.empty() && !frames.empty() && fps > 0; }
};

Stream LoadStream(const char *h264Var, const char *aacVar, const char *fpsVar) {
    Stream s;
    s.units = SplitAccessUnits(ReadFileBytes(BenchEnv(h264Var, "")));
    s.frames = SplitAdtsFrames(ReadFileBytes(BenchEnv(aacVar, "")));
    s.fps = std::atoi(BenchEnv(fpsVar, "30").c_str());
    return s;
}

// The NAL units of an Annex-B buffer: (offset, size) of each payload.
std::vector<std::pair<size_t, size_t>> NalUnits(const Bytes &b) {
    std::vector<std::pair<size_t, size_t>> units;
    size_t start = 0;
    bool open = false;
    for (size_t i = 0; i + 3 <= b.size(); ++i) {
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
            if (open) {
                size_t end = i;
                while (end > start && b[end - 1] == 0) --end;
                units.emplace_back(start, end - start);
            }
            start = i + 3;
            open = true;
            i += 2;
        }
    }
    if (open) units.emplace_back(start, b.size() - start);
    return units;
}

bool IsKeyUnit(const Bytes &unit) {
    for (const auto &nal : NalUnits(unit))
        if (nal.second > 0 && (unit[nal.first] & 0x1F) == 5) return true;
    return false;
}

// SPS and PPS of the first key unit, as Annex-B extradata.
Bytes ParameterSets(const std::vector<Bytes> &units) {
    Bytes sets;
    for (const auto &nal : NalUnits(units.front())) {
        const int type = units.front()[nal.first] & 0x1F;
        if (type != 7 && type != 8) continue;
        sets.insert(sets.end(), {0, 0, 0, 1});
        sets.insert(sets.end(), units.front().begin() + long(nal.first),
                    units.front().begin() + long(nal.first + nal.second));
    }
    return sets;
}

size_t AdtsHeaderSize(const Bytes &frame) { return (frame[1] & 0x01) ? 7 : 9; }

// The AudioSpecificConfig that the first ADTS header describes.
Bytes AudioConfig(const Bytes &frame) {
    const int objectType = ((frame[2] >> 6) & 0x03) + 1;
    const int rateIndex = (frame[2] >> 2) & 0x0F;
    const int channels = ((frame[2] & 0x01) << 2) | ((frame[3] >> 6) & 0x03);
    const int config = (objectType << 11) | (rateIndex << 7) | (channels << 3);
    return {uint8_t(config >> 8), uint8_t(config)};
}

void SetExtradata(AVCodecParameters *par, const Bytes &data) {
    par->extradata = static_cast<uint8_t *>(av_mallocz(data.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    memcpy(par->extradata, data.data(), data.size());
    par->extradata_size = int(data.size());
}

// Opens the muxer of the format ("flv" or "mp4") on target (a file or an RTMP URL), writes the whole stream
// and closes it. False when anything fails.
bool WriteThroughLavf(const Stream &s, const char *format, const std::string &target) {
    AVFormatContext *oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, format, target.c_str()) < 0) return false;
    oc->flags |= AVFMT_FLAG_FLUSH_PACKETS;
    const MemVideoParam videoParam = Bench720pVideo();
    AVStream *video = avformat_new_stream(oc, nullptr);
    AVStream *audio = avformat_new_stream(oc, nullptr);
    bool ok = video != nullptr && audio != nullptr;
    if (ok) {
        video->time_base = {1, 1000};
        video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        video->codecpar->codec_id = AV_CODEC_ID_H264;
        video->codecpar->width = videoParam.enc_width;
        video->codecpar->height = videoParam.enc_height;
        video->codecpar->bit_rate = videoParam.bitrate;
        SetExtradata(video->codecpar, ParameterSets(s.units));
        audio->time_base = {1, 1000};
        audio->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
        audio->codecpar->codec_id = AV_CODEC_ID_AAC;
        audio->codecpar->sample_rate = 44100;
        audio->codecpar->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
        audio->codecpar->bit_rate = BenchStereoAudio().bitrate;
        SetExtradata(audio->codecpar, AudioConfig(s.frames.front()));
        ok = avio_open(&oc->pb, target.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(oc, nullptr) >= 0;
    }
    AVPacket *pkt = av_packet_alloc();
    size_t i = 0, j = 0;
    while (ok && pkt != nullptr && (i < s.units.size() || j < s.frames.size())) {
        const int64_t videoTime = int64_t(i) * 1000 / s.fps;
        const int64_t audioTime = int64_t(j) * 1024 * 1000 / 44100;
        av_packet_unref(pkt);
        if (i < s.units.size() && (j >= s.frames.size() || videoTime <= audioTime)) {
            const Bytes &unit = s.units[i++];
            pkt->data = const_cast<uint8_t *>(unit.data());
            pkt->size = int(unit.size());
            pkt->stream_index = video->index;
            pkt->pts = pkt->dts = videoTime;
            if (IsKeyUnit(unit)) pkt->flags |= AV_PKT_FLAG_KEY;
        } else {
            const Bytes &frame = s.frames[j++];
            const size_t header = AdtsHeaderSize(frame);
            pkt->data = const_cast<uint8_t *>(frame.data() + header);
            pkt->size = int(frame.size() - header);
            pkt->stream_index = audio->index;
            pkt->pts = pkt->dts = audioTime;
            pkt->flags |= AV_PKT_FLAG_KEY;
        }
        ok = av_write_frame(oc, pkt) >= 0;
    }
    if (pkt != nullptr) {
        pkt->data = nullptr;
        pkt->size = 0;
        av_packet_free(&pkt);
    }
    if (oc->pb != nullptr) {
        ok = av_write_trailer(oc) >= 0 && ok;
        avio_closep(&oc->pb);
    }
    avformat_free_context(oc);
    return ok;
}

// The stream into a file of the format, from the environment variables that start with prefix (FLV, MP4).
void WriteFileThroughLavf(benchmark::State &state, const char *format, const std::string &prefix) {
    const Stream s = LoadStream((prefix + "_BENCH_H264").c_str(), (prefix + "_BENCH_AAC").c_str(),
                                (prefix + "_BENCH_FPS").c_str());
    const std::string fallback = "/dev/shm/lavf_write_bench." + std::string(format);
    const std::string out = BenchEnv((prefix + "_BENCH_OUT").c_str(), fallback.c_str());
    if (!s.usable()) {
        state.SkipWithError("set the _BENCH_H264 and _BENCH_AAC variables to an H.264 and an ADTS stream");
        return;
    }
    for (auto _ : state) {
        if (!WriteThroughLavf(s, format, out)) {
            state.SkipWithError("libavformat failed to write the file");
            return;
        }
    }
}

void BM_LavfWriteFlv(benchmark::State &state) { WriteFileThroughLavf(state, "flv", "FLV"); }
BENCHMARK(BM_LavfWriteFlv)->Unit(benchmark::kMillisecond);

void BM_LavfWriteMp4(benchmark::State &state) { WriteFileThroughLavf(state, "mp4", "MP4"); }
BENCHMARK(BM_LavfWriteMp4)->Unit(benchmark::kMillisecond);

void BM_LavfPublishRtmp(benchmark::State &state) {
    const Stream s = LoadStream("RTMP_BENCH_H264", "RTMP_BENCH_AAC", "RTMP_BENCH_FPS");
    const std::string server = BenchEnv("RTMP_BENCH_URL", "");
    if (!s.usable() || server.empty()) {
        state.SkipWithError("set RTMP_BENCH_URL, RTMP_BENCH_H264 and RTMP_BENCH_AAC");
        return;
    }
    avformat_network_init();
    int run = 0;
    for (auto _ : state) {
        if (!WriteThroughLavf(s, "flv", server + "lavf" + std::to_string(run++))) {
            state.SkipWithError("libavformat failed to publish");
            break;
        }
    }
    avformat_network_deinit();
}
BENCHMARK(BM_LavfPublishRtmp)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
