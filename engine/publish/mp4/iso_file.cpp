/*
 * Writes samples straight to disk as they arrive and keeps only their tables in memory until the
 * file is closed. Creation writes the file-type box and an open-ended media data header; each
 * sample is then appended at ullWritePos and recorded in its track's table; closing appends the
 * movie box and goes back to patch the media data size. Tracks are added first, and a video track
 * needs a description before its first sample. A failed write blocks further samples, but the
 * movie box is still attempted on close.
 */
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
// Length of the ftyp box that Mep_IsoCreate writes: 8 bytes of header, then brand, version and two
// compatible brands of 4 bytes each. Another brand there means 4 more here.
const size_t kFileTypeLen = 24;

} // namespace

struct MepIsoFile {
    FILE *pFile;
    // Where the media data box's header starts, not its first sample, since the size patched on
    // close counts the header too.
    uint64_t ullMediaDataStart;
    // Bytes written whole so far: the offset of the next sample, and the length to cut back to
    // after a torn write.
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

// Ids are 1-based positions in astTracks, so id 2 is entry 1. The 0 that a failed add returns
// finds no track.
MepIsoTrack *FindTrack(MepIsoFile *file, uint32_t trackId) {
    if (file == nullptr || trackId == 0 || trackId > file->uiTrackCount) return nullptr;
    return &file->astTracks[trackId - 1];
}

const MepIsoTrack *FindTrack(const MepIsoFile *file, uint32_t trackId) {
    return FindTrack(const_cast<MepIsoFile *>(file), trackId);
}

MepIsoTrack *NewTrack(MepIsoFile *file) {
    if (file == nullptr || file->uiTrackCount == kMaxTracks) return nullptr;
    MepIsoTrack *track = &file->astTracks[file->uiTrackCount++];
    *track = MepIsoTrack();
    // The count has already gone up, so the first track gets id 1 and 0 stays free to mean
    // failure.
    track->uiId = file->uiTrackCount;
    return track;
}

bool WriteBytes(MepIsoFile *file, const void *bytes, size_t len) {
    if (file->bWriteFailed) return false;
    if (len != 0 && fwrite(bytes, 1, len, file->pFile) != len) {
        /* Nothing more goes into the media data; what the failed write left of itself is cut off, so that
         * the movie box can still follow the last whole sample when there is room for it at the end. */
        file->iWriteErrno = errno != 0 ? errno : EIO;
        file->bWriteFailed = true;
        // The seek matters as much as the cut: with the stream still positioned past the new end,
        // the next write would leave a gap and land at an offset other than ullWritePos.
        if (ftruncate(fileno(file->pFile), static_cast<off_t>(file->ullWritePos)) == 0)
            fseeko(file->pFile, static_cast<off_t>(file->ullWritePos), SEEK_SET);
        return false;
    }
    file->ullWritePos += len;
    return true;
}

void FreeTrack(MepIsoTrack &track) {
    Mep_IsoTableFree(track.stTable);
    // The array's own Free releases only its entries, not the parameter set buffers they point to,
    // so those go first.
    for (size_t i = 0; i < track.stAvcDescs.uiCount; ++i) Mep_IsoAvcSetsFree(track.stAvcDescs.pstData[i]);
    track.stAvcDescs.Free();
}

// Does not close the stream, so callers close it beforehand. The explicit destructor call and free
// match the calloc and placement new in Mep_IsoCreate.
void FreeFile(MepIsoFile *file) {
    for (uint32_t i = 0; i < file->uiTrackCount; ++i) FreeTrack(file->astTracks[i]);
    file->~MepIsoFile();
    free(file);
}

} // namespace

