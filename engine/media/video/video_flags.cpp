/*
 * Decides how the next picture is shaped by writing the rotate, scale and crop flags into the
 * parameters; the camera id selects the unturned or the turned branch.
 */
#include "media/video/video_prepare.h"

void Mem_Video_UpdateFlags(MemVideoParam *pstParam, int iPictureWidth) {
    // Products wrap as 32-bit values would, without overflowing a signed type.
    const uint32_t width = static_cast<uint32_t>(pstParam->width);
    const uint32_t height = static_cast<uint32_t>(pstParam->height);
    const uint32_t encWidth = static_cast<uint32_t>(pstParam->enc_width);
    const uint32_t encHeight = static_cast<uint32_t>(pstParam->enc_height);

    if (pstParam->cameraid < 2) {
        pstParam->need_rotate = 0;
        // The same shape at another size is scaled whole, without a cut: 1280x720 to 640x360 gives
        // 1280 * 360 == 720 * 640 == 460800.
        if (height != encHeight && width * encHeight == height * encWidth) {
            pstParam->need_scale = 1;
            pstParam->need_crop = 0;
            return;
        }
        pstParam->need_scale = pstParam->width != iPictureWidth;
        pstParam->need_crop = !(width == encWidth && height == encHeight);
        return;
    }
    // Turned, the picture is H wide and W high.
    pstParam->need_rotate = 1;
    if (width != encHeight && width * encWidth == height * encHeight) {
        pstParam->need_scale = 1;
        pstParam->need_crop = 0;
        return;
    }
    pstParam->need_scale = width != height;
    pstParam->need_crop = !(height == encWidth && width == encHeight);
}
