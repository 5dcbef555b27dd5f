/*
 * Builds NAL units and ADTS frames byte by byte, with field layouts that match what the es_streams
 * splitters read.
 */
#include "support/stream/synthetic_es.h"

Bytes Nal(uint8_t header, size_t size) {
    Bytes unit(size, 0x5A);
    // size must be at least 1.
    unit[0] = header;
    return unit;
}

Bytes AnnexB(const std::vector<Bytes> &units) {
    Bytes out;
    for (const Bytes &unit : units) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

// length must be at least 7, the header's own size, and fit 13 bits.
Bytes AdtsFrame(int length, int profile, int sample_idx, int channel_cfg) {
    Bytes frame(static_cast<size_t>(length));
    frame[0] = 0xFF;
    frame[1] = 0xF1;
    // With the defaults 1 << 6 | 4 << 2 | 0 gives 0x50; the low two bits of channel_cfg go into
    // the next byte.
    frame[2] = static_cast<uint8_t>(profile << 6 | sample_idx << 2 | channel_cfg >> 2);
    frame[3] = static_cast<uint8_t>((channel_cfg & 3) << 6 | (length >> 11 & 3));
    frame[4] = static_cast<uint8_t>(length >> 3);
    frame[5] = static_cast<uint8_t>((length & 7) << 5 | 0x1F);
    frame[6] = 0xFC;
    for (int i = 7; i < length; ++i) frame[i] = static_cast<uint8_t>(i);
    return frame;
}

Bytes AdtsFrames(std::initializer_list<int> lengths) {
    Bytes out;
    for (int length : lengths) {
        Bytes frame = AdtsFrame(length);
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}
