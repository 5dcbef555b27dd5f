// Gives the live stream way when the network is slow: hands the send queue's wait to the engine's quality
// controller and applies its advice to the running encoder.
#pragma once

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

    // Hands the congestion (ms the oldest unsent message has waited) to the controller and applies new
    // rates or a new size to the encoder and the record; sizeChanged tells that the stream metadata must go
    // out again. False with a message in error when the encoder cannot take the advice.
    bool Adapt(MemVideoEncodeCtx *videoCtx, MemVideoParam &video, uint64_t congestionMs, bool &sizeChanged,
               std::string &error);

    // "; level L, F fps, B bit/s, WxH in force", or empty without a controller.
    std::string InForce(const MemVideoParam &video) const;

private:
    MemVideoQos *qos_ = nullptr;
};
