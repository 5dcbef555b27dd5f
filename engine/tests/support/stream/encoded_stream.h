// Collects the encoded pictures that an encoder hands out, for checks and for reading back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mem_records.h"

struct EncodedPicture {
    int64_t pts;
    int64_t cts;
    uint32_t size;
    uint32_t user_word[2];
    void *user_data[2];
};

class EncodedStream {
public:
    // Keeps a copy of the picture's bytes (they are valid only until the next encode call).
    void Add(const MemEncodeFrame &frame);
    const std::vector<EncodedPicture> &Pictures() const { return pictures_; }
    const std::vector<uint8_t> &Bytes() const { return bytes_; }
    // Writes the Annex-B bytes of all pictures, in decoding order, to the file.
    void WriteAnnexB(const std::string &path) const;

private:
    std::vector<EncodedPicture> pictures_;
    std::vector<uint8_t> bytes_;
};
