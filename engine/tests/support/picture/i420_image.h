// A packed I420 picture that owns its buffer, filled with seeded noise so that a misplaced row or column
// shows (or zeros), and the raw layouts made from it.
#pragma once

#include <cstdint>
#include <vector>

#include "mem_records.h"

class I420Image {
public:
    // Noise from the seed; seed 0 leaves every byte 0.
    I420Image(int width, int height, uint32_t seed = 1);

    int Width() const { return width_; }
    int Height() const { return height_; }
    uint8_t *Data() { return bytes_.data(); }
    const std::vector<uint8_t> &Bytes() const { return bytes_; }
    // Plane 0 luma, 1 Cb, 2 Cr.
    uint8_t *Plane(int plane);
    const uint8_t *Plane(int plane) const;
    int PlaneWidth(int plane) const { return plane == 0 ? width_ : width_ / 2; }
    int PlaneHeight(int plane) const { return plane == 0 ? height_ : height_ / 2; }
    uint8_t At(int plane, int x, int y) const { return Plane(plane)[y * PlaneWidth(plane) + x]; }
    // A packed record of the picture's planes, in the core and the long form (user pairs empty).
    MemI420Frame Frame();
    MemI420FrameEx FrameEx();

    // The picture as NV12 (or NV21: Cr first in each pair) with the given row strides; padding is 0xEE.
    std::vector<uint8_t> SemiPlanar(int strideY, int strideUV, bool crFirst) const;

private:
    int width_;
    int height_;
    std::vector<uint8_t> bytes_;
};
