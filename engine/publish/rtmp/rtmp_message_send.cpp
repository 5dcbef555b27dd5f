/*
 * Sends one media message from a stream's tag buffer, with the locking and failure report around
 * it. Mep_RtmpLockStream returns a stream with the channel's mutex held, Mep_RtmpSendTagBody sends
 * the body, and after a failure Mep_RtmpFinishFailedSend releases the mutex.
 */
#include "publish/rtmp/rtmp_send.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "publish/rtmp/rtmp_delay_check.h"

MepRtmpSendResult Mep_RtmpSendTagBody(RTMP *pstRtmp, MepRtmpStream *pstStream, uint8_t ucPacketType, uint32_t uiTime,
                                  uint32_t uiBodyLen, const MepRtmpSendLabels &stLabels) {
    RTMPPacket *pstPacket = pstStream->pstPacket;
    // The library writes chunk headers into the body as it sends: every message is copied in anew.
    memcpy(pstPacket->m_body, pstStream->pucTagBuf, uiBodyLen);
    pstPacket->m_headerType = RTMP_PACKET_SIZE_MEDIUM;
    pstPacket->m_packetType = ucPacketType;
    pstPacket->m_nChannel = 4;
    pstPacket->m_hasAbsTimestamp = 0;
    pstPacket->m_nInfoField2 = 0;
    // The stream's time, not a step: under a medium header the library sends the difference from
    // the channel's previous message, so 1000 then 1040 goes out as 40.
    pstPacket->m_nTimeStamp = uiTime;
    pstPacket->m_nBodySize = uiBodyLen;
    pstPacket->m_nBytesRead = 0;

    uint64_t ullStart = Zal_GetPreciseMsTime();
    int bConnected = RTMP_IsConnected(pstRtmp);
    checkDelayTime(stLabels.pcConnected, ullStart);
    if (!bConnected) return MEP_RTMP_NOT_CONNECTED;
    int bSent = Mep_RtmpSendPacket(pstRtmp, pstPacket);
    // The caller reads the socket's state of a failed send from errno.
    int iSendErrno = errno;
    checkDelayTime(stLabels.pcSent, ullStart);
    errno = iSendErrno;
    return bSent ? MEP_RTMP_SENT : MEP_RTMP_SEND_FAILED;
}

// Call with the mutex held. pcFailFormat takes two ints, closed then blocked; *pbBlock is left
// untouched when there was no connection.
int Mep_RtmpFinishFailedSend(MepRtmpChn *pstRtmpChn, MepRtmpSendResult enResult, const char *pcFailFormat, int *pbBlock,
                             const char *pcCall) {
    Zal_MutexUnLock(&pstRtmpChn->mutex);
    if (enResult == MEP_RTMP_NOT_CONNECTED) {
        Zal_LogPrintf(pcCall, __LINE__, "MEP_RTMP", ZAL_LOG_ERR, "rtmp is not connect");
        return 1;
    }
    int bClosed = 0;
    Zal_SocketGetLastSendState(&bClosed, pbBlock);
    Zal_LogPrintf(pcCall, __LINE__, "MEP_RTMP", ZAL_LOG_ERR, pcFailFormat, bClosed, pbBlock ? *pbBlock : 0);
    return 1;
}

// On null the mutex is already released, so the caller must not unlock it.
MepRtmpStream *Mep_RtmpLockStream(MepRtmpChn *pstRtmpChn, MepRtmpStream *MepRtmpChn::*pmStream, const char *pcField,
                                  const char *pcCall) {
    Zal_MutexLock(&pstRtmpChn->mutex);
    MepRtmpStream *pstStream = pstRtmpChn->*pmStream;
    if (pstStream == nullptr) {
        Zal_MutexUnLock(&pstRtmpChn->mutex);
        Zal_LogPrintf(pcCall, __LINE__, "zal", ZAL_LOG_ERR, "inparam err (%s) == %s", pcField, "ZAL_NULL");
    }
    return pstStream;
}

// A body passes through both the tag buffer and the packet, so the smaller one limits it: 4096 and
// 3000 give 3000.
uint32_t Mep_RtmpBodyRoom(const MepRtmpStream *pstStream) {
    return std::min(pstStream->uiBodyCap, pstStream->uiTagBufCap);
}
