// A packed I420 picture that owns its planes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mem_records.h"

class I420Picture {
public:
    I420Picture(int width, int height);

    // The picture as the engine takes it; the planes stay owned by this object.
    MemI420FrameEx Frame();
    // The contiguous I420 bytes: luma, then Cb, then Cr.
    const std::vector<uint8_t> &Bytes() const { return bytes_; }

private:
    int width_;
    int height_;
    std::vector<uint8_t> bytes_;
};
