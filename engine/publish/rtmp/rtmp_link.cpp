// The link to an RTMP server: the library's connection record with its URL, the connection made through
// the guard, the socket settings, the SIGPIPE guard around every library write, and the library's log
// lines brought into the engine log.
#include "publish/rtmp/rtmp_link.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <librtmp/log.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "mep_rtmp.h"
#include "platform/engine_log.h"
#include "publish/rtmp/rtmp_guard_relay.h"
#include "zal.h"

ENGINE_LOG_MODULE(kLogRtmp);

// The SIGPIPE guard.

namespace {

bool SigpipePending() {
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

sigset_t PipeOnly() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

}  // namespace

// Only a failed write raises SIGPIPE, and a failed call leaves errno non-zero (no library call sets it back
// to 0): errno cleared here tells the destructor whether the pending signal needs looking at. A SIGPIPE
// can be pending before the guard only where the host itself blocks it.
SigpipeGuard::SigpipeGuard() : iCallerErrno(errno), bWasPending(false) {
    const sigset_t pipeOnly = PipeOnly();
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &stOldMask);
    if (sigismember(&stOldMask, SIGPIPE) == 1) bWasPending = SigpipePending();
    errno = 0;
}

SigpipeGuard::~SigpipeGuard() {
    // errno still tells the caller why the last send failed.
    const int sendErrno = errno;
    if (sendErrno != 0 && !bWasPending && SigpipePending()) {
        const sigset_t pipeOnly = PipeOnly();
        timespec noWait = {0, 0};
        sigtimedwait(&pipeOnly, nullptr, &noWait);
    }
    pthread_sigmask(SIG_SETMASK, &stOldMask, nullptr);
    errno = sendErrno != 0 ? sendErrno : iCallerErrno;
}

// The URL.

namespace {
const char kLiveMark[] = "/live/";
}

int Mep_RtmpSplitUrl(const char *pcUrl, char **ppcServer, char **ppcStream, const char *pcCall) {
    *ppcServer = nullptr;
    *ppcStream = nullptr;
    const char *pcMark = Zal_NullStrStr(pcUrl, kLiveMark);
    const char *pcName = pcMark ? pcMark + strlen(kLiveMark) : nullptr;
    if (pcName == nullptr || *pcName == '\0') {
        ENGINE_LOG_AT(pcCall, ZAL_LOG_ERR, "Url unsupported: %s", pcUrl ? pcUrl : "(null)");
        return MEM_FAILED;
    }
    *ppcServer = Zal_StrNCpyAlloc(pcUrl, static_cast<size_t>(pcName - pcUrl));
    *ppcStream = Zal_StrCpyAlloc(pcName);
    if (*ppcServer == nullptr || *ppcStream == nullptr) {
        free(*ppcServer);
        free(*ppcStream);
        *ppcServer = nullptr;
        *ppcStream = nullptr;
        return MEM_FAILED;
    }
    return MEM_OK;
}

// The link.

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
        ENGINE_LOG_AT(pcCall, ZAL_LOG_ERR, "RTMP server sent a malformed chunk: %s", acFault);
    else if (enEnd == MEP_RTMP_GUARD_DEADLINE)
        ENGINE_LOG_AT(pcCall, ZAL_LOG_ERR, "RTMP server did not let us publish within %d s",
                      pstLink->pstRtmp->Link.timeout);
}

