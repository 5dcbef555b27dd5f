/*
 * Limits the picture sizes handed to libyuv: even sides of at least 2, and byte counts an int can
 * hold.
 */
#include <climits>

#include "media/video/video_prepare.h"

bool Mem_Video_ByteCountUsable(int64_t iBytes) { return iBytes >= 0 && iBytes <= INT_MAX; }

bool Mem_Video_PictureSizeUsable(int64_t iWidth, int64_t iHeight) {
    if (iWidth < 2 || iHeight < 2 || iWidth % 2 != 0 || iHeight % 2 != 0) return false;
    return Mem_Video_ByteCountUsable(iWidth * iHeight * 3 / 2);
}
