#include "publish/mp4/iso_movie_box.h"

namespace {

const uint32_t kUnityMatrix[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};

void PutMatrix(MepIsoBuffer &stOut) {
    for (uint32_t uiValue : kUnityMatrix) Mep_IsoPut32(stOut, uiValue);
}

uint64_t ToMovieScale(const MepIsoTrack &stTrack, uint64_t ullTicks) {
    if (stTrack.uiTimeScale == 0) return 0;
    /* In two steps, so that long recordings do not overflow. */
    return ullTicks / stTrack.uiTimeScale * MEP_ISO_MOVIE_TIME_SCALE +
           ullTicks % stTrack.uiTimeScale * MEP_ISO_MOVIE_TIME_SCALE / stTrack.uiTimeScale;
}

/* From the first picture shown to the end of the last one, in the movie's scale. */
uint64_t PresentedSpan(const MepIsoTrack &stTrack) {
    return ToMovieScale(stTrack, stTrack.stTable.ullPresentEnd - stTrack.stTable.ullFirstPresent);
}

/* What the track occupies of the movie: its start delay, then its presented span. */
uint64_t MovieDuration(const MepIsoTrack &stTrack) { return stTrack.ullStartDelay + PresentedSpan(stTrack); }

/* The track's media starts at its first presentation (pictures reordered for B-frames present later than
 * they decode), and after its start delay: without an edit list a player would show the media from its
 * first decoding time, at the movie's start. */
void WriteEditList(const MepIsoTrack &stTrack, MepIsoBuffer &stOut) {
    if (stTrack.ullStartDelay == 0 && stTrack.stTable.ullFirstPresent == 0) return;
    size_t uiEdts = Mep_IsoBeginBox(stOut, "edts");
    size_t uiBox = Mep_IsoBeginFullBox(stOut, "elst", 1, 0);
    Mep_IsoPut32(stOut, stTrack.ullStartDelay != 0 ? 2 : 1);
    if (stTrack.ullStartDelay != 0) {
        Mep_IsoPut64(stOut, stTrack.ullStartDelay);
        Mep_IsoPut64(stOut, UINT64_MAX); /* an empty edit */
        Mep_IsoPut32(stOut, 0x00010000);
    }
    Mep_IsoPut64(stOut, PresentedSpan(stTrack));
    Mep_IsoPut64(stOut, stTrack.stTable.ullFirstPresent);
    Mep_IsoPut32(stOut, 0x00010000); /* rate 1.0 */
    Mep_IsoEndBox(stOut, uiBox);
    Mep_IsoEndBox(stOut, uiEdts);
}

void WriteMovieHeader(const MepIsoMovie &stMovie, MepIsoBuffer &stOut) {
    uint64_t ullDuration = 0;
    uint32_t uiNextId = 1;
    for (uint32_t i = 0; i < stMovie.uiTrackCount; ++i) {
        const MepIsoTrack &stTrack = stMovie.pstTracks[i];
        if (!Mep_IsoTrackComplete(stTrack)) continue;
        if (MovieDuration(stTrack) > ullDuration) ullDuration = MovieDuration(stTrack);
        if (stTrack.uiId >= uiNextId) uiNextId = stTrack.uiId + 1;
    }
    size_t uiBox = Mep_IsoBeginFullBox(stOut, "mvhd", 1, 0);
    Mep_IsoPut64(stOut, stMovie.ullCreationTime);
    Mep_IsoPut64(stOut, stMovie.ullCreationTime);
    Mep_IsoPut32(stOut, MEP_ISO_MOVIE_TIME_SCALE);
    Mep_IsoPut64(stOut, ullDuration);
    Mep_IsoPut32(stOut, 0x00010000); /* rate 1.0 */
    Mep_IsoPut16(stOut, 0x0100);     /* volume 1.0 */
    Mep_IsoPutZeros(stOut, 10);
    PutMatrix(stOut);
    Mep_IsoPutZeros(stOut, 24);
    Mep_IsoPut32(stOut, uiNextId);
    Mep_IsoEndBox(stOut, uiBox);
}

void WriteObjectDescriptor(const MepIsoMovie &stMovie, MepIsoBuffer &stOut) {
    size_t uiBox = Mep_IsoBeginFullBox(stOut, "iods", 0, 0);
    size_t uiIod = Mep_IsoBeginDescriptor(stOut, 0x10);
    Mep_IsoPut16(stOut, (1 << 6) | 0x0F); /* descriptor id 1, no URL, no inline profiles, reserved bits */
    Mep_IsoPut8(stOut, 0xFF);             /* object descriptors */
    Mep_IsoPut8(stOut, 0xFF);             /* scene */
    Mep_IsoPut8(stOut, stMovie.ucAudioProfileLevel);
    Mep_IsoPut8(stOut, stMovie.ucVisualProfileLevel);
    Mep_IsoPut8(stOut, 0xFF); /* graphics */
    for (uint32_t i = 0; i < stMovie.uiTrackCount; ++i) {
        if (!Mep_IsoTrackComplete(stMovie.pstTracks[i])) continue;
        size_t uiInc = Mep_IsoBeginDescriptor(stOut, 0x0E);
        Mep_IsoPut32(stOut, stMovie.pstTracks[i].uiId);
        Mep_IsoEndDescriptor(stOut, uiInc);
    }
    Mep_IsoEndDescriptor(stOut, uiIod);
    Mep_IsoEndBox(stOut, uiBox);
}

void WriteTrackHeader(const MepIsoMovie &stMovie, const MepIsoTrack &stTrack, MepIsoBuffer &stOut) {
    size_t uiBox = Mep_IsoBeginFullBox(stOut, "tkhd", 1, 1); /* enabled */
    Mep_IsoPut64(stOut, stMovie.ullCreationTime);
    Mep_IsoPut64(stOut, stMovie.ullCreationTime);
    Mep_IsoPut32(stOut, stTrack.uiId);
    Mep_IsoPut32(stOut, 0);
    Mep_IsoPut64(stOut, MovieDuration(stTrack));
    Mep_IsoPutZeros(stOut, 8);
    Mep_IsoPut16(stOut, 0);                              /* layer */
    Mep_IsoPut16(stOut, 0);                              /* alternate group */
    Mep_IsoPut16(stOut, stTrack.bVideo ? 0 : 0x0100);    /* volume */
    Mep_IsoPut16(stOut, 0);
    PutMatrix(stOut);
    Mep_IsoPut32(stOut, static_cast<uint32_t>(stTrack.usWidth) << 16);
    Mep_IsoPut32(stOut, static_cast<uint32_t>(stTrack.usHeight) << 16);
    Mep_IsoEndBox(stOut, uiBox);
}

void WriteMediaHeader(const MepIsoMovie &stMovie, const MepIsoTrack &stTrack, MepIsoBuffer &stOut) {
    size_t uiBox = Mep_IsoBeginFullBox(stOut, "mdhd", 1, 0);
    Mep_IsoPut64(stOut, stMovie.ullCreationTime);
    Mep_IsoPut64(stOut, stMovie.ullCreationTime);
    Mep_IsoPut32(stOut, stTrack.uiTimeScale);
    Mep_IsoPut64(stOut, stTrack.stTable.ullDuration);
    /* "und": three letters of five bits, each minus 0x60. */
    Mep_IsoPut16(stOut, (('u' - 0x60) << 10) | (('n' - 0x60) << 5) | ('d' - 0x60));
    Mep_IsoPut16(stOut, 0);
    Mep_IsoEndBox(stOut, uiBox);
}

void WriteHandler(const MepIsoTrack &stTrack, MepIsoBuffer &stOut) {
    const char *pcName = stTrack.bVideo ? "VideoHandler" : "SoundHandler";
    size_t uiBox = Mep_IsoBeginFullBox(stOut, "hdlr", 0, 0);
    Mep_IsoPut32(stOut, 0);
    Mep_IsoPutType(stOut, stTrack.bVideo ? "vide" : "soun");
    Mep_IsoPutZeros(stOut, 12);
    Mep_IsoPutBytes(stOut, pcName, 13); /* with its terminating zero */
    Mep_IsoEndBox(stOut, uiBox);
}

void WriteMediaInformation(const MepIsoTrack &stTrack, MepIsoBuffer &stOut) {
    size_t uiMinf = Mep_IsoBeginBox(stOut, "minf");
    if (stTrack.bVideo) {
        size_t uiBox = Mep_IsoBeginFullBox(stOut, "vmhd", 0, 1);
        Mep_IsoPutZeros(stOut, 8); /* graphics mode, colour */
        Mep_IsoEndBox(stOut, uiBox);
    } else {
        size_t uiBox = Mep_IsoBeginFullBox(stOut, "smhd", 0, 0);
        Mep_IsoPutZeros(stOut, 4); /* balance */
        Mep_IsoEndBox(stOut, uiBox);
    }
    size_t uiDinf = Mep_IsoBeginBox(stOut, "dinf");
    size_t uiDref = Mep_IsoBeginFullBox(stOut, "dref", 0, 0);
    Mep_IsoPut32(stOut, 1);
    Mep_IsoEndBox(stOut, Mep_IsoBeginFullBox(stOut, "url ", 0, 1)); /* the data is in this file */
    Mep_IsoEndBox(stOut, uiDref);
    Mep_IsoEndBox(stOut, uiDinf);

    size_t uiStbl = Mep_IsoBeginBox(stOut, "stbl");
    Mep_IsoWriteSampleEntries(stTrack, stOut);
    Mep_IsoTableWriteBoxes(stTrack.stTable, stTrack.bVideo, stOut);
    Mep_IsoEndBox(stOut, uiStbl);
    Mep_IsoEndBox(stOut, uiMinf);
}

void WriteTrack(const MepIsoMovie &stMovie, const MepIsoTrack &stTrack, MepIsoBuffer &stOut) {
    size_t uiTrak = Mep_IsoBeginBox(stOut, "trak");
    WriteTrackHeader(stMovie, stTrack, stOut);
    WriteEditList(stTrack, stOut);
    size_t uiMdia = Mep_IsoBeginBox(stOut, "mdia");
    WriteMediaHeader(stMovie, stTrack, stOut);
    WriteHandler(stTrack, stOut);
    WriteMediaInformation(stTrack, stOut);
    Mep_IsoEndBox(stOut, uiMdia);
    Mep_IsoEndBox(stOut, uiTrak);
}

} // namespace

bool Mep_IsoTrackComplete(const MepIsoTrack &stTrack) {
    return stTrack.bVideo ? stTrack.stAvcDescs.uiCount != 0 : stTrack.uiEsConfigLen != 0;
}

void Mep_IsoWriteMovieBox(const MepIsoMovie &stMovie, MepIsoBuffer &stOut) {
    size_t uiMoov = Mep_IsoBeginBox(stOut, "moov");
    WriteMovieHeader(stMovie, stOut);
    WriteObjectDescriptor(stMovie, stOut);
    for (uint32_t i = 0; i < stMovie.uiTrackCount; ++i) {
        if (Mep_IsoTrackComplete(stMovie.pstTracks[i])) WriteTrack(stMovie, stMovie.pstTracks[i], stOut);
    }
    Mep_IsoEndBox(stOut, uiMoov);
}
