/* Recording the encoded streams into an FLV file. */
#ifndef MEP_FLV_H
#define MEP_FLV_H

#include <stdint.h>

#include "engine_export.h"
#include "mem_records.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MepFlvObj MepFlvObj;

enum { MEP_FLV_DATA_VIDEO = 0, MEP_FLV_DATA_AUDIO = 1 };

/* Creates or truncates the file at the UTF-8 path; NULL when the path is NULL or empty or the file cannot be
 * created. */
ENGINE_API MepFlvObj *Mep_FLVOpen(const char *pucFilePath);

/* Names the recorded streams (audio switch first) and copies both records (video first). Called once,
 * before the first write and while no other call runs on the writer. */
ENGINE_API void Mep_FLVSetParam(MepFlvObj *hMepObj, int bAudio, int bVideo, const MemVideoParam *pstVideoParam,
                                const MemAudioParam *pstAudioParam);

/* One Annex-B access unit (MEP_FLV_DATA_VIDEO) or one or more ADTS frames (MEP_FLV_DATA_AUDIO), times in ms.
 * Video: ullPts is the picture's decoding time (its presentation time minus its composition offset) and ullCts
 * the composition offset; presentation times of reordered pictures would give decreasing decoding times.
 * Audio: ullPts is the first frame's time, each further frame of the call is one frame (1024 samples at its
 * header's rate) later; ullCts is not used. Tag times count from the buffer that started the file.
 * A writer with video starts at the first buffer that begins with an SPS; one without starts with its first
 * audio buffer. A changed SPS or PPS is written as a new sequence header before its picture.
 * Returns 0 when written or skipped; 1 for a NULL handle, a length not above 0, an unknown data type, a writer
 * closed meanwhile, or a failed write (one log line; the file is cut back to its last whole tag and every
 * later write returns 1). */
ENGINE_API int Mep_FLVWriteData(MepFlvObj *hMepObj, int iDataType, const uint8_t *pucData, int32_t iDataLen,
                                uint64_t ullCts, uint64_t ullPts);

/* Makes every later write return at once; the file stays open and the handle stays set. */
ENGINE_API void Mep_FLVCloseAsync(MepFlvObj **phMepObj);

/* Closes the file, frees the writer and sets the handle to NULL; no write may still be running. */
ENGINE_API void Mep_FLVCloseSync(MepFlvObj **phMepObj);

#ifdef __cplusplus
}
#endif

#endif
