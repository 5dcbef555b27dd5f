// Socket settings of a publishing connection: the send buffer and the SIGPIPE guard.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/log_capture.h"
#include "publish/rtmp/rtmp_send_buffer.h"
#include "publish/rtmp/sigpipe_guard.h"

namespace {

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
    int before = SendBuffer(fd);
    LogCapture capture;
    Mep_RtmpRaiseSendBuffer(fd, "caller");
    EXPECT_EQ(SendBuffer(fd), before);
    EXPECT_TRUE(capture.Lines().empty());
    close(fd);
}

TEST(RtmpSendBuffer, WarnsWhenTheBufferCannotBeRaised) {
    int fd = open("/dev/null", O_WRONLY);
    ASSERT_GE(fd, 0);
    LogCapture capture;
    Mep_RtmpRaiseSendBuffer(fd, "caller");
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].message, "setsockopt:" + std::to_string(fd) + " sendbuf failed");
    EXPECT_EQ(capture.Lines()[0].level, 2);
    close(fd);
}

TEST(SigpipeGuard, KeepsTheProcessAliveAndErrnoIntact) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    close(pair[1]);
    int error = 0;
    {
        SigpipeGuard guard;
        EXPECT_EQ(send(pair[0], "x", 1, 0), -1);
        error = errno;
    }
    EXPECT_EQ(error, EPIPE);
    EXPECT_EQ(errno, EPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_FALSE(sigismember(&mask, SIGPIPE));
    close(pair[0]);
}

}  // namespace
