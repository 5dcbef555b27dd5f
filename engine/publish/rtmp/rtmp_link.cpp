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

int Mep_RtmpSplitUrl(const char *url, char **server, char **stream, const char *call) {
    *server = nullptr;
    *stream = nullptr;
    const char *mark = Zal_NullStrStr(url, kLiveMark);
    const char *name = mark ? mark + strlen(kLiveMark) : nullptr;
    if (name == nullptr || *name == '\0') {
        ENGINE_LOG_AT(call, ZAL_LOG_ERR, "Url unsupported: %s", url ? url : "(null)");
        return MEM_FAILED;
    }
    *server = Zal_StrNCpyAlloc(url, static_cast<size_t>(name - url));
    *stream = Zal_StrCpyAlloc(name);
    if (*server == nullptr || *stream == nullptr) {
        free(*server);
        free(*stream);
        *server = nullptr;
        *stream = nullptr;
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
int AnnounceChunkSize(RTMP *rtmp) {
    char buf[RTMP_MAX_HEADER_SIZE + 4];
    RTMPPacket packet;
    memset(&packet, 0, sizeof(packet));
    packet.m_headerType = RTMP_PACKET_SIZE_LARGE;
    packet.m_packetType = RTMP_PACKET_TYPE_CHUNK_SIZE;
    packet.m_nChannel = 0x02;
    packet.m_body = buf + RTMP_MAX_HEADER_SIZE;
    packet.m_nBodySize = 4;
    AMF_EncodeInt32(packet.m_body, packet.m_body + 4, kOutChunkSize);
    if (!RTMP_SendPacket(rtmp, &packet, FALSE)) return FALSE;
    rtmp->m_outChunkSize = kOutChunkSize;
    return TRUE;
}

// Nagle's algorithm stays on (the library would turn it off), and sends are bounded. A send to a peer that
// stopped reading still takes a few kilobytes now and then (a wait ends with part of a chunk written, and
// the library waits again for the rest); three waits were seen before one moved nothing. A quarter of the
// time-out a wait keeps the whole message within the time-out. The library's end of the guard's pair gets
// the same send bound and the receive time-out that the library would give its own socket.
int ApplyServerSocketSettings(int fd, int timeoutSec) {
    int noDelay = 0;
    long waitUs = timeoutSec * 1000000L / kSendWaitsPerTimeout;
    timeval sendTimeout = {waitUs / 1000000, waitUs % 1000000};
    return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay)) == 0 &&
           setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof(sendTimeout)) == 0;
}

int ApplyLibSocketSettings(int fd, int timeoutSec) {
    long waitUs = timeoutSec * 1000000L / kSendWaitsPerTimeout;
    timeval sendTimeout = {waitUs / 1000000, waitUs % 1000000};
    timeval receiveTimeout = {timeoutSec, 0};
    return setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof(sendTimeout)) == 0 &&
           setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof(receiveTimeout)) == 0;
}

// Logs why the guard ended a connection, if it did; the guard is gone afterwards.
void StopGuard(MepRtmpLink *link, const char *call) {
    char fault[160];
    MepRtmpGuardEnd end = Mep_RtmpGuardStop(link->pstGuard, fault, sizeof(fault));
    link->pstGuard = nullptr;
    if (end == MEP_RTMP_GUARD_MALFORMED)
        ENGINE_LOG_AT(call, ZAL_LOG_ERR, "RTMP server sent a malformed chunk: %s", fault);
    else if (end == MEP_RTMP_GUARD_DEADLINE)
        ENGINE_LOG_AT(call, ZAL_LOG_ERR, "RTMP server did not let us publish within %d s",
                      link->pstRtmp->Link.timeout);
}

