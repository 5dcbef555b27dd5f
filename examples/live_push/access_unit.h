// What one Annex-B access unit holds, as far as the packaging cares: parameter sets and a key picture.
#pragma once

#include <cstdint>

struct AccessUnitKind {
    bool hasSps = false;         // a new channel takes its sequence header from it
    bool key = false;            // an IDR picture: decoding can start here
};

AccessUnitKind ScanAccessUnit(const uint8_t *data, uint32_t size);
