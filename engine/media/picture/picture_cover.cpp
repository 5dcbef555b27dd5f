#include "media/picture/picture_geometry.h"

namespace {

// Clears the two low bits and adds 4, so a multiple of 4 still grows by 4.
uint32_t NextQuad(uint32_t uiValue) { return (uiValue & ~3u) + 4; }

} // namespace

int Mem_Video_CoverSize(uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiDstWidth, uint32_t uiDstHeight,
                        uint32_t *puiCoverWidth, uint32_t *puiCoverHeight) {
    // A source without area cannot be scaled: answer the target itself, so that the scale refuses it.
    if (uiSrcWidth == 0 || uiSrcHeight == 0) {
        *puiCoverWidth = uiDstWidth;
        *puiCoverHeight = uiDstHeight;
        return 1;
    }
    const uint32_t srcByDst = uiSrcWidth * uiDstHeight;
    const uint32_t dstBySrc = uiSrcHeight * uiDstWidth;
    uint32_t width;
    uint32_t height;
    if (srcByDst < dstBySrc) {
        width = uiDstWidth;
        height = uiSrcHeight * uiDstWidth / uiSrcWidth;
    } else if (srcByDst > dstBySrc) {
        width = uiSrcWidth * uiDstHeight / uiSrcHeight;
        height = uiDstHeight;
    } else {
        if (uiSrcWidth == uiDstWidth) return 0;
        width = uiDstWidth;
        height = uiDstHeight;
    }
    if (height % 4 != 0) {
        width = NextQuad(width);
        height = NextQuad(height);
    }
    if (width % 4 != 0) {
        width = NextQuad(width);
        height = NextQuad(height);
    }
    *puiCoverWidth = width;
    *puiCoverHeight = height;
    return 1;
}
