/*
 * Computes pictures from their index alone, so any picture can be drawn independently, while the
 * tone depends on a position that the caller keeps between blocks.
 */
#include "test_signal.h"

#include <cmath>

void DrawMovingPicture(int width, int height, int index, std::vector<uint8_t> &nv12) {
    nv12.resize(static_cast<size_t>(width) * height * 3 / 2);
    uint8_t *luma = nv12.data();
    uint8_t *chroma = luma + static_cast<size_t>(width) * height;
    const int shift = index * 4;
    const int square = height / 6;
    // At height 240 the square is 40 high and its top wraps at 200: picture 70 puts it at 210 %
    // 200 = 10.
    const int squareTop = (index * 3) % (height - square);
    const int squareLeft = (width - square) / 2;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bool inSquare = y >= squareTop && y < squareTop + square && x >= squareLeft && x < squareLeft + square;
            // Bars are 40 pixels wide with eight levels from 16 to 205, so the square's 235 stays
            // brighter than all of them.
            luma[static_cast<size_t>(y) * width + x] =
                inSquare ? 235 : static_cast<uint8_t>(16 + ((x + shift) / 40 % 8) * 27);
        }
    }
    for (int y = 0; y < height / 2; ++y) {
        for (int x = 0; x < width / 2; ++x) {
            uint8_t *uv = chroma + static_cast<size_t>(y) * width + 2 * x;
            uv[0] = static_cast<uint8_t>(64 + ((x * 2 + shift) / 80 % 4) * 40);
            uv[1] = static_cast<uint8_t>(192 - (y * 2 * 128 / height));
        }
    }
}

void NextToneBlock(int samplesPerChannel, int channels, int64_t &position, std::vector<int16_t> &pcm, int rate) {
    const double kTwoPi = 6.283185307179586;
    pcm.resize(static_cast<size_t>(samplesPerChannel) * channels);
    for (int i = 0; i < samplesPerChannel; ++i, ++position) {
        // The phase comes from the running position, so consecutive blocks join without a jump.
        int16_t sample = static_cast<int16_t>(8000.0 * std::sin(kTwoPi * 440.0 * position / rate));
        for (int c = 0; c < channels; ++c) pcm[static_cast<size_t>(i) * channels + c] = sample;
    }
}
