#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <lodepng.h>
#include <string>
#include <vector>

#include "platform/mwin_png.h"

namespace {

// LodePNG's own number for a file that cannot be opened.
const unsigned kCannotOpen = 78;
// The signature and the header chunk that must follow it: all that the size needs.
const size_t kHeaderBytes = 8 + 25;

void ReportDecoderError(unsigned error) {
    std::printf("decoder error %u: %s\n", error, lodepng_error_text(error));
    std::fflush(stdout);
}

} // namespace

uint8_t *Mwin_DecodePngFile(const char *pcPath, uint32_t *puiWidth, uint32_t *puiHeight) {
    if (pcPath == nullptr || puiWidth == nullptr || puiHeight == nullptr) return nullptr;
    std::vector<unsigned char> file, pixels;
    unsigned width = 0, height = 0;
    // Stop at the load's own error: a missing file then reports itself, not the empty buffer.
    unsigned error = lodepng::load_file(file, pcPath);
    if (error == 0) error = lodepng::decode(pixels, width, height, file);
    if (error != 0) {
        ReportDecoderError(error);
        return nullptr;
    }
    uint8_t *copy = static_cast<uint8_t *>(std::malloc(pixels.size()));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, pixels.data(), pixels.size());
    *puiWidth = width;
    *puiHeight = height;
    return copy;
}

bool Mwin_ReadPngSize(const char *pcPath, uint32_t *puiWidth, uint32_t *puiHeight) {
    if (pcPath == nullptr || puiWidth == nullptr || puiHeight == nullptr) return false;
    unsigned char header[kHeaderBytes] = {};
    size_t got = 0;
    FILE *file = std::fopen(pcPath, "rb");
    if (file != nullptr) {
        got = std::fread(header, 1, sizeof header, file);
        std::fclose(file);
    }
    unsigned width = 0, height = 0;
    unsigned error = kCannotOpen;
    if (file != nullptr) {
        LodePNGState state;
        lodepng_state_init(&state);
        error = lodepng_inspect(&width, &height, &state, header, got);
        lodepng_state_cleanup(&state);
    }
    if (error != 0) {
        ReportDecoderError(error);
        return false;
    }
    *puiWidth = width;
    *puiHeight = height;
    return true;
}
