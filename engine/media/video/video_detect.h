// The frame-rate detector's record, for the video context that keeps one.
#pragma once

#include <cstdint>

#include "mem_video_detect.h"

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
