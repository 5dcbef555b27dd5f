#include "publish/rtmp/rtmp_link.h"

#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <string>
#include <sys/time.h>
#include <unistd.h>

#include "publish/rtmp/rtmp_server_connect.h"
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

// Nagle's algorithm stays on (the library would turn it off), and sends are bounded. A send to a peer that
// stopped reading still takes a few kilobytes now and then (a wait ends with part of a chunk written, and
// the library waits again for the rest); three waits were seen before one moved nothing. A quarter of the
// time-out a wait keeps the whole message within the time-out. The library's end of the guard's pair gets
// the same send bound and the receive time-out that the library would give its own socket.
int ApplyServerSocketSettings(int fd, int iTimeoutSec) {
    int iNoDelay = 0;
    long lWaitUs = iTimeoutSec * 1000000L / kSendWaitsPerTimeout;
    timeval stSendTimeout = {lWaitUs / 1000000, lWaitUs % 1000000};
    return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &iNoDelay, sizeof(iNoDelay)) == 0 &&
           setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &stSendTimeout, sizeof(stSendTimeout)) == 0;
}

int ApplyLibSocketSettings(int fd, int iTimeoutSec) {
    long lWaitUs = iTimeoutSec * 1000000L / kSendWaitsPerTimeout;
    timeval stSendTimeout = {lWaitUs / 1000000, lWaitUs % 1000000};
    timeval stReceiveTimeout = {iTimeoutSec, 0};
    return setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &stSendTimeout, sizeof(stSendTimeout)) == 0 &&
           setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &stReceiveTimeout, sizeof(stReceiveTimeout)) == 0;
}

// Logs why the guard ended a connection, if it did; the guard is gone afterwards.
void StopGuard(MepRtmpLink *pstLink, const char *pcCall) {
    char acFault[160];
    MepRtmpGuardEnd enEnd = Mep_RtmpGuardStop(pstLink->pstGuard, acFault, sizeof(acFault));
    pstLink->pstGuard = nullptr;
    if (enEnd == MEP_RTMP_GUARD_MALFORMED)
        Zal_LogPrintf(pcCall, __LINE__, "MEP_RTMP", ZAL_LOG_ERR, "RTMP server sent a malformed chunk: %s", acFault);
    else if (enEnd == MEP_RTMP_GUARD_DEADLINE)
        Zal_LogPrintf(pcCall, __LINE__, "MEP_RTMP", ZAL_LOG_ERR, "RTMP server did not let us publish within %d s",
                      pstLink->pstRtmp->Link.timeout);
}

// The TCP connection and the guard in front of it; FALSE after logging.
int OpenGuardedSocket(MepRtmpLink *pstLink, const char *pcCall) {
    RTMP *pstRtmp = pstLink->pstRtmp;
    int iTimeoutSec = pstRtmp->Link.timeout;
    uint64_t ullDeadline = Mep_RtmpGuardNowMs() + static_cast<uint64_t>(iTimeoutSec) * 1000;
    // Only a plain chunk stream can be checked: tunnelled or encrypted ones are refused.
    if ((pstRtmp->Link.protocol & ~RTMP_FEATURE_WRITE) != RTMP_PROTOCOL_RTMP) {
        Zal_LogPrintf(pcCall, __LINE__, "MEP_RTMP", ZAL_LOG_ERR, "only rtmp:// is supported, not protocol %d",
                      pstRtmp->Link.protocol & ~RTMP_FEATURE_WRITE);
        return FALSE;
    }
    std::string strHost(pstRtmp->Link.hostname.av_val, static_cast<size_t>(pstRtmp->Link.hostname.av_len));
    int iPort = pstRtmp->Link.port != 0 ? pstRtmp->Link.port : 1935;
    std::string strReason;
    int fd = Mep_RtmpConnectServer(strHost, iPort, ullDeadline, &strReason);
    if (fd < 0) {
        Zal_LogPrintf(pcCall, __LINE__, "MEP_RTMP", ZAL_LOG_ERR, "server %s:%d not reached: %s", strHost.c_str(),
                      iPort, strReason.c_str());
        return FALSE;
    }
    if (!ApplyServerSocketSettings(fd, iTimeoutSec)) {
        close(fd);
        return FALSE;
    }
    int iLibSocket = -1;
    pstLink->pstGuard = Mep_RtmpGuardStart(fd, ullDeadline, &iLibSocket);
    if (pstLink->pstGuard == nullptr) return FALSE;
    pstRtmp->m_sb.sb_socket = iLibSocket;
    return ApplyLibSocketSettings(iLibSocket, iTimeoutSec);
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

int Mep_RtmpLinkConnect(MepRtmpLink *pstLink, const char *pcCall) {
    RTMP *pstRtmp = pstLink->pstRtmp;
    bool bConnected = OpenGuardedSocket(pstLink, pcCall);
    {
        SigpipeGuard guard;
        // The library's connect without its own socket: the handshake and "connect" over the guard.
        bConnected = bConnected && RTMP_Connect1(pstRtmp, nullptr) && AnnounceChunkSize(pstRtmp);
    }
    if (!bConnected) {
        StopGuard(pstLink, pcCall);
        Mep_RtmpLinkClose(pstLink);
    }
    return bConnected ? TRUE : FALSE;
}

int Mep_RtmpLinkConnectStream(MepRtmpLink *pstLink, const char *pcCall) {
    int bPublishing;
    {
        SigpipeGuard guard;
        bPublishing = RTMP_ConnectStream(pstLink->pstRtmp, 0);
    }
    if (!bPublishing) StopGuard(pstLink, pcCall);
    return bPublishing;
}

int Mep_RtmpLinkHandOver(MepRtmpLink *pstLink, const char *pcCall) {
    MepRtmpGuard *pstGuard = pstLink->pstGuard;
    pstLink->pstGuard = nullptr;
    if (Mep_RtmpGuardHandOver(pstGuard, RTMP_Socket(pstLink->pstRtmp))) return TRUE;
    Zal_LogPrintf(pcCall, __LINE__, "MEP_RTMP", ZAL_LOG_ERR, "RTMP server took the publish request too late");
    Mep_RtmpLinkClose(pstLink);
    return FALSE;
}

void Mep_RtmpLinkClose(MepRtmpLink *pstLink) {
    {
        SigpipeGuard guard;
        RTMP_Close(pstLink->pstRtmp);
    }
    Mep_RtmpGuardFree(pstLink->pstGuard);
    pstLink->pstGuard = nullptr;
}

void Mep_RtmpLinkFree(MepRtmpLink *pstLink) {
    if (pstLink->pstRtmp != nullptr) {
        Mep_RtmpLinkClose(pstLink);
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
