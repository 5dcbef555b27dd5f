// Feeds arbitrary bytes to the scanners and, cut into calls, to an FLV writer and an MP4 writer on /dev/null
// and to the PCM resampler.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "flv_fuzz_input.h"
#include "resample_fuzz_calls.h"
#include "publish/stream/access_unit_walk.h"
#include "publish/stream/adts_walk.h"
#include "publish/stream/mep_es_scan.h"
#include "mep_flv.h"
#include "mep_mp4.h"

namespace {

template <typename Finder> void WalkAll(Finder find, const uint8_t *data, int32_t len) {
    const uint8_t *cursor = data;
    int32_t unitLen = 0;
    while (find(&cursor, data, len, &unitLen) != nullptr) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    const int32_t len = static_cast<int32_t>(size);
    WalkAll(Mep_FindNextNal, input, len);
    WalkAll(Mep_FindNextAdts, input, len);
    Mep_IsSpsFirst(input, len);

    MepSeqHeadState state;
    Mep_SeqHeadReset(&state);
    MepAccessUnit unit;
    Mep_WalkAccessUnit(input, len, &state, &unit);
    const uint8_t *sliceCursor = nullptr;
    int32_t sliceLen = 0;
    while (Mep_NextSliceNal(&unit, &sliceCursor, &sliceLen) != nullptr) {
    }
    MepAdtsWalk adts;
    MepAdtsFrame frame;
    Mep_AdtsWalkStart(&adts, input, len, 0);
    while (Mep_AdtsWalkNext(&adts, &frame)) {
    }

    MepFlvObj *writer = Mep_FLVOpen("/dev/null");
    if (writer == nullptr) abort();
    MemVideoParam video{};
    MemAudioParam audio{};
    bool withVideo = size == 0 || (input[0] & 0x80) == 0;
    Mep_FLVSetParam(writer, 1, withVideo, &video, &audio);
    uint64_t pts = 0;
    ForEachFuzzChunk(input, size, [&](const FuzzChunk &chunk) {
        pts += chunk.time_step;
        // A copy of the chunk's own size, so that a read past it is seen.
        std::unique_ptr<uint8_t[]> data(new uint8_t[chunk.size + 1]);
        std::copy(chunk.data, chunk.data + chunk.size, data.get());
        int result = Mep_FLVWriteData(writer, chunk.audio ? MEP_FLV_DATA_AUDIO : MEP_FLV_DATA_VIDEO, data.get(),
                                      static_cast<int32_t>(chunk.size), 0, pts);
        if (result != 0 && !(result == 1 && chunk.size == 0)) abort();
    });
    Mep_FLVCloseSync(&writer);

    // The MP4 writer also takes composition offsets (some negative) and, at the largest step, a time that
    // goes back.
    MepMp4Obj *mp4 = Mep_MP4Open("/dev/null");
    if (mp4 == nullptr) abort();
    audio.sample_rate = 44100;
    Mep_MP4SetParam(mp4, 1, withVideo, &video, &audio);
    pts = 0;
    ForEachFuzzChunk(input, size, [&](const FuzzChunk &chunk) {
        pts = chunk.time_step == 0x7F && pts >= 500 ? pts - 500 : pts + chunk.time_step;
        int64_t cts = int64_t(chunk.time_step % 4) * 40 - 40;
        std::unique_ptr<uint8_t[]> data(new uint8_t[chunk.size]);
        std::copy(chunk.data, chunk.data + chunk.size, data.get());
        int result = Mep_MP4WriteData(mp4, chunk.audio ? MEP_MP4_DATA_AUDIO : MEP_MP4_DATA_VIDEO, data.get(),
                                      static_cast<int32_t>(chunk.size), static_cast<uint64_t>(cts), pts);
        if (result != 0 && !(result == 1 && chunk.size == 0)) abort();
    });
    Mep_MP4CloseSync(&mp4);

    FuzzResamplerCalls(input, size);
    return 0;
}
