// Test pictures with motion: a drifting gradient with a square that moves across it, so that an
// encoder has real work on every picture and the same index always gives the same picture.
#pragma once

#include "mem_records.h"

// Writes picture number index into the planes of frame, honouring its size and strides.
void FillMovingPattern(const MemI420Frame &frame, int index);
void FillMovingPattern(const MemI420FrameEx &frame, int index);
