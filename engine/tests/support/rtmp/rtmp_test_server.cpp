#include "support/rtmp/rtmp_test_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <stdexcept>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kStartSeconds = 10;
constexpr int kStopSeconds = 5;

int FreeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), len) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        close(fd);
        throw std::runtime_error("no free loopback port");
    }
    close(fd);
    return ntohs(addr.sin_port);
}

bool Accepts(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0;
    close(fd);
    return ok;
}

}  // namespace

RtmpTestServer::RtmpTestServer() {
    // The worker runs as nobody: it must reach the folder and write the recordings.
    fs::permissions(dir_.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    fs::create_directory(dir_.File("record"));
    fs::permissions(dir_.File("record"), fs::perms::all);
    port_ = FreeLoopbackPort();
    httpPort_ = FreeLoopbackPort();
    WriteConfig();
    Start();
}

RtmpTestServer::~RtmpTestServer() { Stop(); }

std::string RtmpTestServer::Url(const std::string &stream) const {
    return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live/" + stream;
}

std::string RtmpTestServer::RefusingUrl(const std::string &stream) const {
    return "rtmp://127.0.0.1:" + std::to_string(port_) + "/nopub/live/" + stream;
}

std::string RtmpTestServer::RecordPath(const std::string &stream) const {
    return dir_.File("record/" + stream + ".flv");
}

void RtmpTestServer::WriteConfig() const {
    const std::string &dir = dir_.Path();
    // The refusing application asks a local HTTP location, which answers 403: nginx then closes the
    // connection before it confirms the publish ("deny publish" confirms it first and closes after).
    std::ofstream conf(dir_.File("nginx.conf"));
    conf << "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
         << "daemon off;\n"
         << "worker_processes 1;\n"
         << "pid " << dir << "/nginx.pid;\n"
         << "error_log " << dir << "/error.log info;\n"
         << "events { worker_connections 64; }\n"
         << "http { access_log off; client_body_temp_path " << dir << "/body; proxy_temp_path " << dir
         << "/proxy; fastcgi_temp_path " << dir << "/fastcgi; uwsgi_temp_path " << dir
         << "/uwsgi; scgi_temp_path " << dir << "/scgi;\n"
         << "  server { listen 127.0.0.1:" << httpPort_ << "; location / { return 403; } } }\n"
         << "rtmp { server { listen 127.0.0.1:" << port_ << "; chunk_size 4096; max_message 16M;\n"
         << "  application live { live on; meta copy; record all; record_path " << dir << "/record; }\n"
         << "  application nopub/live { live on; on_publish http://127.0.0.1:" << httpPort_
         << "/refuse; } } }\n";
    if (!conf) throw std::runtime_error("cannot write the nginx config");
}

void RtmpTestServer::Start() {
    if (pid_ > 0) return;
    std::string conf = dir_.File("nginx.conf");
    std::string errlog = dir_.File("error.log");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // A group of its own, so that the worker goes with the master; gone with the test process.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execlp("nginx", "nginx", "-c", conf.c_str(), "-e", errlog.c_str(), "-p", dir_.Path().c_str(),
               static_cast<char *>(nullptr));
        _exit(127);
    }
    setpgid(pid, pid);
    pid_ = pid;
    WaitUntilListening();
}

void RtmpTestServer::WaitUntilListening() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("nginx exited at start, see " + dir_.File("error.log"));
        }
        if (Accepts(port_)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Kill();
    throw std::runtime_error("nginx does not listen on port " + std::to_string(port_));
}

void RtmpTestServer::WaitForExit(int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

void RtmpTestServer::Stop() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGCONT);
    kill(pid_, SIGQUIT);
    WaitForExit(kStopSeconds);
}

void RtmpTestServer::Kill() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

void RtmpTestServer::Freeze() {
    if (pid_ > 0) kill(-pid_, SIGSTOP);
}

void RtmpTestServer::Thaw() {
    if (pid_ > 0) kill(-pid_, SIGCONT);
}

HostileRtmpServer::HostileRtmpServer(Script script) : script_(std::move(script)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr *>(&addr), len) != 0 || listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        if (listener_ >= 0) close(listener_);
        throw std::runtime_error("hostile server: no listening socket");
    }
    port_ = ntohs(addr.sin_port);
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { Serve(); });
}

