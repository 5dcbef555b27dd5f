/* What the file layer keeps of a track until the movie box is written. */
#ifndef ISO_TRACK_H
#define ISO_TRACK_H

#include <cstdint>

#include "publish/mp4/iso_byte_buffer.h"
#include "publish/mp4/iso_sample_table.h"

/* The parameter sets of one avc1 sample description, and the picture size it states. */
struct MepIsoAvcSets {
    MepIsoBuffer stSps;
    MepIsoBuffer stPps;
    uint16_t usWidth;
    uint16_t usHeight;
};

enum { MEP_ISO_ES_CONFIG_MAX = 64 };

struct MepIsoTrack {
    uint32_t uiId;
    bool bVideo;
    uint32_t uiTimeScale;
    uint16_t usWidth;
    uint16_t usHeight;
    MepIsoSampleTable stTable;
    /* Video: the sample descriptions in order; the last one describes the samples that follow. */
    MepIsoArray<MepIsoAvcSets> stAvcDescs;
    uint32_t uiDescOfLastSample; /* 0 before the first sample */
    /* Movie time before the track's first presentation, in the movie's time scale. */
    uint64_t ullStartDelay;
    /* Audio: the decoder specific information (the AudioSpecificConfig). */
    uint8_t aucEsConfig[MEP_ISO_ES_CONFIG_MAX];
    uint32_t uiEsConfigLen;
};

void Mep_IsoAvcSetsFree(MepIsoAvcSets &sets);

/* The track's sample entries: avc1 with avcC per description, or mp4a with esds. */
void Mep_IsoWriteSampleEntries(const MepIsoTrack &track, MepIsoBuffer &out);

#endif
