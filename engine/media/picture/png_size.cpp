/*
 * Reads a PNG's size through the platform reader, provided the decode slot is filled.
 */
#include "media/picture/png_size.h"

#include "mem_sys.h"
#include "platform/mwin_png.h"

bool Mem_Png_ReadSize(const char *pcPath, uint32_t *puiWidth, uint32_t *puiHeight) {
    if (Mem_GetSysFuncSenv()->pfnDecodePng == nullptr) return false;
    return Mwin_ReadPngSize(pcPath, puiWidth, puiHeight);
}
