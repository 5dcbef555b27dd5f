// The end-of-sequence message, on a packet of its own.
#include <cstdlib>

#include "publish/flv/mep_flv_tags.h"
#include "mep_rtmp.h"
#include "publish/rtmp/rtmp_channel.h"
#include "publish/rtmp/rtmp_delay_check.h"

namespace {
const uint32_t kEndPacketBody = 65536;
}

// Builds, sends and frees its packet under the channel mutex, without touching the packets of the
// video and audio streams.
int Mep_RtmpChnSendEndFrame(void *hChn, uint32_t uiTime) {
    ZAL_CHK_PARAM_RET(hChn, MEM_NULL_PARAM);
    MepRtmpChn *pstRtmpChn = static_cast<MepRtmpChn *>(hChn);
    Zal_MutexLock(&pstRtmpChn->mutex);
    RTMPPacket *pstPacket = static_cast<RTMPPacket *>(Zal_MallocClr(sizeof(RTMPPacket)));
    char *pcBody = static_cast<char *>(calloc(1, RTMP_MAX_HEADER_SIZE + kEndPacketBody));
    int bSent = 0;
    // Both allocations are tried before this test, so a failure of either skips the send and falls
    // through to the shared cleanup with bSent at 0.
    if (pstPacket != nullptr && pcBody != nullptr) {
        pstPacket->m_headerType = RTMP_PACKET_SIZE_MEDIUM;
        pstPacket->m_packetType = RTMP_PACKET_TYPE_VIDEO;
        pstPacket->m_nChannel = 4;
        pstPacket->m_nInfoField2 = 0;
        pstPacket->m_nTimeStamp = uiTime;
        // Leaves the room in front of the body that librtmp needs for the chunk header.
        pstPacket->m_body = pcBody + RTMP_MAX_HEADER_SIZE;
        Mep_FlvBuildAvcEndOfSeq(reinterpret_cast<uint8_t *>(pstPacket->m_body));
        pstPacket->m_nBodySize = MEP_FLV_AVC_END_OF_SEQ_LEN;
        uint64_t ullStart = Zal_GetPreciseMsTime();
        bSent = Mep_RtmpSendPacket(pstRtmpChn->stLink.pstRtmp, pstPacket);
        checkDelayTime("RTMP_IsConnected 8", ullStart);
        // Keeps a channel that was never started from being started after this send.
        Mep_RtmpNoteLibrarySend(pstRtmpChn);
    }
    if (!bSent) Zal_LogPrintf(__FUNCTION__, __LINE__, "MEP_RTMP", ZAL_LOG_ERR, "Send Error");
    // Frees the start of the allocation, not m_body, which points past the header room.
    free(pcBody);
    free(pstPacket);
    Zal_MutexUnLock(&pstRtmpChn->mutex);
    return bSent ? MEM_OK : MEM_FAILED;
}