// The TCP connection and the guard in front of it; FALSE after logging.
int OpenGuardedSocket(MepRtmpLink *link, const char *call) {
    RTMP *rtmp = link->pstRtmp;
    int timeoutSec = rtmp->Link.timeout;
    uint64_t deadline = Mep_RtmpGuardNowMs() + static_cast<uint64_t>(timeoutSec) * 1000;
    // Only a plain chunk stream can be checked: tunnelled or encrypted ones are refused.
    if ((rtmp->Link.protocol & ~RTMP_FEATURE_WRITE) != RTMP_PROTOCOL_RTMP) {
        ENGINE_LOG_AT(call, ZAL_LOG_ERR, "only rtmp:// is supported, not protocol %d",
                      rtmp->Link.protocol & ~RTMP_FEATURE_WRITE);
        return FALSE;
    }
    std::string host(rtmp->Link.hostname.av_val, static_cast<size_t>(rtmp->Link.hostname.av_len));
    int port = rtmp->Link.port != 0 ? rtmp->Link.port : 1935;
    std::string reason;
    int fd = Mep_RtmpConnectServer(host, port, deadline, &reason);
    if (fd < 0) {
        ENGINE_LOG_AT(call, ZAL_LOG_ERR, "server %s:%d not reached: %s", host.c_str(), port, reason.c_str());
        return FALSE;
    }
    if (!ApplyServerSocketSettings(fd, timeoutSec)) {
        close(fd);
        return FALSE;
    }
    int libSocket = -1;
    link->pstGuard = Mep_RtmpGuardStart(fd, deadline, &libSocket);
    if (link->pstGuard == nullptr) return FALSE;
    rtmp->m_sb.sb_socket = libSocket;
    return ApplyLibSocketSettings(libSocket, timeoutSec);
}

}  // namespace

int Mep_RtmpLinkOpen(const char *url, int timeoutSec, MepRtmpLink *link, const char *call) {
    memset(link, 0, sizeof(*link));
    char *server = nullptr;
    char *stream = nullptr;
    if (Mep_RtmpSplitUrl(url, &server, &stream, call) != MEM_OK) return MEM_FAILED;
    RTMP *rtmp = static_cast<RTMP *>(calloc(1, sizeof(RTMP)));
    if (rtmp == nullptr) {
        free(server);
        free(stream);
        return MEM_FAILED;
    }
    RTMP_Init(rtmp);
    rtmp->Link.timeout = timeoutSec;
    if (!RTMP_SetupURL(rtmp, server)) {
        ENGINE_LOG_AT(call, ZAL_LOG_ERR, "seturl failed");
        free(rtmp);
        free(server);
        free(stream);
        return MEM_FAILED;
    }
    // The library parses only the server part; the stream name is set apart and stays ours.
    rtmp->Link.playpath.av_val = stream;
    rtmp->Link.playpath.av_len = static_cast<int>(strlen(stream));
    RTMP_EnableWrite(rtmp);
    rtmp->Link.swfUrl = rtmp->Link.tcUrl;
    rtmp->Link.flashVer.av_val = g_acFlashVer;
    rtmp->Link.flashVer.av_len = static_cast<int>(strlen(g_acFlashVer));
    // The tcUrl is our server text unless URL options made the library build one; either way the
    // library frees the tcUrl at close, and an unused server text stays ours.
    bool serverIsTcUrl = rtmp->Link.tcUrl.av_val == server;
    rtmp->Link.lFlags = RTMP_LF_FTCU;
    link->pstRtmp = rtmp;
    link->pcStreamName = stream;
    link->pcServerUrl = serverIsTcUrl ? nullptr : server;
    return MEM_OK;
}

int Mep_RtmpLinkConnect(MepRtmpLink *link, const char *call) {
    RTMP *rtmp = link->pstRtmp;
    bool connected = OpenGuardedSocket(link, call);
    {
        SigpipeGuard guard;
        // The library's connect without its own socket: the handshake and "connect" over the guard.
        connected = connected && RTMP_Connect1(rtmp, nullptr) && AnnounceChunkSize(rtmp);
    }
    if (!connected) {
        StopGuard(link, call);
        Mep_RtmpLinkClose(link);
    }
    return connected ? TRUE : FALSE;
}

