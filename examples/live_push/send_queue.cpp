/*
 * Publishes encoded media over RTMP from a thread of its own, so that a slow send holds up that
 * thread and not the callers. Start opens the channel and launches Drain; Video, Audio and
 * HeadData append messages, which Drain takes in order and hands to Send, turning to PublishAgain
 * when one fails. lock_ guards the queue, the progress and the stop flags. The channel belongs to
 * the sending thread from its launch until Finish has joined it.
 */
#include "send_queue.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <pthread.h>

namespace {

// Past this wait of the oldest message the queue holds more than a viewer should lag behind the publisher
// (on top of what the socket's own buffer holds): pictures are dropped up to the next key frame.
const uint64_t kGiveWayMs = 2000;
// A lost connection is replaced after pauses that start short and grow; after the last one it gives up.
const int kFirstPauseMs = 500;
const int kLongestPauseMs = 4000;
// The pauses are 500, 1000, 2000, 4000, 4000 and 4000 ms, so giving up takes at least 15.5 s of
// waiting.
const int kPublishAttempts = 6;

} // namespace

SendQueue::SendQueue(const std::string &url) : url_(url) {}

SendQueue::~SendQueue() { Finish(0, 0); }

bool SendQueue::Open(std::string &error) {
    channel_ = Mep_RtmpChnCreate(url_.c_str());
    if (channel_ == nullptr) {
        error = "not an RTMP URL with a stream name after \"/live/\": " + url_;
        return false;
    }
    if (Mep_RtmpChnStart(channel_, &video_, &audio_, 1, 1) != 0) {
        Mep_RtmpChnDel(&channel_);
        error = "cannot publish to " + url_ + ": the server is unreachable or refused the stream";
        return false;
    }
    return true;
}

bool SendQueue::Start(const MemVideoParam &video, const MemAudioParam &audio, std::string &error) {
    // Kept beyond this call because PublishAgain opens the new channel with them.
    video_ = video;
    audio_ = audio;
    if (!Open(error)) return false;
    // Stop signals are the main thread's to take: the sending thread starts with them blocked, so that
    // none cuts a send short.
    sigset_t stops, previous;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    // A new thread inherits its creator's signal mask, so the block has to be in place before the
    // thread is constructed and is undone right after.
    pthread_sigmask(SIG_BLOCK, &stops, &previous);
    sender_ = std::thread(&SendQueue::Drain, this);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return true;
}

uint64_t SendQueue::WaitedMs(Clock::time_point since) const {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

uint64_t SendQueue::OldestWaitMs() const {
    std::lock_guard<std::mutex> guard(lock_);
    // The message being sent left the queue first, so it is older than all that remain. Its time
    // counts from when it was queued, not from when sending began.
    if (inFlight_) return WaitedMs(inFlightSince_);
    return queue_.empty() ? 0 : WaitedMs(queue_.front().queuedAt);
}

SendQueue::Progress SendQueue::Read() const {
    Progress progress;
    {
        std::lock_guard<std::mutex> guard(lock_);
        progress = progress_;
    }
    // OldestWaitMs takes the same lock, which is not recursive, so the block above has to release
    // it first.
    progress.oldestWaitMs = OldestWaitMs();
    return progress;
}

bool SendQueue::GaveUp(std::string &error) const {
    std::lock_guard<std::mutex> guard(lock_);
    if (gaveUp_) error = gaveUpReason_;
    return gaveUp_;
}

void SendQueue::Enqueue(Message message) {
    message.queuedAt = Clock::now();
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Once finishing has begun new messages are discarded, so the queue can only shrink.
        if (finishing_) return;
        queue_.push_back(std::move(message));
    }
    changed_.notify_all();
}

void SendQueue::Video(const MemEncodeFrame &frame, uint64_t decodeTimeMs, const char *userText, AccessUnitKind kind) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        const uint64_t waited = inFlight_ ? WaitedMs(inFlightSince_)
                                          : queue_.empty() ? 0 : WaitedMs(queue_.front().queuedAt);
        // The purge runs once per skip. With a key frame, two other pictures and an audio message
        // queued for 2100 ms, the two pictures go; an incoming picture that is not a key frame is
        // dropped as well, making three.
        if (waited >= kGiveWayMs && !skipping_) {
            // Every queued picture but the key frames goes: what stays of each group still decodes.
            const size_t before = queue_.size();
            queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                                        [](const Message &m) { return m.kind == Message::Video && !m.unit.key; }),
                         queue_.end());
            progress_.picturesDropped += before - queue_.size();
            skipping_ = true;
        }
        // A key frame ends the skip even when it arrives in the call that began it, and is then
        // queued.
        if (kind.key) skipping_ = false;
        if (skipping_) {
            ++progress_.picturesDropped;
            return;
        }
    }
    Message message;
    message.kind = Message::Video;
    // The bytes are copied, as the message may be sent long after the caller has reused its
    // buffer.
    message.data.assign(frame.data, frame.data + frame.size);
    message.cts = static_cast<uint64_t>(frame.cts);
    message.time = decodeTimeMs;
    if (userText != nullptr) message.userText = userText;
    message.unit = kind;
    Enqueue(std::move(message));
}

void SendQueue::Audio(const std::vector<uint8_t> &adts, uint64_t timeMs) {
    Message message;
    message.kind = Message::Audio;
    message.data = adts;
    message.time = timeMs;
    Enqueue(std::move(message));
}

void SendQueue::HeadData(uint32_t timeMs, const MemVideoParam &video, const MemAudioParam &audio) {
    Message message;
    message.kind = Message::HeadData;
    message.time = timeMs;
    // The parameters travel through the queue, so they take effect only after the pictures queued
    // before them.
    message.video = video;
    message.audio = audio;
    Enqueue(std::move(message));
}

