#include "publish/mp4/iso_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "publish/mp4/iso_movie_box.h"
#include "publish/mp4/iso_track.h"

namespace {

enum { kMaxTracks = 2 };

const uint64_t kSecondsFrom1904To1970 = 2082844800ULL;
const size_t kFileTypeLen = 24;
const size_t kMediaDataHeadLen = 16; /* size 1, type, 64-bit size */

} // namespace

struct MepIsoFile {
    FILE *pFile;
    uint64_t ullMediaDataStart;
    uint64_t ullWritePos;
    bool bWriteFailed;
    MepIsoTrack astTracks[kMaxTracks];
    uint32_t uiTrackCount;
    uint8_t ucAudioProfileLevel;
    uint8_t ucVisualProfileLevel;
    uint64_t ullCreationTime;
};

namespace {

MepIsoTrack *FindTrack(MepIsoFile *pstFile, uint32_t uiTrackId) {
    if (pstFile == nullptr || uiTrackId == 0 || uiTrackId > pstFile->uiTrackCount) return nullptr;
    return &pstFile->astTracks[uiTrackId - 1];
}

const MepIsoTrack *FindTrack(const MepIsoFile *pstFile, uint32_t uiTrackId) {
    return FindTrack(const_cast<MepIsoFile *>(pstFile), uiTrackId);
}

MepIsoTrack *NewTrack(MepIsoFile *pstFile) {
    if (pstFile == nullptr || pstFile->uiTrackCount == kMaxTracks) return nullptr;
    MepIsoTrack *pstTrack = &pstFile->astTracks[pstFile->uiTrackCount++];
    *pstTrack = MepIsoTrack();
    pstTrack->uiId = pstFile->uiTrackCount;
    return pstTrack;
}

bool WriteBytes(MepIsoFile *pstFile, const void *pvData, size_t uiLen) {
    if (pstFile->bWriteFailed) return false;
    if (uiLen != 0 && fwrite(pvData, 1, uiLen, pstFile->pFile) != uiLen) {
        /* Where the file stands now is unknown: no later sample could be found again. */
        pstFile->bWriteFailed = true;
        return false;
    }
    pstFile->ullWritePos += uiLen;
    return true;
}

bool SameBytes(const MepIsoBuffer &stBuf, const uint8_t *pucData, size_t uiLen) {
    return stBuf.stBytes.uiCount == uiLen && (uiLen == 0 || memcmp(stBuf.stBytes.pstData, pucData, uiLen) == 0);
}

bool SameSets(const MepIsoAvcSets &stA, const MepIsoAvcSets &stB) {
    return stA.uiPpsCount == stB.uiPpsCount &&
           SameBytes(stA.stSps, stB.stSps.stBytes.pstData, stB.stSps.stBytes.uiCount) &&
           SameBytes(stA.stPpsList, stB.stPpsList.stBytes.pstData, stB.stPpsList.stBytes.uiCount);
}

bool PpsListHolds(const MepIsoAvcSets &stSets, const uint8_t *pucPps, size_t uiLen) {
    const uint8_t *p = stSets.stPpsList.stBytes.pstData;
    const uint8_t *pucEnd = p + stSets.stPpsList.stBytes.uiCount;
    while (p != nullptr && p + 2 <= pucEnd) {
        size_t uiEntry = static_cast<size_t>(p[0]) << 8 | p[1];
        if (uiEntry == uiLen && memcmp(p + 2, pucPps, uiLen) == 0) return true;
        p += 2 + uiEntry;
    }
    return false;
}

bool CopySets(MepIsoAvcSets &stTo, const MepIsoAvcSets &stFrom) {
    stTo = MepIsoAvcSets();
    Mep_IsoPutBytes(stTo.stSps, stFrom.stSps.stBytes.pstData, stFrom.stSps.stBytes.uiCount);
    Mep_IsoPutBytes(stTo.stPpsList, stFrom.stPpsList.stBytes.pstData, stFrom.stPpsList.stBytes.uiCount);
    stTo.uiPpsCount = stFrom.uiPpsCount;
    if (stTo.stSps.bFailed || stTo.stPpsList.bFailed) {
        Mep_IsoAvcSetsFree(stTo);
        return false;
    }
    return true;
}

/* The sets the next sample is decoded with: those that arrived since the last sample, an SPS alone completed
 * with the current PPS, PPS alone with the current SPS. New sets become a new description, unless no sample
 * uses the current one yet. */
bool ResolvePendingSets(MepIsoTrack &stTrack) {
    MepIsoAvcSets &stPending = stTrack.stPending;
    bool bPendingPps = stPending.uiPpsCount != 0;
    if (!stTrack.bPendingSps && !bPendingPps) return true;
    MepIsoAvcSets *pstCurrent = stTrack.stAvcDescs.uiCount ? &stTrack.stAvcDescs.Back() : nullptr;

    MepIsoAvcSets stNext;
    if (!CopySets(stNext, stPending)) return false;
    if (pstCurrent != nullptr && !stTrack.bPendingSps)
        Mep_IsoPutBytes(stNext.stSps, pstCurrent->stSps.stBytes.pstData, pstCurrent->stSps.stBytes.uiCount);
    if (pstCurrent != nullptr && !bPendingPps) {
        Mep_IsoPutBytes(stNext.stPpsList, pstCurrent->stPpsList.stBytes.pstData,
                        pstCurrent->stPpsList.stBytes.uiCount);
        stNext.uiPpsCount = pstCurrent->uiPpsCount;
    }
    bool bOk = !stNext.stSps.bFailed && !stNext.stPpsList.bFailed && stNext.stSps.stBytes.uiCount >= 4;

    if (bOk && pstCurrent != nullptr && SameSets(*pstCurrent, stNext)) {
        Mep_IsoAvcSetsFree(stNext);
    } else if (bOk && pstCurrent != nullptr && stTrack.uiDescOfLastSample < stTrack.stAvcDescs.uiCount) {
        /* No sample uses the current description yet: it takes the new sets itself. */
        Mep_IsoAvcSetsFree(*pstCurrent);
        *pstCurrent = stNext;
    } else if (!bOk || !stTrack.stAvcDescs.Push(stNext)) {
        Mep_IsoAvcSetsFree(stNext);
        bOk = false;
    }
    Mep_IsoAvcSetsFree(stPending);
    stTrack.bPendingSps = false;
    return bOk;
}

void FreeTrack(MepIsoTrack &stTrack) {
    Mep_IsoTableFree(stTrack.stTable);
    for (size_t i = 0; i < stTrack.stAvcDescs.uiCount; ++i) Mep_IsoAvcSetsFree(stTrack.stAvcDescs.pstData[i]);
    stTrack.stAvcDescs.Free();
    Mep_IsoAvcSetsFree(stTrack.stPending);
}

void FreeFile(MepIsoFile *pstFile) {
    for (uint32_t i = 0; i < pstFile->uiTrackCount; ++i) FreeTrack(pstFile->astTracks[i]);
    pstFile->~MepIsoFile();
    free(pstFile);
}

} // namespace

