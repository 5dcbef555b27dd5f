/*
 * Cuts one buffer of ADTS audio into raw AAC frames, each with a time of its own. A step takes the
 * next frame from the scanner, skips its header, reads the header's fields and works out the time
 * from the samples counted since the sampling rate last changed. The cursor and that count live in
 * the walk struct between steps, so the start call must come first.
 */
#include "publish/stream/adts_walk.h"

namespace {

const uint32_t kSamplesPerFrame = 1024;

// Half the rate is added to round to the nearest ms: at 44100 Hz, 1024, 2048 and 3072 samples give
// 23, 46 and 70. Rate 0, which a reserved index gives, must not reach the division.
uint64_t SamplesToMs(uint64_t samples, uint32_t rate) { return rate == 0 ? 0 : (samples * 1000 + rate / 2) / rate; }

}  // namespace

uint32_t Mep_AacSamplingRate(MepAacConfig config) {
    static const uint32_t kRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                        16000, 12000, 11025, 8000,  7350,  0,     0,     0};
    return kRates[config.ucSampleIdx & 0x0F];
}

void Mep_AdtsWalkStart(MepAdtsWalk *walk, const uint8_t *data, int32_t len, uint64_t time) {
    walk->pucData = data;
    walk->iLen = len;
    walk->pucCursor = data;
    walk->ullRunStart = time;
    walk->ullSamples = 0;
    walk->uiRate = 0;
}

bool Mep_AdtsWalkNext(MepAdtsWalk *walk, MepAdtsFrame *frame) {
    int32_t frameLen = 0;
    const uint8_t *frameStart = Mep_FindNextAdts(&walk->pucCursor, walk->pucData, walk->iLen, &frameLen);
    if (frameStart == nullptr) return false;
    frame->pucPayload = frameStart + MEP_ADTS_HEADER_LEN;
    frame->iPayloadLen = frameLen - MEP_ADTS_HEADER_LEN;
    frame->stConfig = Mep_AdtsReadConfig(frameStart);
    uint32_t rate = Mep_AacSamplingRate(frame->stConfig);
    // This also holds for the first usual frame, as the walk starts at rate 0: with no samples
    // counted yet, the start time stays as it was.
    if (rate != walk->uiRate) {
        // A new rate counts on from where the frames before it ended.
        walk->ullRunStart += SamplesToMs(walk->ullSamples, walk->uiRate);
        walk->ullSamples = 0;
        walk->uiRate = rate;
    }
    frame->ullTime = walk->ullRunStart + SamplesToMs(walk->ullSamples, rate);
    walk->ullSamples += kSamplesPerFrame;
    return true;
}

// Profile 1, index 4 and channel configuration 2 give 0x12 0x10: the index is split, its upper
// three bits ending the first byte and its lowest bit opening the second.
void Mep_AacBuildSpecificConfig(uint8_t *out, MepAacConfig config) {
    out[0] = static_cast<uint8_t>(((config.ucProfile + 1) << 3) | (config.ucSampleIdx >> 1));
    out[1] = static_cast<uint8_t>(((config.ucSampleIdx & 1) << 7) | (config.ucChannelCfg << 3));
}