MepIsoFile *Mep_IsoCreate(const char *path) {
    if (path == nullptr || path[0] == '\0') return nullptr;
    void *mem = calloc(1, sizeof(MepIsoFile));
    if (mem == nullptr) return nullptr;
    // The empty parentheses zero the plain members, so the write position, track count and failure
    // flag start at 0.
    MepIsoFile *file = new (mem) MepIsoFile();
    file->pFile = fopen(path, "wb");
    if (file->pFile == nullptr) {
        FreeFile(file);
        return nullptr;
    }
    /* Unbuffered, so that a failed write is seen at the sample that it tore. */
    setvbuf(file->pFile, nullptr, _IONBF, 0);
    file->ucAudioProfileLevel = 0xFF;
    file->ucVisualProfileLevel = 0xFF;
    // The movie's header times count seconds from 1904, while time() counts from 1970.
    file->ullCreationTime = static_cast<uint64_t>(time(nullptr)) + kSecondsFrom1904To1970;

    MepIsoBuffer head;
    size_t ftyp = Mep_IsoBeginBox(head, "ftyp");
    Mep_IsoPutType(head, "mp42");
    Mep_IsoPut32(head, 0);
    Mep_IsoPutType(head, "mp42");
    Mep_IsoPutType(head, "isom");
    Mep_IsoEndBox(head, ftyp);
    /* The media data's size goes in the 64-bit field behind the type, patched when the file is finished. */
    Mep_IsoPut32(head, 1);
    Mep_IsoPutType(head, "mdat");
    Mep_IsoPut64(head, 0);
    bool ok = !head.bFailed && WriteBytes(file, head.stBytes.pstData, head.stBytes.uiCount);
    head.stBytes.Free();
    if (!ok) {
        fclose(file->pFile);
        FreeFile(file);
        return nullptr;
    }
    file->ullMediaDataStart = kFileTypeLen;
    return file;
}

uint32_t Mep_IsoAddH264Track(MepIsoFile *file, uint32_t timeScale, uint16_t width, uint16_t height) {
    // Tested before NewTrack, so a refused call uses up none of the track slots.
    if (timeScale == 0) return 0;
    MepIsoTrack *track = NewTrack(file);
    if (track == nullptr) return 0;
    track->bVideo = true;
    track->uiTimeScale = timeScale;
    track->usWidth = width;
    track->usHeight = height;
    return track->uiId;
}

bool Mep_IsoAddAvcDescription(MepIsoFile *file, uint32_t trackId, const uint8_t *sps, size_t spsLen,
                              const uint8_t *pps, size_t ppsLen, uint16_t width, uint16_t height) {
    MepIsoTrack *track = FindTrack(file, trackId);
    // The upper limit comes from the 16-bit length fields of the avcC box, the lower one from the
    // three profile and level bytes read after the SPS's header byte.
    if (track == nullptr || !track->bVideo || sps == nullptr || pps == nullptr || spsLen < 4 || spsLen > 0xFFFF ||
        ppsLen == 0 || ppsLen > 0xFFFF)
        return false;
    MepIsoAvcSets sets;
    Mep_IsoPutBytes(sets.stSps, sps, spsLen);
    Mep_IsoPutBytes(sets.stPps, pps, ppsLen);
    sets.usWidth = width;
    sets.usHeight = height;
    // Descriptions are numbered from 1. With two of them and the last sample on 1, number 2 is
    // unused and gets replaced; with the last sample on 2, a third is appended. Only the last
    // entry is ever replaced, so numbers already in the sample table stay valid.
    bool unused = track->stAvcDescs.uiCount > track->uiDescOfLastSample;
    if (sets.stSps.bFailed || sets.stPps.bFailed || (!unused && !track->stAvcDescs.Push(sets))) {
        Mep_IsoAvcSetsFree(sets);
        return false;
    }
    if (unused) {
        // The assignment below copies only pointers, so the old buffers must be freed first. From
        // then on the track owns the new ones, and sets must not be freed here.
        Mep_IsoAvcSetsFree(track->stAvcDescs.Back());
        track->stAvcDescs.Back() = sets;
    }
    return true;
}

uint32_t Mep_IsoAddAacTrack(MepIsoFile *file, uint32_t timeScale) {
    if (timeScale == 0) return 0;
    MepIsoTrack *track = NewTrack(file);
    if (track == nullptr) return 0;
    track->bVideo = false;
    track->uiTimeScale = timeScale;
    return track->uiId;
}

bool Mep_IsoSetEsConfiguration(MepIsoFile *file, uint32_t trackId, const uint8_t *config, size_t len) {
    MepIsoTrack *track = FindTrack(file, trackId);
    if (track == nullptr || track->bVideo || config == nullptr || len == 0 || len > MEP_ISO_ES_CONFIG_MAX)
        return false;
    // The bytes are copied into the track, and a later call replaces the earlier configuration.
    memcpy(track->aucEsConfig, config, len);
    track->uiEsConfigLen = static_cast<uint32_t>(len);
    return true;
}

void Mep_IsoSetVideoProfileLevel(MepIsoFile *file, uint8_t level) {
    if (file != nullptr) file->ucVisualProfileLevel = level;
}

void Mep_IsoSetAudioProfileLevel(MepIsoFile *file, uint8_t level) {
    if (file != nullptr) file->ucAudioProfileLevel = level;
}

