#include "publish/mp4/iso_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <unistd.h>

#include "publish/mp4/iso_movie_box.h"
#include "publish/mp4/iso_track.h"

namespace {

enum { kMaxTracks = 2 };

const uint64_t kSecondsFrom1904To1970 = 2082844800ULL;
const size_t kFileTypeLen = 24;

} // namespace

struct MepIsoFile {
    FILE *pFile;
    uint64_t ullMediaDataStart;
    uint64_t ullWritePos;
    bool bWriteFailed;
    int iWriteErrno; /* why the first write failed */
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
        /* Nothing more goes into the media data; what the failed write left of itself is cut off, so that
         * the movie box can still follow the last whole sample when there is room for it at the end. */
        pstFile->iWriteErrno = errno != 0 ? errno : EIO;
        pstFile->bWriteFailed = true;
        if (ftruncate(fileno(pstFile->pFile), static_cast<off_t>(pstFile->ullWritePos)) == 0)
            fseeko(pstFile->pFile, static_cast<off_t>(pstFile->ullWritePos), SEEK_SET);
        return false;
    }
    pstFile->ullWritePos += uiLen;
    return true;
}

void FreeTrack(MepIsoTrack &stTrack) {
    Mep_IsoTableFree(stTrack.stTable);
    for (size_t i = 0; i < stTrack.stAvcDescs.uiCount; ++i) Mep_IsoAvcSetsFree(stTrack.stAvcDescs.pstData[i]);
    stTrack.stAvcDescs.Free();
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
    /* Unbuffered, so that a failed write is seen at the sample that it tore. */
    setvbuf(pstFile->pFile, nullptr, _IONBF, 0);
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
    bool bOk = !stHead.bFailed && WriteBytes(pstFile, stHead.stBytes.pstData, stHead.stBytes.uiCount);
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

bool Mep_IsoAddAvcDescription(MepIsoFile *pstFile, uint32_t uiTrackId, const uint8_t *pucSps, size_t uiSpsLen,
                              const uint8_t *pucPps, size_t uiPpsLen, uint16_t usWidth, uint16_t usHeight) {
    MepIsoTrack *pstTrack = FindTrack(pstFile, uiTrackId);
    if (pstTrack == nullptr || !pstTrack->bVideo || pucSps == nullptr || pucPps == nullptr || uiSpsLen < 4 ||
        uiSpsLen > 0xFFFF || uiPpsLen == 0 || uiPpsLen > 0xFFFF)
        return false;
    MepIsoAvcSets stSets;
    Mep_IsoPutBytes(stSets.stSps, pucSps, uiSpsLen);
    Mep_IsoPutBytes(stSets.stPps, pucPps, uiPpsLen);
    stSets.usWidth = usWidth;
    stSets.usHeight = usHeight;
    bool bUnused = pstTrack->stAvcDescs.uiCount > pstTrack->uiDescOfLastSample;
    if (stSets.stSps.bFailed || stSets.stPps.bFailed || (!bUnused && !pstTrack->stAvcDescs.Push(stSets))) {
        Mep_IsoAvcSetsFree(stSets);
        return false;
    }
    if (bUnused) {
        Mep_IsoAvcSetsFree(pstTrack->stAvcDescs.Back());
        pstTrack->stAvcDescs.Back() = stSets;
    }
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
    /* Without a description no reader could decode the sample. */
    if (pstTrack->bVideo && pstTrack->stAvcDescs.uiCount == 0) return false;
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

void Mep_IsoSetStartDelay(MepIsoFile *pstFile, uint32_t uiTrackId, uint64_t ullMovieTicks) {
    MepIsoTrack *pstTrack = FindTrack(pstFile, uiTrackId);
    if (pstTrack != nullptr) pstTrack->ullStartDelay = ullMovieTicks;
}

uint64_t Mep_IsoTrackFirstPresentation(const MepIsoFile *pstFile, uint32_t uiTrackId) {
    const MepIsoTrack *pstTrack = FindTrack(pstFile, uiTrackId);
    return pstTrack != nullptr ? pstTrack->stTable.ullFirstPresent : 0;
}

int Mep_IsoWriteError(const MepIsoFile *pstFile) {
    return pstFile != nullptr && pstFile->bWriteFailed ? pstFile->iWriteErrno : 0;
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
    /* After a failed write the movie box may still fit behind the last whole sample. */
    pstFile->bWriteFailed = false;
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
