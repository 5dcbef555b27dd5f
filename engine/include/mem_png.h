/* PNG pictures and the watermark: a PNG's size, a PNG as an I420 picture over black, and a PNG logo
 * alpha-blended at a fixed place into each I420 picture. Every call decodes through the platform
 * function table's PNG slot, so they all fail while Mem_LoadSysFuncs has not filled it, also those that
 * need only the PNG's header. */
#ifndef MEM_PNG_H
#define MEM_PNG_H

#include <stdint.h>

#include "engine_export.h"
#include "mem_records.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MEM_WATERMARK_TAG 0xA5D57A5Au

/* What the host fills for Mem_Video_WaterMark_Open; the open call writes the position back rounded down
 * to even. */
typedef struct MemWaterMarkParam {
    const char *pucPngPath;
    uint32_t uiX;
    uint32_t uiY;
    uint32_t uiFrameWidth;  /* size of the pictures that will receive the logo */
    uint32_t uiFrameHeight;
} MemWaterMarkParam;

/* The watermark handle; it owns its alpha and logo planes. */
typedef struct MemWaterMark {
    uint32_t uiTag;
    uint8_t *pucAlpha;     /* uiWidth x uiHeight */
    uint8_t *pucHalfAlpha; /* at chroma resolution */
    uint32_t uiWidth;
    uint32_t uiHeight;
    uint32_t uiX;
    uint32_t uiY;
    MemI420Frame stLogo;   /* the logo's colours, packed */
    uint32_t uiFrameWidth; /* the smallest picture the logo may be blended into */
    uint32_t uiFrameHeight;
} MemWaterMark;

/* 0 with the PNG's size rounded down to multiples of 4, read from its header alone; 1 when the file has no
 * readable PNG header; 2 for a NULL argument. */
ENGINE_API int Mem_GetPngParam(const char *pucPngPath, uint32_t *puiWidth, uint32_t *puiHeight);
/* The PNG (its size rounded down to even, at least 10 x 10 and at most the largest picture an encoder of
 * the engine takes, whose size its header tells before anything is decoded) over black as a packed I420
 * picture. The caller frees the three planes and the record with free(). NULL on failure. */
ENGINE_API MemI420Frame *Mem_GetPngFrame(const char *pucPngPath);
/* NULL when the PNG cannot be decoded or the logo does not fit into pictures of the record's size; the
 * fit is judged from the PNG's header, before its pixels are decoded, and refused with a log line. */
ENGINE_API MemWaterMark *Mem_Video_WaterMark_Open(MemWaterMarkParam *pstParam);
/* Blends the logo into the frame in place. A frame smaller than the record's picture size is left alone.
 * Always 0. */
ENGINE_API int Mem_Video_WaterMark_ProFrame(MemWaterMark *hWaterMark, MemI420Frame *pstFrame);
ENGINE_API void Mem_Video_WaterMark_Close(MemWaterMark *hWaterMark);

#ifdef __cplusplus
}
#endif

#endif
