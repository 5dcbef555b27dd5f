// The layout of a fuzz input: the host's calls on one FLV writer, one chunk a call. A chunk is a control byte
// (bit 0: 0 video, 1 audio; bits 1-7: time step in ms), a 2-byte big-endian length and that many bytes (fewer
// when the input ends first). Bit 7 of the first byte also asks for a writer without video.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct FuzzChunk {
    bool audio;
    unsigned time_step;
    const uint8_t *data;
    size_t size;
};

void ForEachFuzzChunk(const uint8_t *input, size_t size, const std::function<void(const FuzzChunk &)> &call);

void AppendFuzzChunk(std::vector<uint8_t> &input, bool audio, unsigned time_step, const std::vector<uint8_t> &data);