MepIsoFile *Mep_IsoCreate(const char *pcPath) {
    if (pcPath == nullptr || pcPath[0] == '\0') return nullptr;
    void *pvMem = calloc(1, sizeof(MepIsoFile));
    if (pvMem == nullptr) return nullptr;
    MepIsoFile *pstFile = new (pvMem) MepIsoFile();
    pstFile->pFile = fopen(pcPath, "wb");
    if (pstFile->pFile == nullptr) {
        FreeFile(pstFile);
        return nullptr;
    }
    pstFile->ucAudioProfileLevel = 0xFF;
    pstFile->ucVisualProfileLevel = 0xFF;
    pstFile->ullCreationTime = static_cast<uint64_t>(time(nullptr)) + kSecondsFrom1904To1970;

    MepIsoBuffer stHead;
    size_t uiFtyp = Mep_IsoBeginBox(stHead, "ftyp");
    Mep_IsoPutType(stHead, "mp42");
    Mep_IsoPut32(stHead, 0);
    Mep_IsoPutType(stHead, "mp42");
    Mep_IsoPutType(stHead, "isom");
    Mep_IsoEndBox(stHead, uiFtyp);
    /* The media data's size goes in the 64-bit field behind the type, patched when the file is finished. */
    Mep_IsoPut32(stHead, 1);
    Mep_IsoPutType(stHead, "mdat");
    Mep_IsoPut64(stHead, 0);
    bool bOk = !stHead.bFailed && WriteBytes(pstFile, stHead.stBytes.pstData, stHead.stBytes.uiCount) &&
               fflush(pstFile->pFile) == 0;
    stHead.stBytes.Free();
    if (!bOk) {
        fclose(pstFile->pFile);
        FreeFile(pstFile);
        return nullptr;
    }
    pstFile->ullMediaDataStart = kFileTypeLen;
    return pstFile;
}

