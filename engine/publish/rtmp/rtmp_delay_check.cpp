/*
 * Logs a warning for a step that took too long; exactly 100 ms is still silent.
 */
#include "publish/rtmp/rtmp_delay_check.h"

#include "zal.h"

namespace {
const uint64_t kSlowStepMs = 100;
}

void checkDelayTime(const char *pcStep, uint64_t ullStartMs) {
    // The start time must come from Zal_GetPreciseMsTime too, and a later one would wrap to a huge
    // value.
    uint64_t ullElapsed = Zal_GetPreciseMsTime() - ullStartMs;
    if (ullElapsed > kSlowStepMs)
        Zal_LogPrintf(__FUNCTION__, __LINE__, "MEP_RTMP", ZAL_LOG_WARN, "%s need [%llu]ms", pcStep,
                      static_cast<unsigned long long>(ullElapsed));
}
