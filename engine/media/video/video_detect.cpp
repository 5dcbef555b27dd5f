#include "mem_video_detect.h"

#include <cstdint>
#include <cstdlib>

#include "zal.h"

struct MemVideoDetect {
    int32_t iExcess;      // drops carried to the next cycle; negative: a head start for keeping
    uint32_t uiDropRun;   // drops in the current run of heavy dropping
    uint32_t uiKeepRun;   // pictures kept since the last light drop
    float fInFps;         // whole frames per second over the last closed input window
    float fOutFps;        // the same for the kept pictures
    uint32_t uiInCnt;
    uint32_t uiOutCnt;
    uint64_t u64InStart;
    uint64_t u64OutStart;
};

namespace {

const uint64_t kWindowMs = 1000;

// Closes a window of at least a second: the count over it in whole frames per second.
void CloseWindow(uint64_t u64Now, uint64_t *pu64Start, uint32_t *puiCount, float *pfFps) {
    if (u64Now - *pu64Start < kWindowMs) return;
    const uint32_t elapsed = static_cast<uint32_t>(u64Now - *pu64Start);
    // Low 32 bits of 0 mean a gap of a multiple of 2^32 ms: nothing arrived at any measurable rate.
    *pfFps = elapsed == 0 ? 0.0f : static_cast<float>(*puiCount * 1000u / elapsed);
    *pu64Start = u64Now;
    *puiCount = 0;
}

bool Decide(MemVideoDetect *pstDetect, uint32_t uiTarget) {
    if (uiTarget == 0) return true;
    const uint32_t in = static_cast<uint32_t>(pstDetect->fInFps + 0.5f);
    if (in <= uiTarget) return false;

    int32_t excess = pstDetect->iExcess + static_cast<int32_t>(in - uiTarget);
    if (excess < 0) {
        pstDetect->iExcess = 0;
        excess = 0;
    }
    const uint32_t e = static_cast<uint32_t>(excess);
    if (e == 0 || 2 * e >= in) {
        pstDetect->uiKeepRun = 0;
        if (pstDetect->uiDropRun < e / uiTarget) {
            ++pstDetect->uiDropRun;
            return true;
        }
        pstDetect->iExcess = static_cast<int32_t>(e % uiTarget);
        pstDetect->uiDropRun = 0;
        return false;
    }
    if (pstDetect->uiDropRun != 0) {
        pstDetect->uiDropRun = 0;
        return true;
    }
    if (pstDetect->uiKeepRun < in / e) {
        ++pstDetect->uiKeepRun;
        return false;
    }
    pstDetect->uiKeepRun = 1;
    pstDetect->iExcess = -static_cast<int32_t>((in % e) / 3);
    return true;
}

} // namespace

MemVideoDetect *Mem_VideoDetectOpen(void) {
    return static_cast<MemVideoDetect *>(Zal_MallocClr(sizeof(MemVideoDetect)));
}

int Mem_VideoDetectNeedSkip(MemVideoDetect *pstDetect, uint32_t uiTargetFps) {
    if (pstDetect == nullptr) return 0;
    ++pstDetect->uiInCnt;
    CloseWindow(Zal_GetPreciseMsTime(), &pstDetect->u64InStart, &pstDetect->uiInCnt, &pstDetect->fInFps);
    const bool drop = Decide(pstDetect, uiTargetFps);
    if (!drop) {
        ++pstDetect->uiOutCnt;
        CloseWindow(Zal_GetPreciseMsTime(), &pstDetect->u64OutStart, &pstDetect->uiOutCnt, &pstDetect->fOutFps);
    }
    return drop ? 1 : 0;
}

void Mem_VideoDetectClose(MemVideoDetect *pstDetect) { free(pstDetect); }
