#include "support/picture/moving_pattern.h"

#include <cstdint>

void FillMovingPattern(const MemI420Frame &frame, int index) {
    const int side = frame.height / 4;
    const int left = (index * 6) % (frame.width > side ? frame.width - side : 1);
    const int top = frame.height / 3 + (index * 2) % (frame.height / 3 + 1);
    for (int row = 0; row < frame.height; ++row) {
        uint8_t *line = frame.y + row * frame.stride_y;
        const bool rowInSquare = row >= top && row < top + side;
        for (int col = 0; col < frame.width; ++col) {
            const bool inSquare = rowInSquare && col >= left && col < left + side;
            const int square = 235 - ((col - left) ^ (row - top)) % 32;
            line[col] = uint8_t(inSquare ? square : col + row / 2 + index * 3);
        }
    }
    for (int row = 0; row < frame.height / 2; ++row) {
        uint8_t *cb = frame.u + row * frame.stride_u;
        uint8_t *cr = frame.v + row * frame.stride_v;
        for (int col = 0; col < frame.width / 2; ++col) {
            cb[col] = uint8_t(96 + ((col - index) & 63));
            cr[col] = uint8_t(96 + ((row + index) & 63));
        }
    }
}

void FillMovingPattern(const MemI420FrameEx &frame, int index) {
    MemI420Frame core{frame.width, frame.height, frame.y, frame.u, frame.v,
                      frame.stride_y, frame.stride_u, frame.stride_v};
    FillMovingPattern(core, index);
}
