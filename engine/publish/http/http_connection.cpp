// The multipart form option is deprecated in libcurl but still served; hosts hand their forms in that shape.
#define CURL_DISABLE_DEPRECATION

#include "publish/http/http_connection.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>

#include "mem_records.h"
#include "platform/engine_log.h"
#include "zal.h"

ENGINE_LOG_MODULE(kLogHttp);

namespace {

// libcurl's global set-up and clean-up must never run on two threads at once.
std::mutex g_globalLock;

void GlobalInit() {
    std::lock_guard<std::mutex> hold(g_globalLock);
    curl_global_init(CURL_GLOBAL_ALL);
}

void GlobalCleanup() {
    std::lock_guard<std::mutex> hold(g_globalLock);
    curl_global_cleanup();
}

bool IsHttps(const char *url) { return strncasecmp(url, "https://", 8) == 0; }

}  // namespace

MepHttpCon *Mep_HttpConCreate(const char *pucUrl, int32_t iTimeoutMs) {
    ZAL_CHK_PARAM_RET(pucUrl, nullptr);
    MepHttpCon *connection = static_cast<MepHttpCon *>(Zal_MallocClr(sizeof(MepHttpCon)));
    if (connection == nullptr) {
        ENGINE_LOG(ZAL_LOG_ERR, "call fun:(%s) err<%d>", "curl_easy_init", 0);
        return nullptr;
    }
    GlobalInit();
    connection->url = Zal_StrCpyAlloc(pucUrl);
    connection->response = static_cast<char *>(Zal_MallocClr(kHttpResponseBytes + 1));
    connection->byteCount = 0;
    if (connection->url == nullptr || connection->response == nullptr) {
        Mep_HttpConDelete(connection);
        return nullptr;
    }
    connection->easy = curl_easy_init();
    if (connection->easy == nullptr) {
        ENGINE_LOG(ZAL_LOG_ERR, "curl_easy_init failed");
        Mep_HttpConDelete(connection);
        return nullptr;
    }
    if (iTimeoutMs != 0) {
        // Without signals the time-out also holds on threads other than the main one.
        curl_easy_setopt(connection->easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(connection->easy, CURLOPT_TIMEOUT_MS, static_cast<long>(iTimeoutMs));
    }
    curl_easy_setopt(connection->easy, CURLOPT_URL, connection->url);
    return connection;
}

void Mep_HttpConaddHeader(MepHttpCon *hMepHttpCon, const char *pucName, const char *pucValue) {
    ZAL_CHK_PARAM_RET_VOID(hMepHttpCon);
    ZAL_CHK_PARAM_RET_VOID(pucName);
    ZAL_CHK_PARAM_RET_VOID(pucValue);
    char *header = Zal_VsprintfAlloc("%s:%s", pucName, pucValue);
    if (header == nullptr) return;
    // The list keeps its own copy; a failed append leaves the list as it was.
    curl_slist *list = curl_slist_append(hMepHttpCon->headers, header);
    if (list != nullptr) hMepHttpCon->headers = list;
    curl_easy_setopt(hMepHttpCon->easy, CURLOPT_HTTPHEADER, hMepHttpCon->headers);
    free(header);
}

void Mep_HttpConaddContent(MepHttpCon *hMepHttpCon, void *pvUnused, curl_httppost *pstForm, const char *pucBody) {
    (void)pvUnused;
    ZAL_CHK_PARAM_RET_VOID(hMepHttpCon);
    if (pstForm != nullptr)
        curl_easy_setopt(hMepHttpCon->easy, CURLOPT_HTTPPOST, pstForm);
    else if (pucBody != nullptr)
        curl_easy_setopt(hMepHttpCon->easy, CURLOPT_POSTFIELDS, pucBody);
    if (IsHttps(hMepHttpCon->url)) {
        curl_easy_setopt(hMepHttpCon->easy, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(hMepHttpCon->easy, CURLOPT_SSL_VERIFYPEER, 1L);
    }
    curl_easy_setopt(hMepHttpCon->easy, CURLOPT_WRITEDATA, hMepHttpCon);
    curl_easy_setopt(hMepHttpCon->easy, CURLOPT_WRITEFUNCTION, Mep_HttpConWriteMemory);
}

size_t Mep_HttpConWriteMemory(char *data, size_t size, size_t count, void *user) {
    const size_t n = size * count;
    if (data == nullptr) return 0;
    MepHttpCon *connection = static_cast<MepHttpCon *>(user);
    if (n <= static_cast<size_t>(kHttpResponseBytes - connection->byteCount)) {
        memcpy(connection->response + connection->byteCount, data, n);
        connection->byteCount += static_cast<int32_t>(n);
        return n;
    }
    // The piece is lost, but the transfer goes on; an endless body must not become endless log lines.
    connection->droppedBytes += static_cast<int64_t>(n);
    return n;
}

int Mep_HttpConDoEasy(MepHttpCon *hMepHttpCon, int32_t *pstCode) {
    ZAL_CHK_PARAM_RET(hMepHttpCon, MEM_NULL_PARAM);
    ZAL_CHK_PARAM_RET(pstCode, MEM_NULL_PARAM);
    *pstCode = CURL_LAST;
    if (hMepHttpCon->easy == nullptr) return MEM_OK;
    hMepHttpCon->droppedBytes = 0;
    *pstCode = curl_easy_perform(hMepHttpCon->easy);
    if (hMepHttpCon->droppedBytes > 0)
        ENGINE_LOG(ZAL_LOG_ERR, "aTotalByte is too much: %lld bytes dropped",
                   static_cast<long long>(hMepHttpCon->droppedBytes));
    return MEM_OK;
}

const char *Mep_HttpConGetRetCon(MepHttpCon *hMepHttpCon) {
    ZAL_CHK_PARAM_RET(hMepHttpCon, nullptr);
    return hMepHttpCon->response;
}

void Mep_HttpConDelete(MepHttpCon *hMepHttpCon) {
    ZAL_CHK_PARAM_RET_VOID(hMepHttpCon);
    curl_slist_free_all(hMepHttpCon->headers);
    curl_easy_cleanup(hMepHttpCon->easy);
    free(hMepHttpCon->response);
    free(hMepHttpCon->url);
    free(hMepHttpCon);
    GlobalCleanup();
}
