/* The audio encode context: 16-bit PCM in, one raw AAC-LC access unit (44,100 Hz, no ADTS header) out per
 * frame of 1024 samples per channel, with optional speech enhancement and processing statistics. */
#ifndef MEM_AUDIO_H
#define MEM_AUDIO_H

#include <stdint.h>

#include "engine_export.h"
#include "mem_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A new context, or NULL. bEnhance non-zero passes the PCM through the speech enhancer. */
ENGINE_API void *Mem_AudioCtxOpen(const MemAudioParam *pstAudioParam, int bEnhance);
/* Copies the parameters the context was opened with. Takes no lock. */
ENGINE_API int Mem_AudioCtxGetParam(void *hMemAudioEncodeCtx, MemAudioParam *pstAudioParam);
/* Processes one block of interleaved PCM. Returns 0 also when no frame was completed, leaving the output
 * untouched (clear it before each call); the output stays valid until the next call on the context. */
ENGINE_API int Mem_AudioProcStream(void *hMemAudioEncodeCtx, void *pvUnused, const uint8_t *pucInBuf, int32_t iInLen,
                                   uint8_t **ppucOutBuf, uint32_t *puiOutSize);
/* Average pre-processing and encode milliseconds per frame since the previous read. */
ENGINE_API int Mem_AudioGetStats(void *hMemAudioEncodeCtx, uint64_t *pullPreProcMs, uint64_t *pullEncodeMs);
ENGINE_API void Mem_AudioCtxClose(void *hMemAudioEncodeCtx);
/* The left channel of interleaved 16-bit stereo: the first sample of every 4 input bytes. */
ENGINE_API int Mem_AudioConvertSingle(const uint8_t *pucInBuf, int iCount, int iInLen, uint8_t *pucOutBuf,
                                      int *piOutLen);

#ifdef __cplusplus
}
#endif

#endif
