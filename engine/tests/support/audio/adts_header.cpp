#include "support/audio/adts_header.h"

#include <cstring>

namespace {

const unsigned kProfileLc = 1;       // object type 2 minus 1
const unsigned kRateIndex44100 = 4;

} // namespace

std::vector<uint8_t> WrapInAdts(const uint8_t *accessUnit, size_t size, int channels) {
    const size_t frameLength = size + 7;
    const unsigned config = static_cast<unsigned>(channels);  // 1 to 6 channels map to configurations 1 to 6
    const uint8_t header[7] = {
        0xFF,
        0xF1,  // MPEG-4, layer 0, no CRC
        static_cast<uint8_t>((kProfileLc << 6) | (kRateIndex44100 << 2) | (config >> 2)),
        static_cast<uint8_t>(((config & 3) << 6) | ((frameLength >> 11) & 3)),
        static_cast<uint8_t>((frameLength >> 3) & 0xFF),
        static_cast<uint8_t>(((frameLength & 7) << 5) | 0x1F),  // buffer fullness 0x7FF: variable rate
        0xFC,                                                   // one raw data block
    };
    std::vector<uint8_t> frame(frameLength);
    std::memcpy(frame.data(), header, sizeof header);
    if (size > 0) std::memcpy(frame.data() + sizeof header, accessUnit, size);
    return frame;
}
