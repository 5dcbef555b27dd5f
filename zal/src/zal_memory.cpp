/*
 * Passes straight through to malloc and calloc; the latter zeroes the block.
 */
#include "zal.h"

#include <cstdlib>

extern "C" void *Zal_Malloc(size_t size) { return std::malloc(size); }

extern "C" void *Zal_MallocClr(size_t size) { return std::calloc(1, size); }
