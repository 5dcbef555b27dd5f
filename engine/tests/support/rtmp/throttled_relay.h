// A TCP relay on 127.0.0.1 in front of a local server whose throughput towards the server can be limited,
// to make a publisher's sends slow as a congested network would: it reads from the publisher only as fast
// as it forwards, and its receive buffer is small, so the backlog stays in the publisher's own send buffer.
// Runs for the life of the object.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// Moves the calling thread, and every thread and process it starts from then on, into a network namespace
// of its own (loopback up) whose TCP sockets start with the 16 KiB send buffer of a real path: a publisher
// that raises its buffer gets what it asks for and no more, whatever the machine's own setting. Call it
// before starting servers or threads. False when that is not allowed (not root).
bool IsolateLoopback();

class ThrottledRelay {
public:
    // Listens on a free port and forwards every connection to 127.0.0.1:targetPort; throws when it cannot.
    explicit ThrottledRelay(int targetPort);
    // Closes every connection and joins its threads.
    ~ThrottledRelay();
    ThrottledRelay(const ThrottledRelay &) = delete;
    ThrottledRelay &operator=(const ThrottledRelay &) = delete;

    int Port() const { return port_; }
    // Bytes per second from the clients to the server; 0: as fast as they come.
    void SetRate(uint64_t bytesPerSecond) { rate_ = bytesPerSecond; }

private:
    void Accept();
    void Pump(int client, int server);

    int targetPort_;
    int port_ = 0;
    int listener_ = -1;
    int stopFd_ = -1;  // readable once the relay stops
    std::atomic<uint64_t> rate_{0};
    std::mutex lock_;
    std::vector<std::thread> pumps_;
    std::thread acceptor_;
};
