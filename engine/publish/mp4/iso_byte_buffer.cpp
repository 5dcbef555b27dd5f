/*
 * Appends big-endian fields to a growing byte array and fills in box and descriptor sizes once
 * their contents are known. The put functions get their space through Room, whose failure flag
 * sticks, so a caller can chain many calls and test bFailed once at the end. The begin functions
 * return an offset rather than a pointer, because later growth may move the array. An inner box
 * has to be ended before the box around it, or its bytes would be missing from the outer size.
 */
#include "publish/mp4/iso_byte_buffer.h"

#include <cstring>

#include "publish/stream/byte_writer.h"

namespace {

// Counts the bytes as used before they are filled, so the caller must write all len of them. The
// pointer holds only until the next append, which may reallocate.
uint8_t *Room(MepIsoBuffer &buf, size_t len) {
    if (buf.bFailed) return nullptr;
    if (!buf.stBytes.Reserve(len)) {
        buf.bFailed = true;
        return nullptr;
    }
    uint8_t *out = buf.stBytes.End();
    buf.stBytes.uiCount += len;
    return out;
}

} // namespace

void Mep_IsoPut8(MepIsoBuffer &buf, uint32_t value) {
    if (uint8_t *out = Room(buf, 1)) out[0] = static_cast<uint8_t>(value);
}

void Mep_IsoPut16(MepIsoBuffer &buf, uint32_t value) {
    if (uint8_t *out = Room(buf, 2)) Mep_PutBe16(out, value);
}

void Mep_IsoPut24(MepIsoBuffer &buf, uint32_t value) {
    if (uint8_t *out = Room(buf, 3)) Mep_PutBe24(out, value);
}

void Mep_IsoPut32(MepIsoBuffer &buf, uint32_t value) {
    if (uint8_t *out = Room(buf, 4)) Mep_PutBe32(out, value);
}

void Mep_IsoPut64(MepIsoBuffer &buf, uint64_t value) {
    if (uint8_t *out = Room(buf, 8)) Mep_IsoStore64(out, value);
}

void Mep_IsoPutBytes(MepIsoBuffer &buf, const void *data, size_t len) {
    uint8_t *out = Room(buf, len);
    // An empty append may come with a null data pointer, which memcpy must not be given.
    if (out != nullptr && len != 0) memcpy(out, data, len);
}

void Mep_IsoPutZeros(MepIsoBuffer &buf, size_t len) {
    uint8_t *out = Room(buf, len);
    if (out != nullptr && len != 0) memset(out, 0, len);
}

void Mep_IsoPutType(MepIsoBuffer &buf, const char *type) { Mep_IsoPutBytes(buf, type, 4); }

size_t Mep_IsoBeginBox(MepIsoBuffer &buf, const char *type) {
    size_t start = buf.stBytes.uiCount;
    Mep_IsoPut32(buf, 0);
    Mep_IsoPutType(buf, type);
    return start;
}

size_t Mep_IsoBeginFullBox(MepIsoBuffer &buf, const char *type, uint8_t version, uint32_t flags) {
    size_t start = Mep_IsoBeginBox(buf, type);
    Mep_IsoPut8(buf, version);
    Mep_IsoPut24(buf, flags);
    return start;
}

void Mep_IsoEndBox(MepIsoBuffer &buf, size_t start) {
    // After a failure the start may lie beyond the bytes actually held, so nothing is patched.
    if (buf.bFailed) return;
    // The size includes the box's own 8-byte header: a box begun at 24 and ended at 32 gets 8.
    Mep_PutBe32(buf.stBytes.pstData + start, static_cast<uint32_t>(buf.stBytes.uiCount - start));
}

size_t Mep_IsoBeginDescriptor(MepIsoBuffer &buf, uint8_t tag) {
    size_t start = buf.stBytes.uiCount;
    Mep_IsoPut8(buf, tag);
    Mep_IsoPut32(buf, 0);
    return start;
}

void Mep_IsoEndDescriptor(MepIsoBuffer &buf, size_t start) {
    if (buf.bFailed) return;
    /* The long form of the size: 7 bits a byte, the high bit set on all but the last. */
    size_t bodyLen = buf.stBytes.uiCount - start - 5;
    uint8_t *len = buf.stBytes.pstData + start + 1;
    // A body of 200 bytes (1 * 128 + 72) is stored as 80 80 81 48 in hexadecimal. The four groups
    // hold 28 bits.
    len[0] = static_cast<uint8_t>(0x80 | ((bodyLen >> 21) & 0x7F));
    len[1] = static_cast<uint8_t>(0x80 | ((bodyLen >> 14) & 0x7F));
    len[2] = static_cast<uint8_t>(0x80 | ((bodyLen >> 7) & 0x7F));
    len[3] = static_cast<uint8_t>(bodyLen & 0x7F);
}

void Mep_IsoStore64(uint8_t *out, uint64_t value) {
    Mep_PutBe32(out, static_cast<uint32_t>(value >> 32));
    Mep_PutBe32(out + 4, static_cast<uint32_t>(value));
}
