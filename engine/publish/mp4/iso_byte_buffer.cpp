#include "publish/mp4/iso_byte_buffer.h"

#include <cstring>

#include "publish/stream/byte_writer.h"

namespace {

uint8_t *Room(MepIsoBuffer &stBuf, size_t uiLen) {
    if (stBuf.bFailed) return nullptr;
    if (!stBuf.stBytes.Reserve(uiLen)) {
        stBuf.bFailed = true;
        return nullptr;
    }
    uint8_t *pucOut = stBuf.stBytes.End();
    stBuf.stBytes.uiCount += uiLen;
    return pucOut;
}

} // namespace

void Mep_IsoPut8(MepIsoBuffer &stBuf, uint32_t uiValue) {
    if (uint8_t *pucOut = Room(stBuf, 1)) pucOut[0] = static_cast<uint8_t>(uiValue);
}

void Mep_IsoPut16(MepIsoBuffer &stBuf, uint32_t uiValue) {
    if (uint8_t *pucOut = Room(stBuf, 2)) Mep_PutBe16(pucOut, uiValue);
}

void Mep_IsoPut24(MepIsoBuffer &stBuf, uint32_t uiValue) {
    if (uint8_t *pucOut = Room(stBuf, 3)) Mep_PutBe24(pucOut, uiValue);
}

void Mep_IsoPut32(MepIsoBuffer &stBuf, uint32_t uiValue) {
    if (uint8_t *pucOut = Room(stBuf, 4)) Mep_PutBe32(pucOut, uiValue);
}

void Mep_IsoPut64(MepIsoBuffer &stBuf, uint64_t ullValue) {
    if (uint8_t *pucOut = Room(stBuf, 8)) Mep_IsoStore64(pucOut, ullValue);
}

void Mep_IsoPutBytes(MepIsoBuffer &stBuf, const void *pvData, size_t uiLen) {
    uint8_t *pucOut = Room(stBuf, uiLen);
    if (pucOut != nullptr && uiLen != 0) memcpy(pucOut, pvData, uiLen);
}

void Mep_IsoPutZeros(MepIsoBuffer &stBuf, size_t uiLen) {
    uint8_t *pucOut = Room(stBuf, uiLen);
    if (pucOut != nullptr && uiLen != 0) memset(pucOut, 0, uiLen);
}

void Mep_IsoPutType(MepIsoBuffer &stBuf, const char *pcType) { Mep_IsoPutBytes(stBuf, pcType, 4); }

size_t Mep_IsoBeginBox(MepIsoBuffer &stBuf, const char *pcType) {
    size_t uiStart = stBuf.stBytes.uiCount;
    Mep_IsoPut32(stBuf, 0);
    Mep_IsoPutType(stBuf, pcType);
    return uiStart;
}

size_t Mep_IsoBeginFullBox(MepIsoBuffer &stBuf, const char *pcType, uint8_t ucVersion, uint32_t uiFlags) {
    size_t uiStart = Mep_IsoBeginBox(stBuf, pcType);
    Mep_IsoPut8(stBuf, ucVersion);
    Mep_IsoPut24(stBuf, uiFlags);
    return uiStart;
}

void Mep_IsoEndBox(MepIsoBuffer &stBuf, size_t uiStart) {
    if (stBuf.bFailed) return;
    Mep_PutBe32(stBuf.stBytes.pstData + uiStart, static_cast<uint32_t>(stBuf.stBytes.uiCount - uiStart));
}

size_t Mep_IsoBeginDescriptor(MepIsoBuffer &stBuf, uint8_t ucTag) {
    size_t uiStart = stBuf.stBytes.uiCount;
    Mep_IsoPut8(stBuf, ucTag);
    Mep_IsoPut32(stBuf, 0);
    return uiStart;
}

void Mep_IsoEndDescriptor(MepIsoBuffer &stBuf, size_t uiStart) {
    if (stBuf.bFailed) return;
    /* The long form of the size: 7 bits a byte, the high bit set on all but the last. */
    size_t uiLen = stBuf.stBytes.uiCount - uiStart - 5;
    uint8_t *pucLen = stBuf.stBytes.pstData + uiStart + 1;
    pucLen[0] = static_cast<uint8_t>(0x80 | ((uiLen >> 21) & 0x7F));
    pucLen[1] = static_cast<uint8_t>(0x80 | ((uiLen >> 14) & 0x7F));
    pucLen[2] = static_cast<uint8_t>(0x80 | ((uiLen >> 7) & 0x7F));
    pucLen[3] = static_cast<uint8_t>(uiLen & 0x7F);
}

void Mep_IsoStore64(uint8_t *pucOut, uint64_t ullValue) {
    Mep_PutBe32(pucOut, static_cast<uint32_t>(ullValue >> 32));
    Mep_PutBe32(pucOut + 4, static_cast<uint32_t>(ullValue));
}
