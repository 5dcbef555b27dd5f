/* What an open MP4 writer's sample tables hold in memory, for the benchmark's figure per sample. */
#ifndef MEP_MP4_TABLE_USE_H
#define MEP_MP4_TABLE_USE_H

#include <cstddef>
#include <cstdint>

#include "mep_mp4.h"

/* Bytes held by the tables of every track, and the samples they describe (0 and 0 once finished). */
void Mep_MP4SampleTableUse(MepMp4Obj *mp4, size_t *bytes, uint64_t *pullSamples);

#endif