// Called without lock_, so callers can go on queueing while a send blocks.
bool SendQueue::Send(const Message &message) {
    int wouldBlock = 0;
    switch (message.kind) {
    case Message::Video: {
        // An empty text stands for none, and becomes a null pointer again here.
        const char *texts[2] = {message.userText.empty() ? nullptr : message.userText.c_str(), nullptr};
        return Mep_RtmpChnSendVideoFrame(channel_, message.data.data(), static_cast<int32_t>(message.data.size()),
                                         message.cts, message.time, texts, 0, &wouldBlock) == 0;
    }
    case Message::Audio:
        return Mep_RtmpChnSendAudioFrame(channel_, message.data.data(), static_cast<int32_t>(message.data.size()),
                                         message.time, &wouldBlock) == 0;
    case Message::HeadData:
        // Remembered so that a later reconnection starts with the newest parameters.
        video_ = message.video;
        audio_ = message.audio;
        return Mep_RtmpChnSendHeadData(channel_, static_cast<uint32_t>(message.time), &video_, &audio_) == 0;
    }
    return false;
}

// Replaces a lost channel, pausing before each attempt, the first included. Messages keep queueing
// meanwhile and their age grows, so Video may start to drop pictures.
bool SendQueue::PublishAgain() {
    Mep_RtmpChnDel(&channel_);
    int pauseMs = kFirstPauseMs;
    std::string error;
    for (int attempt = 1; attempt <= kPublishAttempts; ++attempt) {
        std::fprintf(stderr, "live_push: the connection to %s is lost; publishing again in %.1f s (attempt %d of %d)\n",
                     url_.c_str(), pauseMs / 1000.0, attempt, kPublishAttempts);
        {
            std::unique_lock<std::mutex> guard(lock_);
            // Only abandonment ends the pause early; a wake-up for a new message finds the
            // condition false and waits on.
            if (changed_.wait_for(guard, std::chrono::milliseconds(pauseMs), [this] { return abandoned_; }))
                return false;
        }
        if (Open(error)) {
            std::fprintf(stderr, "live_push: publishing to %s again\n", url_.c_str());
            // Makes Drain hold back pictures on the new channel until one carries an SPS. Only the
            // sending thread uses this flag, so it needs no lock.
            needSps_ = true;
            std::lock_guard<std::mutex> guard(lock_);
            progress_.connected = true;
            ++progress_.newChannels;
            return true;
        }
        pauseMs = std::min(pauseMs * 2, kLongestPauseMs);
    }
    std::lock_guard<std::mutex> guard(lock_);
    gaveUp_ = true;
    gaveUpReason_ = "the connection to " + url_ + " is lost and " + std::to_string(kPublishAttempts) +
                    " attempts to publish again failed (" + error + ")";
    changed_.notify_all();
    return false;
}

void SendQueue::Drain() {
    for (;;) {
        Message message;
        {
            std::unique_lock<std::mutex> guard(lock_);
            changed_.wait(guard, [this] { return !queue_.empty() || finishing_ || abandoned_; });
            // Finishing alone does not stop the thread while messages remain; abandonment does,
            // and leaves them unsent.
            if (abandoned_ || queue_.empty()) return;
            message = std::move(queue_.front());
            queue_.pop_front();
            inFlight_ = true;
            inFlightSince_ = message.queuedAt;
        }
        bool sent = true;
        if (message.kind == Message::Video && needSps_ && !message.unit.hasSps) {
            std::lock_guard<std::mutex> guard(lock_);
            ++progress_.picturesDropped;
        } else {
            // Audio and head data pass without clearing the flag; the first picture let through
            // clears it.
            needSps_ = needSps_ && message.kind != Message::Video;
            sent = Send(message);
        }
        {
            std::lock_guard<std::mutex> guard(lock_);
            inFlight_ = false;
            if (sent && message.kind != Message::HeadData) progress_.bytesSent += message.data.size();
            if (!sent) progress_.connected = false;
        }
        // Wakes Finish, which may be waiting for the queue to be empty with nothing in flight.
        changed_.notify_all();
        // The message that failed is not sent again; after a reconnection the loop goes on with
        // the next one.
        if (!sent && !PublishAgain()) return;
    }
}

void SendQueue::Finish(uint32_t endTimeMs, int drainMs) {
    // There is no thread to join when Start failed or was not called, or when Finish has already
    // run, so the destructor can follow an explicit Finish.
    if (!sender_.joinable()) {
        if (channel_ != nullptr) Mep_RtmpChnDel(&channel_);
        return;
    }
    {
        std::unique_lock<std::mutex> guard(lock_);
        finishing_ = true;
        changed_.notify_all();
        // The queue is done with once it is empty and nothing is in flight, or the channel is given up.
        if (!changed_.wait_for(guard, std::chrono::milliseconds(drainMs),
                               [this] { return (queue_.empty() && !inFlight_) || gaveUp_; }))
            abandoned_ = true;
        changed_.notify_all();
    }
    // The lock has to be released by now, since the thread needs it to leave its loop. A send in
    // progress is waited for.
    sender_.join();
    if (channel_ == nullptr) return;
    // The flags can be read without the lock after the join. The end frame goes out only if the
    // queue was not cut off and the channel not given up.
    if (!abandoned_ && !gaveUp_) Mep_RtmpChnSendEndFrame(channel_, endTimeMs);
    Mep_RtmpChnStop(channel_);
    Mep_RtmpChnDel(&channel_);
}
