/* Live publishing of H.264 and AAC to an RTMP server whose URL carries the stream name after "/live/". */
#ifndef MEP_RTMP_H
#define MEP_RTMP_H

#include <stdint.h>

#include "engine_export.h"
#include "mem_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Routes the RTMP library's own log lines into the engine log; once per process, before any channel. */
ENGINE_API void Mep_Rtmp_InitLogCallback(void);
/* 0 when the server accepts a publishing connection for the URL within 10 s, 1 otherwise. */
ENGINE_API int Mep_Rtmp_CheckConn(const char *pucUrl);

/* A channel for the URL, not connected yet; NULL for a URL without a stream name after "/live/". */
ENGINE_API void *Mep_RtmpChnCreate(const char *pucUrl);
/* Connects and publishes (within 5 s), then sends the stream metadata; a channel is started once. */
ENGINE_API int Mep_RtmpChnStart(void *hChn, const MemVideoParam *pstVideoParam, const MemAudioParam *pstAudioParam,
                                int bVideo, int bAudio);
/* Sends the stream metadata again (after a change of encode size); the next SPS goes out as a new header. */
ENGINE_API int Mep_RtmpChnSendHeadData(void *hChn, uint32_t uiTime, const MemVideoParam *pstVideoParam,
                                       const MemAudioParam *pstAudioParam);
/* One Annex-B access unit with up to two user-data texts, sent as SEI units in front of the picture's slice.
 * ullPts is the picture's decoding time in ms (its presentation time minus its composition offset), on the
 * clock of the audio times, and ullCts the composition offset. The message carries the picture's own time;
 * the last audio frame's time + 2 stands in only when the host gives no video time (0 once audio flows) or
 * the picture's time lies more than 1 s behind the last audio frame sent, and a picture never carries a time
 * at or below the previous picture's (it then goes out 1 ms after it). Pictures before the channel's first
 * sequence header are not sent. *pbBlock tells whether a failed send would block. */
ENGINE_API int Mep_RtmpChnSendVideoFrame(void *hChn, const uint8_t *pucData, int32_t iDataLen, uint64_t ullCts,
                                         uint64_t ullPts, const char *const *ppucUserData, int32_t iReserved,
                                         int *pbBlock);
/* ADTS frames (7-byte headers without CRC); ullPts is the first frame's time in ms, and each further frame
 * of the call is sent one frame (1024 samples at its header's rate) later. */
ENGINE_API int Mep_RtmpChnSendAudioFrame(void *hChn, const uint8_t *pucData, int32_t iDataLen, uint64_t ullPts,
                                         int *pbBlock);
/* The end-of-sequence message of the video stream. */
ENGINE_API int Mep_RtmpChnSendEndFrame(void *hChn, uint32_t uiTime);
/* Closes the connection; the channel can then only be deleted. */
ENGINE_API int Mep_RtmpChnStop(void *hChn);
/* Stops and frees the channel and sets the handle to NULL. */
ENGINE_API void Mep_RtmpChnDel(void **phChn);

#ifdef __cplusplus
}
#endif

#endif
