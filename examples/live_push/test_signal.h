// The generated input: a moving NV12 picture and a 16-bit PCM tone.
#pragma once

#include <cstdint>
#include <vector>

// Bars that scroll sideways and a bright square that travels down, so that motion and position show.
void DrawMovingPicture(int width, int height, int index, std::vector<uint8_t> &nv12);

// The next block of an interleaved 440 Hz tone at the rate given; position counts samples per channel.
void NextToneBlock(int samplesPerChannel, int channels, int64_t &position, std::vector<int16_t> &pcm,
                   int rate = 44100);