uint32_t Mep_IsoAddH264Track(MepIsoFile *pstFile, uint32_t uiTimeScale, uint16_t usWidth, uint16_t usHeight) {
    if (uiTimeScale == 0) return 0;
    MepIsoTrack *pstTrack = NewTrack(pstFile);
    if (pstTrack == nullptr) return 0;
    pstTrack->bVideo = true;
    pstTrack->uiTimeScale = uiTimeScale;
    pstTrack->usWidth = usWidth;
    pstTrack->usHeight = usHeight;
    return pstTrack->uiId;
}

bool Mep_IsoAddSequenceParameterSet(MepIsoFile *pstFile, uint32_t uiTrackId, const uint8_t *pucSps, size_t uiLen) {
    MepIsoTrack *pstTrack = FindTrack(pstFile, uiTrackId);
    if (pstTrack == nullptr || !pstTrack->bVideo || pucSps == nullptr || uiLen < 4 || uiLen > 0xFFFF) return false;
    /* A second SPS before the next sample replaces the first; the PPS that came with the first go too. */
    Mep_IsoAvcSetsFree(pstTrack->stPending);
    Mep_IsoPutBytes(pstTrack->stPending.stSps, pucSps, uiLen);
    pstTrack->bPendingSps = !pstTrack->stPending.stSps.bFailed;
    return pstTrack->bPendingSps;
}

bool Mep_IsoAddPictureParameterSet(MepIsoFile *pstFile, uint32_t uiTrackId, const uint8_t *pucPps, size_t uiLen) {
    MepIsoTrack *pstTrack = FindTrack(pstFile, uiTrackId);
    if (pstTrack == nullptr || !pstTrack->bVideo || pucPps == nullptr || uiLen == 0 || uiLen > 0xFFFF) return false;
    MepIsoAvcSets &stPending = pstTrack->stPending;
    if (PpsListHolds(stPending, pucPps, uiLen)) return true;
    /* The count is one byte; room first, so that the list stays whole. */
    if (stPending.uiPpsCount == 255 || !stPending.stPpsList.stBytes.Reserve(2 + uiLen)) return false;
    Mep_IsoPut16(stPending.stPpsList, static_cast<uint32_t>(uiLen));
    Mep_IsoPutBytes(stPending.stPpsList, pucPps, uiLen);
    ++stPending.uiPpsCount;
    return true;
}

uint32_t Mep_IsoAddAacTrack(MepIsoFile *pstFile, uint32_t uiTimeScale) {
    if (uiTimeScale == 0) return 0;
    MepIsoTrack *pstTrack = NewTrack(pstFile);
    if (pstTrack == nullptr) return 0;
    pstTrack->bVideo = false;
    pstTrack->uiTimeScale = uiTimeScale;
    return pstTrack->uiId;
}

bool Mep_IsoSetEsConfiguration(MepIsoFile *pstFile, uint32_t uiTrackId, const uint8_t *pucConfig, size_t uiLen) {
    MepIsoTrack *pstTrack = FindTrack(pstFile, uiTrackId);
    if (pstTrack == nullptr || pstTrack->bVideo || pucConfig == nullptr || uiLen == 0 ||
        uiLen > MEP_ISO_ES_CONFIG_MAX)
        return false;
    memcpy(pstTrack->aucEsConfig, pucConfig, uiLen);
    pstTrack->uiEsConfigLen = static_cast<uint32_t>(uiLen);
    return true;
}

