#include "publish/mp4/h264_sps_size.h"

namespace {

/* Reads the SPS's bits in order, skipping the emulation prevention bytes (00 00 03); past the end every read
 * fails. */
struct BitReader {
    const uint8_t *pucData;
    size_t uiLen;
    size_t uiByte;
    int iBit;
    int iZeros;
    bool bFailed;

    uint32_t Bit() {
        if (iBit == 0 && !NextByte()) return 0;
        uint32_t uiValue = (pucData[uiByte] >> (iBit - 1)) & 1;
        if (--iBit == 0) ++uiByte;
        return uiValue;
    }
    uint32_t Bits(int iCount) {
        uint32_t uiValue = 0;
        for (int i = 0; i < iCount; ++i) uiValue = uiValue << 1 | Bit();
        return uiValue;
    }
    /* Exp-Golomb code; values beyond 32 bits count as failures. */
    uint32_t Ue() {
        int iLeading = 0;
        while (!bFailed && Bit() == 0) {
            if (++iLeading > 31) bFailed = true;
        }
        if (bFailed) return 0;
        return static_cast<uint32_t>((uint64_t{1} << iLeading) - 1 + Bits(iLeading));
    }
    int32_t Se() {
        uint32_t uiCode = Ue();
        return uiCode & 1 ? static_cast<int32_t>((uiCode + 1) / 2) : -static_cast<int32_t>(uiCode / 2);
    }

private:
    bool NextByte() {
        if (uiByte < uiLen && iZeros >= 2 && pucData[uiByte] == 3) {
            ++uiByte;
            iZeros = 0;
        }
        if (uiByte >= uiLen) {
            bFailed = true;
            return false;
        }
        iZeros = pucData[uiByte] == 0 ? iZeros + 1 : 0;
        iBit = 8;
        return true;
    }
};

bool HasChromaInfo(uint32_t profile) {
    switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135:
        return true;
    default:
        return false;
    }
}

void SkipScalingList(BitReader &bits, int size) {
    int32_t last = 8, next = 8;
    for (int j = 0; j < size && !bits.bFailed; ++j) {
        if (next != 0) next = (last + bits.Se() + 256) % 256;
        last = next == 0 ? last : next;
    }
}

} // namespace

bool Mep_H264SpsSize(const uint8_t *sps, size_t len, uint32_t *width, uint32_t *height) {
    if (sps == nullptr || len < 4) return false;
    BitReader bits = {sps + 1, len - 1, 0, 0, 0, false};
    uint32_t profile = bits.Bits(8);
    bits.Bits(16); /* constraint flags, level */
    bits.Ue();     /* seq_parameter_set_id */
    uint32_t chromaFormat = 1;
    bool separatePlanes = false;
    if (HasChromaInfo(profile)) {
        chromaFormat = bits.Ue();
        if (chromaFormat == 3) separatePlanes = bits.Bit() != 0;
        bits.Ue(); /* bit depths */
        bits.Ue();
        bits.Bit();
        if (bits.Bit()) {
            for (int i = 0; i < (chromaFormat == 3 ? 12 : 8) && !bits.bFailed; ++i)
                if (bits.Bit()) SkipScalingList(bits, i < 6 ? 16 : 64);
        }
    }
    bits.Ue(); /* log2_max_frame_num_minus4 */
    uint32_t pocType = bits.Ue();
    if (pocType == 0) {
        bits.Ue();
    } else if (pocType == 1) {
        bits.Bit();
        bits.Se();
        bits.Se();
        uint32_t cycle = bits.Ue();
        if (cycle > 255) return false;
        for (uint32_t i = 0; i < cycle && !bits.bFailed; ++i) bits.Se();
    }
    bits.Ue(); /* max_num_ref_frames */
    bits.Bit();
    uint32_t widthMbs = bits.Ue() + 1;
    uint32_t heightUnits = bits.Ue() + 1;
    uint32_t frameMbsOnly = bits.Bit();
    if (!frameMbsOnly) bits.Bit();
    bits.Bit();
    uint32_t auiCrop[4] = {0, 0, 0, 0};
    if (bits.Bit())
        for (uint32_t &crop : auiCrop) crop = bits.Ue();
    if (bits.bFailed || chromaFormat > 3 || widthMbs > 1024 || heightUnits > 1024) return false;

    bool chroma = chromaFormat != 0 && !separatePlanes;
    uint32_t cropX = chroma && chromaFormat != 3 ? 2 : 1;
    uint32_t cropY = (chroma && chromaFormat == 1 ? 2 : 1) * (2 - frameMbsOnly);
    uint64_t fullWidth = uint64_t{widthMbs} * 16, fullHeight = uint64_t{heightUnits} * 16 * (2 - frameMbsOnly);
    uint64_t cropW = (uint64_t{auiCrop[0]} + auiCrop[1]) * cropX;
    uint64_t cropH = (uint64_t{auiCrop[2]} + auiCrop[3]) * cropY;
    if (cropW >= fullWidth || cropH >= fullHeight) return false;
    *width = static_cast<uint32_t>(fullWidth - cropW);
    *height = static_cast<uint32_t>(fullHeight - cropH);
    return true;
}
