/* The movie box of a finished file: movie header, initial object descriptor and one track box per track. */
#ifndef ISO_MOVIE_BOX_H
#define ISO_MOVIE_BOX_H

#include <cstdint>

#include "publish/mp4/iso_track.h"

enum { MEP_ISO_MOVIE_TIME_SCALE = 90000 };

struct MepIsoMovie {
    const MepIsoTrack *pstTracks;
    uint32_t uiTrackCount;
    uint8_t ucAudioProfileLevel; /* 0xFF: none */
    uint8_t ucVisualProfileLevel;
    uint64_t ullCreationTime; /* seconds since 1904 */
};

/* A track that can be read: video with a sample description, audio with its decoder configuration. */
bool Mep_IsoTrackComplete(const MepIsoTrack &track);

void Mep_IsoWriteMovieBox(const MepIsoMovie &movie, MepIsoBuffer &out);

#endif
