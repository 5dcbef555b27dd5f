// Audio: the AAC sequence header from the first ADTS frame of the channel, then one raw message a frame.
#include "publish/flv/mep_flv_tags.h"
#include "mep_rtmp.h"
#include "publish/rtmp/rtmp_send.h"
#include "publish/stream/adts_walk.h"

namespace {
const char kAudioSendFailed[] = "rtmp connect bClosed:%d, bBlock:%d";
}

int Mep_RtmpChnSendAudioFrame(void *hChn, const uint8_t *pucData, int32_t iDataLen, uint64_t ullPts, int *pbBlock) {
    ZAL_CHK_PARAM_RET(hChn, MEM_NULL_PARAM);
    MepRtmpChn *pstRtmpChn = static_cast<MepRtmpChn *>(hChn);
    MepRtmpStream *pstAudio = Mep_RtmpLockStream(pstRtmpChn, &MepRtmpChn::pstAudio, "(_VOID *)(pstRtmpChn->pstAudio)",
                                                 __FUNCTION__);
    if (pstAudio == nullptr) return MEM_NULL_PARAM;
    RTMP *pstRtmp = pstRtmpChn->stLink.pstRtmp;
    // Set before the walk, so input without a single ADTS frame still moves the audio time. The
    // cast keeps the low 32 bits: 4294967296 becomes 0.
    pstRtmpChn->uiLastAudioTs = static_cast<uint32_t>(ullPts);

    MepAdtsWalk stWalk;
    MepAdtsFrame stFrame;
    Mep_AdtsWalkStart(&stWalk, pucData, iDataLen, ullPts);
    while (Mep_AdtsWalkNext(&stWalk, &stFrame)) {
        uint32_t uiFrameTime = static_cast<uint32_t>(stFrame.ullTime);
        MepRtmpSendResult enResult;
        // Each walked frame gives one message. The frame that supplies the sequence header is used
        // up by it, so three frames in the first call give one header and two raw messages.
        if (!pstAudio->bSeqHeadSent) {
            // Kept in the channel because later raw messages are built with these values and not
            // with the ones in their own frame.
            pstRtmpChn->ucProfile = stFrame.stConfig.ucProfile;
            pstRtmpChn->ucSampleIdx = stFrame.stConfig.ucSampleIdx;
            pstRtmpChn->ucChannelCfg = stFrame.stConfig.ucChannelCfg;
            Mep_FlvBuildAacSeqHeader(pstAudio->pucTagBuf, stFrame.stConfig);
            enResult = Mep_RtmpSendTagBody(pstRtmp, pstAudio, RTMP_PACKET_TYPE_AUDIO, uiFrameTime,
                                       MEP_FLV_AAC_SEQ_HEAD_LEN, {"RTMP_IsConnected 5", "RTMP_SendPacket 5"});
            // A failed send leaves the flag at 0, so no raw message goes out before a header was
            // sent.
            if (enResult == MEP_RTMP_SENT) pstAudio->bSeqHeadSent = 1;
        } else {
            MepAacConfig stConfig = {pstRtmpChn->ucProfile, pstRtmpChn->ucSampleIdx, pstRtmpChn->ucChannelCfg};
            // An ADTS frame (at most 8,191 bytes) always fits the audio buffers.
            uint32_t uiBodyLen = static_cast<uint32_t>(
                Mep_FlvBuildAacRaw(pstAudio->pucTagBuf, Mep_RtmpBodyRoom(pstAudio), stConfig, stFrame));
            enResult = Mep_RtmpSendTagBody(pstRtmp, pstAudio, RTMP_PACKET_TYPE_AUDIO, uiFrameTime, uiBodyLen,
                                       {"RTMP_IsConnected 6", "RTMP_IsConnected 7"});
        }
        // The first failed send ends the walk; later frames of this input are not sent.
        if (enResult != MEP_RTMP_SENT)
            return Mep_RtmpFinishFailedSend(pstRtmpChn, enResult, kAudioSendFailed, pbBlock, __FUNCTION__);
        // Video follows the last audio message.
        pstRtmpChn->uiLastAudioTs = uiFrameTime;
    }
    // The only unlock written in this function, reached when the walk ends without a failed send,
    // even if it found no frame.
    Zal_MutexUnLock(&pstRtmpChn->mutex);
    return MEM_OK;
}
