// Elementary streams as a host hands them to the packaging calls: an H.264 Annex-B stream cut into access
// units, an ADTS stream cut into frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// The whole file; empty when it cannot be read.
Bytes ReadFileBytes(const std::string &path);

// Cuts an Annex-B stream whose access units each begin with an access unit delimiter (x264's aud=1) into
// access units, in decode order, without their delimiters (so a key frame's unit begins with its SPS).
std::vector<Bytes> SplitAccessUnits(const Bytes &annexb);

// Cuts a stream of back-to-back ADTS frames into frames; stops at the first byte that is not a whole frame.
std::vector<Bytes> SplitAdtsFrames(const Bytes &adts);
