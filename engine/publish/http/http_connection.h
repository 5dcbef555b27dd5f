// The HTTP connection over libcurl's easy interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <curl/curl.h>

#include "mep_http.h"

const int32_t kHttpResponseBytes = 20000;

struct MepHttpCon {
    char *url;
    int32_t byteCount;     // response bytes stored so far, over every request
    char *response;        // kHttpResponseBytes + a terminating zero that is never written
    CURL *easy;
    curl_slist *headers;   // NULL until the first header
    int64_t droppedBytes;  // bytes of the running request's response that no longer fitted
};

// libcurl's write callback: stores a piece behind the earlier ones when it fits, and takes it either way,
// counting what it drops; the request logs the count once when it ends.
size_t Mep_HttpConWriteMemory(char *data, size_t size, size_t count, void *user);
