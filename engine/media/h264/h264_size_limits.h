// The largest pictures each H.264 encoder of this build takes. A size beyond them is refused before the
// library sees it: x264 leaks its copy of the settings each time it refuses an open.
#pragma once

#include <cstdint>

struct MemH264SizeLimits {
    const char *pcCodec;
    int32_t iMaxWidth;
    int32_t iMaxHeight;
    int64_t llMaxMacroblocks;  // 16 x 16 blocks, partial ones counted whole
};

// x264 takes sides up to 16,384; the highest H.264 levels (6 to 6.2) hold 139,264 macroblocks a picture,
// and x264 would encode more without complaint into a stream that no level describes.
constexpr MemH264SizeLimits MEM_X264_SIZE_LIMITS{"x264", 16384, 16384, 139264};
// openh264 2.3 takes widths up to 4,096, at most 36,864 macroblocks (level 5.2, the highest it knows) and
// at most 32,767 macroblock rows.
constexpr MemH264SizeLimits MEM_OPENH264_SIZE_LIMITS{"openh264", 4096, 32767 * 16, 36864};

// True when a picture of width x height (both positive) is within the limits.
bool Mem_H264SizeFits(const MemH264SizeLimits &stLimits, int64_t llWidth, int64_t llHeight);
// Mem_H264SizeFits, with an error line naming the encoder and its limits when the size is beyond them.
bool Mem_H264SizeAccepted(const MemH264SizeLimits &stLimits, int32_t iWidth, int32_t iHeight);
