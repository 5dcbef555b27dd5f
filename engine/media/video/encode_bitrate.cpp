/*
 * Derives a bitrate range from picture size and frame rate.
 */
#include "mem_bitrate.h"

#include "mem_records.h"
#include "zal.h"

int Mem_GetEncodeBitrate(uint32_t uiWidth, uint32_t uiHeight, int32_t iFramerate, uint32_t *puiMinBitrate,
                         uint32_t *puiMaxBitrate) {
    ZAL_CHK_PARAM_RET(puiMinBitrate, MEM_NULL_PARAM);
    ZAL_CHK_PARAM_RET(puiMaxBitrate, MEM_NULL_PARAM);
    // Rates below 10, negative ones included, count as 10; 640 x 480 at 15 gives 161280 to 368640.
    const uint32_t framerate = iFramerate < 10 ? 10u : static_cast<uint32_t>(iFramerate);
    const uint32_t pixels = uiWidth * uiHeight;
    *puiMinBitrate = framerate * (pixels * 35 / 1000);
    *puiMaxBitrate = framerate * (pixels * 8 / 100);
    return MEM_OK;
}
