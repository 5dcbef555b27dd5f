// AAC-LC encoding of one 1024-sample frame at a time through the fdk-aac library loaded at run time.
#pragma once

#include <cstdint>

#include "mem_records.h"

struct AACENCODER;

struct MemAACEncode {
    AACENCODER *m_handle;  // NULL until the encoder is fully set up
    int32_t sampleRate;
    int32_t channels;
    int32_t frameSize;
    int32_t bitrate;
    int32_t afterburner;
    int32_t frameLength;
    uint8_t *outBuf;
    int32_t outBufSize;
};

// The record comes zero-filled from the caller. 0 on success, 1 on failure, 2 for a NULL argument.
int aac_encode_init(MemAACEncode *hAACEncode, const MemAudioParam *pstAudioParam);
// Encodes one frame of interleaved 16-bit PCM into the record's output buffer (raw access unit).
int aac_encode_frame(MemAACEncode *hAACEncode, int *piGotPacket, const uint8_t *pucFrame, uint8_t **ppucOutBuf,
                     uint32_t *puiOutSize);
// Closes the encoder, frees the record and clears the caller's pointer.
void Mem_AACEncodeClose(MemAACEncode **phEncode);
