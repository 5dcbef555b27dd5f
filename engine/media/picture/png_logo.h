// A decoded PNG as the PNG and watermark calls use it: alpha at full and chroma resolution and the
// colours as a packed I420 picture, and the blend of one plane with it.
#pragma once

#include <cstdint>

#include "mem_records.h"

struct PngLogo {
    uint8_t *pucAlpha;     // uiWidth x uiHeight
    uint8_t *pucHalfAlpha; // (uiWidth / 2) x (uiHeight / 2)
    MemI420Frame stColours;
    uint32_t uiWidth;
    uint32_t uiHeight;
};

// The top-left uiWidth x uiHeight (both even) of decoded pixels whose rows are uiDecodedWidth pixels long.
// False when memory runs out; the logo then holds nothing to free.
bool Mem_Png_MakeLogo(const uint8_t *pucPixels, uint32_t uiDecodedWidth, uint32_t uiWidth, uint32_t uiHeight,
                      PngLogo *pstLogo);
void Mem_Png_FreeLogo(PngLogo *pstLogo);

// Blends the logo into the picture's planes, with its top-left corner at the picture's (iX, iY) (both even).
void Mem_Png_BlendLogo(const PngLogo &stLogo, const MemI420Frame &stPicture, int iX, int iY);

// A PNG's size from its header alone, so that the PNG calls can refuse a picture before decoding it.
// Like every PNG call, it works only while the table's PNG slot is filled: false then, and false (after the
// decoder's line) when the file has no readable PNG header.
bool Mem_Png_ReadSize(const char *pcPath, uint32_t *puiWidth, uint32_t *puiHeight);
