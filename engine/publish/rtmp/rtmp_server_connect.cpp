#include "publish/rtmp/rtmp_server_connect.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "publish/rtmp/rtmp_guard_relay.h"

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
