/*
 * Puts a thread between the RTMP library and the server: the library talks to one end of a socket
 * pair, and the thread relays between the other end and the real socket. Bytes to the server pass
 * unchanged, while bytes from it go through MepRtmpChunkCheck and are forwarded only as far as it
 * releases them. The thread runs until a stop request, a closed side, a malformed stream or the
 * deadline. Stop ends the guard; HandOver instead puts the server socket in place of the library's
 * end. Mep_RtmpConnectServer makes the TCP connection.
 */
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

void SetNonBlocking(int fd, bool on) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

void CloseFd(int &fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

// While the thread runs, the buffers, counters and checker belong to it alone, without a lock.
// Other threads may touch them only after Join; iEnd is atomic, and iWake is how they reach the
// thread.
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
    // Together with uiDownLen this must match what stCheck has taken, as Releasable subtracts it
    // from a stream offset.
    uint64_t ullDownStart = 0;  // stream offset of aucDown[0]
    bool bLibClosed = false;
    bool bServerClosed = false;

    void Run();
    void End(MepRtmpGuardEnd enEnd);
    bool ReadLib();
    bool WriteServer();
    // Turns the checker's stream offset into a count of bytes in aucDown. If the buffer starts at
    // offset 3073 and an unfinished header at 3090, 17 bytes may go and the rest waits.
    size_t Releasable() const { return static_cast<size_t>(stCheck.Releasable() - ullDownStart); }
    bool PassOn(bool bWait);
    void Join();
    void CloseAll();
};

// Deadlines are points on this steady clock, so a change of the system time does not move them.
uint64_t Mep_RtmpGuardNowMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void MepRtmpGuard::End(MepRtmpGuardEnd end) {
    int running = MEP_RTMP_GUARD_RUNNING;
    // Only the first reason is stored, because the exchange works only while the value is still
    // MEP_RTMP_GUARD_RUNNING.
    iEnd.compare_exchange_strong(running, end);
    // The library reads the end of the stream and its sends fail.
    shutdown(iRelay, SHUT_RDWR);
    shutdown(iServer, SHUT_RDWR);
}

// false when the library's end is gone.
bool MepRtmpGuard::ReadLib() {
    // Callers must make sure there is room: with a length of 0, recv would return 0 and look like
    // a closed library end.
    ssize_t n = recv(iRelay, aucUp + uiUpLen, kRelayBufLen - uiUpLen, MSG_DONTWAIT);
    if (n > 0) uiUpLen += static_cast<size_t>(n);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) bLibClosed = true;
    return !bLibClosed;
}

bool MepRtmpGuard::WriteServer() {
    ssize_t n = send(iServer, aucUp, uiUpLen, MSG_DONTWAIT | MSG_NOSIGNAL);
    // A full socket buffer is not a failure: the bytes stay in aucUp for a later try. After a
    // partial send, the rest moves to the front.
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    uiUpLen -= static_cast<size_t>(n);
    memmove(aucUp, aucUp + n, uiUpLen);
    return true;
}

