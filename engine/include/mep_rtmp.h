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
/* 0 when the server accepts a publishing connection for the URL, 1 otherwise. */
ENGINE_API int Mep_Rtmp_CheckConn(const char *pucUrl);

/* A channel for the URL, not connected yet; NULL for a URL without a stream name after "/live/". */
ENGINE_API void *Mep_RtmpChnCreate(const char *pucUrl);
/* Closes the connection; the channel can then only be deleted. */
ENGINE_API int Mep_RtmpChnStop(void *hChn);
/* Stops and frees the channel and sets the handle to NULL. */
ENGINE_API void Mep_RtmpChnDel(void **phChn);

#ifdef __cplusplus
}
#endif

#endif
