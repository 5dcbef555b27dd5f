#include "adts_header.h"

void AppendAdtsFrame(const uint8_t *aac, uint32_t size, int channels, std::vector<uint8_t> &out) {
    const unsigned kProfileLc = 1;           // audio object type 2, written minus one
    const unsigned kRateIndex44100 = 4;
    const uint32_t length = size + 7;        // 13 bits: header included
    out.push_back(0xFF);
    out.push_back(0xF1);                     // MPEG-4, layer 0, no CRC
    out.push_back(static_cast<uint8_t>((kProfileLc << 6) | (kRateIndex44100 << 2) | ((channels >> 2) & 1)));
    out.push_back(static_cast<uint8_t>(((channels & 3) << 6) | ((length >> 11) & 3)));
    out.push_back(static_cast<uint8_t>((length >> 3) & 0xFF));
    out.push_back(static_cast<uint8_t>(((length & 7) << 5) | 0x1F));
    out.push_back(0xFC);                     // buffer fullness 0x7FF, one raw block
    out.insert(out.end(), aac, aac + size);
}