// One round waits for work, then moves bytes up, reads and checks bytes from the server, and moves
// released bytes down. A return through End records a reason; a stop request leaves iEnd at
// MEP_RTMP_GUARD_RUNNING, which Stop and HandOver rely on.
void MepRtmpGuard::Run() {
    for (;;) {
        uint64_t now = Mep_RtmpGuardNowMs();
        if (now >= ullDeadlineMs) return End(MEP_RTMP_GUARD_DEADLINE);
        size_t releasable = Releasable();
        // Bytes may still be buffered here, but they belong to a header that can no longer be
        // completed.
        if (bServerClosed && releasable == 0) return End(MEP_RTMP_GUARD_CLOSED);
        // What the library wrote before closing is still delivered to the server first.
        if (bLibClosed && uiUpLen == 0) return End(MEP_RTMP_GUARD_CLOSED);
        pollfd fds[3] = {{iWake, POLLIN, 0}, {iRelay, 0, 0}, {iServer, 0, 0}};
        // Each direction is polled for reading only while its buffer has room and for writing only
        // while it has something to send, so a slow receiver holds back the sender and poll does
        // not spin.
        if (!bLibClosed && uiUpLen < kRelayBufLen) fds[1].events |= POLLIN;
        if (releasable > 0) fds[1].events |= POLLOUT;
        if (!bServerClosed && uiDownLen < kRelayBufLen) fds[2].events |= POLLIN;
        if (uiUpLen > 0) fds[2].events |= POLLOUT;
        uint64_t wait = ullDeadlineMs - now;
        // The wait ends at the deadline at the latest; cutting it to INT_MAX just means another
        // round.
        int ready = poll(fds, 3, wait > INT_MAX ? INT_MAX : static_cast<int>(wait));
        if (ready < 0 && errno != EINTR) return End(MEP_RTMP_GUARD_CLOSED);
        if (ready <= 0) continue;
        if (fds[0].revents != 0) return;  // asked to stop
        if ((fds[2].revents & POLLERR) != 0) return End(MEP_RTMP_GUARD_CLOSED);
        if ((fds[2].revents & POLLHUP) != 0 && (fds[2].events & POLLIN) == 0) bServerClosed = true;
        if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && (fds[1].events & POLLIN) != 0) ReadLib();
        if ((fds[2].revents & (POLLOUT | POLLERR)) != 0 && uiUpLen > 0 && !WriteServer())
            return End(MEP_RTMP_GUARD_CLOSED);
        if ((fds[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && (fds[2].events & POLLIN) != 0) {
            ssize_t n = recv(iServer, aucDown + uiDownLen, kRelayBufLen - uiDownLen, MSG_DONTWAIT);
            if (n > 0) {
                // Checked before uiDownLen grows, so a batch with a fault in it is never
                // forwarded.
                if (!stCheck.Feed(aucDown + uiDownLen, static_cast<size_t>(n))) return End(MEP_RTMP_GUARD_MALFORMED);
                uiDownLen += static_cast<size_t>(n);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                bServerClosed = true;
            }
        }
        // Counted again, since the bytes just read may have completed a header.
        releasable = Releasable();
        if ((fds[1].revents & POLLOUT) != 0 && releasable > 0) {
            ssize_t n = send(iRelay, aucDown, releasable, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINTR) return End(MEP_RTMP_GUARD_CLOSED);
            if (n > 0) {
                uiDownLen -= static_cast<size_t>(n);
                memmove(aucDown, aucDown + n, uiDownLen);
                // Moves with the buffer's front, so that offsets and buffer contents stay aligned.
                ullDownStart += static_cast<uint64_t>(n);
            }
        }
    }
}

// Passes what the library wrote into the pair on to the server; with wait until all of it is taken or
// the deadline passes. true when nothing is left.
bool MepRtmpGuard::PassOn(bool wait) {
    // Runs on the caller's thread, after Join. It keeps reading because the pair can hold more
    // than one buffer of data; with nothing left to read and aucUp empty, it is done.
    for (;;) {
        if (!bLibClosed && uiUpLen < kRelayBufLen) ReadLib();
        if (uiUpLen == 0) return true;
        if (!WriteServer()) return false;
        if (uiUpLen == 0) continue;
        uint64_t now = Mep_RtmpGuardNowMs();
        if (!wait || now >= ullDeadlineMs) return false;
        pollfd fd = {iServer, POLLOUT, 0};
        uint64_t ullWait = ullDeadlineMs - now;
        if (poll(&fd, 1, ullWait > INT_MAX ? INT_MAX : static_cast<int>(ullWait)) < 0 && errno != EINTR) return false;
    }
}

// Does nothing when the thread was already joined. Otherwise the write makes iWake readable, which
// ends the thread's poll even if both sockets are quiet.
void MepRtmpGuard::Join() {
    if (!stThread.joinable()) return;
    uint64_t one = 1;
    if (write(iWake, &one, sizeof(one)) < 0) {
        // An eventfd takes a write unless its counter is full, which one write never makes it.
    }
    stThread.join();
}

void MepRtmpGuard::CloseAll() {
    CloseFd(iServer);
    CloseFd(iRelay);
    CloseFd(iWake);
}

// Takes over serverSocket in every case: on failure it is closed here and the result is nullptr.
// On success the caller receives the library's end of the pair in libSocket.
MepRtmpGuard *Mep_RtmpGuardStart(int serverSocket, uint64_t deadlineMs, int *libSocket) {
    *libSocket = -1;
    MepRtmpGuard *guard = new (std::nothrow) MepRtmpGuard();
    int pair[2] = {-1, -1};
    if (guard == nullptr || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        close(serverSocket);
        delete guard;
        return nullptr;
    }
    guard->iServer = serverSocket;
    guard->iRelay = pair[1];
    // A failure leaves -1, the thread is then not started, and the joinable test below cleans up.
    guard->iWake = eventfd(0, EFD_CLOEXEC);
    guard->ullDeadlineMs = deadlineMs;
    setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &kLibSendBuffer, sizeof(kLibSendBuffer));
    SetNonBlocking(serverSocket, true);
    SetNonBlocking(pair[1], true);
    if (guard->iWake >= 0) {
        try {
            // The thread reads the guard's fields at once, so all of them are set before this
            // line.
            guard->stThread = std::thread([guard] { guard->Run(); });
        } catch (const std::system_error &) {
        }
    }
    if (!guard->stThread.joinable()) {
        // The library's end is not stored in the guard, so CloseAll would miss it.
        close(pair[0]);
        guard->CloseAll();
        delete guard;
        return nullptr;
    }
    *libSocket = pair[0];
    return guard;
}

