/* The video encode context: captured pictures in, H.264 pictures out. */
#ifndef MEM_VIDEO_H
#define MEM_VIDEO_H

#include <stdint.h>

#include "engine_export.h"
#include "mem_records.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MemVideoEncodeCtx MemVideoEncodeCtx;

/* Clamps the record's bitrate into the bounds for the encode size and frame rate (written back into
 * the record) and, unless codec is 1, opens the H.264 encoder. NULL on failure. */
ENGINE_API MemVideoEncodeCtx *Mem_VideoCtxOpen(MemVideoParam *pstVideoParam);
/* The context's stream record: clamped bitrate, current encode size and rates, last picture's flags.
 * Takes no lock: call it while no other call runs on the context. */
ENGINE_API int Mem_VideoCtxGetParam(MemVideoEncodeCtx *hMemVideoEncodeCtx, MemVideoParam *pstVideoParam);
/* Encodes the frame record when given, else the raw buffer in the stream's layout. 0 with size > 0: a
 * picture; 0 with size 0: dropped to hold the frame rate; 1: no output (held back by the encoder, or a
 * failure); 2: a NULL argument. The output's data stays valid until the next encode call. */
ENGINE_API int Mem_VideoEncode(MemVideoEncodeCtx *hMemVideoEncodeCtx, const uint8_t *pucRawBuf,
                               const MemI420FrameEx *pstFrame, int64_t timestamp, MemEncodeFrame *pstEncodeFrame);
/* A new encode size (both non-zero: a new encoder) with new rates, or new rates only. */
ENGINE_API int Mem_VideoReset(MemVideoEncodeCtx *hMemVideoEncodeCtx, int32_t iEncWidth, int32_t iEncHeight,
                              int32_t iFramerate, uint32_t uiBitrate);
/* Averages since the last read, in ms, and the current rates; the sums start again. */
ENGINE_API int Mem_VideoGetStats(MemVideoEncodeCtx *hMemVideoEncodeCtx, uint64_t *pu64AvgProcMs,
                                 uint64_t *pu64AvgEncodeMs, uint64_t *pu64AvgIntervalMs, uint32_t *puiFramerate,
                                 uint32_t *puiBitrate);
/* Pictures still held by the encoder are dropped. The handle must not be used again. */
ENGINE_API void Mem_VideoCtxClose(MemVideoEncodeCtx *hMemVideoEncodeCtx);

#ifdef __cplusplus
}
#endif

#endif
