/*
 * Holds a zero-filled picture in one vector and hands out records that point into it, so no record
 * may outlive the picture.
 */
#include "i420_picture.h"

I420Picture::I420Picture(int width, int height)
    : width_(width), height_(height), bytes_(size_t(width) * height * 3 / 2) {}

MemI420FrameEx I420Picture::Frame() {
    // Fields not set below stay zero.
    MemI420FrameEx frame{};
    const size_t luma = size_t(width_) * height_;
    frame.width = width_;
    frame.height = height_;
    frame.y = bytes_.data();
    frame.u = bytes_.data() + luma;
    frame.v = bytes_.data() + luma * 5 / 4;
    frame.stride_y = width_;
    frame.stride_u = width_ / 2;
    frame.stride_v = width_ / 2;
    return frame;
}
