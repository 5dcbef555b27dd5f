// Publishing without making the encoders wait on the network: encoded pictures, audio and metadata go into
// a queue that a thread of its own drains into the RTMP channel. The queue gives way to a slow path (video
// pictures are dropped up to the next key frame once the oldest message has waited too long; audio is
// kept) and publishes again on a new channel after a lost connection.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "access_unit.h"
#include "engine.h"

class SendQueue {
public:
    using Clock = std::chrono::steady_clock;

    struct Progress {
        uint64_t bytesSent = 0;
        uint64_t picturesDropped = 0;  // not sent: the path was too slow, or a new channel waited for a key
        uint64_t oldestWaitMs = 0;
        unsigned newChannels = 0;
        bool connected = true;
    };

    explicit SendQueue(const std::string &url);
    ~SendQueue();
    SendQueue(const SendQueue &) = delete;
    SendQueue &operator=(const SendQueue &) = delete;

    // Publishes on a first channel and starts the sending thread; false with a message in error.
    bool Start(const MemVideoParam &video, const MemAudioParam &audio, std::string &error);

    void Video(const MemEncodeFrame &frame, uint64_t decodeTimeMs, const char *userText, AccessUnitKind kind);
    void Audio(const std::vector<uint8_t> &adts, uint64_t timeMs);
    // The stream metadata again (after a size change); a new channel publishes with the latest.
    void HeadData(uint32_t timeMs, const MemVideoParam &video, const MemAudioParam &audio);

    // How long the oldest message that has not gone out yet has waited (0 when none waits): the congestion
    // that the quality controller is given.
    uint64_t OldestWaitMs() const;
    Progress Read() const;
    // True once a lost connection could not be replaced; the reason is in error.
    bool GaveUp(std::string &error) const;

    // Sends what is queued (waiting at most drainMs for it), then the end of stream, and closes the channel.
    void Finish(uint32_t endTimeMs, int drainMs);

private:
    struct Message {
        enum Kind { Video, Audio, HeadData } kind = Video;
        std::vector<uint8_t> data;
        uint64_t cts = 0, time = 0;
        std::string userText;
        AccessUnitKind unit;
        MemVideoParam video{};
        MemAudioParam audio{};
        Clock::time_point queuedAt;
    };

    void Enqueue(Message message);
    void Drain();
    bool Send(const Message &message);
    // Deletes the lost channel and publishes on new ones after growing pauses; false when every attempt
    // failed or the queue was abandoned meanwhile.
    bool PublishAgain();
    bool Open(std::string &error);
    uint64_t WaitedMs(Clock::time_point since) const;

    const std::string url_;
    void *channel_ = nullptr;  // touched only by the sending thread once it runs
    MemVideoParam video_{};
    MemAudioParam audio_{};
    bool needSps_ = false;  // a new channel sends no picture before one that carries its parameter sets

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Message> queue_;
    bool inFlight_ = false;
    Clock::time_point inFlightSince_;
    bool skipping_ = false;   // pictures are dropped up to the next key frame
    bool finishing_ = false;  // no more messages come; send the rest
    bool abandoned_ = false;  // stop sending at once
    bool gaveUp_ = false;
    std::string gaveUpReason_;
    Progress progress_;
    std::thread sender_;
};
