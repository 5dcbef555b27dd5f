#include "publish/mp4/iso_track.h"

namespace {

const uint8_t kNalLengthSizeMinusOne = 3;

void WriteAvcConfig(const MepIsoAvcSets &stSets, MepIsoBuffer &stOut) {
    const uint8_t *pucSps = stSets.stSps.stBytes.pstData;
    size_t uiBox = Mep_IsoBeginBox(stOut, "avcC");
    Mep_IsoPut8(stOut, 1);
    /* Profile, compatibility flags and level: the three bytes after the SPS's header byte. */
    Mep_IsoPutBytes(stOut, pucSps + 1, 3);
    Mep_IsoPut8(stOut, 0xFC | kNalLengthSizeMinusOne);
    Mep_IsoPut8(stOut, 0xE0 | 1);
    Mep_IsoPut16(stOut, static_cast<uint32_t>(stSets.stSps.stBytes.uiCount));
    Mep_IsoPutBytes(stOut, pucSps, stSets.stSps.stBytes.uiCount);
    Mep_IsoPut8(stOut, 1);
    Mep_IsoPut16(stOut, static_cast<uint32_t>(stSets.stPps.stBytes.uiCount));
    Mep_IsoPutBytes(stOut, stSets.stPps.stBytes.pstData, stSets.stPps.stBytes.uiCount);
    Mep_IsoEndBox(stOut, uiBox);
}

void WriteAvc1(const MepIsoAvcSets &stSets, MepIsoBuffer &stOut) {
    size_t uiBox = Mep_IsoBeginBox(stOut, "avc1");
    Mep_IsoPutZeros(stOut, 6);
    Mep_IsoPut16(stOut, 1); /* data reference index */
    Mep_IsoPutZeros(stOut, 16);
    Mep_IsoPut16(stOut, stSets.usWidth);
    Mep_IsoPut16(stOut, stSets.usHeight);
    Mep_IsoPut32(stOut, 0x00480000); /* 72 dpi */
    Mep_IsoPut32(stOut, 0x00480000);
    Mep_IsoPut32(stOut, 0);
    Mep_IsoPut16(stOut, 1);      /* frame count */
    Mep_IsoPutZeros(stOut, 32);  /* compressor name */
    Mep_IsoPut16(stOut, 0x0018); /* depth */
    Mep_IsoPut16(stOut, 0xFFFF);
    WriteAvcConfig(stSets, stOut);
    Mep_IsoEndBox(stOut, uiBox);
}

/* Channel count from the AudioSpecificConfig's channel configuration: one for mono, else two. */
uint16_t ChannelCount(const MepIsoTrack &stTrack) {
    if (stTrack.uiEsConfigLen < 2) return 2;
    return ((stTrack.aucEsConfig[1] >> 3) & 0x0F) == 1 ? 1 : 2;
}

void WriteEsds(const MepIsoTrack &stTrack, MepIsoBuffer &stOut) {
    const MepIsoSampleTable &stTable = stTrack.stTable;
    uint64_t ullAvgBitrate = stTable.ullDuration == 0
                                 ? 0
                                 : stTable.ullTotalBytes * 8 * stTrack.uiTimeScale / stTable.ullDuration;
    uint64_t ullMaxBitrate = Mep_IsoTablePeakBytesPerSecond(stTable, stTrack.uiTimeScale) * 8;
    if (ullMaxBitrate < ullAvgBitrate) ullMaxBitrate = ullAvgBitrate;

    size_t uiBox = Mep_IsoBeginFullBox(stOut, "esds", 0, 0);
    size_t uiEs = Mep_IsoBeginDescriptor(stOut, 0x03);
    Mep_IsoPut16(stOut, 0); /* ES id */
    Mep_IsoPut8(stOut, 0);  /* no dependence, URL or OCR stream */
    size_t uiDecoderConfig = Mep_IsoBeginDescriptor(stOut, 0x04);
    Mep_IsoPut8(stOut, 0x40);             /* MPEG-4 audio */
    Mep_IsoPut8(stOut, (0x05 << 2) | 1); /* audio stream, reserved bit */
    Mep_IsoPut24(stOut, stTable.uiMaxSize & 0xFFFFFF);
    Mep_IsoPut32(stOut, static_cast<uint32_t>(ullMaxBitrate > UINT32_MAX ? UINT32_MAX : ullMaxBitrate));
    Mep_IsoPut32(stOut, static_cast<uint32_t>(ullAvgBitrate > UINT32_MAX ? UINT32_MAX : ullAvgBitrate));
    size_t uiSpecific = Mep_IsoBeginDescriptor(stOut, 0x05);
    Mep_IsoPutBytes(stOut, stTrack.aucEsConfig, stTrack.uiEsConfigLen);
    Mep_IsoEndDescriptor(stOut, uiSpecific);
    Mep_IsoEndDescriptor(stOut, uiDecoderConfig);
    size_t uiSl = Mep_IsoBeginDescriptor(stOut, 0x06);
    Mep_IsoPut8(stOut, 2); /* predefined for MP4 files */
    Mep_IsoEndDescriptor(stOut, uiSl);
    Mep_IsoEndDescriptor(stOut, uiEs);
    Mep_IsoEndBox(stOut, uiBox);
}

void WriteMp4a(const MepIsoTrack &stTrack, MepIsoBuffer &stOut) {
    size_t uiBox = Mep_IsoBeginBox(stOut, "mp4a");
    Mep_IsoPutZeros(stOut, 6);
    Mep_IsoPut16(stOut, 1); /* data reference index */
    Mep_IsoPutZeros(stOut, 8);
    Mep_IsoPut16(stOut, ChannelCount(stTrack));
    Mep_IsoPut16(stOut, 16); /* sample size */
    Mep_IsoPutZeros(stOut, 4);
    /* 16.16 fixed point: rates above 65,535 do not fit and are left to the media header's time scale. */
    Mep_IsoPut32(stOut, stTrack.uiTimeScale <= 0xFFFF ? stTrack.uiTimeScale << 16 : 0);
    WriteEsds(stTrack, stOut);
    Mep_IsoEndBox(stOut, uiBox);
}

} // namespace

void Mep_IsoAvcSetsFree(MepIsoAvcSets &stSets) {
    stSets.stSps.stBytes.Free();
    stSets.stPps.stBytes.Free();
}

void Mep_IsoWriteSampleEntries(const MepIsoTrack &stTrack, MepIsoBuffer &stOut) {
    size_t uiBox = Mep_IsoBeginFullBox(stOut, "stsd", 0, 0);
    if (stTrack.bVideo) {
        Mep_IsoPut32(stOut, static_cast<uint32_t>(stTrack.stAvcDescs.uiCount));
        for (size_t i = 0; i < stTrack.stAvcDescs.uiCount; ++i) WriteAvc1(stTrack.stAvcDescs[i], stOut);
    } else {
        Mep_IsoPut32(stOut, 1);
        WriteMp4a(stTrack, stOut);
    }
    Mep_IsoEndBox(stOut, uiBox);
}
