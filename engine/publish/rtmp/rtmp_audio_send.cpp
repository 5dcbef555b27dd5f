// Audio: the AAC sequence header from the first ADTS frame of the channel, then one raw message a frame.
#include "publish/stream/mep_es_scan.h"
#include "publish/flv/mep_flv_tags.h"
#include "mep_rtmp.h"
#include "publish/rtmp/rtmp_message_send.h"

namespace {
const char kAudioSendFailed[] = "rtmp connect bClosed:%d, bBlock:%d";
}

int Mep_RtmpChnSendAudioFrame(void *hChn, const uint8_t *pucData, int32_t iDataLen, uint64_t ullPts, int *pbBlock) {
    ZAL_CHK_PARAM_RET(hChn, MEM_NULL_PARAM);
    MepRtmpChn *pstRtmpChn = static_cast<MepRtmpChn *>(hChn);
    MepRtmpStream *pstAudio = rtmpLockStream(pstRtmpChn, &MepRtmpChn::pstAudio, "(_VOID *)(pstRtmpChn->pstAudio)");
    if (pstAudio == nullptr) return MEM_NULL_PARAM;
    RTMP *pstRtmp = pstRtmpChn->stLink.pstRtmp;
    uint32_t uiTime = static_cast<uint32_t>(ullPts);
    pstRtmpChn->uiLastAudioTs = uiTime;

    const uint8_t *pucCursor = pucData;
    int32_t iFrameLen = 0;
    const uint8_t *pucFrame;
    while (pucData != nullptr && (pucFrame = Mep_FindNextAdts(&pucCursor, pucData, iDataLen, &iFrameLen)) != nullptr) {
        MepRtmpSendResult enResult;
        if (!pstAudio->bSeqHeadSent) {
            MepAacConfig stConfig = Mep_AdtsReadConfig(pucFrame);
            pstRtmpChn->ucProfile = stConfig.ucProfile;
            pstRtmpChn->ucSampleIdx = stConfig.ucSampleIdx;
            pstRtmpChn->ucChannelCfg = stConfig.ucChannelCfg;
            Mep_FlvBuildAacSeqHeader(pstAudio->pucTagBuf, stConfig);
            enResult = rtmpSendTagBody(pstRtmp, pstAudio, RTMP_PACKET_TYPE_AUDIO, uiTime, MEP_FLV_AAC_SEQ_HEAD_LEN,
                                       {"RTMP_IsConnected 5", "RTMP_SendPacket 5"});
            if (enResult == MEP_RTMP_SENT) pstAudio->bSeqHeadSent = 1;
        } else {
            MepAacConfig stConfig = {pstRtmpChn->ucProfile, pstRtmpChn->ucSampleIdx, pstRtmpChn->ucChannelCfg};
            // An ADTS frame (at most 8,191 bytes) always fits the audio buffers.
            uint32_t uiBodyLen = static_cast<uint32_t>(
                Mep_FlvBuildAacRaw(pstAudio->pucTagBuf, rtmpBodyRoom(pstAudio), stConfig, pucFrame, iFrameLen));
            enResult = rtmpSendTagBody(pstRtmp, pstAudio, RTMP_PACKET_TYPE_AUDIO, uiTime, uiBodyLen,
                                       {"RTMP_IsConnected 6", "RTMP_IsConnected 7"});
        }
        if (enResult != MEP_RTMP_SENT) return rtmpFinishFailedSend(pstRtmpChn, enResult, kAudioSendFailed, pbBlock);
    }
    Zal_MutexUnLock(&pstRtmpChn->mutex);
    return MEM_OK;
}
