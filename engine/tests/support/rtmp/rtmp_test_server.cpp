#include "support/rtmp/rtmp_test_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <stdexcept>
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
