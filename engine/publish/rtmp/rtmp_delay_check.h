// A warning for a slow step of an RTMP send.
#pragma once

#include <stdint.h>

// Logs "%s need [%llu]ms" when more than 100 ms have passed since the start time.
void checkDelayTime(const char *pcStep, uint64_t ullStartMs);
