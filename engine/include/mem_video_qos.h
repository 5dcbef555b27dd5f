/* Turns the host's congestion measure into advice on picture size, frame rate and bitrate. */
#ifndef MEM_VIDEO_QOS_H
#define MEM_VIDEO_QOS_H

#include <stdint.h>

#include "engine_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The controller's state; the host may read it but changes it only through the calls below. */
typedef struct MemVideoQos {
    uint32_t uiLastLvl;             /* level at the last advice; 15 at open and after a size change */
    uint32_t uiFrameRate;           /* current values */
    uint32_t uiBitRate;
    uint32_t uiWidth;
    uint32_t uiHeight;
    uint32_t uiCalmCnt;             /* calm calls since the last drop, climb or probe */
    uint32_t uiLvl;                 /* quality level, 0 to 15 */
    uint32_t auiUpLvlBarrier[16];   /* per level: calm calls needed before climbing from it */
    uint32_t uiMinFrameRate;        /* lowest frame rate advised */
    uint32_t uiBaseBitRate;         /* the values at open, the bitrate clamped into its bounds */
    uint32_t uiBaseFrameRate;
    uint32_t uiBaseWidth;
    uint32_t uiBaseHeight;
    uint32_t uiResizeMode;          /* non-zero: size changes may be advised */
} MemVideoQos;

/* A controller at the top level with the given values as base. NULL when width, height or frame rate
 * is 0, or when it cannot be allocated. It carries no lock: one caller at a time. */
ENGINE_API MemVideoQos *Mem_VideoQosOpen(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiFrameRate,
                                         uint32_t uiBitRate, uint32_t uiResizeMode);
/* Takes one congestion value (the host's own measure; 30, 60, 160 and 300 are the thresholds).
 * 1: new values to apply; 0: nothing to change (also for a NULL controller, and, with a log line and
 * nothing counted, for a NULL output pointer). A size change writes all four outputs; a rate change
 * writes only the frame rate and bitrate. */
ENGINE_API int Mem_VideoQoSNeedChange(MemVideoQos *pstQos, uint64_t u64Congestion, uint32_t *puiWidth,
                                      uint32_t *puiHeight, uint32_t *puiFrameRate, uint32_t *puiBitRate);
/* The current values: 0; 1 for a NULL controller; 2 (with a log line) for a NULL output pointer. */
ENGINE_API int Mem_VideoGetQosChangeParam(MemVideoQos *pstQos, uint32_t *puiWidth, uint32_t *puiHeight,
                                          uint32_t *puiFrameRate, uint32_t *puiBitRate);
/* Frees the controller; NULL is ignored. */
ENGINE_API void Mem_VideoQosClose(MemVideoQos *pstQos);

#ifdef __cplusplus
}
#endif

#endif
