#include "publish/stream/adts_walk.h"

void Mep_AdtsWalkStart(MepAdtsWalk *pstWalk, const uint8_t *pucData, int32_t iLen, uint64_t ullTime) {
    pstWalk->pucData = pucData;
    pstWalk->iLen = iLen;
    pstWalk->pucCursor = pucData;
    pstWalk->ullCallTime = ullTime;
}

bool Mep_AdtsWalkNext(MepAdtsWalk *pstWalk, MepAdtsFrame *pstFrame) {
    int32_t iFrameLen = 0;
    const uint8_t *pucFrame = Mep_FindNextAdts(&pstWalk->pucCursor, pstWalk->pucData, pstWalk->iLen, &iFrameLen);
    if (pucFrame == nullptr) return false;
    pstFrame->pucPayload = pucFrame + MEP_ADTS_HEADER_LEN;
    pstFrame->iPayloadLen = iFrameLen - MEP_ADTS_HEADER_LEN;
    pstFrame->stConfig = Mep_AdtsReadConfig(pucFrame);
    pstFrame->ullTime = pstWalk->ullCallTime;
    return true;
}

void Mep_AacBuildSpecificConfig(uint8_t *pucOut, MepAacConfig stConfig) {
    pucOut[0] = static_cast<uint8_t>(((stConfig.ucProfile + 1) << 3) | (stConfig.ucSampleIdx >> 1));
    pucOut[1] = static_cast<uint8_t>(((stConfig.ucSampleIdx & 1) << 7) | (stConfig.ucChannelCfg << 3));
}
