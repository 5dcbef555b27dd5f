// The record behind an audio encode context handle.
#pragma once

#include <cstdint>

#include "media/audio/aac_encode.h"
#include "mem_records.h"
#include "zal.h"

class enhancer;

struct MemAudioEncodeCtx {
    uint32_t tag;     // kAudioCtxTag while open
    int32_t isValid;  // 1 after a successful open
    ZAL_MUTEX mutex;
    MemAudioParam param;
    MemAACEncode *pstAACEncode;  // NULL when codec is not 0
    int32_t pending;             // bytes waiting at the start of audio_enc_buf, less than one frame
    uint8_t *audio_enc_buf;      // nb_samples x 16 bytes
    uint64_t preProcMsSum;
    uint64_t encodeMsSum;
    uint32_t frameCount;
    enhancer *pEnhancer;
};

const uint32_t kAudioCtxTag = 0xADA57A5A;

// Encodes one frame and adds its time to the statistics. 0 or 1.
int Mem_EncodeAudioStream(MemAudioEncodeCtx *pstEncodeCtx, const uint8_t *pucFrame, uint8_t **ppucOutBuf,
                          uint32_t *puiOutSize);
