// Walks over the encoded buffers that the host hands to the packaging calls: Annex-B H.264 access units
// and ADTS AAC frames. Nothing here reads outside [data, data + len), keeps state or allocates.
#pragma once

#include <stdint.h>

enum {
    MEP_NAL_SLICE = 1,
    MEP_NAL_IDR = 5,
    MEP_NAL_SEI = 6,
    MEP_NAL_SPS = 7,
};

enum { MEP_ADTS_HEADER_LEN = 7 };

inline int Mep_NalType(const uint8_t *nal) { return nal[0] & 0x1F; }

inline bool Mep_NalIsSlice(const uint8_t *nal) {
    return Mep_NalType(nal) == MEP_NAL_SLICE || Mep_NalType(nal) == MEP_NAL_IDR;
}

// Length of the start code at p (4 or 3), or 0; the 4-byte form is tested first so that 00 00 00 01 is
// never read as a zero byte and a 3-byte code. Only bytes before end are read.
int Mep_StartCodeLen(const uint8_t *p, const uint8_t *end);

// The first position from p on where Mep_StartCodeLen finds a start code, or NULL; fast over slice data,
// where start codes are rare.
const uint8_t *Mep_FindStartCode(const uint8_t *p, const uint8_t *end);

// Hands out the next NAL unit from the cursor on (its header byte, start code excluded) and moves the cursor
// to its end; a slice unit reaches to the end of the buffer. NULL when no further unit starts.
const uint8_t *Mep_FindNextNal(const uint8_t **cursor, const uint8_t *data, int32_t len, int32_t *nalLen);

// Hands out the ADTS frame that starts at the cursor and moves the cursor past it. NULL when the cursor does
// not stand on a whole frame inside the buffer.
const uint8_t *Mep_FindNextAdts(const uint8_t **cursor, const uint8_t *data, int32_t len, int32_t *frameLenOut);

// 1 when the first NAL unit of the buffer is a sequence parameter set, else 0.
int Mep_IsSpsFirst(const uint8_t *data, int32_t len);

// The header fields that an AAC stream takes from its first ADTS frame.
struct MepAacConfig {
    uint8_t ucProfile;
    uint8_t ucSampleIdx;
    uint8_t ucChannelCfg;
};

// Reads the fields of the 7-byte header at frame (a frame handed out by Mep_FindNextAdts).
MepAacConfig Mep_AdtsReadConfig(const uint8_t *frame);
