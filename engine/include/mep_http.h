/* One HTTP request at a time with optional headers and a body; the response is collected in memory. */
#ifndef MEP_HTTP_H
#define MEP_HTTP_H

#include <stdint.h>

#include "engine_export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MepHttpCon MepHttpCon;
/* libcurl's multipart form list (curl_formadd), passed through unchanged. */
struct curl_httppost;

/* A connection for the URL; a time-out in milliseconds for each transfer, 0 for none. NULL on failure. */
ENGINE_API MepHttpCon *Mep_HttpConCreate(const char *pucUrl, int32_t iTimeoutMs);
/* Adds the request header "name:value"; headers accumulate over calls. */
ENGINE_API void Mep_HttpConaddHeader(MepHttpCon *hMepHttpCon, const char *pucName, const char *pucValue);
/* Sets the content (the form list when given, else the body text, which the caller keeps valid until the
 * request has been performed; neither: a request without content) and collects the response. Only
 * connections that have had this call collect their response. pvUnused is not read. An "https://" URL (in
 * any letter case) has the server's certificate and host name verified. */
ENGINE_API void Mep_HttpConaddContent(MepHttpCon *hMepHttpCon, void *pvUnused, struct curl_httppost *pstForm,
                                      const char *pucBody);
/* Performs the request and writes libcurl's result code through pstCode (0 success, e.g. 28 time-out, 60
 * certificate not verified; this build's CURL_LAST, 100 with libcurl 7.88, when the connection has no
 * transfer handle). Returns 0, or 2 for a NULL argument. */
ENGINE_API int Mep_HttpConDoEasy(MepHttpCon *hMepHttpCon, int32_t *pstCode);
/* The responses collected so far as one zero-terminated text (at most 20,000 bytes, later responses behind
 * earlier ones; a piece that no longer fits is dropped, and a request that dropped any logs one line with the
 * number of bytes dropped when it ends); valid until the connection is deleted. */
ENGINE_API const char *Mep_HttpConGetRetCon(MepHttpCon *hMepHttpCon);
ENGINE_API void Mep_HttpConDelete(MepHttpCon *hMepHttpCon);

#ifdef __cplusplus
}
#endif

#endif