int Mep_RtmpLinkConnectStream(MepRtmpLink *link, const char *call) {
    int publishing;
    {
        SigpipeGuard guard;
        publishing = RTMP_ConnectStream(link->pstRtmp, 0);
    }
    if (!publishing) StopGuard(link, call);
    return publishing;
}

int Mep_RtmpLinkHandOver(MepRtmpLink *link, const char *call) {
    MepRtmpGuard *guard = link->pstGuard;
    link->pstGuard = nullptr;
    if (Mep_RtmpGuardHandOver(guard, RTMP_Socket(link->pstRtmp))) return TRUE;
    ENGINE_LOG_AT(call, ZAL_LOG_ERR, "RTMP server took the publish request too late");
    Mep_RtmpLinkClose(link);
    return FALSE;
}

void Mep_RtmpLinkClose(MepRtmpLink *link) {
    {
        SigpipeGuard guard;
        RTMP_Close(link->pstRtmp);
    }
    Mep_RtmpGuardFree(link->pstGuard);
    link->pstGuard = nullptr;
}

void Mep_RtmpLinkFree(MepRtmpLink *link) {
    if (link->pstRtmp != nullptr) {
        Mep_RtmpLinkClose(link);
        free(link->pstRtmp);
    }
    free(link->pcStreamName);
    free(link->pcServerUrl);
    memset(link, 0, sizeof(*link));
}

int Mep_RtmpSendPacket(RTMP *rtmp, RTMPPacket *packet) {
    int streamId = rtmp->m_stream_id;
    rtmp->m_stream_id = 0;
    int sent;
    {
        SigpipeGuard guard;
        sent = RTMP_SendPacket(rtmp, packet, FALSE);
    }
    if (sent) rtmp->m_stream_id = streamId;
    return sent;
}

// The send buffer of a publishing socket.

namespace {

const int kMinSendBuffer = 65535;

int SendBufferSize(int socket) {
    int size = 0;
    socklen_t len = sizeof(size);
    if (getsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, &len) != 0) return -1;
    return size;
}

}  // namespace

void Mep_RtmpRaiseSendBuffer(int socket, const char *call) {
    if (SendBufferSize(socket) >= kMinSendBuffer) return;
    int size = kMinSendBuffer;
    setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    // Linux reports twice the value set, so only a smaller answer means failure.
    if (SendBufferSize(socket) < kMinSendBuffer)
        ENGINE_LOG_AT(call, ZAL_LOG_WARN, "setsockopt:%d sendbuf failed", socket);
}

// The library's log lines.

namespace {
const char kPrefix[] = "[librtmp]";
const size_t kLineSize = 2048;

void Mep_Rtmp_LogCB(int level, const char *format, va_list args) {
    if (format == nullptr) return;
    size_t size = strlen(format) + sizeof(kPrefix);
    char *prefixed = static_cast<char *>(Zal_MallocClr(size));
    if (prefixed == nullptr) return;
    snprintf(prefixed, size, "%s%s", kPrefix, format);
    char line[kLineSize] = {0};
    vsnprintf(line, sizeof(line), prefixed, args);
    free(prefixed);

    switch (level) {
    case RTMP_LOGCRIT:
    case RTMP_LOGERROR:
        ENGINE_LOG(ZAL_LOG_ERR, "%s", line);
        break;
    case RTMP_LOGWARNING:
        ENGINE_LOG(ZAL_LOG_WARN, "%s", line);
        break;
    case RTMP_LOGDEBUG:
    case RTMP_LOGDEBUG2:
        Zal_LogPrintf(nullptr, 0, kLogModule, ZAL_LOG_DBG, "%s", line);
        break;
    default:  // RTMP_LOGINFO and levels the library may add
        ENGINE_LOG(ZAL_LOG_INFO, "%s", line);
        break;
    }
}

}  // namespace

void Mep_Rtmp_InitLogCallback(void) {
    RTMP_LogSetCallback(Mep_Rtmp_LogCB);
    RTMP_LogSetLevel(RTMP_LOGALL);
}
