/*
 * Gives milliseconds from CLOCK_MONOTONIC, or from a substitute clock held in an atomic pointer.
 */
#include "zal.h"

#include <atomic>
#include <ctime>

namespace {
std::atomic<ZalMsClock> g_clock{nullptr};
}

extern "C" uint64_t Zal_GetPreciseMsTime(void) {
    // Loaded once, so the pointer tested is the pointer called.
    ZalMsClock clock = g_clock.load(std::memory_order_acquire);
    if (clock != nullptr) return clock();
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Fractions are cut: 2 s and 5,999,999 ns give 2005.
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

extern "C" void Zal_SetMsClock(ZalMsClock pfnClock) { g_clock.store(pfnClock, std::memory_order_release); }
