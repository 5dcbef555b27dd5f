/* Recording the encoded streams into an MP4 file. */
#ifndef MEP_MP4_H
#define MEP_MP4_H

#include <stdint.h>

#include "engine_export.h"
#include "mem_records.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MepMp4Obj MepMp4Obj;

enum { MEP_MP4_DATA_VIDEO = 0, MEP_MP4_DATA_AUDIO = 1 };

/* Creates or truncates the file at the UTF-8 path; NULL when the path is NULL or empty or the file cannot be
 * created. */
ENGINE_API MepMp4Obj *Mep_MP4Open(const char *pucFilePath);

/* Names the recorded streams (audio switch first) and copies both records (video first). Called once,
 * before the first write and while no other call runs on the writer. */
ENGINE_API void Mep_MP4SetParam(MepMp4Obj *hMepObj, int bAudio, int bVideo, const MemVideoParam *pstVideoParam,
                                const MemAudioParam *pstAudioParam);

/* One Annex-B access unit (MEP_MP4_DATA_VIDEO) or one or more ADTS frames (MEP_MP4_DATA_AUDIO). ullPts is the
 * decoding time in ms (for audio the time of the first frame), ullCts the composition offset in ms
 * (presentation minus decoding time, two's complement). A writer with video starts at the first buffer that
 * begins with an SPS. A picture lasts until the next one's decoding time (at least a tick), an AAC frame the
 * 1,024 samples of its header's rate, or until the next frame when the host's times show frames missing.
 * Returns 0 when written or skipped, 1 for a NULL handle or data, a length not above 0, a writer closed
 * meanwhile, or a failed write (one log line; every later write returns 1). */
ENGINE_API int Mep_MP4WriteData(MepMp4Obj *hMepObj, int iDataType, const uint8_t *pucData, int32_t iDataLen,
                                uint64_t ullCts, uint64_t ullPts);

/* Makes every later write return at once; the file stays open and the handle stays set. */
ENGINE_API void Mep_MP4CloseAsync(MepMp4Obj **phMepObj);

/* Writes the held-back last samples and finishes the file (its movie box with every track's sample tables,
 * behind the last whole sample also after a failed write), frees the writer and sets the handle to NULL; no
 * write may still be running. A file that is never finished has no movie box. */
ENGINE_API void Mep_MP4CloseSync(MepMp4Obj **phMepObj);

#ifdef __cplusplus
}
#endif

#endif
