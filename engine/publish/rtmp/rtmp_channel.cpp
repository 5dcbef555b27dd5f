// An RTMP channel's life: its stream states, create, start (connect, publish, send the stream metadata),
// the end-of-sequence message, stop and delete; and the one-shot connection check.
#include "publish/rtmp/rtmp_channel.h"

#include <cstdlib>

#include "mep_rtmp.h"
#include "platform/engine_log.h"
#include "publish/flv/mep_flv_tags.h"
#include "publish/rtmp/rtmp_send.h"
#include "publish/rtmp/rtmp_link.h"
#include "zal.h"

ENGINE_LOG_MODULE(kLogRtmp);

namespace {
const int kChannelTimeoutSec = 5;
const int kCheckTimeoutSec = 10;
const uint32_t kEndPacketBody = 65536;
}  // namespace

MepRtmpStream *Mep_RtmpStreamCreate(uint32_t uiBodySize, uint32_t uiTagBufSize) {
    MepRtmpStream *pstStream = static_cast<MepRtmpStream *>(Zal_MallocClr(sizeof(MepRtmpStream)));
    if (pstStream == nullptr) return nullptr;
    pstStream->pstPacket = static_cast<RTMPPacket *>(Zal_MallocClr(sizeof(RTMPPacket)));
    char *pcBody = static_cast<char *>(calloc(1, RTMP_MAX_HEADER_SIZE + uiBodySize));
    pstStream->pucTagBuf = static_cast<uint8_t *>(Zal_MallocClr(uiTagBufSize));
    if (pstStream->pstPacket == nullptr || pcBody == nullptr || pstStream->pucTagBuf == nullptr) {
        free(pcBody);
        Mep_RtmpStreamFree(&pstStream);
        return nullptr;
    }
    // Header type, packet type, time, stream id, sizes all 0 from the zeroed record.
    pstStream->pstPacket->m_nChannel = 4;
    pstStream->pstPacket->m_body = pcBody + RTMP_MAX_HEADER_SIZE;
    pstStream->uiBodyCap = uiBodySize;
    pstStream->uiTagBufCap = uiTagBufSize;
    return pstStream;
}

void Mep_RtmpStreamFree(MepRtmpStream **ppstStream) {
    MepRtmpStream *pstStream = *ppstStream;
    if (pstStream == nullptr) return;
    if (pstStream->pstPacket != nullptr && pstStream->pstPacket->m_body != nullptr)
        free(pstStream->pstPacket->m_body - RTMP_MAX_HEADER_SIZE);
    free(pstStream->pstPacket);
    free(pstStream->pucTagBuf);
    free(pstStream);
    *ppstStream = nullptr;
}

void *Mep_RtmpChnCreate(const char *pucUrl) {
    if (pucUrl == nullptr) return nullptr;
    MepRtmpLink stLink;
    if (Mep_RtmpLinkOpen(pucUrl, kChannelTimeoutSec, &stLink, __FUNCTION__) != MEM_OK) return nullptr;
    MepRtmpChn *pstRtmpChn = static_cast<MepRtmpChn *>(Zal_MallocClr(sizeof(MepRtmpChn)));
    if (pstRtmpChn == nullptr || Zal_MutexCreate(&pstRtmpChn->mutex) != 0) {
        free(pstRtmpChn);
        Mep_RtmpLinkFree(&stLink);
        return nullptr;
    }
    pstRtmpChn->stLink = stLink;
    pstRtmpChn->uiLastAudioTs = 0;
    pstRtmpChn->enState = MEP_RTMP_CREATED;
    return pstRtmpChn;
}

