// Gives the live stream way when the network is slow: times the video sends, hands each time to the
// engine's quality controller and applies its advice to the running encoder.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "engine.h"

class StreamQuality {
public:
    StreamQuality() = default;
    ~StreamQuality() { Mem_VideoQosClose(qos_); }
    StreamQuality(const StreamQuality &) = delete;
    StreamQuality &operator=(const StreamQuality &) = delete;

    // mode "off", "rates" or "resize" (size changes allowed), for the stream as opened; false with a
    // message in error when the controller cannot be opened.
    bool Open(const std::string &mode, const MemVideoParam &video, std::string &error);

    // Runs one video send and keeps how long it took to go out.
    template <typename Send> int TimeSend(Send send) {
        const auto start = std::chrono::steady_clock::now();
        const int result = send();
        const auto took = std::chrono::steady_clock::now() - start;
        lastSendMs_ = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
        sent_ = true;
        return result;
    }

    // Hands the last send's time to the controller and applies new rates or a new size to the encoder and
    // the record; after a size change the stream metadata goes out again (time: the last one sent).
    // False with a message in error when the encoder cannot take the advice.
    bool Adapt(MemVideoEncodeCtx *videoCtx, MemVideoParam &video, void *channel, const MemAudioParam &audio,
               uint32_t timeMs, std::string &error);

    // "; level L, F fps, B bit/s, WxH in force", or empty without a controller.
    std::string InForce(const MemVideoParam &video) const;

private:
    MemVideoQos *qos_ = nullptr;
    uint64_t lastSendMs_ = 0;
    bool sent_ = false;
};
