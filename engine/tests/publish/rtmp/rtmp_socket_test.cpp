// Socket settings of a publishing connection: the send buffer and the SIGPIPE guard.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/log_capture.h"
#include "publish/rtmp/rtmp_link.h"

namespace {

// Reads the size back from the kernel, which may differ from the size requested: Linux doubles the
// value given to setsockopt, so 4096 reads as 8192.
int SendBuffer(int fd) {
    int size = 0;
    socklen_t len = sizeof(size);
    EXPECT_EQ(getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &len), 0);
    return size;
}

TEST(RtmpSendBuffer, RaisesASmallBufferSilently) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    int small = 4096;
    ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small)), 0);
    // Precondition of the test: if the buffer already held 65535 bytes, the check after the call
    // would pass without anything having been raised.
    ASSERT_LT(SendBuffer(fd), 65535);
    LogCapture capture;
    Mep_RtmpRaiseSendBuffer(fd, "caller");
    EXPECT_GE(SendBuffer(fd), 65535);
    EXPECT_TRUE(capture.Lines().empty());
    close(fd);
}

TEST(RtmpSendBuffer, LeavesALargeBufferAlone) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    int large = 100000;
    ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &large, sizeof(large)), 0);
    // The comparison uses the size the kernel reports, not 100000, because the kernel may double
    // or cap the request.
    int before = SendBuffer(fd);
    LogCapture capture;
    Mep_RtmpRaiseSendBuffer(fd, "caller");
    EXPECT_EQ(SendBuffer(fd), before);
    EXPECT_TRUE(capture.Lines().empty());
    close(fd);
}

TEST(RtmpSendBuffer, WarnsWhenTheBufferCannotBeRaised) {
    // A valid descriptor that is not a socket makes the socket option calls fail, which leads to
    // the warning.
    int fd = open("/dev/null", O_WRONLY);
    ASSERT_GE(fd, 0);
    LogCapture capture;
    Mep_RtmpRaiseSendBuffer(fd, "caller");
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].message, "setsockopt:" + std::to_string(fd) + " sendbuf failed");
    EXPECT_EQ(capture.Lines()[0].level, 2);
    close(fd);
}

// sigpending covers signals waiting for the calling thread as well as for the whole process. A
// signal stays pending only while it is blocked.
bool PipePending() {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

bool PipeBlocked() {
    sigset_t mask;
    // With a null new set, the call changes nothing and only reads the current mask.
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return sigismember(&mask, SIGPIPE) == 1;
}

void TakePendingPipe() {
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    timespec noWait = {0, 0};
    // Removes a pending SIGPIPE without running its action. The zero time-out makes it return at
    // once when none is pending.
    sigtimedwait(&pipeOnly, nullptr, &noWait);
}

TEST(SigpipeGuard, KeepsTheProcessAliveAndLeavesTheHostsSignalStateAsItWas) {
    struct Case {
        const char *name;
        bool peerClosed;       // the send fails with EPIPE and raises SIGPIPE
        bool hostBlocks;       // the host's thread blocks SIGPIPE itself
        bool hostPending;      // and has one pending of its own, which is not the guard's to take
        int errnoAfter;        // the caller's ENOENT from before when the send went through
    };
    // A pending host signal appears only together with hostBlocks: unblocked, the SIGPIPE raised
    // below would be delivered at once and by default end the process.
    const Case cases[] = {
        {"failed send", true, false, false, EPIPE},
        {"send that went through", false, false, false, ENOENT},
        {"failed send, host blocks", true, true, false, EPIPE},
        {"failed send, host's own signal pending", true, true, true, EPIPE},
        {"send that went through, host's own signal pending", false, true, true, ENOENT},
    };
    for (const Case &c : cases) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        if (c.peerClosed) close(pair[1]);
        sigset_t pipeOnly, before;
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        // Sets the mask explicitly both ways, so the case does not depend on what the thread
        // inherited. The earlier mask is kept for the end of the round.
        pthread_sigmask(c.hostBlocks ? SIG_BLOCK : SIG_UNBLOCK, &pipeOnly, &before);
        if (c.hostPending) pthread_kill(pthread_self(), SIGPIPE);
        // A known value from before the guard: a send that goes through must leave ENOENT, a
        // failed one EPIPE, even after the guard's own calls.
        errno = ENOENT;
        {
            // The inner block ends the guard's life before the checks, so they see the state its
            // destructor leaves behind.
            SigpipeGuard guard;
            EXPECT_EQ(send(pair[0], "x", 1, 0), c.peerClosed ? -1 : 1) << c.name;
        }
        EXPECT_EQ(errno, c.errnoAfter) << c.name;
        EXPECT_EQ(PipePending(), c.hostPending) << c.name;
        EXPECT_EQ(PipeBlocked(), c.hostBlocks) << c.name;
        // The pending signal has to be taken before the old mask returns; unblocking SIGPIPE while
        // one waits would deliver it.
        TakePendingPipe();
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        close(pair[0]);
        if (!c.peerClosed) close(pair[1]);
    }
}

TEST(SigpipeGuard, NestedGuardsTakeOnlyTheSignalTheirSendRaised) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    close(pair[1]);
    {
        // Both guards live on one thread. The inner one must take its signal yet leave SIGPIPE
        // blocked, as the outer guard still relies on that.
        SigpipeGuard outer;
        {
            SigpipeGuard inner;
            EXPECT_EQ(send(pair[0], "x", 1, 0), -1);
        }
        EXPECT_FALSE(PipePending());
        // This send raises SIGPIPE after the inner guard is gone. Had that guard unblocked the
        // signal, the process would end here.
        EXPECT_EQ(send(pair[0], "x", 1, 0), -1);
    }
    // Checked after the outer guard's end, so errno from the second send has to survive its
    // destructor.
    EXPECT_EQ(errno, EPIPE);
    EXPECT_FALSE(PipePending());
    EXPECT_FALSE(PipeBlocked());
    close(pair[0]);
}

}  // namespace
