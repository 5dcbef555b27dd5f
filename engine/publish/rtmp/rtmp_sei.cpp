#include "publish/rtmp/rtmp_sei.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "publish/rtmp/base64_encode.h"
#include "publish/stream/byte_writer.h"
#include "zal.h"

namespace {

const uint8_t kIdentifierBase[16] = {0xDC, 0x45, 0xE9, 0xBD, 0xE6, 0xD9, 0x48, 0xB7,
                                     0x96, 0x2C, 0xD8, 0x20, 0xD9, 0x23, 0xEE, 0xDD};
const int kIdentifierCount = 5;
const uint8_t kNalSei = 0x06;
const uint8_t kUserDataUnregistered = 0x05;
const uint8_t kStopBit = 0x80;

}  // namespace

size_t Mep_RtmpSeiRoom(int iLen) { return std::max<size_t>(2 * static_cast<size_t>(iLen), 1024); }

int Mep_RtmpBuildSei(uint8_t *pucOut, const char *pcText, int iLen, int iIndex) {
    if (pucOut == nullptr || pcText == nullptr || iLen <= 0) return 0;
    if (iIndex < 0 || iIndex >= kIdentifierCount) iIndex = 0;
    char *pcBase64 = static_cast<char *>(calloc(1, Mep_RtmpSeiRoom(iLen)));
    if (pcBase64 == nullptr) return 0;
    uint32_t uiBase64Len =
        static_cast<uint32_t>(Mep_Base64Encode(pcBase64, reinterpret_cast<const uint8_t *>(pcText), iLen));

    uint32_t uiPayload = 16 + uiBase64Len + 1;  // identifier, text, its zero byte
    uint32_t uiFullBytes = uiPayload / 255;
    uint32_t uiUnitLen = uiPayload + uiFullBytes + 4;  // header, type, size bytes, stop bit
    uint8_t *pucPos = pucOut;
    Mep_PutBe32(pucPos, uiUnitLen);
    pucPos += 4;
    *pucPos++ = kNalSei;
    *pucPos++ = kUserDataUnregistered;
    memset(pucPos, 0xFF, uiFullBytes);
    pucPos += uiFullBytes;
    *pucPos++ = static_cast<uint8_t>(uiPayload % 255);
    memcpy(pucPos, kIdentifierBase, sizeof(kIdentifierBase));
    pucPos[15] = static_cast<uint8_t>(kIdentifierBase[15] + iIndex);
    pucPos += sizeof(kIdentifierBase);
    memcpy(pucPos, pcBase64, uiBase64Len);
    pucPos += uiBase64Len;
    *pucPos++ = 0x00;
    *pucPos++ = kStopBit;
    free(pcBase64);
    return static_cast<int>(pucPos - pucOut);
}
