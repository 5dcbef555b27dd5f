#include "publish/stream/adts_walk.h"

namespace {

const uint32_t kSamplesPerFrame = 1024;

uint64_t SamplesToMs(uint64_t ullSamples, uint32_t uiRate) {
    return uiRate == 0 ? 0 : (ullSamples * 1000 + uiRate / 2) / uiRate;
}

}  // namespace

uint32_t Mep_AacSamplingRate(MepAacConfig stConfig) {
    static const uint32_t kRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                        16000, 12000, 11025, 8000,  7350,  0,     0,     0};
    return kRates[stConfig.ucSampleIdx & 0x0F];
}

void Mep_AdtsWalkStart(MepAdtsWalk *pstWalk, const uint8_t *pucData, int32_t iLen, uint64_t ullTime) {
    pstWalk->pucData = pucData;
    pstWalk->iLen = iLen;
    pstWalk->pucCursor = pucData;
    pstWalk->ullRunStart = ullTime;
    pstWalk->ullSamples = 0;
    pstWalk->uiRate = 0;
}

bool Mep_AdtsWalkNext(MepAdtsWalk *pstWalk, MepAdtsFrame *pstFrame) {
    int32_t iFrameLen = 0;
    const uint8_t *pucFrame = Mep_FindNextAdts(&pstWalk->pucCursor, pstWalk->pucData, pstWalk->iLen, &iFrameLen);
    if (pucFrame == nullptr) return false;
    pstFrame->pucPayload = pucFrame + MEP_ADTS_HEADER_LEN;
    pstFrame->iPayloadLen = iFrameLen - MEP_ADTS_HEADER_LEN;
    pstFrame->stConfig = Mep_AdtsReadConfig(pucFrame);
    uint32_t uiRate = Mep_AacSamplingRate(pstFrame->stConfig);
    if (uiRate != pstWalk->uiRate) {
        // A new rate counts on from where the frames before it ended.
        pstWalk->ullRunStart += SamplesToMs(pstWalk->ullSamples, pstWalk->uiRate);
        pstWalk->ullSamples = 0;
        pstWalk->uiRate = uiRate;
    }
    pstFrame->ullTime = pstWalk->ullRunStart + SamplesToMs(pstWalk->ullSamples, uiRate);
    pstWalk->ullSamples += kSamplesPerFrame;
    return true;
}

void Mep_AacBuildSpecificConfig(uint8_t *pucOut, MepAacConfig stConfig) {
    pucOut[0] = static_cast<uint8_t>(((stConfig.ucProfile + 1) << 3) | (stConfig.ucSampleIdx >> 1));
    pucOut[1] = static_cast<uint8_t>(((stConfig.ucSampleIdx & 1) << 7) | (stConfig.ucChannelCfg << 3));
}
