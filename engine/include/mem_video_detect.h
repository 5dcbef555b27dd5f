/* Measures the input frame rate and tells, picture by picture, which pictures to drop to hold a target. */
#ifndef MEM_VIDEO_DETECT_H
#define MEM_VIDEO_DETECT_H

#include <stdint.h>

#include "engine_export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MemVideoDetect MemVideoDetect;

/* A new detector, or NULL. It carries no lock: one caller at a time. */
ENGINE_API MemVideoDetect *Mem_VideoDetectOpen(void);
/* 1: drop this picture, 0: keep it (also for a NULL detector). */
ENGINE_API int Mem_VideoDetectNeedSkip(MemVideoDetect *pstDetect, uint32_t uiTargetFps);
/* Frees the detector; NULL is ignored. */
ENGINE_API void Mem_VideoDetectClose(MemVideoDetect *pstDetect);

#ifdef __cplusplus
}
#endif

#endif
