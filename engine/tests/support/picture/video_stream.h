// Stream records as a host fills them, for tests and benchmarks.
#pragma once

#include "mem_records.h"

// Rows as wide as the picture (four bytes a pixel for ARGB), 25 frames a second at 400,000 bits a
// second, no encoder unless the codec says otherwise.
MemVideoParam VideoStream(int fmt, int width, int height, int encWidth, int encHeight, int codec = MEM_CODEC_NONE,
                          int cameraid = 0);
