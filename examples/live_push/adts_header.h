// The 7-byte ADTS header (no CRC) that the packaging calls expect in front of each raw AAC frame.
#pragma once

#include <cstdint>
#include <vector>

// AAC-LC at 44,100 Hz, the rate the engine's encoder runs at.
void AppendAdtsFrame(const uint8_t *aac, uint32_t size, int channels, std::vector<uint8_t> &out);
