/* Picture conversion calls for the host: raw layouts to I420 of a requested size, I420 to 32-bit pixels,
 * and pasting a small I420 picture into a larger one. They keep no state and take no lock. */
#ifndef MEM_PICTURE_H
#define MEM_PICTURE_H

#include <stdint.h>

#include "engine_export.h"
#include "mem_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Source types of Mem_CovertRawToYuv420. */
enum {
    MEM_RAW_I420 = 2,         /* contiguous I420: luma w x h, then Cb and Cr of w/2 x h/2 */
    MEM_RAW_ARGB = 3,         /* 4 bytes a pixel: B, G, R, A */
    MEM_RAW_YUY2 = 5,         /* 2 bytes a pixel: Y0 U Y1 V */
    MEM_RAW_UYVY = 6,         /* 2 bytes a pixel: U Y0 V Y1 */
    MEM_RAW_RGB24 = 7,        /* 3 bytes a pixel: B, G, R */
    MEM_RAW_RGB24_FLIP = 8,   /* RGB24 with the bottom row first */
    MEM_RAW_MJPEG = 9,        /* one JPEG picture of exactly w x h, read as at most w x h x 2 bytes */
};

/* Converts a w x h source of the given type into pstFrame at dw x dh: scaled to cover the target with the
 * source's aspect and cut to its centre. Planes of pstFrame that are too small (or NULL) are freed with
 * free() and replaced by new ones, which belong to the caller. Sizes must be even and non-zero.
 * 0 on success, 1 on failure. */
ENGINE_API int Mem_CovertRawToYuv420(const uint8_t *pucSrc, uint32_t uiType, uint32_t uiWidth, uint32_t uiHeight,
                                     uint32_t uiDstWidth, uint32_t uiDstHeight, MemI420Frame *pstFrame);
/* The frame's pixels as B, G, R, A bytes (A = 255) into pucDst, which holds 4 x w x h bytes. 1 when the
 * frame is NULL, its size is not w x h, or the conversion fails. */
ENGINE_API int Mem_CovertYuv420toRGBA(const MemI420Frame *pstFrame, uint32_t uiWidth, uint32_t uiHeight,
                                      uint8_t *pucDst);
/* Pastes pstSrc into pstDst at (x, y) rounded down to even; a picture that does not fit is left out.
 * 1 when pstDst is NULL or a plane of either picture is NULL, else 0. */
ENGINE_API int Mem_MergeYuv420(const MemI420Frame *pstSrc, MemI420Frame *pstDst, uint32_t uiX, uint32_t uiY);

#ifdef __cplusplus
}
#endif

#endif
