/*
 * Runs ffmpeg to turn a file into raw pictures on its standard output, slices that output by
 * picture size, and measures how far two pictures differ.
 */
#include "support/picture/decoded_pictures.h"

#include <cmath>

#include "support/command_runner.h"

std::vector<std::vector<uint8_t>> DecodePictures(const std::string &path, int width, int height) {
    const CommandResult decode = RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "rawvideo",
                                             "-pix_fmt", "yuv420p", "pipe:1"});
    std::vector<std::vector<uint8_t>> pictures;
    // A 16 x 16 picture has 256 luma and 128 chroma bytes. ffmpeg is not told the size, so width
    // and height must match the file or the slices are misplaced.
    const size_t pictureBytes = static_cast<size_t>(width) * height * 3 / 2;
    // A zero size would keep the loop below from advancing.
    if (decode.exit_code != 0 || pictureBytes == 0) return pictures;
    // A partial picture at the end is dropped.
    for (size_t at = 0; at + pictureBytes <= decode.out.size(); at += pictureBytes) {
        const auto *first = reinterpret_cast<const uint8_t *>(decode.out.data()) + at;
        pictures.emplace_back(first, first + pictureBytes);
    }
    return pictures;
}

double PsnrDb(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    if (a.size() != b.size() || a.empty()) return 0.0;
    double squares = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double difference = double(a[i]) - double(b[i]);
        squares += difference * difference;
    }
    if (squares == 0.0) return 99.0;
    // A difference of 1 in every byte gives about 48.1 dB.
    return 10.0 * std::log10(255.0 * 255.0 * double(a.size()) / squares);
}
