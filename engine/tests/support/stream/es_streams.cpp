/*
 * Cuts H.264 and ADTS buffers into copied units: the H.264 side lists the start codes and picks
 * out the delimiters, the ADTS side hops from header to header by the length field.
 */
#include "support/stream/es_streams.h"

#include <fstream>
#include <iterator>

Bytes ReadFileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

// Offsets of the start codes (3- or 4-byte) in front of every NAL unit, and where each unit's header is.
struct StartCode {
    size_t begin;
    size_t header;
};

std::vector<StartCode> StartCodes(const Bytes &data) {
    std::vector<StartCode> codes;
    for (size_t i = 0; i + 3 < data.size(); ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            // A zero in front belongs to a 4-byte code: in 0 0 0 1 the match is at i = 1 and begin
            // is 0.
            size_t begin = i > 0 && data[i - 1] == 0 ? i - 1 : i;
            codes.push_back({begin, i + 3});
            i += 2;
        }
    }
    return codes;
}

} // namespace

std::vector<Bytes> SplitAccessUnits(const Bytes &annexb) {
    const int kDelimiter = 9;
    std::vector<StartCode> codes = StartCodes(annexb);
    std::vector<Bytes> units;
    for (size_t i = 0; i < codes.size(); ++i) {
        if ((annexb[codes[i].header] & 0x1F) != kDelimiter) continue;
        // The unit starts at the start code after the delimiter; a delimiter with nothing behind
        // it gives no unit.
        size_t begin = i + 1 < codes.size() ? codes[i + 1].begin : annexb.size();
        size_t end = annexb.size();
        for (size_t j = i + 1; j < codes.size(); ++j) {
            if ((annexb[codes[j].header] & 0x1F) == kDelimiter) {
                end = codes[j].begin;
                break;
            }
        }
        if (begin < end) units.emplace_back(annexb.begin() + begin, annexb.begin() + end);
    }
    return units;
}

std::vector<Bytes> SplitAdtsFrames(const Bytes &adts) {
    std::vector<Bytes> frames;
    size_t pos = 0;
    while (pos + 7 <= adts.size() && adts[pos] == 0xFF && (adts[pos + 1] & 0xF0) == 0xF0) {
        // 13 bits over three bytes: for 300 they hold 0, 37 and 4, so 37 * 8 + 4.
        size_t length = ((adts[pos + 3] & 0x03) << 11) | (adts[pos + 4] << 3) | (adts[pos + 5] >> 5);
        // A length below 7 could not cover the header, and 0 would loop forever.
        if (length < 7 || pos + length > adts.size()) break;
        frames.emplace_back(adts.begin() + pos, adts.begin() + pos + length);
        pos += length;
    }
    return frames;
}
