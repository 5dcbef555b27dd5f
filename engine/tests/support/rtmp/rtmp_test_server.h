// An nginx RTMP server on 127.0.0.1 for the length of a test: its own config, record folder and port.
#pragma once

#include <string>
#include <sys/types.h>

#include "support/temp_dir.h"

class RtmpTestServer {
public:
    // Starts the server and waits until it accepts connections; throws when it does not come up.
    RtmpTestServer();
    // Stops the server; its folder goes with it.
    ~RtmpTestServer();
    RtmpTestServer(const RtmpTestServer &) = delete;
    RtmpTestServer &operator=(const RtmpTestServer &) = delete;

    int Port() const { return port_; }
    // rtmp://127.0.0.1:PORT/APP/live/STREAM: publishing allowed for app "live" and refused for "nopub".
    std::string Url(const std::string &stream) const;
    std::string RefusingUrl(const std::string &stream) const;
    // The file into which the server records a stream published under that name.
    std::string RecordPath(const std::string &stream) const;

    // Graceful stop: the server finishes its recordings and exits.
    void Stop();
    // Kills every process of the server at once, as a crash would.
    void Kill();
    // Starts the server again on the same port after Stop or Kill.
    void Start();
    // Freezes and thaws every process of the server: it keeps its sockets but reads nothing.
    void Freeze();
    void Thaw();

private:
    void WriteConfig() const;
    void WaitUntilListening();
    void WaitForExit(int seconds);

    TempDir dir_;
    int port_ = 0;
    int httpPort_ = 0;
    pid_t pid_ = -1;
};