namespace {

void FreeStreams(MepRtmpChn *pstRtmpChn) {
    Mep_RtmpStreamFree(&pstRtmpChn->pstVideo);
    Mep_RtmpStreamFree(&pstRtmpChn->pstAudio);
}

// The stream states of a start; MEM_OK, or MEM_FAILED when memory ran out (nothing left allocated).
int CreateStreams(MepRtmpChn *pstRtmpChn, int bVideo, int bAudio) {
    if (bVideo) pstRtmpChn->pstVideo = Mep_RtmpStreamCreate(MEP_RTMP_VIDEO_BODY, MEP_RTMP_VIDEO_TAG_BUF);
    Mep_SeqHeadReset(&pstRtmpChn->stAvcHead);
    pstRtmpChn->stVideoClock = MepRtmpVideoClock();
    if (bAudio) pstRtmpChn->pstAudio = Mep_RtmpStreamCreate(MEP_RTMP_AUDIO_BODY, MEP_RTMP_AUDIO_TAG_BUF);
    if ((bVideo && pstRtmpChn->pstVideo == nullptr) || (bAudio && pstRtmpChn->pstAudio == nullptr)) {
        FreeStreams(pstRtmpChn);
        return MEM_FAILED;
    }
    return MEM_OK;
}

// Connects and publishes; MEM_OK, or MEM_FAILED after logging under the call's name, with the stream states freed.
int Connect(MepRtmpChn *pstRtmpChn, const char *pcCall) {
    MepRtmpLink *pstLink = &pstRtmpChn->stLink;
    if (!Mep_RtmpLinkConnect(pstLink, pcCall)) {
        ENGINE_LOG_AT(pcCall, ZAL_LOG_ERR, "RTMP Connect failed");
        FreeStreams(pstRtmpChn);
        return MEM_FAILED;
    }
    if (!Mep_RtmpLinkConnectStream(pstLink, pcCall) || !Mep_RtmpLinkHandOver(pstLink, pcCall)) {
        ENGINE_LOG_AT(pcCall, ZAL_LOG_ERR, "RTMP ConnectStream failed");
        FreeStreams(pstRtmpChn);
        Mep_RtmpLinkClose(pstLink);
        return MEM_FAILED;
    }
    return MEM_OK;
}

}  // namespace

int Mep_RtmpChnStart(void *hChn, const MemVideoParam *pstVideoParam, const MemAudioParam *pstAudioParam,
                     int bVideo, int bAudio) {
    ZAL_CHK_PARAM_RET(hChn, MEM_NULL_PARAM);
    // The metadata reads the record of every stream that the channel carries.
    if (bVideo) ZAL_CHK_PARAM_RET(pstVideoParam, MEM_NULL_PARAM);
    if (bAudio) ZAL_CHK_PARAM_RET(pstAudioParam, MEM_NULL_PARAM);
    MepRtmpChn *pstRtmpChn = static_cast<MepRtmpChn *>(hChn);
    Zal_MutexLock(&pstRtmpChn->mutex);
    if (pstRtmpChn->enState != MEP_RTMP_CREATED) {
        // A closed connection has released its URL texts: only a new channel can publish again.
        ENGINE_LOG(ZAL_LOG_ERR, "channel was started before, state %d", static_cast<int>(pstRtmpChn->enState));
        Zal_MutexUnLock(&pstRtmpChn->mutex);
        return MEM_FAILED;
    }
    pstRtmpChn->enState = MEP_RTMP_FAILED;
    if (CreateStreams(pstRtmpChn, bVideo, bAudio) != MEM_OK || Connect(pstRtmpChn, __FUNCTION__) != MEM_OK) {
        Zal_MutexUnLock(&pstRtmpChn->mutex);
        return MEM_FAILED;
    }
    Mep_RtmpRaiseSendBuffer(RTMP_Socket(pstRtmpChn->stLink.pstRtmp), __FUNCTION__);
    pstRtmpChn->enState = MEP_RTMP_PUBLISHING;
    Zal_MutexUnLock(&pstRtmpChn->mutex);
    return Mep_RtmpChnSendHeadData(hChn, 0, pstVideoParam, pstAudioParam);
}