HostileRtmpServer::~HostileRtmpServer() {
    uint64_t one = 1;
    if (write(stopFd_, &one, sizeof(one)) != sizeof(one)) std::terminate();
    thread_.join();
    close(listener_);
    close(stopFd_);
}

std::string HostileRtmpServer::Url(const std::string &stream) const {
    return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live/" + stream;
}

std::vector<uint8_t> HostileRtmpServer::ChunkHeader(uint8_t fmt, uint32_t chunkStream, uint32_t length, uint8_t type) {
    std::vector<uint8_t> out = {uint8_t(fmt << 6 | chunkStream), 0, 0, 0};
    if (fmt <= 1) out.insert(out.end(), {uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length), type});
    if (fmt == 0) out.insert(out.end(), {0, 0, 0, 0});
    if (fmt == 3) out.resize(1);
    return out;
}

std::vector<uint8_t> HostileRtmpServer::Message(uint32_t chunkStream, uint8_t type, const std::vector<uint8_t> &body) {
    std::vector<uint8_t> out = ChunkHeader(0, chunkStream, uint32_t(body.size()), type);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

bool HostileRtmpServer::Wait(int fd, short events, int timeoutMs) {
    pollfd fds[2] = {{stopFd_, POLLIN, 0}, {fd, events, 0}};
    if (poll(fds, 2, timeoutMs) < 0 && errno != EINTR) return false;
    return fds[0].revents == 0;
}

bool HostileRtmpServer::Receive(int fd, size_t count, std::vector<uint8_t> *into) {
    size_t got = 0;
    uint8_t buf[4096];
    while (got < count) {
        if (!Wait(fd, POLLIN, -1)) return false;
        ssize_t n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN)) return false;
        if (n < 0) continue;
        got += size_t(n);
        if (into != nullptr) into->insert(into->end(), buf, buf + n);
    }
    return true;
}

bool HostileRtmpServer::Send(int fd, const uint8_t *data, size_t len) {
    size_t step = script_.byteIntervalMs > 0 ? 1 : len;
    uint8_t sink[4096];
    for (size_t at = 0; at < len;) {
        if (!Wait(fd, POLLOUT, -1)) return false;
        // What the client says is read and dropped, so that its sends never stall.
        while (recv(fd, sink, sizeof(sink), MSG_DONTWAIT) > 0) {
        }
        ssize_t n = send(fd, data + at, std::min(step, len - at), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN) return false;
        if (n > 0) at += size_t(n);
        if (script_.byteIntervalMs > 0) {
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(script_.byteIntervalMs);
            while (std::chrono::steady_clock::now() < until) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
                if (!Wait(fd, POLLIN, int(left.count()) + 1)) return false;
                ssize_t got = recv(fd, sink, sizeof(sink), MSG_DONTWAIT);
                if (got == 0 || (got < 0 && errno != EAGAIN)) return false;
            }
        }
    }
    return true;
}

bool HostileRtmpServer::Talk(int fd) {
    std::vector<uint8_t> c0c1;
    if (!Receive(fd, 1537, &c0c1)) return false;
    std::vector<uint8_t> reply(1 + 1536, 0);
    reply[0] = 3;
    reply.insert(reply.end(), c0c1.begin() + 1, c0c1.begin() + 1537);  // S2 echoes C1
    if (!Send(fd, reply.data(), reply.size())) return false;
    // C2 and the first bytes of "connect" (some may have come with C0 and C1 already).
    if (!Receive(fd, 1536 + 1 - std::min<size_t>(c0c1.size() - 1537, 1537), nullptr)) return false;
    do {
        if (!Send(fd, script_.bytes.data(), script_.bytes.size())) return false;
    } while (script_.endless);
    // Then only listen, until the client goes.
    return Receive(fd, SIZE_MAX, nullptr);
}

void HostileRtmpServer::Serve() {
    for (;;) {
        if (!Wait(listener_, POLLIN, -1)) return;
        int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        Talk(fd);
        close(fd);
    }
}
