/* The process-wide platform function table and the codec libraries loaded at run time. */
#ifndef MEM_SYS_H
#define MEM_SYS_H

#include <stdint.h>

#include "engine_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Library handles pass through these three types as void pointers, so the header needs no platform
   header. What the load function returns is what the lookup and free functions take. */
typedef void *(*MemLoadLibFn)(const char *pcName);
typedef void (*MemFreeLibFn)(void *hModule);
typedef void *(*MemGetFuncFn)(void *hModule, const char *pcName);
/* The PCM resampler (slots 3 to 5) serves mono 16-bit audio in 10 ms chunks of the input rate: a chunk is
 * (rate / 100) * 2 bytes, and bytes short of a whole chunk are carried over to the next call.
 * Open returns NULL for equal rates (processing then copies the input unchanged and needs no handle) and
 * for input rates from 1 to 1,599 Hz and from 960,100 Hz. A resampler for 2 channels, or for a rate of 0 or
 * less, fails (1) as soon as a whole chunk is due.
 * Processing returns 0; 1 when a chunk is refused (the rest of the input is dropped, the carry stays) or,
 * with different rates, for a divisor of 0; 2 for a NULL argument. The output length is divided by the
 * divisor. The output buffer must hold ((carry + input length) / chunk) whole chunks of
 * (output rate / 100) * 2 bytes each; the carry being under one chunk, (input length / chunk + 1) chunks
 * always suffice. */
typedef void *(*MemAudioResampleOpenFn)(int iInRate, int iOutRate, int iChannels);
typedef int (*MemAudioResampleProcFn)(void *hMemResampleCtx, int iDivisor, int iInRate, int iOutRate,
                                      const uint8_t *pucInBuf, int iInLen, uint8_t *pucOutBuf, int *piOutLen);
/* Takes the address of the handle, unlike MemFreeLibFn, so an implementation can clear the
   caller's pointer. */
typedef void (*MemAudioResampleCloseFn)(void **phMemResampleCtx);
typedef uint8_t *(*MemDecodePngFn)(const char *pcPath, uint32_t *puiWidth, uint32_t *puiHeight);

typedef struct MemSysFuncTable {
    MemLoadLibFn pfnLoadLib;
    MemFreeLibFn pfnFreeLib;
    MemGetFuncFn pfnGetFunc;
    MemAudioResampleOpenFn pfnAudioResampleOpen;
    MemAudioResampleProcFn pfnAudioResampleProc;
    MemAudioResampleCloseFn pfnAudioResampleClose;
    MemDecodePngFn pfnDecodePng;
    void *hOpenh264;
    void *hX264;
    void *hFdkAac;
} MemSysFuncTable;

ENGINE_API int Mem_LoadSysFuncs(void);
ENGINE_API int Mem_UnloadSysFuncs(void);
/* Hands out a pointer that is not const, so a caller can fill in or replace table entries through
   it. */
ENGINE_API MemSysFuncTable *Mem_GetSysFuncSenv(void);
ENGINE_API int Mem_Load(void);
ENGINE_API void Mem_Unload(void);
ENGINE_API int Mem_GetVideoCodec(int iCodec);
ENGINE_API void *Mem_GetOpenh264EncodeFunction(const char *pcName);
ENGINE_API void *Mem_GetX264EncodeFunction(const char *pcName);
/* The result carries no signature: cast it to the entry point's exact type and test it for NULL
   before calling, as aac_encode.cpp does. */
ENGINE_API void *Mem_GetAACEncodeFunction(const char *pcName);
ENGINE_API uint8_t *Mem_DecodePngBuf(const char *pcPath, uint32_t *puiWidth, uint32_t *puiHeight);

#ifdef __cplusplus
}
#endif

#endif
