// Video: an access unit as an AVC sequence header when one is due, and one NALU message that carries the
// host's user-data texts in front of the slice.
#include <cstdlib>
#include <cstring>

#include "mep_rtmp.h"
#include "publish/flv/mep_flv_tags.h"
#include "publish/rtmp/rtmp_send.h"
#include "publish/rtmp/rtmp_sei.h"
#include "publish/stream/access_unit_walk.h"

namespace {

const char kVideoSendFailed[] = "send failed, bClosed:%d, pbBlock:%d";
const int kUserDataTexts = 2;

// Appends one user-data unit per text to the body; false when they do not fit the room given.
bool AppendUserData(uint8_t *pucBody, uint32_t uiRoom, uint32_t *puiBodyLen, const char *const *ppucUserData) {
    if (ppucUserData == nullptr) return true;
    for (int i = 0; i < kUserDataTexts; ++i) {
        const char *pcText = ppucUserData[i];
        if (pcText == nullptr) continue;
        int iLen = static_cast<int>(strlen(pcText)) + 1;
        uint8_t *pucUnit = static_cast<uint8_t *>(calloc(1, Mep_RtmpSeiRoom(iLen)));
        if (pucUnit == nullptr) return false;
        uint32_t uiUnitLen = static_cast<uint32_t>(Mep_RtmpBuildSei(pucUnit, pcText, iLen, i));
        bool bFits = uiUnitLen != 0 && *puiBodyLen <= uiRoom && uiUnitLen <= uiRoom - *puiBodyLen;
        if (bFits) {
            memcpy(pucBody + *puiBodyLen, pucUnit, uiUnitLen);
            *puiBodyLen += uiUnitLen;
        }
        free(pucUnit);
        if (!bFits) return false;
    }
    return true;
}

// The NALU body of a picture. The user-data units stand in front of the slices, since H.264 wants every
// SEI before the first slice of an access unit. 0, after logging, when the message cannot hold the body;
// the picture is then dropped, never written past the packet.
uint32_t BuildPictureBody(uint8_t *pucBody, uint32_t uiRoom, const MepAccessUnit &stUnit, uint64_t ullCts,
                          const char *const *ppucUserData, const char *pcCall) {
    Mep_FlvBuildAvcNaluHead(pucBody, stUnit.bKeyFrame, ullCts);
    uint32_t uiBodyLen = MEP_FLV_AVC_VIDEO_HEAD_LEN;
    uint32_t uiSlicesLen = 0;
    if (AppendUserData(pucBody, uiRoom, &uiBodyLen, ppucUserData))
        uiSlicesLen = static_cast<uint32_t>(Mep_FlvAppendSlices(pucBody, uiRoom, uiBodyLen, stUnit));
    if (uiSlicesLen != 0) return uiSlicesLen;
    // Which of the two did not fit: the picture alone is tried only now.
    if (Mep_FlvAppendSlices(pucBody, uiRoom, MEP_FLV_AVC_VIDEO_HEAD_LEN, stUnit) == 0) {
        Zal_LogPrintf(pcCall, __LINE__, "MEP_RTMP", ZAL_LOG_ERR, "picture of %d bytes exceeds the message room of %u",
                      stUnit.stSlices.iLen, uiRoom);
    } else {
        Zal_LogPrintf(pcCall, __LINE__, "MEP_RTMP", ZAL_LOG_ERR,
                      "user-data text does not fit the message room of %u beside a picture of %d bytes", uiRoom,
                      stUnit.stSlices.iLen);
    }
    return 0;
}

}  // namespace

int Mep_RtmpChnSendVideoFrame(void *hChn, const uint8_t *pucData, int32_t iDataLen, uint64_t ullCts,
                              uint64_t ullPts, const char *const *ppucUserData, int32_t iReserved, int *pbBlock) {
    (void)iReserved;
    ZAL_CHK_PARAM_RET(hChn, MEM_NULL_PARAM);
    MepRtmpChn *pstRtmpChn = static_cast<MepRtmpChn *>(hChn);
    MepRtmpStream *pstVideo = Mep_RtmpLockStream(pstRtmpChn, &MepRtmpChn::pstVideo, "(_VOID *)(pstRtmpChn->pstVideo)",
                                                 __FUNCTION__);
    if (pstVideo == nullptr) return MEM_NULL_PARAM;
    RTMP *pstRtmp = pstRtmpChn->stLink.pstRtmp;
    uint32_t uiTime = Mep_RtmpVideoTime(pstRtmpChn->stVideoClock, pstRtmpChn->uiLastAudioTs, ullPts);
    uint32_t uiRoom = Mep_RtmpBodyRoom(pstVideo);

    MepAccessUnit stUnit;
    Mep_WalkAccessUnit(pucData, iDataLen, &pstRtmpChn->stAvcHead, &stUnit);
    if (stUnit.bSpsWithoutPps) {
        Zal_LogPrintf(__FUNCTION__, __LINE__, "MEP_RTMP", ZAL_LOG_ERR, "No Nal after SPS");
        Zal_MutexUnLock(&pstRtmpChn->mutex);
        return MEM_OK;
    }
    if (stUnit.bNewSeqHead) {
        uint32_t uiBodyLen = static_cast<uint32_t>(Mep_FlvBuildAvcSeqHeader(
            pstVideo->pucTagBuf, uiRoom, stUnit.stSps.pucNal, stUnit.stSps.iLen, stUnit.stPps.pucNal, stUnit.stPps.iLen));
        if (uiBodyLen == 0) {
            Zal_LogPrintf(__FUNCTION__, __LINE__, "MEP_RTMP", ZAL_LOG_ERR, "SPS %d or PPS %d bytes too long",
                          stUnit.stSps.iLen, stUnit.stPps.iLen);
            Zal_MutexUnLock(&pstRtmpChn->mutex);
            return MEM_FAILED;
        }
        MepRtmpSendResult enResult = Mep_RtmpSendTagBody(pstRtmp, pstVideo, RTMP_PACKET_TYPE_VIDEO, uiTime,
                                                         uiBodyLen, {"RTMP_IsConnected 1", "RTMP_SendPacket 1"});
        if (enResult != MEP_RTMP_SENT)
            return Mep_RtmpFinishFailedSend(pstRtmpChn, enResult, kVideoSendFailed, pbBlock, __FUNCTION__);
        Mep_SeqHeadRemember(&pstRtmpChn->stAvcHead, &stUnit);
    }
    // A picture without a sequence header in front of it on this channel is of no use to any decoder.
    if (stUnit.bPictureUsable) {
        uint32_t uiBodyLen = BuildPictureBody(pstVideo->pucTagBuf, uiRoom, stUnit, ullCts, ppucUserData, __FUNCTION__);
        if (uiBodyLen == 0) {
            Zal_MutexUnLock(&pstRtmpChn->mutex);
            return MEM_FAILED;
        }
        MepRtmpSendResult enResult = Mep_RtmpSendTagBody(pstRtmp, pstVideo, RTMP_PACKET_TYPE_VIDEO, uiTime,
                                                         uiBodyLen, {"RTMP_IsConnected 2", "RTMP_SendPacket 2"});
        if (enResult != MEP_RTMP_SENT)
            return Mep_RtmpFinishFailedSend(pstRtmpChn, enResult, kVideoSendFailed, pbBlock, __FUNCTION__);
        Mep_RtmpVideoSent(&pstRtmpChn->stVideoClock, uiTime);
    }
    Zal_MutexUnLock(&pstRtmpChn->mutex);
    return MEM_OK;
}
