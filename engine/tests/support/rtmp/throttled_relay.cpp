#include "support/rtmp/throttled_relay.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <fstream>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const size_t kChunk = 16384;
// Towards the clients the small buffer and segments of a bottleneck link: what the relay has not read yet
// waits in the client's send buffer, where the client can tell. On loopback's own 64 KB segments the
// kernel takes far more than the receive buffer's worth.
const int kClientReceiveBuffer = 8192;
const int kClientSegment = 380;

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Writes what it can without blocking; false when the peer is gone.
bool Flush(int fd, std::vector<uint8_t> &pending) {
    const ssize_t n = send(fd, pending.data(), pending.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    pending.erase(pending.begin(), pending.begin() + n);
    return true;
}

// Reads up to `limit` bytes; false at the end of the stream or on an error.
bool Fill(int fd, std::vector<uint8_t> &pending, size_t limit) {
    uint8_t buffer[kChunk];
    const ssize_t n = recv(fd, buffer, std::min(limit, sizeof buffer), MSG_DONTWAIT);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (n == 0) return false;
    pending.insert(pending.end(), buffer, buffer + n);
    return true;
}

} // namespace

bool IsolateLoopback() {
    if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) return false;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq loopback{};
    std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &loopback) == 0;
    loopback.ifr_flags = static_cast<short>(loopback.ifr_flags | IFF_UP);
    up = up && ioctl(fd, SIOCSIFFLAGS, &loopback) == 0;
    if (fd >= 0) close(fd);
    std::ofstream sendBuffers("/proc/sys/net/ipv4/tcp_wmem");
    sendBuffers << "4096 16384 4194304\n";
    sendBuffers.close();
    if (!up || !sendBuffers) throw std::runtime_error("cannot set up the private loopback");
    return true;
}

ThrottledRelay::ThrottledRelay(int targetPort) : targetPort_(targetPort) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    const int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Taken over by the accepted sockets; set before listening so that the window matches it.
    setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &kClientReceiveBuffer, sizeof kClientReceiveBuffer);
    setsockopt(listener_, IPPROTO_TCP, TCP_MAXSEG, &kClientSegment, sizeof kClientSegment);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (listener_ < 0 || stopFd_ < 0 || bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listener_, 4) != 0 || getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        const std::string reason = std::to_string(errno);
        if (listener_ >= 0) close(listener_);
        if (stopFd_ >= 0) close(stopFd_);
        throw std::runtime_error("relay cannot listen: errno " + reason);
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread(&ThrottledRelay::Accept, this);
}

ThrottledRelay::~ThrottledRelay() {
    const uint64_t one = 1;
    (void)!write(stopFd_, &one, sizeof one);
    acceptor_.join();
    for (std::thread &pump : pumps_) pump.join();
    close(listener_);
    close(stopFd_);
}

void ThrottledRelay::Accept() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
        if (fds[0].revents == 0) continue;
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in target = Loopback(targetPort_);
        if (server < 0 || connect(server, reinterpret_cast<const sockaddr *>(&target), sizeof target) != 0) {
            close(client);
            if (server >= 0) close(server);
            continue;
        }
        std::lock_guard<std::mutex> guard(lock_);
        pumps_.emplace_back(&ThrottledRelay::Pump, this, client, server);
    }
}

// Moves bytes both ways until the server closes, the client has closed and all its bytes went on, or the
// relay stops. Towards the server the bytes are let through by a budget that grows with the rate and
// holds at most a tenth of a second's worth.
void ThrottledRelay::Pump(int client, int server) {
    using Clock = std::chrono::steady_clock;
    std::vector<uint8_t> up, down;
    double budget = 0;
    Clock::time_point last = Clock::now();
    bool clientOpen = true, serverOpen = true;
    while (serverOpen && (clientOpen || !up.empty())) {
        const uint64_t rate = rate_;
        const Clock::time_point now = Clock::now();
        const double elapsed = std::chrono::duration<double>(now - last).count();
        last = now;
        budget = rate == 0 ? kChunk : std::min(budget + elapsed * static_cast<double>(rate), rate / 10.0 + 1);
        const size_t allowed = static_cast<size_t>(budget);

        pollfd fds[3] = {{client, 0, 0}, {server, 0, 0}, {stopFd_, POLLIN, 0}};
        if (clientOpen && up.empty() && allowed > 0) fds[0].events |= POLLIN;
        if (clientOpen && !down.empty()) fds[0].events |= POLLOUT;
        if (down.empty()) fds[1].events |= POLLIN;
        if (!up.empty()) fds[1].events |= POLLOUT;
        // While the budget is spent, wake up soon to let the next bytes through.
        if (poll(fds, 3, up.empty() && allowed == 0 ? 5 : 100) < 0 && errno != EINTR) break;
        if (fds[2].revents != 0) break;
        if ((fds[0].events & POLLIN) && (fds[0].revents & (POLLIN | POLLERR | POLLHUP))) {
            const size_t before = up.size();
            clientOpen = Fill(client, up, allowed);
            if (rate != 0) budget -= static_cast<double>(up.size() - before);
        }
        if ((fds[1].events & POLLIN) && (fds[1].revents & (POLLIN | POLLERR | POLLHUP))) serverOpen = Fill(server, down, kChunk);
        if (!up.empty()) serverOpen = Flush(server, up) && serverOpen;
        if (!down.empty() && clientOpen) clientOpen = Flush(client, down);
    }
    close(client);
    close(server);
}