// A connection check on a link of its own: connect and publish, then close.
int Mep_Rtmp_CheckConn(const char *pucUrl) {
    MepRtmpLink stLink;
    if (Mep_RtmpLinkOpen(pucUrl, kCheckTimeoutSec, &stLink, __FUNCTION__) != MEM_OK) return MEM_FAILED;
    int iResult = MEM_OK;
    if (!Mep_RtmpLinkConnect(&stLink, __FUNCTION__)) {
        ENGINE_LOG(ZAL_LOG_ERR, "connect failed");
        iResult = MEM_FAILED;
    } else if (!Mep_RtmpLinkConnectStream(&stLink, __FUNCTION__)) {
        ENGINE_LOG(ZAL_LOG_ERR, "connect stream failed");
        iResult = MEM_FAILED;
    }
    Mep_RtmpLinkFree(&stLink);
    return iResult;
}

// The end-of-sequence message, on a packet of its own.
int Mep_RtmpChnSendEndFrame(void *hChn, uint32_t uiTime) {
    ZAL_CHK_PARAM_RET(hChn, MEM_NULL_PARAM);
    MepRtmpChn *pstRtmpChn = static_cast<MepRtmpChn *>(hChn);
    Zal_MutexLock(&pstRtmpChn->mutex);
    RTMPPacket *pstPacket = static_cast<RTMPPacket *>(Zal_MallocClr(sizeof(RTMPPacket)));
    char *pcBody = static_cast<char *>(calloc(1, RTMP_MAX_HEADER_SIZE + kEndPacketBody));
    int bSent = 0;
    if (pstPacket != nullptr && pcBody != nullptr) {
        pstPacket->m_headerType = RTMP_PACKET_SIZE_MEDIUM;
        pstPacket->m_packetType = RTMP_PACKET_TYPE_VIDEO;
        pstPacket->m_nChannel = 4;
        pstPacket->m_nInfoField2 = 0;
        pstPacket->m_nTimeStamp = uiTime;
        pstPacket->m_body = pcBody + RTMP_MAX_HEADER_SIZE;
        Mep_FlvBuildAvcEndOfSeq(reinterpret_cast<uint8_t *>(pstPacket->m_body));
        pstPacket->m_nBodySize = MEP_FLV_AVC_END_OF_SEQ_LEN;
        uint64_t ullStart = Zal_GetPreciseMsTime();
        bSent = Mep_RtmpSendPacket(pstRtmpChn->stLink.pstRtmp, pstPacket);
        checkDelayTime("RTMP_IsConnected 8", ullStart);
        Mep_RtmpNoteLibrarySend(pstRtmpChn);
    }
    if (!bSent) ENGINE_LOG(ZAL_LOG_ERR, "Send Error");
    free(pcBody);
    free(pstPacket);
    Zal_MutexUnLock(&pstRtmpChn->mutex);
    return bSent ? MEM_OK : MEM_FAILED;
}

int Mep_RtmpChnStop(void *hChn) {
    if (hChn == nullptr) return MEM_FAILED;
    MepRtmpChn *pstRtmpChn = static_cast<MepRtmpChn *>(hChn);
    Zal_MutexLock(&pstRtmpChn->mutex);
    Mep_RtmpStreamFree(&pstRtmpChn->pstVideo);
    Mep_RtmpStreamFree(&pstRtmpChn->pstAudio);
    Mep_RtmpLinkClose(&pstRtmpChn->stLink);
    pstRtmpChn->enState = MEP_RTMP_STOPPED;
    Zal_MutexUnLock(&pstRtmpChn->mutex);
    return MEM_OK;
}

void Mep_RtmpChnDel(void **phChn) {
    ZAL_CHK_PARAM_RET_VOID(phChn);
    ZAL_CHK_PARAM_RET_VOID(*phChn);
    MepRtmpChn *pstRtmpChn = static_cast<MepRtmpChn *>(*phChn);
    Mep_RtmpChnStop(pstRtmpChn);
    Mep_RtmpLinkFree(&pstRtmpChn->stLink);
    Zal_MutexDelete(&pstRtmpChn->mutex);
    free(pstRtmpChn);
    *phChn = nullptr;
}
