// PNG file decoding for the platform function table.
#pragma once

#include <cstdint>

// The file's pixels as R, G, B, A bytes, rows top to bottom, in a malloc block that the caller frees;
// NULL on failure, after a "decoder error N: text" line on standard output.
uint8_t *Mwin_DecodePngFile(const char *pcPath, uint32_t *puiWidth, uint32_t *puiHeight);
// The size that the file's header gives, read without the picture data (which may still be damaged);
// false, after the same "decoder error" line, when the file cannot be read or does not start as a PNG.
bool Mwin_ReadPngSize(const char *pcPath, uint32_t *puiWidth, uint32_t *puiHeight);
