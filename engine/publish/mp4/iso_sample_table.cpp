#include "publish/mp4/iso_sample_table.h"

namespace {

bool AddToRuns(MepIsoArray<MepIsoRun> &stRuns, uint32_t uiValue) {
    if (stRuns.uiCount != 0 && stRuns.Back().uiValue == uiValue) {
        ++stRuns.Back().uiCount;
        return true;
    }
    return stRuns.Push({1, uiValue});
}

/* Closes the last chunk: its sample count and description start a new chunk run when they differ from the
 * run before. */
bool CloseChunk(const MepIsoSampleTable &stTable, MepIsoArray<MepIsoChunkRun> &stRuns) {
    if (stTable.uiSamplesInLastChunk == 0) return true;
    if (stRuns.uiCount != 0 && stRuns.Back().uiSamplesPerChunk == stTable.uiSamplesInLastChunk &&
        stRuns.Back().uiDescIndex == stTable.uiLastChunkDesc)
        return true;
    return stRuns.Push({static_cast<uint32_t>(stTable.stChunkOffsets.uiCount), stTable.uiSamplesInLastChunk,
                        stTable.uiLastChunkDesc});
}

} // namespace

bool Mep_IsoTableAdd(MepIsoSampleTable &stTable, uint64_t ullFileOffset, uint32_t uiSize, uint32_t uiDuration,
                     int32_t iRenderOffset, bool bSync, uint32_t uiDescIndex) {
    /* Room first, so that a failure leaves every table as it was. */
    uint32_t uiNumber = static_cast<uint32_t>(stTable.stSizes.uiCount + 1);
    bool bNewChunk = stTable.uiSamplesInLastChunk == 0 || ullFileOffset != stTable.ullLastSampleEnd ||
                     uiDescIndex != stTable.uiLastChunkDesc;
    if (!stTable.stSizes.Reserve(1) || !stTable.stDurations.Reserve(1) || !stTable.stOffsets.Reserve(1) ||
        (bSync && !stTable.stSyncSamples.Reserve(1)) || (bNewChunk && !stTable.stChunkOffsets.Reserve(1)) ||
        (bNewChunk && !stTable.stChunkRuns.Reserve(1)))
        return false;

    if (bNewChunk) {
        CloseChunk(stTable, stTable.stChunkRuns);
        stTable.stChunkOffsets.Push(ullFileOffset);
        stTable.uiSamplesInLastChunk = 0;
        stTable.uiLastChunkDesc = uiDescIndex;
    }
    ++stTable.uiSamplesInLastChunk;
    stTable.stSizes.Push(uiSize);
    AddToRuns(stTable.stDurations, uiDuration);
    AddToRuns(stTable.stOffsets, static_cast<uint32_t>(iRenderOffset));
    if (bSync) stTable.stSyncSamples.Push(uiNumber);
    if (iRenderOffset != 0) stTable.bAnyOffset = true;
    uint64_t ullPresent = stTable.ullDuration + static_cast<uint32_t>(iRenderOffset < 0 ? 0 : iRenderOffset);
    if (uiNumber == 1 || ullPresent < stTable.ullFirstPresent) stTable.ullFirstPresent = ullPresent;
    if (ullPresent + uiDuration > stTable.ullPresentEnd) stTable.ullPresentEnd = ullPresent + uiDuration;
    stTable.ullLastSampleEnd = ullFileOffset + uiSize;
    stTable.ullDuration += uiDuration;
    stTable.ullTotalBytes += uiSize;
    if (uiSize > stTable.uiMaxSize) stTable.uiMaxSize = uiSize;
    return true;
}

uint32_t Mep_IsoTableSampleCount(const MepIsoSampleTable &stTable) {
    return static_cast<uint32_t>(stTable.stSizes.uiCount);
}

