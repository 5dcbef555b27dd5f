// The 16-bit PCM resampler that the platform function table hands to hosts: 10 ms chunks of mono input,
// with the bytes of an incomplete chunk carried over to the next call.
#pragma once

#include <cstdint>

#include "media/audio/push_resampler.h"

const int32_t kResampleCarryBytes = 19200;

struct MemResampleCtx {
    webrtc::PushResampler<int16_t> *resampler;
    int32_t carryLen;      // bytes waiting in carryBuf, always under one chunk between calls
    uint8_t *carryBuf;     // kResampleCarryBytes bytes
    int32_t inRate;        // the rates given at open; every processing call must pass these
    int32_t outRate;
};

// NULL for equal rates (no resampler needed) and for input rates whose chunk the library or the carry
// buffer cannot take.
// Processing returns 1, touching neither the carry nor the output length, for a divisor of 0 or less and for
// rates other than the open's: the chunk sizes and the carry buffer were fixed by those.
void *Mwin_AudioResampleOpen(int iInRate, int iOutRate, int iChannels);
int Mwin_AudioResampleProc(void *hMemResampleCtx, int iDivisor, int iInRate, int iOutRate, const uint8_t *pucInBuf,
                           int iInLen, uint8_t *pucOutBuf, int *piOutLen);
void Mwin_AudioResampleClose(void **phMemResampleCtx);
