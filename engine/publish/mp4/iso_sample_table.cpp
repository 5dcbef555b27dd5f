/*
 * Collects one track's samples one at a time and later turns them into the boxes an MP4 reader
 * uses to find and time each sample. Mep_IsoTableAdd folds equal durations and offsets into runs
 * and groups adjoining samples into chunks; a chunk's run is recorded only once the next chunk
 * begins. The newest chunk is therefore always open, and the box writer closes it in a copy,
 * leaving the table itself unchanged.
 */
#include "publish/mp4/iso_sample_table.h"

namespace {

// Durations 3000, 3000, 3000, 1500 become the runs {3, 3000} and {1, 1500}. Only the last run can
// grow, so sample order is kept.
bool AddToRuns(MepIsoArray<MepIsoRun> &runs, uint32_t value) {
    if (runs.uiCount != 0 && runs.Back().uiValue == value) {
        ++runs.Back().uiCount;
        return true;
    }
    return runs.Push({1, value});
}

/* Closes the last chunk: its sample count and description start a new chunk run when they differ from the
 * run before. */
bool CloseChunk(const MepIsoSampleTable &table, MepIsoArray<MepIsoChunkRun> &runs) {
    // Zero means that no chunk was ever opened, so an empty table gets no run.
    if (table.uiSamplesInLastChunk == 0) return true;
    if (runs.uiCount != 0 && runs.Back().uiSamplesPerChunk == table.uiSamplesInLastChunk &&
        runs.Back().uiDescIndex == table.uiLastChunkDesc)
        return true;
    // The count of offsets serves as the chunk's number from 1, since the chunk being closed is
    // the last one pushed. With chunks of 3, 3 and 2 samples under description 1, the runs are {1,
    // 3, 1} and {3, 2, 1}; chunk 2 adds none.
    return runs.Push(
        {static_cast<uint32_t>(table.stChunkOffsets.uiCount), table.uiSamplesInLastChunk, table.uiLastChunkDesc});
}

} // namespace

bool Mep_IsoTableAdd(MepIsoSampleTable &table, uint64_t fileOffset, uint32_t size, uint32_t duration,
                     int32_t renderOffset, bool sync, uint32_t descIndex) {
    /* Room first, so that a failure leaves every table as it was. */
    uint32_t number = static_cast<uint32_t>(table.stSizes.uiCount + 1);
    // A sample at 100 with 50 bytes ends at 150: the next one continues the chunk at 150 but opens
    // a new one at 400, as when another track's data lies between.
    bool newChunk =
        table.uiSamplesInLastChunk == 0 || fileOffset != table.ullLastSampleEnd || descIndex != table.uiLastChunkDesc;
    if (!table.stSizes.Reserve(1) || !table.stDurations.Reserve(1) || !table.stOffsets.Reserve(1) ||
        (sync && !table.stSyncSamples.Reserve(1)) || (newChunk && !table.stChunkOffsets.Reserve(1)) ||
        (newChunk && !table.stChunkRuns.Reserve(1)))
        return false;

    if (newChunk) {
        // Must run before the new offset is pushed and the count and description are reset, as it
        // reads all three for the old chunk.
        CloseChunk(table, table.stChunkRuns);
        table.stChunkOffsets.Push(fileOffset);
        table.uiSamplesInLastChunk = 0;
        table.uiLastChunkDesc = descIndex;
    }
    ++table.uiSamplesInLastChunk;
    table.stSizes.Push(size);
    AddToRuns(table.stDurations, duration);
    AddToRuns(table.stOffsets, static_cast<uint32_t>(renderOffset));
    if (sync) table.stSyncSamples.Push(number);
    if (renderOffset != 0) table.bAnyOffset = true;
    // ullDuration doesn't include this sample yet, so it is the sample's decoding time. With 6000
    // before it, offset 3000 and duration 3000, it is presented from 9000 to 12000.
    uint64_t present = table.ullDuration + static_cast<uint32_t>(renderOffset < 0 ? 0 : renderOffset);
    // The first sample sets the minimum unconditionally; a starting value of 0 could never be
    // undercut.
    if (number == 1 || present < table.ullFirstPresent) table.ullFirstPresent = present;
    if (present + duration > table.ullPresentEnd) table.ullPresentEnd = present + duration;
    table.ullLastSampleEnd = fileOffset + size;
    table.ullDuration += duration;
    table.ullTotalBytes += size;
    if (size > table.uiMaxSize) table.uiMaxSize = size;
    return true;
}

// Sizes have one entry per sample, unlike the run arrays.
uint32_t Mep_IsoTableSampleCount(const MepIsoSampleTable &table) {
    return static_cast<uint32_t>(table.stSizes.uiCount);
}