void Mep_IsoTableWriteBoxes(const MepIsoSampleTable &stTable, bool bWithSyncTable, MepIsoBuffer &stOut) {
    size_t uiBox = Mep_IsoBeginFullBox(stOut, "stts", 0, 0);
    Mep_IsoPut32(stOut, static_cast<uint32_t>(stTable.stDurations.uiCount));
    for (size_t i = 0; i < stTable.stDurations.uiCount; ++i) {
        Mep_IsoPut32(stOut, stTable.stDurations[i].uiCount);
        Mep_IsoPut32(stOut, stTable.stDurations[i].uiValue);
    }
    Mep_IsoEndBox(stOut, uiBox);

    if (stTable.bAnyOffset) {
        uiBox = Mep_IsoBeginFullBox(stOut, "ctts", 0, 0);
        Mep_IsoPut32(stOut, static_cast<uint32_t>(stTable.stOffsets.uiCount));
        for (size_t i = 0; i < stTable.stOffsets.uiCount; ++i) {
            Mep_IsoPut32(stOut, stTable.stOffsets[i].uiCount);
            Mep_IsoPut32(stOut, stTable.stOffsets[i].uiValue);
        }
        Mep_IsoEndBox(stOut, uiBox);
    }

    if (bWithSyncTable) {
        uiBox = Mep_IsoBeginFullBox(stOut, "stss", 0, 0);
        Mep_IsoPut32(stOut, static_cast<uint32_t>(stTable.stSyncSamples.uiCount));
        for (size_t i = 0; i < stTable.stSyncSamples.uiCount; ++i) Mep_IsoPut32(stOut, stTable.stSyncSamples[i]);
        Mep_IsoEndBox(stOut, uiBox);
    }

    /* The last chunk is still open: its run is added here, to a copy of the runs. */
    MepIsoArray<MepIsoChunkRun> stRuns;
    bool bRunsOk = stRuns.Reserve(stTable.stChunkRuns.uiCount + 1);
    if (bRunsOk) {
        for (size_t i = 0; i < stTable.stChunkRuns.uiCount; ++i) stRuns.Push(stTable.stChunkRuns[i]);
        CloseChunk(stTable, stRuns);
    } else {
        stOut.bFailed = true;
    }
    uiBox = Mep_IsoBeginFullBox(stOut, "stsc", 0, 0);
    Mep_IsoPut32(stOut, static_cast<uint32_t>(stRuns.uiCount));
    for (size_t i = 0; i < stRuns.uiCount; ++i) {
        Mep_IsoPut32(stOut, stRuns[i].uiFirstChunk);
        Mep_IsoPut32(stOut, stRuns[i].uiSamplesPerChunk);
        Mep_IsoPut32(stOut, stRuns[i].uiDescIndex);
    }
    Mep_IsoEndBox(stOut, uiBox);
    stRuns.Free();

    uiBox = Mep_IsoBeginFullBox(stOut, "stsz", 0, 0);
    Mep_IsoPut32(stOut, 0); /* sizes differ: one entry each */
    Mep_IsoPut32(stOut, static_cast<uint32_t>(stTable.stSizes.uiCount));
    for (size_t i = 0; i < stTable.stSizes.uiCount; ++i) Mep_IsoPut32(stOut, stTable.stSizes[i]);
    Mep_IsoEndBox(stOut, uiBox);

    uiBox = Mep_IsoBeginFullBox(stOut, "co64", 0, 0);
    Mep_IsoPut32(stOut, static_cast<uint32_t>(stTable.stChunkOffsets.uiCount));
    for (size_t i = 0; i < stTable.stChunkOffsets.uiCount; ++i) Mep_IsoPut64(stOut, stTable.stChunkOffsets[i]);
    Mep_IsoEndBox(stOut, uiBox);
}

uint64_t Mep_IsoTablePeakBytesPerSecond(const MepIsoSampleTable &stTable, uint32_t uiTimeScale) {
    if (uiTimeScale == 0) return 0;
    uint64_t ullPeak = 0, ullBucketBytes = 0, ullBucket = 0, ullTime = 0;
    size_t uiSample = 0;
    for (size_t r = 0; r < stTable.stDurations.uiCount; ++r) {
        for (uint32_t k = 0; k < stTable.stDurations[r].uiCount; ++k, ++uiSample) {
            uint64_t ullSecond = ullTime / uiTimeScale;
            if (ullSecond != ullBucket) {
                ullBucket = ullSecond;
                ullBucketBytes = 0;
            }
            ullBucketBytes += stTable.stSizes[uiSample];
            if (ullBucketBytes > ullPeak) ullPeak = ullBucketBytes;
            ullTime += stTable.stDurations[r].uiValue;
        }
    }
    return ullPeak;
}

size_t Mep_IsoTableBytes(const MepIsoSampleTable &stTable) {
    return stTable.stDurations.Bytes() + stTable.stOffsets.Bytes() + stTable.stSizes.Bytes() +
           stTable.stSyncSamples.Bytes() + stTable.stChunkOffsets.Bytes() + stTable.stChunkRuns.Bytes();
}

void Mep_IsoTableFree(MepIsoSampleTable &stTable) {
    stTable.stDurations.Free();
    stTable.stOffsets.Free();
    stTable.stSizes.Free();
    stTable.stSyncSamples.Free();
    stTable.stChunkOffsets.Free();
    stTable.stChunkRuns.Free();
}
