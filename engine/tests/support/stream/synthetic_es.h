// Small hand-made Annex-B and ADTS buffers for byte-exact tests.
#pragma once

#include <initializer_list>
#include <vector>

#include "support/stream/es_streams.h"

// A NAL unit: the header byte, then filler bytes that hold no start code.
Bytes Nal(uint8_t header, size_t size);

// The units, each behind a 4-byte start code.
Bytes AnnexB(const std::vector<Bytes> &units);

// One ADTS frame of the given length (header included) whose payload counts up.
Bytes AdtsFrame(int length, int profile = 1, int sample_idx = 4, int channel_cfg = 2);

// Frames of the given lengths back to back (profile 1, 44,100 Hz, two channels).
Bytes AdtsFrames(std::initializer_list<int> lengths);