void Mep_IsoTableWriteBoxes(const MepIsoSampleTable &table, bool withSyncTable, MepIsoBuffer &out) {
    size_t box = Mep_IsoBeginFullBox(out, "stts", 0, 0);
    Mep_IsoPut32(out, static_cast<uint32_t>(table.stDurations.uiCount));
    for (size_t i = 0; i < table.stDurations.uiCount; ++i) {
        Mep_IsoPut32(out, table.stDurations[i].uiCount);
        Mep_IsoPut32(out, table.stDurations[i].uiValue);
    }
    Mep_IsoEndBox(out, box);

    // Without this box, readers take presentation times to equal decoding times.
    if (table.bAnyOffset) {
        box = Mep_IsoBeginFullBox(out, "ctts", 0, 0);
        Mep_IsoPut32(out, static_cast<uint32_t>(table.stOffsets.uiCount));
        for (size_t i = 0; i < table.stOffsets.uiCount; ++i) {
            Mep_IsoPut32(out, table.stOffsets[i].uiCount);
            Mep_IsoPut32(out, table.stOffsets[i].uiValue);
        }
        Mep_IsoEndBox(out, box);
    }

    // Leaving this box out declares every sample a sync sample, whereas one with no entries
    // declares that none is.
    if (withSyncTable) {
        box = Mep_IsoBeginFullBox(out, "stss", 0, 0);
        Mep_IsoPut32(out, static_cast<uint32_t>(table.stSyncSamples.uiCount));
        for (size_t i = 0; i < table.stSyncSamples.uiCount; ++i) Mep_IsoPut32(out, table.stSyncSamples[i]);
        Mep_IsoEndBox(out, box);
    }

    /* The last chunk is still open: its run is added here, to a copy of the runs. */
    MepIsoArray<MepIsoChunkRun> runs;
    bool runsOk = runs.Reserve(table.stChunkRuns.uiCount + 1);
    if (runsOk) {
        for (size_t i = 0; i < table.stChunkRuns.uiCount; ++i) runs.Push(table.stChunkRuns[i]);
        CloseChunk(table, runs);
    } else {
        // The boxes below are still written, with no chunk runs, so the failure shows only in this
        // flag.
        out.bFailed = true;
    }
    box = Mep_IsoBeginFullBox(out, "stsc", 0, 0);
    Mep_IsoPut32(out, static_cast<uint32_t>(runs.uiCount));
    for (size_t i = 0; i < runs.uiCount; ++i) {
        Mep_IsoPut32(out, runs[i].uiFirstChunk);
        Mep_IsoPut32(out, runs[i].uiSamplesPerChunk);
        Mep_IsoPut32(out, runs[i].uiDescIndex);
    }
    Mep_IsoEndBox(out, box);
    runs.Free();

    box = Mep_IsoBeginFullBox(out, "stsz", 0, 0);
    Mep_IsoPut32(out, 0); /* sizes differ: one entry each */
    Mep_IsoPut32(out, static_cast<uint32_t>(table.stSizes.uiCount));
    for (size_t i = 0; i < table.stSizes.uiCount; ++i) Mep_IsoPut32(out, table.stSizes[i]);
    Mep_IsoEndBox(out, box);

    box = Mep_IsoBeginFullBox(out, "co64", 0, 0);
    Mep_IsoPut32(out, static_cast<uint32_t>(table.stChunkOffsets.uiCount));
    for (size_t i = 0; i < table.stChunkOffsets.uiCount; ++i) Mep_IsoPut64(out, table.stChunkOffsets[i]);
    Mep_IsoEndBox(out, box);
}

// Sums sizes per whole second of decoding time, counted from the track's start, not over a sliding
// window. At scale 90000, four samples of 45000 ticks with 100, 200, 300 and 50 bytes give 300 and
// 350, so the peak is 350.
uint64_t Mep_IsoTablePeakBytesPerSecond(const MepIsoSampleTable &table, uint32_t timeScale) {
    if (timeScale == 0) return 0;
    uint64_t peak = 0, bucketBytes = 0, bucket = 0, time = 0;
    size_t sample = 0;
    for (size_t r = 0; r < table.stDurations.uiCount; ++r) {
        // The run counts add up to the number of sizes, because each added sample enters both
        // arrays; that keeps the index in range.
        for (uint32_t k = 0; k < table.stDurations[r].uiCount; ++k, ++sample) {
            uint64_t second = time / timeScale;
            if (second != bucket) {
                bucket = second;
                bucketBytes = 0;
            }
            bucketBytes += table.stSizes[sample];
            if (bucketBytes > peak) peak = bucketBytes;
            time += table.stDurations[r].uiValue;
        }
    }
    return peak;
}

size_t Mep_IsoTableBytes(const MepIsoSampleTable &table) {
    return table.stDurations.Bytes() + table.stOffsets.Bytes() + table.stSizes.Bytes() + table.stSyncSamples.Bytes() +
           table.stChunkOffsets.Bytes() + table.stChunkRuns.Bytes();
}

// Releases the arrays alone; the totals and the open chunk's count keep their values.
void Mep_IsoTableFree(MepIsoSampleTable &table) {
    table.stDurations.Free();
    table.stOffsets.Free();
    table.stSizes.Free();
    table.stSyncSamples.Free();
    table.stChunkOffsets.Free();
    table.stChunkRuns.Free();
}