void Mep_IsoSetVideoProfileLevel(MepIsoFile *pstFile, uint8_t ucLevel) {
    if (pstFile != nullptr) pstFile->ucVisualProfileLevel = ucLevel;
}

void Mep_IsoSetAudioProfileLevel(MepIsoFile *pstFile, uint8_t ucLevel) {
    if (pstFile != nullptr) pstFile->ucAudioProfileLevel = ucLevel;
}

bool Mep_IsoWriteSample(MepIsoFile *pstFile, uint32_t uiTrackId, const uint8_t *pucData, size_t uiLen,
                        uint32_t uiDuration, int32_t iRenderOffset, bool bSync) {
    MepIsoTrack *pstTrack = FindTrack(pstFile, uiTrackId);
    if (pstTrack == nullptr || (pucData == nullptr && uiLen != 0) || uiLen > UINT32_MAX) return false;
    if (pstTrack->bVideo) {
        /* Without a description no reader could decode the sample. */
        if (!ResolvePendingSets(*pstTrack) || pstTrack->stAvcDescs.uiCount == 0) return false;
    }
    uint32_t uiDesc = pstTrack->bVideo ? static_cast<uint32_t>(pstTrack->stAvcDescs.uiCount) : 1;
    uint64_t ullOffset = pstFile->ullWritePos;
    if (!WriteBytes(pstFile, pucData, uiLen)) return false;
    /* A sample the tables cannot take stays in the media data unreferenced. */
    if (!Mep_IsoTableAdd(pstTrack->stTable, ullOffset, static_cast<uint32_t>(uiLen), uiDuration, iRenderOffset,
                         bSync, uiDesc))
        return false;
    pstTrack->uiDescOfLastSample = uiDesc;
    return true;
}

uint64_t Mep_IsoTrackDecodeTime(const MepIsoFile *pstFile, uint32_t uiTrackId) {
    const MepIsoTrack *pstTrack = FindTrack(pstFile, uiTrackId);
    return pstTrack != nullptr ? pstTrack->stTable.ullDuration : 0;
}

void Mep_IsoFlush(MepIsoFile *pstFile) {
    if (pstFile != nullptr && !pstFile->bWriteFailed && fflush(pstFile->pFile) != 0) pstFile->bWriteFailed = true;
}

size_t Mep_IsoSampleTableBytes(const MepIsoFile *pstFile) {
    size_t uiBytes = 0;
    for (uint32_t i = 0; pstFile != nullptr && i < pstFile->uiTrackCount; ++i)
        uiBytes += Mep_IsoTableBytes(pstFile->astTracks[i].stTable);
    return uiBytes;
}

uint64_t Mep_IsoSampleCount(const MepIsoFile *pstFile) {
    uint64_t ullCount = 0;
    for (uint32_t i = 0; pstFile != nullptr && i < pstFile->uiTrackCount; ++i)
        ullCount += Mep_IsoTableSampleCount(pstFile->astTracks[i].stTable);
    return ullCount;
}

bool Mep_IsoClose(MepIsoFile *pstFile) {
    if (pstFile == nullptr) return false;
    MepIsoMovie stMovie = {pstFile->astTracks, pstFile->uiTrackCount, pstFile->ucAudioProfileLevel,
                           pstFile->ucVisualProfileLevel, pstFile->ullCreationTime};
    MepIsoBuffer stMoov;
    Mep_IsoWriteMovieBox(stMovie, stMoov);
    uint64_t ullMediaDataLen = pstFile->ullWritePos - pstFile->ullMediaDataStart;
    bool bOk = !stMoov.bFailed && WriteBytes(pstFile, stMoov.stBytes.pstData, stMoov.stBytes.uiCount);
    stMoov.stBytes.Free();

    uint8_t aucSize[8];
    Mep_IsoStore64(aucSize, ullMediaDataLen);
    bOk = bOk && fseeko(pstFile->pFile, static_cast<off_t>(pstFile->ullMediaDataStart + 8), SEEK_SET) == 0 &&
          fwrite(aucSize, 1, sizeof(aucSize), pstFile->pFile) == sizeof(aucSize);
    bOk = fclose(pstFile->pFile) == 0 && bOk;
    FreeFile(pstFile);
    return bOk;
}
