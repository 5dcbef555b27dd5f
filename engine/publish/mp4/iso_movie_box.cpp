/*
 * Turns the collected tracks into the movie box, in memory, once all samples are known. The movie
 * header, the object descriptor and the track boxes each apply Mep_IsoTrackComplete, so an
 * incomplete track is missing from all three alike. Two time scales meet here: the movie's 90,000
 * and each track's own, with ToMovieScale converting from the second to the first. Allocation
 * failures are not checked on the way; they stay recorded in the output buffer for the caller to
 * test.
 */
#include "publish/mp4/iso_movie_box.h"

namespace {

// The first two non-zero values are 1.0 in 16.16 fixed point, the last one is 1.0 in 2.30.
const uint32_t kUnityMatrix[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};

void PutMatrix(MepIsoBuffer &out) {
    for (uint32_t value : kUnityMatrix) Mep_IsoPut32(out, value);
}

// Whole seconds are converted first, then the remainder, rounded down. At a scale of 48,000,
// 72,000 ticks give 1 * 90,000 + 24,000 * 90,000 / 48,000 = 135,000.
uint64_t ToMovieScale(const MepIsoTrack &track, uint64_t ticks) {
    if (track.uiTimeScale == 0) return 0;
    /* In two steps, so that long recordings do not overflow. */
    return ticks / track.uiTimeScale * MEP_ISO_MOVIE_TIME_SCALE +
           ticks % track.uiTimeScale * MEP_ISO_MOVIE_TIME_SCALE / track.uiTimeScale;
}

/* From the first picture shown to the end of the last one, in the movie's scale. */
uint64_t PresentedSpan(const MepIsoTrack &track) {
    // Subtracting in the track's own scale before converting means that the result is rounded only
    // once.
    return ToMovieScale(track, track.stTable.ullPresentEnd - track.stTable.ullFirstPresent);
}

/* What the track occupies of the movie: its start delay, then its presented span. */
uint64_t MovieDuration(const MepIsoTrack &track) { return track.ullStartDelay + PresentedSpan(track); }

/* The track's media starts at its first presentation (pictures reordered for B-frames present later than
 * they decode), and after its start delay: without an edit list a player would show the media from its
 * first decoding time, at the movie's start. */
void WriteEditList(const MepIsoTrack &track, MepIsoBuffer &out) {
    // With neither a delay nor a late first picture, the media maps one to one onto the movie and
    // needs no edit.
    if (track.ullStartDelay == 0 && track.stTable.ullFirstPresent == 0) return;
    size_t edts = Mep_IsoBeginBox(out, "edts");
    size_t box = Mep_IsoBeginFullBox(out, "elst", 1, 0);
    // The count has to match the entries below: the empty edit is written only when there is a
    // delay. A delay of 9,000 and a first presentation of 3,000 give two entries: 9,000 ticks (0.1
    // s) of nothing, then the presented span from media time 3,000.
    Mep_IsoPut32(out, track.ullStartDelay != 0 ? 2 : 1);
    if (track.ullStartDelay != 0) {
        // The delay is kept in movie ticks already, so it is not converted.
        Mep_IsoPut64(out, track.ullStartDelay);
        // All ones is -1 in the signed 64-bit media time.
        Mep_IsoPut64(out, UINT64_MAX); /* an empty edit */
        Mep_IsoPut32(out, 0x00010000);
    }
    // The two fields of this entry use different scales: the length is in movie ticks, the media
    // time below it in the track's own.
    Mep_IsoPut64(out, PresentedSpan(track));
    Mep_IsoPut64(out, track.stTable.ullFirstPresent);
    Mep_IsoPut32(out, 0x00010000); /* rate 1.0 */
    Mep_IsoEndBox(out, box);
    Mep_IsoEndBox(out, edts);
}

void WriteMovieHeader(const MepIsoMovie &movie, MepIsoBuffer &out) {
    uint64_t duration = 0;
    uint32_t nextId = 1;
    for (uint32_t i = 0; i < movie.uiTrackCount; ++i) {
        const MepIsoTrack &track = movie.pstTracks[i];
        if (!Mep_IsoTrackComplete(track)) continue;
        // The movie lasts as long as its longest track, start delay included.
        if (MovieDuration(track) > duration) duration = MovieDuration(track);
        // Stays above each id in use: if only track 2 is complete, the next id is still 3.
        if (track.uiId >= nextId) nextId = track.uiId + 1;
    }
    size_t box = Mep_IsoBeginFullBox(out, "mvhd", 1, 0);
    Mep_IsoPut64(out, movie.ullCreationTime);
    Mep_IsoPut64(out, movie.ullCreationTime);
    Mep_IsoPut32(out, MEP_ISO_MOVIE_TIME_SCALE);
    Mep_IsoPut64(out, duration);
    Mep_IsoPut32(out, 0x00010000); /* rate 1.0 */
    Mep_IsoPut16(out, 0x0100);     /* volume 1.0 */
    Mep_IsoPutZeros(out, 10);
    PutMatrix(out);
    Mep_IsoPutZeros(out, 24);
    Mep_IsoPut32(out, nextId);
    Mep_IsoEndBox(out, box);
}

// The descriptors nest, so the outer one is ended after the id entries, whose bytes its length
// must cover.
void WriteObjectDescriptor(const MepIsoMovie &movie, MepIsoBuffer &out) {
    size_t box = Mep_IsoBeginFullBox(out, "iods", 0, 0);
    size_t iod = Mep_IsoBeginDescriptor(out, 0x10);
    // The id takes the top ten bits, so the value is 0x004F.
    Mep_IsoPut16(out, (1 << 6) | 0x0F); /* descriptor id 1, no URL, no inline profiles, reserved bits */
    Mep_IsoPut8(out, 0xFF);             /* object descriptors */
    Mep_IsoPut8(out, 0xFF);             /* scene */
    Mep_IsoPut8(out, movie.ucAudioProfileLevel);
    Mep_IsoPut8(out, movie.ucVisualProfileLevel);
    Mep_IsoPut8(out, 0xFF); /* graphics */
    for (uint32_t i = 0; i < movie.uiTrackCount; ++i) {
        if (!Mep_IsoTrackComplete(movie.pstTracks[i])) continue;
        // Each entry refers to a track by its id, which is why tracks left out of the movie must
        // be skipped here as well.
        size_t inc = Mep_IsoBeginDescriptor(out, 0x0E);
        Mep_IsoPut32(out, movie.pstTracks[i].uiId);
        Mep_IsoEndDescriptor(out, inc);
    }
    Mep_IsoEndDescriptor(out, iod);
    Mep_IsoEndBox(out, box);
}

void WriteTrackHeader(const MepIsoMovie &movie, const MepIsoTrack &track, MepIsoBuffer &out) {
    size_t box = Mep_IsoBeginFullBox(out, "tkhd", 1, 1); /* enabled */
    Mep_IsoPut64(out, movie.ullCreationTime);
    Mep_IsoPut64(out, movie.ullCreationTime);
    Mep_IsoPut32(out, track.uiId);
    Mep_IsoPut32(out, 0);
    // In movie ticks with the start delay, unlike the duration in the media header.
    Mep_IsoPut64(out, MovieDuration(track));
    Mep_IsoPutZeros(out, 8);
    Mep_IsoPut16(out, 0);                         /* layer */
    Mep_IsoPut16(out, 0);                         /* alternate group */
    Mep_IsoPut16(out, track.bVideo ? 0 : 0x0100); /* volume */
    Mep_IsoPut16(out, 0);
    PutMatrix(out);
    // 16.16 fixed point: a width of 1280 becomes 0x05000000. This is the size given when the track
    // was added; each sample description carries its own.
    Mep_IsoPut32(out, static_cast<uint32_t>(track.usWidth) << 16);
    Mep_IsoPut32(out, static_cast<uint32_t>(track.usHeight) << 16);
    Mep_IsoEndBox(out, box);
}

void WriteMediaHeader(const MepIsoMovie &movie, const MepIsoTrack &track, MepIsoBuffer &out) {
    size_t box = Mep_IsoBeginFullBox(out, "mdhd", 1, 0);
    Mep_IsoPut64(out, movie.ullCreationTime);
    Mep_IsoPut64(out, movie.ullCreationTime);
    Mep_IsoPut32(out, track.uiTimeScale);
    // The sum of the sample durations in the track's own scale, untouched by the edit list.
    Mep_IsoPut64(out, track.stTable.ullDuration);
    /* "und": three letters of five bits, each minus 0x60. */
    Mep_IsoPut16(out, (('u' - 0x60) << 10) | (('n' - 0x60) << 5) | ('d' - 0x60));
    Mep_IsoPut16(out, 0);
    Mep_IsoEndBox(out, box);
}

void WriteHandler(const MepIsoTrack &track, MepIsoBuffer &out) {
    const char *name = track.bVideo ? "VideoHandler" : "SoundHandler";
    size_t box = Mep_IsoBeginFullBox(out, "hdlr", 0, 0);
    Mep_IsoPut32(out, 0);
    Mep_IsoPutType(out, track.bVideo ? "vide" : "soun");
    Mep_IsoPutZeros(out, 12);
    // Both names have 12 letters, so one length serves either; a name of another length would need
    // its own.
    Mep_IsoPutBytes(out, name, 13); /* with its terminating zero */
    Mep_IsoEndBox(out, box);
}

void WriteMediaInformation(const MepIsoTrack &track, MepIsoBuffer &out) {
    size_t minf = Mep_IsoBeginBox(out, "minf");
    if (track.bVideo) {
        size_t box = Mep_IsoBeginFullBox(out, "vmhd", 0, 1);
        Mep_IsoPutZeros(out, 8); /* graphics mode, colour */
        Mep_IsoEndBox(out, box);
    } else {
        size_t box = Mep_IsoBeginFullBox(out, "smhd", 0, 0);
        Mep_IsoPutZeros(out, 4); /* balance */
        Mep_IsoEndBox(out, box);
    }
    size_t dinf = Mep_IsoBeginBox(out, "dinf");
    size_t dref = Mep_IsoBeginFullBox(out, "dref", 0, 0);
    // The single entry below is the one that the sample entries name with data reference index 1.
    Mep_IsoPut32(out, 1);
    // Begun and ended at once: a box of 12 bytes with no location, which flag 1 makes unnecessary.
    Mep_IsoEndBox(out, Mep_IsoBeginFullBox(out, "url ", 0, 1)); /* the data is in this file */
    Mep_IsoEndBox(out, dref);
    Mep_IsoEndBox(out, dinf);

    size_t stbl = Mep_IsoBeginBox(out, "stbl");
    // Comes before the tables, as both go into the same stbl box: the descriptions are what the
    // samples' description numbers refer to.
    Mep_IsoWriteSampleEntries(track, out);
    Mep_IsoTableWriteBoxes(track.stTable, track.bVideo, out);
    Mep_IsoEndBox(out, stbl);
    Mep_IsoEndBox(out, minf);
}

void WriteTrack(const MepIsoMovie &movie, const MepIsoTrack &track, MepIsoBuffer &out) {
    size_t trak = Mep_IsoBeginBox(out, "trak");
    WriteTrackHeader(movie, track, out);
    WriteEditList(track, out);
    size_t mdia = Mep_IsoBeginBox(out, "mdia");
    WriteMediaHeader(movie, track, out);
    WriteHandler(track, out);
    WriteMediaInformation(track, out);
    Mep_IsoEndBox(out, mdia);
    Mep_IsoEndBox(out, trak);
}

} // namespace

// Samples are not asked for, so a configured track without any still gets its boxes. The sample
// entry code relies on this test for a non-empty decoder configuration.
bool Mep_IsoTrackComplete(const MepIsoTrack &track) {
    return track.bVideo ? track.stAvcDescs.uiCount != 0 : track.uiEsConfigLen != 0;
}

// Returns no result: the caller must test out.bFailed before using the bytes.
void Mep_IsoWriteMovieBox(const MepIsoMovie &movie, MepIsoBuffer &out) {
    size_t moov = Mep_IsoBeginBox(out, "moov");
    WriteMovieHeader(movie, out);
    WriteObjectDescriptor(movie, out);
    for (uint32_t i = 0; i < movie.uiTrackCount; ++i) {
        if (Mep_IsoTrackComplete(movie.pstTracks[i])) WriteTrack(movie, movie.pstTracks[i], out);
    }
    Mep_IsoEndBox(out, moov);
}
