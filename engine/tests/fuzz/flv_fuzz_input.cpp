/*
 * Splits a fuzz input into chunks and builds such inputs, using one shared byte layout.
 */
#include "flv_fuzz_input.h"

#include <algorithm>

void ForEachFuzzChunk(const uint8_t *input, size_t size, const std::function<void(const FuzzChunk &)> &call) {
    size_t pos = 0;
    while (size - pos >= 3) {
        uint8_t control = input[pos];
        // The clamp keeps pos from passing size, so the unsigned subtraction in the loop condition
        // cannot wrap.
        size_t length = std::min<size_t>(size_t(input[pos + 1]) << 8 | input[pos + 2], size - pos - 3);
        call({(control & 1) != 0, unsigned(control >> 1), input + pos + 3, length});
        pos += 3 + length;
    }
}

void AppendFuzzChunk(std::vector<uint8_t> &input, bool audio, unsigned time_step, const std::vector<uint8_t> &data) {
    // The length field has two bytes, so longer data is cut to 65535.
    size_t length = std::min<size_t>(data.size(), 0xFFFF);
    input.push_back(static_cast<uint8_t>((time_step & 0x7F) << 1 | (audio ? 1 : 0)));
    input.push_back(static_cast<uint8_t>(length >> 8));
    input.push_back(static_cast<uint8_t>(length));
    input.insert(input.end(), data.begin(), data.begin() + static_cast<ptrdiff_t>(length));
}