// Ends the relay, reports why it ended and frees the guard. fault may be null only if faultLen is
// 0, as Mep_RtmpGuardFree passes it.
MepRtmpGuardEnd Mep_RtmpGuardStop(MepRtmpGuard *guard, char *fault, size_t faultLen) {
    if (faultLen > 0) fault[0] = '\0';
    if (guard == nullptr) return MEP_RTMP_GUARD_CLOSED;
    guard->Join();
    MepRtmpGuardEnd end = static_cast<MepRtmpGuardEnd>(guard->iEnd.load());
    // Gives bytes that the library wrote last one more chance to reach the server, without waiting
    // for it.
    if (end == MEP_RTMP_GUARD_RUNNING) guard->PassOn(false);
    if (end == MEP_RTMP_GUARD_MALFORMED && faultLen > 0) {
        // strncpy writes no terminator when the text fills the space, hence the explicit zero
        // after it.
        strncpy(fault, guard->stCheck.Fault(), faultLen - 1);
        fault[faultLen - 1] = '\0';
    }
    guard->CloseAll();
    delete guard;
    return end;
}

void Mep_RtmpGuardFree(MepRtmpGuard *guard) { Mep_RtmpGuardStop(guard, nullptr, 0); }

// Lets the library go on directly with the server. Unlike Stop, it needs a guard that is not null.
// It works only if the relay had not ended by itself and all bytes from the library went out; the
// guard is freed either way.
bool Mep_RtmpGuardHandOver(MepRtmpGuard *guard, int libSocket) {
    guard->Join();
    bool done = guard->iEnd.load() == MEP_RTMP_GUARD_RUNNING && guard->PassOn(true);
    if (done) {
        // Blocking mode belongs to the open socket and not to the descriptor, so it also holds for
        // the copy that dup2 makes.
        SetNonBlocking(guard->iServer, false);
        // The library keeps its descriptor number, which now means the server socket. CloseAll
        // then closes only the guard's own descriptor for it.
        done = dup2(guard->iServer, libSocket) == libSocket;
    }
    guard->CloseAll();
    delete guard;
    return done;
}

// The TCP connection to the server, made by the engine itself so that the guard can stand between the
// library and the server.

namespace {

// Connects one address, waiting no longer than the deadline; 0 or an errno value.
int ConnectBefore(int fd, const addrinfo *addr, uint64_t deadlineMs) {
    // The original flags are kept, and a successful connect puts them back; after an error the
    // caller closes the socket.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return errno;
    if (connect(fd, addr->ai_addr, addr->ai_addrlen) != 0) {
        if (errno != EINPROGRESS) return errno;
        for (;;) {
            // Worked out anew each round, so a poll interrupted by a signal does not extend the
            // deadline.
            uint64_t now = Mep_RtmpGuardNowMs();
            if (now >= deadlineMs) return ETIMEDOUT;
            uint64_t wait = deadlineMs - now;
            pollfd pollFd = {fd, POLLOUT, 0};
            int ready = poll(&pollFd, 1, wait > INT_MAX ? INT_MAX : static_cast<int>(wait));
            if (ready < 0 && errno != EINTR) return errno;
            if (ready > 0) break;
        }
        // A writable socket only means that the attempt is over; SO_ERROR tells whether it
        // succeeded.
        int error = 0;
        socklen_t len = sizeof(error);
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return errno;
        if (error != 0) return error;
    }
    return fcntl(fd, F_SETFL, flags) == 0 ? 0 : errno;
}

}  // namespace

// Tries the resolved addresses in order and returns the first connected socket, which the caller
// then owns. On failure it returns -1 and puts a text in reason, taken from the resolver or from
// the last address tried.
int Mep_RtmpConnectServer(const std::string &host, int port, uint64_t deadlineMs, std::string *reason) {
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    int resolve = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
    if (resolve != 0) {
        *reason = gai_strerror(resolve);
        return -1;
    }
    int error = ENOENT;
    for (const addrinfo *addr = list; addr != nullptr; addr = addr->ai_next) {
        int fd = socket(addr->ai_family, addr->ai_socktype | SOCK_CLOEXEC, addr->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        error = ConnectBefore(fd, addr, deadlineMs);
        if (error == 0) {
            freeaddrinfo(list);
            return fd;
        }
        close(fd);
        // The deadline covers all addresses together, so a timeout ends the search.
        if (error == ETIMEDOUT) break;
    }
    freeaddrinfo(list);
    *reason = strerror(error);
    return -1;
}
