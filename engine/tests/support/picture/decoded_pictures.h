// Decoded pictures of an encoded file, for comparing an encoder's output with what went in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Every picture of the file decoded by ffmpeg as packed I420 of width x height, in display order;
// empty when ffmpeg fails.
std::vector<std::vector<uint8_t>> DecodePictures(const std::string &path, int width, int height);

// Peak signal-to-noise ratio in dB over all bytes of two pictures of one size (99 when they are equal).
double PsnrDb(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b);
