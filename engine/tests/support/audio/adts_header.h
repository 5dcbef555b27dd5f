// Puts a 7-byte ADTS header (AAC-LC, 44,100 Hz, no CRC) in front of a raw AAC access unit, as a host does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<uint8_t> WrapInAdts(const uint8_t *accessUnit, size_t size, int channels);
