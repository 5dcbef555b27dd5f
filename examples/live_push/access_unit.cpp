#include "access_unit.h"

// Walks the start codes up to the first slice, which runs to the end of the unit.
AccessUnitKind ScanAccessUnit(const uint8_t *data, uint32_t size) {
    AccessUnitKind kind;
    for (uint32_t i = 0; i + 3 < size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
        const int type = data[i + 3] & 0x1F;
        if (type == 7) kind.hasSps = true;
        if (type == 5) kind.key = true;
        if (type == 1 || type == 5) break;
        i += 3;
    }
    return kind;
}
