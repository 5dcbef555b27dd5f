// A PNG logo on the stream: the engine's watermark for the encode size, blended into every picture before
// it is encoded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine.h"

class LogoOverlay {
public:
    LogoOverlay() = default;
    ~LogoOverlay();
    LogoOverlay(const LogoOverlay &) = delete;
    LogoOverlay &operator=(const LogoOverlay &) = delete;

    // Opens the watermark at (x, y) of the stream's encode size and turns the stream into I420 pictures of
    // that size, which Apply makes. False with a message in error.
    bool Open(const std::string &path, uint32_t x, uint32_t y, MemVideoParam &video, std::string &error);
    bool IsOpen() const { return mark_ != nullptr; }
    // The NV12 picture of width x height at the encode size with the logo on it; NULL when no logo is open
    // or the conversion fails.
    const MemI420FrameEx *Apply(const std::vector<uint8_t> &nv12, int width, int height);

private:
    MemWaterMark *mark_ = nullptr;
    int encodeWidth_ = 0, encodeHeight_ = 0;
    std::vector<uint8_t> i420_;
    MemI420Frame picture_{};
    MemI420FrameEx encoded_{};
};
