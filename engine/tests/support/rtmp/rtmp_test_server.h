// An nginx RTMP server on 127.0.0.1 for the length of a test: its own config, record folder and port.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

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

// A hostile RTMP server of our own on 127.0.0.1: for each connection it completes the handshake, waits for
// the client's first chunk ("connect"), then sends the bytes of its script, whatever the client says.
class HostileRtmpServer {
public:
    struct Script {
        std::vector<uint8_t> bytes;  // sent after the client's first chunk
        bool endless = false;        // the bytes again and again, until the client goes
        int byteIntervalMs = 0;      // above 0: everything, the handshake included, one byte at a time
    };
    explicit HostileRtmpServer(Script script);
    // Closes the connection and joins the server's thread.
    ~HostileRtmpServer();
    HostileRtmpServer(const HostileRtmpServer &) = delete;
    HostileRtmpServer &operator=(const HostileRtmpServer &) = delete;

    std::string Url(const std::string &stream) const;
    // Bytes of RTMP chunks: a type 0 chunk header (timestamp 0, message stream 0) and a whole message.
    static std::vector<uint8_t> ChunkHeader(uint8_t fmt, uint32_t chunkStream, uint32_t length, uint8_t type);
    static std::vector<uint8_t> Message(uint32_t chunkStream, uint8_t type, const std::vector<uint8_t> &body);

private:
    void Serve();
    bool Talk(int fd);
    // Sends the bytes (paced when the script says so) while reading whatever comes; false when the client
    // or the test went away.
    bool Send(int fd, const uint8_t *data, size_t len);
    // Reads until at least `count` more bytes came; false as above.
    bool Receive(int fd, size_t count, std::vector<uint8_t> *into);
    bool Wait(int fd, short events, int timeoutMs);

    Script script_;
    int listener_ = -1;
    int stopFd_ = -1;
    int port_ = 0;
    std::thread thread_;
};