// The TCP connection and the guard in front of it; FALSE after logging.
int OpenGuardedSocket(MepRtmpLink *pstLink, const char *pcCall) {
    RTMP *pstRtmp = pstLink->pstRtmp;
    int iTimeoutSec = pstRtmp->Link.timeout;
    uint64_t ullDeadline = Mep_RtmpGuardNowMs() + static_cast<uint64_t>(iTimeoutSec) * 1000;
    // Only a plain chunk stream can be checked: tunnelled or encrypted ones are refused.
    if ((pstRtmp->Link.protocol & ~RTMP_FEATURE_WRITE) != RTMP_PROTOCOL_RTMP) {
        ENGINE_LOG_AT(pcCall, ZAL_LOG_ERR, "only rtmp:// is supported, not protocol %d",
                      pstRtmp->Link.protocol & ~RTMP_FEATURE_WRITE);
        return FALSE;
    }
    std::string strHost(pstRtmp->Link.hostname.av_val, static_cast<size_t>(pstRtmp->Link.hostname.av_len));
    int iPort = pstRtmp->Link.port != 0 ? pstRtmp->Link.port : 1935;
    std::string strReason;
    int fd = Mep_RtmpConnectServer(strHost, iPort, ullDeadline, &strReason);
    if (fd < 0) {
        ENGINE_LOG_AT(pcCall, ZAL_LOG_ERR, "server %s:%d not reached: %s", strHost.c_str(), iPort, strReason.c_str());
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
    if (Mep_RtmpSplitUrl(pcUrl, &pcServer, &pcStream, pcCall) != MEM_OK) return MEM_FAILED;
    RTMP *pstRtmp = static_cast<RTMP *>(calloc(1, sizeof(RTMP)));
    if (pstRtmp == nullptr) {
        free(pcServer);
        free(pcStream);
        return MEM_FAILED;
    }
    RTMP_Init(pstRtmp);
    pstRtmp->Link.timeout = iTimeoutSec;
    if (!RTMP_SetupURL(pstRtmp, pcServer)) {
        ENGINE_LOG_AT(pcCall, ZAL_LOG_ERR, "seturl failed");
        free(pstRtmp);
        free(pcServer);
        free(pcStream);
        return MEM_FAILED;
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
    return MEM_OK;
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
    ENGINE_LOG_AT(pcCall, ZAL_LOG_ERR, "RTMP server took the publish request too late");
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

// The send buffer of a publishing socket.

namespace {

const int kMinSendBuffer = 65535;

int SendBufferSize(int iSocket) {
    int iSize = 0;
    socklen_t len = sizeof(iSize);
    if (getsockopt(iSocket, SOL_SOCKET, SO_SNDBUF, &iSize, &len) != 0) return -1;
    return iSize;
}

}  // namespace

void Mep_RtmpRaiseSendBuffer(int iSocket, const char *pcCall) {
    if (SendBufferSize(iSocket) >= kMinSendBuffer) return;
    int iSize = kMinSendBuffer;
    setsockopt(iSocket, SOL_SOCKET, SO_SNDBUF, &iSize, sizeof(iSize));
    // Linux reports twice the value set, so only a smaller answer means failure.
    if (SendBufferSize(iSocket) < kMinSendBuffer)
        ENGINE_LOG_AT(pcCall, ZAL_LOG_WARN, "setsockopt:%d sendbuf failed", iSocket);
}

// The library's log lines.

namespace {
const char kPrefix[] = "[librtmp]";
const size_t kLineSize = 2048;

void Mep_Rtmp_LogCB(int iLevel, const char *pcFormat, va_list args) {
    if (pcFormat == nullptr) return;
    size_t size = strlen(pcFormat) + sizeof(kPrefix);
    char *pcPrefixed = static_cast<char *>(Zal_MallocClr(size));
    if (pcPrefixed == nullptr) return;
    snprintf(pcPrefixed, size, "%s%s", kPrefix, pcFormat);
    char acLine[kLineSize] = {0};
    vsnprintf(acLine, sizeof(acLine), pcPrefixed, args);
    free(pcPrefixed);

    switch (iLevel) {
    case RTMP_LOGCRIT:
    case RTMP_LOGERROR:
        ENGINE_LOG(ZAL_LOG_ERR, "%s", acLine);
        break;
    case RTMP_LOGWARNING:
        ENGINE_LOG(ZAL_LOG_WARN, "%s", acLine);
        break;
    case RTMP_LOGDEBUG:
    case RTMP_LOGDEBUG2:
        Zal_LogPrintf(nullptr, 0, kLogModule, ZAL_LOG_DBG, "%s", acLine);
        break;
    default:  // RTMP_LOGINFO and levels the library may add
        ENGINE_LOG(ZAL_LOG_INFO, "%s", acLine);
        break;
    }
}

}  // namespace

void Mep_Rtmp_InitLogCallback(void) {
    RTMP_LogSetCallback(Mep_Rtmp_LogCB);
    RTMP_LogSetLevel(RTMP_LOGALL);
}
