/*
 * Walks the bytes of an FLV file from front to back and stops at the first framing error, which
 * leaves the tags read so far, a reason in problem and well_formed false.
 */
#include "support/flv/flv_file_reader.h"

namespace {

uint32_t Be(const Bytes &data, size_t pos, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | data[pos + i];
    return value;
}

} // namespace

FlvFile ReadFlvFile(const std::string &path) { return ParseFlv(ReadFileBytes(path)); }

FlvFile ParseFlv(const Bytes &data) {
    FlvFile file;
    if (data.size() < 13 || data[0] != 'F' || data[1] != 'L' || data[2] != 'V' || Be(data, 5, 4) != 9 ||
        Be(data, 9, 4) != 0) {
        file.problem = "no file header";
        return file;
    }
    file.header.assign(data.begin(), data.begin() + 13);
    // The file header takes 9 bytes and the zero size field behind it 4.
    size_t pos = 13;
    while (pos < data.size()) {
        if (data.size() - pos < 15) {
            file.problem = "tag cut off at " + std::to_string(pos);
            return file;
        }
        uint32_t size = Be(data, pos + 1, 3);
        if (data.size() - pos < 15 + size) {
            file.problem = "body cut off at " + std::to_string(pos);
            return file;
        }
        FlvTag tag;
        tag.type = data[pos];
        // The fourth time byte holds the top bits: 00 00 01 with extension 01 gives 0x01000001.
        tag.time = Be(data, pos + 4, 3) | uint32_t(data[pos + 7]) << 24;
        tag.body.assign(data.begin() + pos + 11, data.begin() + pos + 11 + size);
        // The size field counts the 11-byte tag header and the body: a 5-byte body stores 16, and
        // pos then moves by 20.
        if (Be(data, pos + 8, 3) != 0 || Be(data, pos + 11 + size, 4) != 11 + size) {
            file.problem = "bad stream id or size field at " + std::to_string(pos);
            return file;
        }
        file.tags.push_back(std::move(tag));
        pos += 15 + size;
    }
    file.well_formed = true;
    return file;
}
