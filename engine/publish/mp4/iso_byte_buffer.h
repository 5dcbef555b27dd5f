/* Builds boxes in memory: big-endian fields, and boxes and descriptors whose sizes are patched when they
 * end. A failed allocation is remembered and the buffer then stays as it was. */
#ifndef ISO_BYTE_BUFFER_H
#define ISO_BYTE_BUFFER_H

#include <cstddef>
#include <cstdint>

#include "publish/mp4/iso_grow_array.h"

struct MepIsoBuffer {
    MepIsoArray<uint8_t> stBytes;
    bool bFailed = false;
};

void Mep_IsoPut8(MepIsoBuffer &buf, uint32_t value);
void Mep_IsoPut16(MepIsoBuffer &buf, uint32_t value);
void Mep_IsoPut24(MepIsoBuffer &buf, uint32_t value);
void Mep_IsoPut32(MepIsoBuffer &buf, uint32_t value);
void Mep_IsoPut64(MepIsoBuffer &buf, uint64_t value);
void Mep_IsoPutBytes(MepIsoBuffer &buf, const void *data, size_t len);
void Mep_IsoPutZeros(MepIsoBuffer &buf, size_t len);
/* A four-character code such as "moov". */
void Mep_IsoPutType(MepIsoBuffer &buf, const char *type);

/* Starts a box (32-bit size, type) and returns where it starts, for Mep_IsoEndBox. */
size_t Mep_IsoBeginBox(MepIsoBuffer &buf, const char *type);
/* A box with a version byte and 24 bits of flags after its type. */
size_t Mep_IsoBeginFullBox(MepIsoBuffer &buf, const char *type, uint8_t version, uint32_t flags);
void Mep_IsoEndBox(MepIsoBuffer &buf, size_t start);

/* An object descriptor's tag and a 4-byte length field, patched by Mep_IsoEndDescriptor. */
size_t Mep_IsoBeginDescriptor(MepIsoBuffer &buf, uint8_t tag);
void Mep_IsoEndDescriptor(MepIsoBuffer &buf, size_t start);

/* A 64-bit big-endian field at a given place (the shorter ones: publish/stream/byte_writer.h). */
void Mep_IsoStore64(uint8_t *out, uint64_t value);

#endif
