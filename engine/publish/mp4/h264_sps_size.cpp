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

bool HasChromaInfo(uint32_t uiProfile) {
    switch (uiProfile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135:
        return true;
    default:
        return false;
    }
}

void SkipScalingList(BitReader &stBits, int iSize) {
    int32_t iLast = 8, iNext = 8;
    for (int j = 0; j < iSize && !stBits.bFailed; ++j) {
        if (iNext != 0) iNext = (iLast + stBits.Se() + 256) % 256;
        iLast = iNext == 0 ? iLast : iNext;
    }
}

} // namespace

bool Mep_H264SpsSize(const uint8_t *pucSps, size_t uiLen, uint32_t *puiWidth, uint32_t *puiHeight) {
    if (pucSps == nullptr || uiLen < 4) return false;
    BitReader stBits = {pucSps + 1, uiLen - 1, 0, 0, 0, false};
    uint32_t uiProfile = stBits.Bits(8);
    stBits.Bits(16); /* constraint flags, level */
    stBits.Ue();     /* seq_parameter_set_id */
    uint32_t uiChromaFormat = 1;
    bool bSeparatePlanes = false;
    if (HasChromaInfo(uiProfile)) {
        uiChromaFormat = stBits.Ue();
        if (uiChromaFormat == 3) bSeparatePlanes = stBits.Bit() != 0;
        stBits.Ue(); /* bit depths */
        stBits.Ue();
        stBits.Bit();
        if (stBits.Bit()) {
            for (int i = 0; i < (uiChromaFormat == 3 ? 12 : 8) && !stBits.bFailed; ++i)
                if (stBits.Bit()) SkipScalingList(stBits, i < 6 ? 16 : 64);
        }
    }
    stBits.Ue(); /* log2_max_frame_num_minus4 */
    uint32_t uiPocType = stBits.Ue();
    if (uiPocType == 0) {
        stBits.Ue();
    } else if (uiPocType == 1) {
        stBits.Bit();
        stBits.Se();
        stBits.Se();
        uint32_t uiCycle = stBits.Ue();
        if (uiCycle > 255) return false;
        for (uint32_t i = 0; i < uiCycle && !stBits.bFailed; ++i) stBits.Se();
    }
    stBits.Ue(); /* max_num_ref_frames */
    stBits.Bit();
    uint32_t uiWidthMbs = stBits.Ue() + 1;
    uint32_t uiHeightUnits = stBits.Ue() + 1;
    uint32_t uiFrameMbsOnly = stBits.Bit();
    if (!uiFrameMbsOnly) stBits.Bit();
    stBits.Bit();
    uint32_t auiCrop[4] = {0, 0, 0, 0};
    if (stBits.Bit())
        for (uint32_t &uiCrop : auiCrop) uiCrop = stBits.Ue();
    if (stBits.bFailed || uiChromaFormat > 3 || uiWidthMbs > 1024 || uiHeightUnits > 1024) return false;

    bool bChroma = uiChromaFormat != 0 && !bSeparatePlanes;
    uint32_t uiCropX = bChroma && uiChromaFormat != 3 ? 2 : 1;
    uint32_t uiCropY = (bChroma && uiChromaFormat == 1 ? 2 : 1) * (2 - uiFrameMbsOnly);
    uint64_t ullWidth = uint64_t{uiWidthMbs} * 16, ullHeight = uint64_t{uiHeightUnits} * 16 * (2 - uiFrameMbsOnly);
    uint64_t ullCropW = (uint64_t{auiCrop[0]} + auiCrop[1]) * uiCropX;
    uint64_t ullCropH = (uint64_t{auiCrop[2]} + auiCrop[3]) * uiCropY;
    if (ullCropW >= ullWidth || ullCropH >= ullHeight) return false;
    *puiWidth = static_cast<uint32_t>(ullWidth - ullCropW);
    *puiHeight = static_cast<uint32_t>(ullHeight - ullCropH);
    return true;
}
