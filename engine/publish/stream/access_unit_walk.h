// One Annex-B access unit taken apart for the packaging calls (FLV tags, RTMP messages, MP4 samples), and
// the sequence-header state of a video stream that tells when a new AVC sequence header is due.
//
// Use: Mep_SeqHeadReset when the stream starts; per access unit Mep_WalkAccessUnit, then
//   - bSpsWithoutPps: log "No Nal after SPS" and drop the buffer (the header stays due);
//   - bNewSeqHead: put stSps and stPps into a new sequence header; once it is out, Mep_SeqHeadRemember;
//   - bPictureUsable: write the picture (stSlices; the SEI units in astSei go in front of it); pictures that
//     no header sent before describes are dropped.
// Every unit points into the caller's buffer: nothing is copied, and the units are valid as long as it is.
#pragma once

#include <stdint.h>

// A NAL unit from its header byte on, start code excluded; pucNal NULL and iLen 0 when there is none.
struct MepNalRef {
    const uint8_t *pucNal;
    int32_t iLen;
};

enum { MEP_AU_MAX_SEI = 8, MEP_PARAM_SET_MAX_LEN = 1024 };

struct MepAccessUnit {
    MepNalRef stSps;  // the first SPS in front of the first slice
    MepNalRef stPps;  // the unit that follows that SPS, taken as its PPS whatever its type
    MepNalRef astSei[MEP_AU_MAX_SEI];  // SEI units in front of the first slice (further ones are left out)
    int iSeiCount;
    // From the first slice's header byte to the end of the buffer: further slices and the units behind
    // them travel inside it, start codes included (Mep_NextSliceNal splits it). The slice data is never
    // scanned by the walk itself.
    MepNalRef stSlices;
    bool bKeyFrame;       // the first slice is an IDR slice
    bool bSpsWithoutPps;  // a due SPS was the buffer's last unit: no header can be built from it
    bool bNewSeqHead;     // stSps and stPps must go out as a new sequence header before the picture
    bool bSeqHeadChanged; // they differ from the last header's (false for the stream's first header)
    bool bPictureUsable;  // there are slices and a sequence header describes them
};

// The parameter sets of the last sequence header that went out on a stream.
struct MepSeqHeadState {
    bool bSent;  // a header went out since the stream started: pictures can be decoded
    bool bDue;   // the next SPS goes out as a header even if unchanged
    int32_t iSpsLen;
    int32_t iPpsLen;
    uint8_t aucSps[MEP_PARAM_SET_MAX_LEN];
    uint8_t aucPps[MEP_PARAM_SET_MAX_LEN];
};

// Nothing sent yet; the first SPS is due.
void Mep_SeqHeadReset(MepSeqHeadState *state);

// The next SPS goes out as a header even when it is unchanged; pictures in between stay usable.
void Mep_SeqHeadMarkDue(MepSeqHeadState *state);

// Takes the buffer apart; the state is only read.
void Mep_WalkAccessUnit(const uint8_t *data, int32_t len, const MepSeqHeadState *state, MepAccessUnit *unit);

// Records the SPS and PPS of a unit whose new sequence header went out.
void Mep_SeqHeadRemember(MepSeqHeadState *state, const MepAccessUnit *unit);

// Hands out the slice region's NAL units one by one (this scans the slice data): start with *cursor
// NULL; NULL when no unit is left.
const uint8_t *Mep_NextSliceNal(const MepAccessUnit *unit, const uint8_t **cursor, int32_t *nalLen);
