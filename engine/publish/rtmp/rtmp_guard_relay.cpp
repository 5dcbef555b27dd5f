#include "publish/rtmp/rtmp_guard_relay.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <new>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "publish/rtmp/rtmp_chunk_check.h"

namespace {

// Small, so that the pair holds little beside what the server socket's own buffer holds.
const size_t kRelayBufLen = 16384;
const int kLibSendBuffer = 16384;

void SetNonBlocking(int fd, bool bOn) {
    int iFlags = fcntl(fd, F_GETFL);
    if (iFlags >= 0) fcntl(fd, F_SETFL, bOn ? iFlags | O_NONBLOCK : iFlags & ~O_NONBLOCK);
}

void CloseFd(int &fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

struct MepRtmpGuard {
    int iServer = -1;
    int iRelay = -1;  // the guard's end of the pair
    int iWake = -1;   // readable once the relay is asked to stop
    uint64_t ullDeadlineMs = 0;
    std::thread stThread;
    std::atomic<int> iEnd{MEP_RTMP_GUARD_RUNNING};
    MepRtmpChunkCheck stCheck;
    uint8_t aucUp[kRelayBufLen];  // from the library, not yet taken by the server
    size_t uiUpLen = 0;
    uint8_t aucDown[kRelayBufLen];  // from the server, not yet taken by the library
    size_t uiDownLen = 0;
    uint64_t ullDownStart = 0;  // stream offset of aucDown[0]
    bool bLibClosed = false;
    bool bServerClosed = false;

    void Run();
    void End(MepRtmpGuardEnd enEnd);
    bool ReadLib();
    bool WriteServer();
    size_t Releasable() const { return static_cast<size_t>(stCheck.Releasable() - ullDownStart); }
    bool PassOn(bool bWait);
    void Join();
    void CloseAll();
};

uint64_t Mep_RtmpGuardNowMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void MepRtmpGuard::End(MepRtmpGuardEnd enEnd) {
    int iRunning = MEP_RTMP_GUARD_RUNNING;
    iEnd.compare_exchange_strong(iRunning, enEnd);
    // The library reads the end of the stream and its sends fail.
    shutdown(iRelay, SHUT_RDWR);
    shutdown(iServer, SHUT_RDWR);
}

// false when the library's end is gone.
bool MepRtmpGuard::ReadLib() {
    ssize_t n = recv(iRelay, aucUp + uiUpLen, kRelayBufLen - uiUpLen, MSG_DONTWAIT);
    if (n > 0) uiUpLen += static_cast<size_t>(n);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) bLibClosed = true;
    return !bLibClosed;
}

bool MepRtmpGuard::WriteServer() {
    ssize_t n = send(iServer, aucUp, uiUpLen, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    uiUpLen -= static_cast<size_t>(n);
    memmove(aucUp, aucUp + n, uiUpLen);
    return true;
}

void MepRtmpGuard::Run() {
    for (;;) {
        uint64_t ullNow = Mep_RtmpGuardNowMs();
        if (ullNow >= ullDeadlineMs) return End(MEP_RTMP_GUARD_DEADLINE);
        size_t uiReleasable = Releasable();
        if (bServerClosed && uiReleasable == 0) return End(MEP_RTMP_GUARD_CLOSED);
        if (bLibClosed && uiUpLen == 0) return End(MEP_RTMP_GUARD_CLOSED);
        pollfd astFds[3] = {{iWake, POLLIN, 0}, {iRelay, 0, 0}, {iServer, 0, 0}};
        if (!bLibClosed && uiUpLen < kRelayBufLen) astFds[1].events |= POLLIN;
        if (uiReleasable > 0) astFds[1].events |= POLLOUT;
        if (!bServerClosed && uiDownLen < kRelayBufLen) astFds[2].events |= POLLIN;
        if (uiUpLen > 0) astFds[2].events |= POLLOUT;
        uint64_t ullWait = ullDeadlineMs - ullNow;
        int iReady = poll(astFds, 3, ullWait > INT_MAX ? INT_MAX : static_cast<int>(ullWait));
        if (iReady < 0 && errno != EINTR) return End(MEP_RTMP_GUARD_CLOSED);
        if (iReady <= 0) continue;
        if (astFds[0].revents != 0) return;  // asked to stop
        if ((astFds[2].revents & POLLERR) != 0) return End(MEP_RTMP_GUARD_CLOSED);
        if ((astFds[2].revents & POLLHUP) != 0 && (astFds[2].events & POLLIN) == 0) bServerClosed = true;
        if ((astFds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && (astFds[1].events & POLLIN) != 0) ReadLib();
        if ((astFds[2].revents & (POLLOUT | POLLERR)) != 0 && uiUpLen > 0 && !WriteServer())
            return End(MEP_RTMP_GUARD_CLOSED);
        if ((astFds[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && (astFds[2].events & POLLIN) != 0) {
            ssize_t n = recv(iServer, aucDown + uiDownLen, kRelayBufLen - uiDownLen, MSG_DONTWAIT);
            if (n > 0) {
                if (!stCheck.Feed(aucDown + uiDownLen, static_cast<size_t>(n))) return End(MEP_RTMP_GUARD_MALFORMED);
                uiDownLen += static_cast<size_t>(n);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                bServerClosed = true;
            }
        }
        uiReleasable = Releasable();
        if ((astFds[1].revents & POLLOUT) != 0 && uiReleasable > 0) {
            ssize_t n = send(iRelay, aucDown, uiReleasable, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINTR) return End(MEP_RTMP_GUARD_CLOSED);
            if (n > 0) {
                uiDownLen -= static_cast<size_t>(n);
                memmove(aucDown, aucDown + n, uiDownLen);
                ullDownStart += static_cast<uint64_t>(n);
            }
        }
    }
}

// Passes what the library wrote into the pair on to the server; with bWait until all of it is taken or
// the deadline passes. true when nothing is left.
bool MepRtmpGuard::PassOn(bool bWait) {
    for (;;) {
        if (!bLibClosed && uiUpLen < kRelayBufLen) ReadLib();
        if (uiUpLen == 0) return true;
        if (!WriteServer()) return false;
        if (uiUpLen == 0) continue;
        uint64_t ullNow = Mep_RtmpGuardNowMs();
        if (!bWait || ullNow >= ullDeadlineMs) return false;
        pollfd stFd = {iServer, POLLOUT, 0};
        uint64_t ullWait = ullDeadlineMs - ullNow;
        if (poll(&stFd, 1, ullWait > INT_MAX ? INT_MAX : static_cast<int>(ullWait)) < 0 && errno != EINTR)
            return false;
    }
}

void MepRtmpGuard::Join() {
    if (!stThread.joinable()) return;
    uint64_t ullOne = 1;
    if (write(iWake, &ullOne, sizeof(ullOne)) < 0) {
        // An eventfd takes a write unless its counter is full, which one write never makes it.
    }
    stThread.join();
}

void MepRtmpGuard::CloseAll() {
    CloseFd(iServer);
    CloseFd(iRelay);
    CloseFd(iWake);
}

MepRtmpGuard *Mep_RtmpGuardStart(int iServerSocket, uint64_t ullDeadlineMs, int *piLibSocket) {
    *piLibSocket = -1;
    MepRtmpGuard *pstGuard = new (std::nothrow) MepRtmpGuard();
    int aiPair[2] = {-1, -1};
    if (pstGuard == nullptr || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, aiPair) != 0) {
        close(iServerSocket);
        delete pstGuard;
        return nullptr;
    }
    pstGuard->iServer = iServerSocket;
    pstGuard->iRelay = aiPair[1];
    pstGuard->iWake = eventfd(0, EFD_CLOEXEC);
    pstGuard->ullDeadlineMs = ullDeadlineMs;
    setsockopt(aiPair[0], SOL_SOCKET, SO_SNDBUF, &kLibSendBuffer, sizeof(kLibSendBuffer));
    SetNonBlocking(iServerSocket, true);
    SetNonBlocking(aiPair[1], true);
    if (pstGuard->iWake >= 0) {
        try {
            pstGuard->stThread = std::thread([pstGuard] { pstGuard->Run(); });
        } catch (const std::system_error &) {
        }
    }
    if (!pstGuard->stThread.joinable()) {
        close(aiPair[0]);
        pstGuard->CloseAll();
        delete pstGuard;
        return nullptr;
    }
    *piLibSocket = aiPair[0];
    return pstGuard;
}

MepRtmpGuardEnd Mep_RtmpGuardStop(MepRtmpGuard *pstGuard, char *pcFault, size_t uiFaultLen) {
    if (uiFaultLen > 0) pcFault[0] = '\0';
    if (pstGuard == nullptr) return MEP_RTMP_GUARD_CLOSED;
    pstGuard->Join();
    MepRtmpGuardEnd enEnd = static_cast<MepRtmpGuardEnd>(pstGuard->iEnd.load());
    if (enEnd == MEP_RTMP_GUARD_RUNNING) pstGuard->PassOn(false);
    if (enEnd == MEP_RTMP_GUARD_MALFORMED && uiFaultLen > 0) {
        strncpy(pcFault, pstGuard->stCheck.Fault(), uiFaultLen - 1);
        pcFault[uiFaultLen - 1] = '\0';
    }
    pstGuard->CloseAll();
    delete pstGuard;
    return enEnd;
}

void Mep_RtmpGuardFree(MepRtmpGuard *pstGuard) { Mep_RtmpGuardStop(pstGuard, nullptr, 0); }

bool Mep_RtmpGuardHandOver(MepRtmpGuard *pstGuard, int iLibSocket) {
    pstGuard->Join();
    bool bDone = pstGuard->iEnd.load() == MEP_RTMP_GUARD_RUNNING && pstGuard->PassOn(true);
    if (bDone) {
        SetNonBlocking(pstGuard->iServer, false);
        bDone = dup2(pstGuard->iServer, iLibSocket) == iLibSocket;
    }
    pstGuard->CloseAll();
    delete pstGuard;
    return bDone;
}

// The TCP connection to the server, made by the engine itself so that the guard can stand between the
// library and the server.

namespace {

// Connects one address, waiting no longer than the deadline; 0 or an errno value.
int ConnectBefore(int fd, const addrinfo *pstAddr, uint64_t ullDeadlineMs) {
    int iFlags = fcntl(fd, F_GETFL);
    if (iFlags < 0 || fcntl(fd, F_SETFL, iFlags | O_NONBLOCK) != 0) return errno;
    if (connect(fd, pstAddr->ai_addr, pstAddr->ai_addrlen) != 0) {
        if (errno != EINPROGRESS) return errno;
        for (;;) {
            uint64_t ullNow = Mep_RtmpGuardNowMs();
            if (ullNow >= ullDeadlineMs) return ETIMEDOUT;
            uint64_t ullWait = ullDeadlineMs - ullNow;
            pollfd stFd = {fd, POLLOUT, 0};
            int iReady = poll(&stFd, 1, ullWait > INT_MAX ? INT_MAX : static_cast<int>(ullWait));
            if (iReady < 0 && errno != EINTR) return errno;
            if (iReady > 0) break;
        }
        int iError = 0;
        socklen_t len = sizeof(iError);
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &iError, &len) != 0) return errno;
        if (iError != 0) return iError;
    }
    return fcntl(fd, F_SETFL, iFlags) == 0 ? 0 : errno;
}

}  // namespace

int Mep_RtmpConnectServer(const std::string &strHost, int iPort, uint64_t ullDeadlineMs, std::string *pstrReason) {
    addrinfo stHints;
    memset(&stHints, 0, sizeof(stHints));
    stHints.ai_family = AF_UNSPEC;
    stHints.ai_socktype = SOCK_STREAM;
    addrinfo *pstList = nullptr;
    int iResolve = getaddrinfo(strHost.c_str(), std::to_string(iPort).c_str(), &stHints, &pstList);
    if (iResolve != 0) {
        *pstrReason = gai_strerror(iResolve);
        return -1;
    }
    int iError = ENOENT;
    for (const addrinfo *pstAddr = pstList; pstAddr != nullptr; pstAddr = pstAddr->ai_next) {
        int fd = socket(pstAddr->ai_family, pstAddr->ai_socktype | SOCK_CLOEXEC, pstAddr->ai_protocol);
        if (fd < 0) {
            iError = errno;
            continue;
        }
        iError = ConnectBefore(fd, pstAddr, ullDeadlineMs);
        if (iError == 0) {
            freeaddrinfo(pstList);
            return fd;
        }
        close(fd);
        if (iError == ETIMEDOUT) break;
    }
    freeaddrinfo(pstList);
    *pstrReason = strerror(iError);
    return -1;
}
