/*
 * Turns decoded R, G, B, A pixels into an I420 logo with separate alpha planes, and blends that
 * logo into a picture. Making a logo allocates five buffers that the record owns until it is
 * freed. Blending uses the full alpha for luma and the quarter-size alpha for both chroma planes,
 * and writes without clipping, so the caller must have checked that the logo fits.
 */
#include <cstddef>
#include <cstdlib>
#include <libyuv.h>

#include "media/picture/png_logo.h"
#include "mem_sys.h"
#include "platform/mwin_png.h"
#include "zal.h"

namespace {

// Opacity 255 gives the logo's sample exactly and 0 leaves the picture's.
inline uint8_t Blend(uint32_t d, uint32_t s, uint32_t a) {
    // Adding 128, multiplying by 257 and shifting by 16 divides by 255 with rounding, without a
    // division. With d 100, s 200 and a 128 the weighted sum is 38300, which gives 150.
    return static_cast<uint8_t>(((d * (255 - a) + s * a + 128) * 257) >> 16);
}

void BlendPlane(uint8_t *pucDst, int iDstStride, const uint8_t *pucSrc, const uint8_t *pucAlpha, int iWidth,
                int iHeight) {
    for (int r = 0; r < iHeight; ++r) {
        uint8_t *dst = pucDst + static_cast<ptrdiff_t>(r) * iDstStride;
        const uint8_t *src = pucSrc + static_cast<ptrdiff_t>(r) * iWidth;
        const uint8_t *alpha = pucAlpha + static_cast<ptrdiff_t>(r) * iWidth;
        for (int c = 0; c < iWidth; ++c) dst[c] = Blend(dst[c], src[c], alpha[c]);
    }
}

} // namespace

bool Mem_Png_MakeLogo(const uint8_t *pucPixels, uint32_t uiDecodedWidth, uint32_t uiWidth, uint32_t uiHeight,
                      PngLogo *pstLogo) {
    const size_t size = static_cast<size_t>(uiWidth) * uiHeight;
    // Rows are stepped by the decoded width, not the logo's: a 101-pixel row cropped to 100 still
    // advances 404 bytes.
    const size_t rowBytes = static_cast<size_t>(uiDecodedWidth) * 4;
    *pstLogo = PngLogo{};
    pstLogo->uiWidth = uiWidth;
    pstLogo->uiHeight = uiHeight;
    pstLogo->pucAlpha = static_cast<uint8_t *>(Zal_MallocClr(size));
    pstLogo->pucHalfAlpha = static_cast<uint8_t *>(Zal_MallocClr(size / 4));
    MemI420Frame &colours = pstLogo->stColours;
    colours = MemI420Frame{static_cast<int32_t>(uiWidth), static_cast<int32_t>(uiHeight),
                           static_cast<uint8_t *>(Zal_MallocClr(size)), static_cast<uint8_t *>(Zal_MallocClr(size / 4)),
                           static_cast<uint8_t *>(Zal_MallocClr(size / 4)), static_cast<int32_t>(uiWidth),
                           static_cast<int32_t>(uiWidth / 2), static_cast<int32_t>(uiWidth / 2)};
    if (pstLogo->pucAlpha == nullptr || pstLogo->pucHalfAlpha == nullptr || colours.y == nullptr ||
        colours.u == nullptr || colours.v == nullptr) {
        // The record was cleared before the allocations, so whichever of them failed is a null
        // pointer that free ignores.
        Mem_Png_FreeLogo(pstLogo);
        return false;
    }

    for (size_t r = 0; r < uiHeight; ++r)
        for (size_t c = 0; c < uiWidth; ++c) pstLogo->pucAlpha[r * uiWidth + c] = pucPixels[r * rowBytes + c * 4 + 3];
    const size_t halfWidth = uiWidth / 2;
    for (size_t r = 0; r < uiHeight / 2; ++r) {
        // Each chroma alpha averages a 2 x 2 block. Four samples of 255 sum with the added 1 to
        // 1021 and stay 255; two of 255 and two of 0 give 127.
        const uint8_t *top = pstLogo->pucAlpha + static_cast<size_t>(2 * r) * uiWidth;
        const uint8_t *bottom = top + uiWidth;
        for (size_t c = 0; c < halfWidth; ++c)
            pstLogo->pucHalfAlpha[r * halfWidth + c] =
                static_cast<uint8_t>((top[2 * c] + top[2 * c + 1] + bottom[2 * c] + bottom[2 * c + 1] + 1) >> 2);
    }
    // libyuv's ABGR is R, G, B, A in memory. A logo of no area leaves the planes as they are.
    libyuv::ABGRToI420(pucPixels, static_cast<int>(rowBytes), colours.y, colours.stride_y, colours.u,
                       colours.stride_u, colours.v, colours.stride_v, colours.width, colours.height);
    return true;
}

void Mem_Png_FreeLogo(PngLogo *pstLogo) {
    free(pstLogo->pucAlpha);
    free(pstLogo->pucHalfAlpha);
    free(pstLogo->stColours.y);
    free(pstLogo->stColours.u);
    free(pstLogo->stColours.v);
    *pstLogo = PngLogo{};
}

void Mem_Png_BlendLogo(const PngLogo &stLogo, const MemI420Frame &stPicture, int iX, int iY) {
    const int width = static_cast<int>(stLogo.uiWidth), height = static_cast<int>(stLogo.uiHeight);
    BlendPlane(stPicture.y + static_cast<ptrdiff_t>(iY) * stPicture.stride_y + iX, stPicture.stride_y,
               stLogo.stColours.y, stLogo.pucAlpha, width, height);
    // Chroma has half the resolution, so a logo at (10, 6) starts at column 5 of row 3.
    BlendPlane(stPicture.u + static_cast<ptrdiff_t>(iY / 2) * stPicture.stride_u + iX / 2, stPicture.stride_u,
               stLogo.stColours.u, stLogo.pucHalfAlpha, width / 2, height / 2);
    BlendPlane(stPicture.v + static_cast<ptrdiff_t>(iY / 2) * stPicture.stride_v + iX / 2, stPicture.stride_v,
               stLogo.stColours.v, stLogo.pucHalfAlpha, width / 2, height / 2);
}

bool Mem_Png_ReadSize(const char *pcPath, uint32_t *puiWidth, uint32_t *puiHeight) {
    if (Mem_GetSysFuncSenv()->pfnDecodePng == nullptr) return false;
    return Mwin_ReadPngSize(pcPath, puiWidth, puiHeight);
}
