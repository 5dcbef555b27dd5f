/*
 * Places a PNG logo on pictures. Opening checks the header's size against the frame, decodes, and
 * moves the converted planes into a tagged handle; each picture is then blended in place, and
 * closing frees the planes and the handle. The tag marks a live handle for the other two calls. No
 * lock is taken here, so closing must not overlap with blending on the same handle.
 */
#include <cstdlib>

#include "media/picture/png_logo.h"
#include "mem_png.h"
#include "mem_sys.h"
#include "platform/engine_log.h"
#include "zal.h"

ENGINE_LOG_MODULE(kLogMedia);

namespace {

// In 64 bits, so that a position near the top of the range does not wrap into a fit.
bool LogoFits(const MemWaterMarkParam &stParam, uint32_t uiWidth, uint32_t uiHeight) {
    // With uiX 4294967294 and a width of 10 the 32-bit sum would be 8.
    return uint64_t{stParam.uiX} + uiWidth <= stParam.uiFrameWidth &&
           uint64_t{stParam.uiY} + uiHeight <= stParam.uiFrameHeight;
}

} // namespace

MemWaterMark *Mem_Video_WaterMark_Open(MemWaterMarkParam *pstParam) {
    ZAL_CHK_PARAM_RET(pstParam, nullptr);
    uint32_t decodedWidth = 0, decodedHeight = 0;
    if (!Mem_Png_ReadSize(pstParam->pucPngPath, &decodedWidth, &decodedHeight)) return nullptr;
    // An even corner falls on a whole chroma sample; 101 becomes 100. The caller's record is
    // changed, even when the open then fails.
    pstParam->uiX &= ~1u;
    pstParam->uiY &= ~1u;
    // The header's size decides before the pixels are decoded: a logo that cannot fit costs nothing.
    if (!LogoFits(*pstParam, decodedWidth & ~1u, decodedHeight & ~1u)) {
        ENGINE_LOG(ZAL_LOG_ERR, "logo of %ux%u at %u,%u does not fit %ux%u", decodedWidth & ~1u, decodedHeight & ~1u,
                   pstParam->uiX, pstParam->uiY, pstParam->uiFrameWidth, pstParam->uiFrameHeight);
        return nullptr;
    }
    uint8_t *pixels = Mem_DecodePngBuf(pstParam->pucPngPath, &decodedWidth, &decodedHeight);
    if (pixels == nullptr) return nullptr;
    const uint32_t width = decodedWidth & ~1u, height = decodedHeight & ~1u;
    // The file may have changed since its header was read.
    if (!LogoFits(*pstParam, width, height)) {
        free(pixels);
        return nullptr;
    }
    PngLogo logo;
    const bool made = Mem_Png_MakeLogo(pixels, decodedWidth, width, height, &logo);
    free(pixels);
    if (!made) return nullptr;
    MemWaterMark *mark = static_cast<MemWaterMark *>(Zal_MallocClr(sizeof(MemWaterMark)));
    if (mark == nullptr) {
        // Until the handle exists the logo still owns its planes.
        Mem_Png_FreeLogo(&logo);
        return nullptr;
    }
    mark->uiTag = MEM_WATERMARK_TAG;
    // Ownership of the five planes passes to the handle here, so the local logo must not be freed.
    mark->pucAlpha = logo.pucAlpha;
    mark->pucHalfAlpha = logo.pucHalfAlpha;
    mark->uiWidth = width;
    mark->uiHeight = height;
    mark->uiX = pstParam->uiX;
    mark->uiY = pstParam->uiY;
    mark->stLogo = logo.stColours;
    mark->uiFrameWidth = pstParam->uiFrameWidth;
    mark->uiFrameHeight = pstParam->uiFrameHeight;
    return mark;
}

int Mem_Video_WaterMark_ProFrame(MemWaterMark *hWaterMark, MemI420Frame *pstFrame) {
    // A null or untagged handle leaves the picture unmarked and still reports MEM_OK. Below,
    // negative sizes are turned away before the unsigned casts, where -1 would pass as 4294967295.
    if (hWaterMark == nullptr || hWaterMark->uiTag != MEM_WATERMARK_TAG || pstFrame == nullptr) return MEM_OK;
    // A picture smaller than the one the logo was placed for cannot hold it.
    if (pstFrame->y == nullptr || pstFrame->u == nullptr || pstFrame->v == nullptr || pstFrame->width < 0 ||
        pstFrame->height < 0 || static_cast<uint32_t>(pstFrame->width) < hWaterMark->uiFrameWidth ||
        static_cast<uint32_t>(pstFrame->height) < hWaterMark->uiFrameHeight)
        return MEM_OK;
    // A borrowed view for the blend; the handle keeps the planes.
    const PngLogo logo{hWaterMark->pucAlpha, hWaterMark->pucHalfAlpha, hWaterMark->stLogo, hWaterMark->uiWidth,
                       hWaterMark->uiHeight};
    Mem_Png_BlendLogo(logo, *pstFrame, static_cast<int>(hWaterMark->uiX), static_cast<int>(hWaterMark->uiY));
    return MEM_OK;
}

void Mem_Video_WaterMark_Close(MemWaterMark *hWaterMark) {
    if (hWaterMark == nullptr || hWaterMark->uiTag != MEM_WATERMARK_TAG) return;
    hWaterMark->uiTag = 0;
    free(hWaterMark->pucAlpha);
    free(hWaterMark->pucHalfAlpha);
    free(hWaterMark->stLogo.y);
    free(hWaterMark->stLogo.u);
    free(hWaterMark->stLogo.v);
    free(hWaterMark);
}
