/*
 * Checks an encode size against an encoder's width, height and macroblock limits, and logs an
 * error for a size it refuses.
 */
#include "media/h264/h264_size_limits.h"

#include "zal.h"

namespace {

// Rounds a side up to whole blocks: 1080 gives 1095 / 16 = 68, so 1920 x 1080 counts 120 * 68 =
// 8160.
int64_t Macroblocks(int64_t llSide) { return (llSide + 15) / 16; }

} // namespace

bool Mem_H264SizeFits(const MemH264SizeLimits &stLimits, int64_t llWidth, int64_t llHeight) {
    return llWidth <= stLimits.iMaxWidth && llHeight <= stLimits.iMaxHeight &&
           Macroblocks(llWidth) * Macroblocks(llHeight) <= stLimits.llMaxMacroblocks;
}

bool Mem_H264SizeAccepted(const MemH264SizeLimits &stLimits, int32_t iWidth, int32_t iHeight) {
    if (Mem_H264SizeFits(stLimits, iWidth, iHeight)) return true;
    Zal_LogPrintf(__FUNCTION__, __LINE__, "PID_MEM", ZAL_LOG_ERR,
                  "encode size %dx%d is beyond %s: at most %dx%d and %lld macroblocks", iWidth, iHeight,
                  stLimits.pcCodec, stLimits.iMaxWidth, stLimits.iMaxHeight,
                  static_cast<long long>(stLimits.llMaxMacroblocks));
    return false;
}
