// The resampler's calls as a careless host makes them, driven by a fuzz input.
#pragma once

#include <cstddef>
#include <cstdint>

// Opens a resampler at rates the input picks and feeds it the input's chunks, each call at the open's rates
// or at others, with divisors from -4 to 11; aborts when a call breaks the resampler's promises.
void FuzzResamplerCalls(const uint8_t *input, size_t size);
