/* Walks over the encoded buffers that the host hands to the packaging calls: Annex-B H.264 access units
 * and ADTS AAC frames. Nothing here reads outside [data, data + len), keeps state or allocates. */
#ifndef MEP_ES_SCAN_H
#define MEP_ES_SCAN_H

#include <stdint.h>

enum {
    MEP_NAL_SLICE = 1,
    MEP_NAL_IDR = 5,
    MEP_NAL_SPS = 7,
};

enum { MEP_ADTS_HEADER_LEN = 7 };

inline int Mep_NalType(const uint8_t *pucNal) { return pucNal[0] & 0x1F; }

/* Hands out the next NAL unit from the cursor on (its header byte, start code excluded) and moves the cursor
 * to its end; a slice unit reaches to the end of the buffer. NULL when no further unit starts. */
const uint8_t *Mep_FindNextNal(const uint8_t **ppucCursor, const uint8_t *pucData, int32_t iLen,
                               int32_t *piNalLen);

/* Hands out the ADTS frame that starts at the cursor and moves the cursor past it. NULL when the cursor does
 * not stand on a whole frame inside the buffer. */
const uint8_t *Mep_FindNextAdts(const uint8_t **ppucCursor, const uint8_t *pucData, int32_t iLen,
                                int32_t *piFrameLen);

/* 1 when the first NAL unit of the buffer is a sequence parameter set, else 0. */
int Mep_IsSpsFirst(const uint8_t *pucData, int32_t iLen);

/* The header fields that an AAC stream takes from its first ADTS frame. */
typedef struct MepAacConfig {
    uint8_t ucProfile;
    uint8_t ucSampleIdx;
    uint8_t ucChannelCfg;
} MepAacConfig;

/* Reads the fields of the 7-byte header at pucFrame (a frame handed out by Mep_FindNextAdts). */
MepAacConfig Mep_AdtsReadConfig(const uint8_t *pucFrame);

#endif
