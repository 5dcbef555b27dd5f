// The ADTS frames of one audio call, each with its payload, its header's fields and its own time.
//
// Use: Mep_AdtsWalkStart with the buffer and the call's time, then Mep_AdtsWalkNext until it returns
// false. The payload points into the caller's buffer (nothing is copied).
#pragma once

#include <stdint.h>

#include "publish/stream/mep_es_scan.h"

struct MepAdtsFrame {
    const uint8_t *pucPayload;  // the raw AAC frame behind the 7-byte header
    int32_t iPayloadLen;
    MepAacConfig stConfig;      // this frame's header fields
    // ms: the call's time for the first frame; each next one 1024 samples later at its header's sampling
    // rate, rounded from the sample count so that the times never drift from it.
    uint64_t ullTime;
};

struct MepAdtsWalk {
    const uint8_t *pucData;
    int32_t iLen;
    const uint8_t *pucCursor;
    uint64_t ullRunStart;  // ms at the first frame of the current run of one sampling rate
    uint64_t ullSamples;   // samples of that run handed out so far
    uint32_t uiRate;       // its sampling rate
};

enum { MEP_AAC_SPECIFIC_CONFIG_LEN = 2 };

void Mep_AdtsWalkStart(MepAdtsWalk *walk, const uint8_t *data, int32_t len, uint64_t time);

// The next whole frame; false at the end of the buffer or at the first byte that does not start a frame.
bool Mep_AdtsWalkNext(MepAdtsWalk *walk, MepAdtsFrame *frame);

// Hz of the header's sampling index; 0 for the reserved ones.
uint32_t Mep_AacSamplingRate(MepAacConfig config);

// The AudioSpecificConfig of a stream with these header fields.
void Mep_AacBuildSpecificConfig(uint8_t *out, MepAacConfig config);
