#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <lodepng.h>
#include <string>
#include <vector>

#include "platform/mwin_png.h"

uint8_t *Mwin_DecodePngFile(const char *pcPath, uint32_t *puiWidth, uint32_t *puiHeight) {
    if (pcPath == nullptr || puiWidth == nullptr || puiHeight == nullptr) return nullptr;
    std::vector<unsigned char> file, pixels;
    unsigned width = 0, height = 0;
    // Stop at the load's own error: a missing file then reports itself, not the empty buffer.
    unsigned error = lodepng::load_file(file, pcPath);
    if (error == 0) error = lodepng::decode(pixels, width, height, file);
    if (error != 0) {
        std::printf("decoder error %u: %s\n", error, lodepng_error_text(error));
        std::fflush(stdout);
        return nullptr;
    }
    uint8_t *copy = static_cast<uint8_t *>(std::malloc(pixels.size()));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, pixels.data(), pixels.size());
    *puiWidth = width;
    *puiHeight = height;
    return copy;
}
