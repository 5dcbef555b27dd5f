/*
 * Holds one I420 picture in a single buffer and hands it out as plane pointers, engine records or
 * a semi-planar copy. Plane fixes where each plane starts, and the other accessors build on it.
 */
#include "support/picture/i420_image.h"

#include <random>

I420Image::I420Image(int width, int height, uint32_t seed)
    : width_(width), height_(height), bytes_(static_cast<size_t>(width) * height * 3 / 2, 0) {
    if (seed == 0) return;
    std::mt19937 noise(seed);
    // Keeps the low 8 bits of each draw; the generator is fixed by the standard, so a seed gives
    // the same picture everywhere.
    for (uint8_t &byte : bytes_) byte = static_cast<uint8_t>(noise());
}

uint8_t *I420Image::Plane(int plane) {
    return const_cast<uint8_t *>(static_cast<const I420Image *>(this)->Plane(plane));
}

const uint8_t *I420Image::Plane(int plane) const {
    const size_t luma = static_cast<size_t>(width_) * height_;
    // For 8 x 4 the planes start at 0, 32 and 40.
    const size_t offsets[] = {0, luma, luma * 5 / 4};
    return bytes_.data() + offsets[plane];
}

MemI420Frame I420Image::Frame() {
    // The record points into bytes_, so the image must outlive its use.
    return MemI420Frame{width_, height_, Plane(0), Plane(1), Plane(2), width_, width_ / 2, width_ / 2};
}

MemI420FrameEx I420Image::FrameEx() {
    return MemI420FrameEx{width_, height_, Plane(0), Plane(1), Plane(2), width_, width_ / 2, width_ / 2, {}, {}};
}

std::vector<uint8_t> I420Image::SemiPlanar(int strideY, int strideUV, bool crFirst) const {
    // Both strides must be at least the width. An 8 x 4 picture with strides 10 and 12 takes 40 +
    // 24 bytes.
    std::vector<uint8_t> out(static_cast<size_t>(strideY) * height_ + static_cast<size_t>(strideUV) * (height_ / 2),
                             0xEE);
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) out[static_cast<size_t>(y) * strideY + x] = At(0, x, y);
    }
    uint8_t *chroma = out.data() + static_cast<size_t>(strideY) * height_;
    const int first = crFirst ? 2 : 1;
    const int second = crFirst ? 1 : 2;
    for (int y = 0; y < height_ / 2; ++y) {
        for (int x = 0; x < width_ / 2; ++x) {
            // Each chroma column fills two bytes, so x = 1 goes to 2 and 3 of its row.
            chroma[static_cast<size_t>(y) * strideUV + 2 * x] = At(first, x, y);
            chroma[static_cast<size_t>(y) * strideUV + 2 * x + 1] = At(second, x, y);
        }
    }
    return out;
}
