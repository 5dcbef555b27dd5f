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

void Mep_IsoPut8(MepIsoBuffer &stBuf, uint32_t uiValue);
void Mep_IsoPut16(MepIsoBuffer &stBuf, uint32_t uiValue);
void Mep_IsoPut24(MepIsoBuffer &stBuf, uint32_t uiValue);
void Mep_IsoPut32(MepIsoBuffer &stBuf, uint32_t uiValue);
void Mep_IsoPut64(MepIsoBuffer &stBuf, uint64_t ullValue);
void Mep_IsoPutBytes(MepIsoBuffer &stBuf, const void *pvData, size_t uiLen);
void Mep_IsoPutZeros(MepIsoBuffer &stBuf, size_t uiLen);
/* A four-character code such as "moov". */
void Mep_IsoPutType(MepIsoBuffer &stBuf, const char *pcType);

/* Starts a box (32-bit size, type) and returns where it starts, for Mep_IsoEndBox. */
size_t Mep_IsoBeginBox(MepIsoBuffer &stBuf, const char *pcType);
/* A box with a version byte and 24 bits of flags after its type. */
size_t Mep_IsoBeginFullBox(MepIsoBuffer &stBuf, const char *pcType, uint8_t ucVersion, uint32_t uiFlags);
void Mep_IsoEndBox(MepIsoBuffer &stBuf, size_t uiStart);

/* An object descriptor's tag and a 4-byte length field, patched by Mep_IsoEndDescriptor. */
size_t Mep_IsoBeginDescriptor(MepIsoBuffer &stBuf, uint8_t ucTag);
void Mep_IsoEndDescriptor(MepIsoBuffer &stBuf, size_t uiStart);

/* A 64-bit big-endian field at a given place (the shorter ones: publish/stream/byte_writer.h). */
void Mep_IsoStore64(uint8_t *pucOut, uint64_t ullValue);

#endif
