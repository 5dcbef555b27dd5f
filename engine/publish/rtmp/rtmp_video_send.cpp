// Video: an access unit as an AVC sequence header when one is due, and one NALU message that carries the
// host's user-data texts behind the slice.
#include <cstdlib>
#include <cstring>

#include "publish/stream/mep_es_scan.h"
#include "publish/flv/mep_flv_tags.h"
#include "mep_rtmp.h"
#include "publish/rtmp/rtmp_message_send.h"
#include "publish/rtmp/rtmp_sei.h"

namespace {

const char kVideoSendFailed[] = "send failed, bClosed:%d, pbBlock:%d";
const int kUserDataTexts = 2;

// Appends one user-data unit per text behind the body; false when they do not fit the room left.
bool AppendUserData(uint8_t *pucBody, uint32_t uiRoom, uint32_t *puiBodyLen, const char *const *ppucUserData) {
    if (ppucUserData == nullptr) return true;
    for (int i = 0; i < kUserDataTexts; ++i) {
        const char *pcText = ppucUserData[i];
        if (pcText == nullptr) continue;
        int iLen = static_cast<int>(strlen(pcText)) + 1;
        uint8_t *pucUnit = static_cast<uint8_t *>(calloc(1, rtmpSeiRoom(iLen)));
        if (pucUnit == nullptr) return false;
        uint32_t uiUnitLen = static_cast<uint32_t>(Mep_RtmpBuildSei(pucUnit, pcText, iLen, i));
        bool bFits = uiUnitLen <= uiRoom - *puiBodyLen;
        if (bFits) {
            memcpy(pucBody + *puiBodyLen, pucUnit, uiUnitLen);
            *puiBodyLen += uiUnitLen;
        }
        free(pucUnit);
        if (!bFits) return false;
    }
    return true;
}

}  // namespace

int Mep_RtmpChnSendVideoFrame(void *hChn, const uint8_t *pucData, int32_t iDataLen, uint64_t ullCts,
                              uint64_t ullPts, const char *const *ppucUserData, int32_t iReserved, int *pbBlock) {
    (void)iReserved;
    ZAL_CHK_PARAM_RET(hChn, MEM_NULL_PARAM);
    MepRtmpChn *pstRtmpChn = static_cast<MepRtmpChn *>(hChn);
    MepRtmpStream *pstVideo = rtmpLockStream(pstRtmpChn, &MepRtmpChn::pstVideo, "(_VOID *)(pstRtmpChn->pstVideo)");
    if (pstVideo == nullptr) return MEM_NULL_PARAM;
    RTMP *pstRtmp = pstRtmpChn->stLink.pstRtmp;
    // Once audio flows, video follows the audio clock.
    uint32_t uiTime = pstRtmpChn->uiLastAudioTs != 0 ? pstRtmpChn->uiLastAudioTs + 2 : static_cast<uint32_t>(ullPts);
    uint32_t uiRoom = rtmpBodyRoom(pstVideo);

    const uint8_t *pucCursor = pucData;
    int32_t iNalLen = 0;
    const uint8_t *pucNal;
    while (pucData != nullptr && (pucNal = Mep_FindNextNal(&pucCursor, pucData, iDataLen, &iNalLen)) != nullptr) {
        int iType = Mep_NalType(pucNal);
        if (iType == MEP_NAL_SPS) {
            if (pstVideo->bSeqHeadSent) continue;
            int32_t iPpsLen = 0;
            const uint8_t *pucPps = Mep_FindNextNal(&pucCursor, pucData, iDataLen, &iPpsLen);
            if (pucPps == nullptr) {
                Zal_LogPrintf(__FUNCTION__, __LINE__, "MEP_RTMP", ZAL_LOG_ERR, "No Nal after SPS");
                break;
            }
            uint32_t uiBodyLen = static_cast<uint32_t>(
                Mep_FlvBuildAvcSeqHeader(pstVideo->pucTagBuf, uiRoom, pucNal, iNalLen, pucPps, iPpsLen));
            if (uiBodyLen == 0) {
                Zal_LogPrintf(__FUNCTION__, __LINE__, "MEP_RTMP", ZAL_LOG_ERR, "SPS %d or PPS %d bytes too long",
                              iNalLen, iPpsLen);
                Zal_MutexUnLock(&pstRtmpChn->mutex);
                return MEM_FAILED;
            }
            MepRtmpSendResult enResult = rtmpSendTagBody(pstRtmp, pstVideo, RTMP_PACKET_TYPE_VIDEO, uiTime, uiBodyLen,
                                                         {"RTMP_IsConnected 1", "RTMP_SendPacket 1"});
            if (enResult != MEP_RTMP_SENT) return rtmpFinishFailedSend(pstRtmpChn, enResult, kVideoSendFailed, pbBlock);
            pstVideo->bSeqHeadSent = 1;
        } else if (iType == MEP_NAL_SLICE || iType == MEP_NAL_IDR) {
            uint32_t uiBodyLen =
                static_cast<uint32_t>(Mep_FlvBuildAvcNalu(pstVideo->pucTagBuf, uiRoom, pucNal, iNalLen, ullCts));
            if (uiBodyLen == 0 || !AppendUserData(pstVideo->pucTagBuf, uiRoom, &uiBodyLen, ppucUserData)) {
                // Never past the packet: such a picture is dropped.
                Zal_LogPrintf(__FUNCTION__, __LINE__, "MEP_RTMP", ZAL_LOG_ERR,
                              "picture of %d bytes exceeds the message room of %u", iDataLen, uiRoom);
                Zal_MutexUnLock(&pstRtmpChn->mutex);
                return MEM_FAILED;
            }
            MepRtmpSendResult enResult = rtmpSendTagBody(pstRtmp, pstVideo, RTMP_PACKET_TYPE_VIDEO, uiTime, uiBodyLen,
                                                         {"RTMP_IsConnected 2", "RTMP_SendPacket 2"});
            if (enResult != MEP_RTMP_SENT) return rtmpFinishFailedSend(pstRtmpChn, enResult, kVideoSendFailed, pbBlock);
            break;  // the slice reaches to the end of the buffer
        }
    }
    Zal_MutexUnLock(&pstRtmpChn->mutex);
    return MEM_OK;
}
