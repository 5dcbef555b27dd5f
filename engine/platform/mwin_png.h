// PNG file decoding for the platform function table.
#pragma once

#include <cstdint>

// The file's pixels as R, G, B, A bytes, rows top to bottom, in a malloc block that the caller frees;
// NULL on failure, after a "decoder error N: text" line on standard output.
uint8_t *Mwin_DecodePngFile(const char *pcPath, uint32_t *puiWidth, uint32_t *puiHeight);
