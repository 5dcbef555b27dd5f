/*
 * Writes the sample description box that tells a decoder how to set itself up. A video track gets
 * one avc1 entry for each pair of parameter sets it was given, an audio track a single mp4a entry
 * with its configuration inside nested descriptors. The audio bitrates are worked out from the
 * finished sample table, so this has to run after the last sample.
 */
#include "publish/mp4/iso_track.h"

namespace {

// Samples carry their NAL units behind 4-byte lengths, and 4 - 1 = 3 is what the box stores; the
// two must agree.
const uint8_t kNalLengthSizeMinusOne = 3;

// Reads SPS bytes 1 to 3 without a check, relying on Mep_IsoAddAvcDescription to refuse sets
// shorter than 4 bytes.
void WriteAvcConfig(const MepIsoAvcSets &sets, MepIsoBuffer &out) {
    const uint8_t *sps = sets.stSps.stBytes.pstData;
    size_t box = Mep_IsoBeginBox(out, "avcC");
    Mep_IsoPut8(out, 1);
    /* Profile, compatibility flags and level: the three bytes after the SPS's header byte. */
    Mep_IsoPutBytes(out, sps + 1, 3);
    Mep_IsoPut8(out, 0xFC | kNalLengthSizeMinusOne);
    // Three reserved one bits above a five-bit count of one SPS.
    Mep_IsoPut8(out, 0xE0 | 1);
    Mep_IsoPut16(out, static_cast<uint32_t>(sets.stSps.stBytes.uiCount));
    Mep_IsoPutBytes(out, sps, sets.stSps.stBytes.uiCount);
    Mep_IsoPut8(out, 1);
    Mep_IsoPut16(out, static_cast<uint32_t>(sets.stPps.stBytes.uiCount));
    Mep_IsoPutBytes(out, sets.stPps.stBytes.pstData, sets.stPps.stBytes.uiCount);
    Mep_IsoEndBox(out, box);
}

void WriteAvc1(const MepIsoAvcSets &sets, MepIsoBuffer &out) {
    size_t box = Mep_IsoBeginBox(out, "avc1");
    Mep_IsoPutZeros(out, 6);
    Mep_IsoPut16(out, 1); /* data reference index */
    Mep_IsoPutZeros(out, 16);
    // The size belonging to this description, which may differ from the track header's after a
    // change of encode size.
    Mep_IsoPut16(out, sets.usWidth);
    Mep_IsoPut16(out, sets.usHeight);
    Mep_IsoPut32(out, 0x00480000); /* 72 dpi */
    Mep_IsoPut32(out, 0x00480000);
    Mep_IsoPut32(out, 0);
    Mep_IsoPut16(out, 1);      /* frame count */
    Mep_IsoPutZeros(out, 32);  /* compressor name */
    Mep_IsoPut16(out, 0x0018); /* depth */
    Mep_IsoPut16(out, 0xFFFF);
    WriteAvcConfig(sets, out);
    Mep_IsoEndBox(out, box);
}

/* Channel count from the AudioSpecificConfig's channel configuration: one for mono, else two. */
uint16_t ChannelCount(const MepIsoTrack &track) {
    if (track.uiEsConfigLen < 2) return 2;
    // Five bits of object type and four of rate index come first, so the channel field is bits 6
    // to 3 of the second byte: 0x10 gives 2, and 0x08 gives 1, mono.
    return ((track.aucEsConfig[1] >> 3) & 0x0F) == 1 ? 1 : 2;
}

void WriteEsds(const MepIsoTrack &track, MepIsoBuffer &out) {
    const MepIsoSampleTable &table = track.stTable;
    uint64_t avgBitrate =
        table.ullDuration == 0 ? 0 : table.ullTotalBytes * 8 * track.uiTimeScale / table.ullDuration;
    uint64_t maxBitrate = Mep_IsoTablePeakBytesPerSecond(table, track.uiTimeScale) * 8;
    // Keeps the stated maximum from falling below the average.
    if (maxBitrate < avgBitrate) maxBitrate = avgBitrate;

    size_t box = Mep_IsoBeginFullBox(out, "esds", 0, 0);
    size_t es = Mep_IsoBeginDescriptor(out, 0x03);
    Mep_IsoPut16(out, 0); /* ES id */
    Mep_IsoPut8(out, 0);  /* no dependence, URL or OCR stream */
    size_t decoderConfig = Mep_IsoBeginDescriptor(out, 0x04);
    Mep_IsoPut8(out, 0x40);            /* MPEG-4 audio */
    Mep_IsoPut8(out, (0x05 << 2) | 1); /* audio stream, reserved bit */
    Mep_IsoPut24(out, table.uiMaxSize & 0xFFFFFF);
    // Rates beyond 32 bits are held at the largest value instead of wrapping.
    Mep_IsoPut32(out, static_cast<uint32_t>(maxBitrate > UINT32_MAX ? UINT32_MAX : maxBitrate));
    Mep_IsoPut32(out, static_cast<uint32_t>(avgBitrate > UINT32_MAX ? UINT32_MAX : avgBitrate));
    size_t specific = Mep_IsoBeginDescriptor(out, 0x05);
    Mep_IsoPutBytes(out, track.aucEsConfig, track.uiEsConfigLen);
    // Ended from the inside out, so that each length covers the descriptors within it.
    Mep_IsoEndDescriptor(out, specific);
    Mep_IsoEndDescriptor(out, decoderConfig);
    size_t sl = Mep_IsoBeginDescriptor(out, 0x06);
    Mep_IsoPut8(out, 2); /* predefined for MP4 files */
    Mep_IsoEndDescriptor(out, sl);
    Mep_IsoEndDescriptor(out, es);
    Mep_IsoEndBox(out, box);
}

void WriteMp4a(const MepIsoTrack &track, MepIsoBuffer &out) {
    size_t box = Mep_IsoBeginBox(out, "mp4a");
    Mep_IsoPutZeros(out, 6);
    Mep_IsoPut16(out, 1); /* data reference index */
    Mep_IsoPutZeros(out, 8);
    Mep_IsoPut16(out, ChannelCount(track));
    Mep_IsoPut16(out, 16); /* sample size */
    Mep_IsoPutZeros(out, 4);
    /* 16.16 fixed point: rates above 65,535 do not fit and are left to the media header's time scale. */
    Mep_IsoPut32(out, track.uiTimeScale <= 0xFFFF ? track.uiTimeScale << 16 : 0);
    WriteEsds(track, out);
    Mep_IsoEndBox(out, box);
}

} // namespace

// Copies of a set share its buffers, so only one copy may be freed.
void Mep_IsoAvcSetsFree(MepIsoAvcSets &sets) {
    sets.stSps.stBytes.Free();
    sets.stPps.stBytes.Free();
}

// Entries go out in array order, so entry n is the description that Mep_IsoWriteSample recorded as
// number n.
void Mep_IsoWriteSampleEntries(const MepIsoTrack &track, MepIsoBuffer &out) {
    size_t box = Mep_IsoBeginFullBox(out, "stsd", 0, 0);
    if (track.bVideo) {
        Mep_IsoPut32(out, static_cast<uint32_t>(track.stAvcDescs.uiCount));
        for (size_t i = 0; i < track.stAvcDescs.uiCount; ++i) WriteAvc1(track.stAvcDescs[i], out);
    } else {
        Mep_IsoPut32(out, 1);
        WriteMp4a(track, out);
    }
    Mep_IsoEndBox(out, box);
}
