#include "publish/rtmp/rtmp_link.h"

#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "publish/rtmp/sigpipe_guard.h"
#include "zal.h"

namespace {

char g_acFlashVer[] = "FMLE/3.0 (compatible; FMSc/1.0)";
const int kOutChunkSize = 4096;
const int kSendWaitsPerTimeout = 4;

// The library connects at 128 bytes a chunk and has no setting that announces another size: say so in
// a Set Chunk Size message, then chunk at that size.
int AnnounceChunkSize(RTMP *pstRtmp) {
    char acBuf[RTMP_MAX_HEADER_SIZE + 4];
    RTMPPacket stPacket;
    memset(&stPacket, 0, sizeof(stPacket));
    stPacket.m_headerType = RTMP_PACKET_SIZE_LARGE;
    stPacket.m_packetType = RTMP_PACKET_TYPE_CHUNK_SIZE;
    stPacket.m_nChannel = 0x02;
    stPacket.m_body = acBuf + RTMP_MAX_HEADER_SIZE;
    stPacket.m_nBodySize = 4;
    AMF_EncodeInt32(stPacket.m_body, stPacket.m_body + 4, kOutChunkSize);
    if (!RTMP_SendPacket(pstRtmp, &stPacket, FALSE)) return FALSE;
    pstRtmp->m_outChunkSize = kOutChunkSize;
    return TRUE;
}

// The library turns Nagle's algorithm off and bounds only receives by the time-out. A send to a peer that
// stopped reading still takes a few kilobytes now and then (a wait ends with part of a chunk written, and
// the library waits again for the rest); three waits were seen before one moved nothing. A quarter of the
// time-out a wait keeps the whole message within the time-out.
int ApplySocketSettings(RTMP *pstRtmp) {
    int fd = RTMP_Socket(pstRtmp);
    int iNoDelay = 0;
    long lWaitUs = pstRtmp->Link.timeout * 1000000L / kSendWaitsPerTimeout;
    timeval stSendTimeout = {lWaitUs / 1000000, lWaitUs % 1000000};
    return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &iNoDelay, sizeof(iNoDelay)) == 0 &&
           setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &stSendTimeout, sizeof(stSendTimeout)) == 0;
}

}  // namespace

int Mep_RtmpLinkOpen(const char *pcUrl, int iTimeoutSec, MepRtmpLink *pstLink, const char *pcCall) {
    memset(pstLink, 0, sizeof(*pstLink));
    char *pcServer = nullptr;
    char *pcStream = nullptr;
    if (Mep_RtmpSplitUrl(pcUrl, &pcServer, &pcStream, pcCall) != 0) return 1;
    RTMP *pstRtmp = static_cast<RTMP *>(calloc(1, sizeof(RTMP)));
    if (pstRtmp == nullptr) {
        free(pcServer);
        free(pcStream);
        return 1;
    }
    RTMP_Init(pstRtmp);
    pstRtmp->Link.timeout = iTimeoutSec;
    if (!RTMP_SetupURL(pstRtmp, pcServer)) {
        Zal_LogPrintf(pcCall, __LINE__, "MEP_RTMP", ZAL_LOG_ERR, "seturl failed");
        free(pstRtmp);
        free(pcServer);
        free(pcStream);
        return 1;
    }
    // The library parses only the server part; the stream name is set apart and stays ours.
    pstRtmp->Link.playpath.av_val = pcStream;
    pstRtmp->Link.playpath.av_len = static_cast<int>(strlen(pcStream));
    RTMP_EnableWrite(pstRtmp);
    pstRtmp->Link.swfUrl = pstRtmp->Link.tcUrl;
    pstRtmp->Link.flashVer.av_val = g_acFlashVer;
    pstRtmp->Link.flashVer.av_len = static_cast<int>(strlen(g_acFlashVer));
    // The tcUrl is our server text unless URL options made the library build one; either way the
    // library frees the tcUrl at close, and an unused server text stays ours.
    bool bServerIsTcUrl = pstRtmp->Link.tcUrl.av_val == pcServer;
    pstRtmp->Link.lFlags = RTMP_LF_FTCU;
    pstLink->pstRtmp = pstRtmp;
    pstLink->pcStreamName = pcStream;
    pstLink->pcServerUrl = bServerIsTcUrl ? nullptr : pcServer;
    return 0;
}

int Mep_RtmpLinkConnect(RTMP *pstRtmp) {
    SigpipeGuard guard;
    if (!RTMP_Connect(pstRtmp, nullptr)) return FALSE;
    if (!ApplySocketSettings(pstRtmp) || !AnnounceChunkSize(pstRtmp)) {
        RTMP_Close(pstRtmp);
        return FALSE;
    }
    return TRUE;
}

void Mep_RtmpLinkFree(MepRtmpLink *pstLink) {
    if (pstLink->pstRtmp != nullptr) {
        SigpipeGuard guard;
        RTMP_Close(pstLink->pstRtmp);
        free(pstLink->pstRtmp);
    }
    free(pstLink->pcStreamName);
    free(pstLink->pcServerUrl);
    memset(pstLink, 0, sizeof(*pstLink));
}

int Mep_RtmpSendPacket(RTMP *pstRtmp, RTMPPacket *pstPacket) {
    int iStreamId = pstRtmp->m_stream_id;
    pstRtmp->m_stream_id = 0;
    int bSent;
    {
        SigpipeGuard guard;
        bSent = RTMP_SendPacket(pstRtmp, pstPacket, FALSE);
    }
    if (bSent) pstRtmp->m_stream_id = iStreamId;
    return bSent;
}
