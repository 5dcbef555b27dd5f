/* One track's sample tables as they grow, kept compact: durations and composition offsets as runs of equal
 * values, chunk offsets, and the chunk runs of sample counts and descriptions. Written once, as the boxes
 * of the track's sample table, when the file is finished. */
#ifndef ISO_SAMPLE_TABLE_H
#define ISO_SAMPLE_TABLE_H

#include <cstdint>

#include "publish/mp4/iso_byte_buffer.h"
#include "publish/mp4/iso_grow_array.h"

struct MepIsoRun {
    uint32_t uiCount;
    uint32_t uiValue;
};

struct MepIsoChunkRun {
    uint32_t uiFirstChunk; /* counted from 1 */
    uint32_t uiSamplesPerChunk;
    uint32_t uiDescIndex; /* counted from 1 */
};

struct MepIsoSampleTable {
    MepIsoArray<MepIsoRun> stDurations;
    MepIsoArray<MepIsoRun> stOffsets;
    MepIsoArray<uint32_t> stSizes;
    MepIsoArray<uint32_t> stSyncSamples; /* sample numbers, counted from 1 */
    MepIsoArray<uint64_t> stChunkOffsets;
    MepIsoArray<MepIsoChunkRun> stChunkRuns;
    uint32_t uiSamplesInLastChunk;
    uint32_t uiLastChunkDesc;
    uint64_t ullLastSampleEnd; /* file offset right behind the track's last sample */
    uint64_t ullDuration;      /* sum of the durations, in the track's time scale */
    uint64_t ullTotalBytes;
    uint32_t uiMaxSize;
    bool bAnyOffset;
    /* Presentation span: the earliest presentation time and the latest end of one, in the track's scale. */
    uint64_t ullFirstPresent;
    uint64_t ullPresentEnd;
};

/* Records one sample that was written at fileOffset. A sample that follows the track's previous one in
 * the file with the same description continues its chunk. False when a table could not grow; the tables
 * then stay as they were. */
bool Mep_IsoTableAdd(MepIsoSampleTable &table, uint64_t fileOffset, uint32_t size, uint32_t duration,
                     int32_t renderOffset, bool sync, uint32_t descIndex);

uint32_t Mep_IsoTableSampleCount(const MepIsoSampleTable &table);

/* stts, ctts (when a sample has a composition offset), stss (when asked), stsc, stsz and co64. */
void Mep_IsoTableWriteBoxes(const MepIsoSampleTable &table, bool withSyncTable, MepIsoBuffer &out);

/* The largest number of bytes of samples that start within one second (for the decoder configuration). */
uint64_t Mep_IsoTablePeakBytesPerSecond(const MepIsoSampleTable &table, uint32_t timeScale);

/* Memory the tables hold. */
size_t Mep_IsoTableBytes(const MepIsoSampleTable &table);

void Mep_IsoTableFree(MepIsoSampleTable &table);

#endif
