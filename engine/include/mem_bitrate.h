/* The H.264 bitrates the engine accepts for a picture size and frame rate. */
#ifndef MEM_BITRATE_H
#define MEM_BITRATE_H

#include <stdint.h>

#include "engine_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0.035 to 0.08 bits per pixel per frame, at 10 frames per second or more; 0, or 2 (with a log line) when an
 * output pointer is NULL. */
ENGINE_API int Mem_GetEncodeBitrate(uint32_t uiWidth, uint32_t uiHeight, int32_t iFramerate, uint32_t *puiMinBitrate,
                                    uint32_t *puiMaxBitrate);

#ifdef __cplusplus
}
#endif

#endif
