// Starting a channel: connect, publish, send the stream metadata.
#include "mep_rtmp.h"
#include "publish/rtmp/rtmp_channel.h"
#include "publish/rtmp/rtmp_send_buffer.h"

namespace {

void FreeStreams(MepRtmpChn *pstRtmpChn) {
    Mep_RtmpStreamFree(&pstRtmpChn->pstVideo);
    Mep_RtmpStreamFree(&pstRtmpChn->pstAudio);
}

// The stream states of a start; 0, or 1 when memory ran out (nothing left allocated).
int CreateStreams(MepRtmpChn *pstRtmpChn, int bVideo, int bAudio) {
    if (bVideo) pstRtmpChn->pstVideo = Mep_RtmpStreamCreate(MEP_RTMP_VIDEO_BODY, MEP_RTMP_VIDEO_TAG_BUF);
    Mep_SeqHeadReset(&pstRtmpChn->stAvcHead);
    pstRtmpChn->stVideoClock = MepRtmpVideoClock();
    if (bAudio) pstRtmpChn->pstAudio = Mep_RtmpStreamCreate(MEP_RTMP_AUDIO_BODY, MEP_RTMP_AUDIO_TAG_BUF);
    if ((bVideo && pstRtmpChn->pstVideo == nullptr) || (bAudio && pstRtmpChn->pstAudio == nullptr)) {
        FreeStreams(pstRtmpChn);
        return 1;
    }
    return 0;
}

// Connects and publishes; 0, or 1 after logging under the call's name, with the stream states freed.
int Connect(MepRtmpChn *pstRtmpChn, const char *pcCall) {
    MepRtmpLink *pstLink = &pstRtmpChn->stLink;
    if (!Mep_RtmpLinkConnect(pstLink, pcCall)) {
        Zal_LogPrintf(pcCall, __LINE__, "MEP_RTMP", ZAL_LOG_ERR, "RTMP Connect failed");
        FreeStreams(pstRtmpChn);
        return 1;
    }
    if (!Mep_RtmpLinkConnectStream(pstLink, pcCall) || !Mep_RtmpLinkHandOver(pstLink, pcCall)) {
        Zal_LogPrintf(pcCall, __LINE__, "MEP_RTMP", ZAL_LOG_ERR, "RTMP ConnectStream failed");
        FreeStreams(pstRtmpChn);
        Mep_RtmpLinkClose(pstLink);
        return 1;
    }
    return 0;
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
        Zal_LogPrintf(__FUNCTION__, __LINE__, "MEP_RTMP", ZAL_LOG_ERR, "channel was started before, state %d",
                      static_cast<int>(pstRtmpChn->enState));
        Zal_MutexUnLock(&pstRtmpChn->mutex);
        return MEM_FAILED;
    }
    pstRtmpChn->enState = MEP_RTMP_FAILED;
    if (CreateStreams(pstRtmpChn, bVideo, bAudio) != 0 || Connect(pstRtmpChn, __FUNCTION__) != 0) {
        Zal_MutexUnLock(&pstRtmpChn->mutex);
        return MEM_FAILED;
    }
    Mep_RtmpRaiseSendBuffer(RTMP_Socket(pstRtmpChn->stLink.pstRtmp), __FUNCTION__);
    pstRtmpChn->enState = MEP_RTMP_PUBLISHING;
    Zal_MutexUnLock(&pstRtmpChn->mutex);
    return Mep_RtmpChnSendHeadData(hChn, 0, pstVideoParam, pstAudioParam);
}

