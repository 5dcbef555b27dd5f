// A PNG's size from its header alone, so that the PNG calls can refuse a picture before decoding it.
#pragma once

#include <cstdint>

// Like every PNG call, it works only while the table's PNG slot is filled: false then, and false (after the
// decoder's line) when the file has no readable PNG header.
bool Mem_Png_ReadSize(const char *pcPath, uint32_t *puiWidth, uint32_t *puiHeight);