bool Mep_IsoWriteSample(MepIsoFile *file, uint32_t trackId, const uint8_t *sample, size_t len, uint32_t duration,
                        int32_t renderOffset, bool sync) {
    MepIsoTrack *track = FindTrack(file, trackId);
    // The tables take a 32-bit sample size, so longer samples are refused before anything reaches
    // the file.
    if (track == nullptr || (sample == nullptr && len != 0) || len > UINT32_MAX) return false;
    /* Without a description no reader could decode the sample. */
    if (track->bVideo && track->stAvcDescs.uiCount == 0) return false;
    // The newest description applies, and its 1-based number equals the count. Audio has a single
    // entry, number 1.
    uint32_t desc = track->bVideo ? static_cast<uint32_t>(track->stAvcDescs.uiCount) : 1;
    // Taken before the write, because WriteBytes moves ullWritePos past the sample.
    uint64_t offset = file->ullWritePos;
    if (!WriteBytes(file, sample, len)) return false;
    /* A sample the tables cannot take stays in the media data unreferenced. */
    if (!Mep_IsoTableAdd(track->stTable, offset, static_cast<uint32_t>(len), duration, renderOffset, sync, desc))
        return false;
    // Set only once the table holds the sample. From here on Mep_IsoAddAvcDescription appends
    // instead of replacing this description.
    track->uiDescOfLastSample = desc;
    return true;
}

uint64_t Mep_IsoTrackDecodeTime(const MepIsoFile *file, uint32_t trackId) {
    const MepIsoTrack *track = FindTrack(file, trackId);
    return track != nullptr ? track->stTable.ullDuration : 0;
}

void Mep_IsoSetStartDelay(MepIsoFile *file, uint32_t trackId, uint64_t movieTicks) {
    MepIsoTrack *track = FindTrack(file, trackId);
    if (track != nullptr) track->ullStartDelay = movieTicks;
}

uint64_t Mep_IsoTrackFirstPresentation(const MepIsoFile *file, uint32_t trackId) {
    const MepIsoTrack *track = FindTrack(file, trackId);
    return track != nullptr ? track->stTable.ullFirstPresent : 0;
}

// To be asked before Mep_IsoClose, which clears the failure flag and frees the file.
int Mep_IsoWriteError(const MepIsoFile *file) {
    return file != nullptr && file->bWriteFailed ? file->iWriteErrno : 0;
}

size_t Mep_IsoSampleTableBytes(const MepIsoFile *file) {
    size_t bytes = 0;
    for (uint32_t i = 0; file != nullptr && i < file->uiTrackCount; ++i)
        bytes += Mep_IsoTableBytes(file->astTracks[i].stTable);
    return bytes;
}

uint64_t Mep_IsoSampleCount(const MepIsoFile *file) {
    uint64_t count = 0;
    for (uint32_t i = 0; file != nullptr && i < file->uiTrackCount; ++i)
        count += Mep_IsoTableSampleCount(file->astTracks[i].stTable);
    return count;
}

bool Mep_IsoClose(MepIsoFile *file) {
    if (file == nullptr) return false;
    // The movie only points at the tracks, so the file object must outlive the building of the
    // box.
    MepIsoMovie movie = {file->astTracks, file->uiTrackCount, file->ucAudioProfileLevel, file->ucVisualProfileLevel,
                         file->ullCreationTime};
    MepIsoBuffer moov;
    Mep_IsoWriteMovieBox(movie, moov);
    // Taken before the movie box is written, which moves ullWritePos. With 100 bytes of samples it
    // is 140 - 24 = 116: a 16-byte header and the samples.
    uint64_t mediaDataLen = file->ullWritePos - file->ullMediaDataStart;
    /* After a failed write the movie box may still fit behind the last whole sample. */
    file->bWriteFailed = false;
    bool ok = !moov.bFailed && WriteBytes(file, moov.stBytes.pstData, moov.stBytes.uiCount);
    moov.stBytes.Free();

    uint8_t size[8];
    Mep_IsoStore64(size, mediaDataLen);
    // The 8 bytes skipped are the 32-bit size and the type. This goes round WriteBytes because it
    // overwrites instead of appending.
    ok = ok && fseeko(file->pFile, static_cast<off_t>(file->ullMediaDataStart + 8), SEEK_SET) == 0 &&
         fwrite(size, 1, sizeof(size), file->pFile) == sizeof(size);
    // fclose stands first so that it runs even when an earlier step has failed.
    ok = fclose(file->pFile) == 0 && ok;
    FreeFile(file);
    return ok;
}
