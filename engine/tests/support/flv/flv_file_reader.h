// Reads an FLV file back tag by tag, checking its framing (the size field behind every tag).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/stream/es_streams.h"

struct FlvTag {
    int type;      // 8 audio, 9 video, 18 script
    uint32_t time; // 24 bits and the extension byte
    Bytes body;
};

struct FlvFile {
    bool well_formed = false; // header, every tag and its size field in place, nothing left over
    Bytes header;             // the 13 bytes in front of the first tag
    std::vector<FlvTag> tags;
    std::string problem;      // what broke the framing, when it is not well formed
};

FlvFile ReadFlvFile(const std::string &path);
FlvFile ParseFlv(const Bytes &data);
