/* Base services of the engine: logging, memory, locks, time, work directory and small string helpers. */
#ifndef ZAL_H
#define ZAL_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZAL_API __attribute__((visibility("default")))

/* Log levels are single bits. */
#define ZAL_LOG_ERR 1
#define ZAL_LOG_WARN 2
#define ZAL_LOG_INFO 4
#define ZAL_LOG_DBG 8

/* Writes one line: time, level, module, function and line, message. Lines above the threshold set by
 * ZAL_LOG_LEVEL (default 4) are not written to standard error; an installed sink receives every line. */
ZAL_API int Zal_LogPrintf(const char *pcFunc, int iLine, const char *pcModule, int iLevel, const char *pcFmt, ...)
    __attribute__((format(printf, 5, 6)));

typedef void (*ZalLogSink)(void *pvUser, int iLevel, const char *pcModule, const char *pcFunc, int iLine,
                           const char *pcMsg);
/* Routes every line to the sink in place of standard error; NULL restores standard error. */
ZAL_API void Zal_SetLogSink(ZalLogSink pfnSink, void *pvUser);

/* The argument test shared by the engine's calls: logs the argument as written and returns ret. */
#define ZAL_CHK_PARAM_RET(p, ret)                                                                        \
    do {                                                                                                 \
        if ((p) == NULL) {                                                                               \
            Zal_LogPrintf(__FUNCTION__, __LINE__, "zal", ZAL_LOG_ERR, "inparam err (%s) == %s",          \
                          "(_VOID *)(" #p ")", "ZAL_NULL");                                              \
            return ret;                                                                                  \
        }                                                                                                \
    } while (0)
#define ZAL_CHK_PARAM_RET_VOID(p)                                                                        \
    do {                                                                                                 \
        if ((p) == NULL) {                                                                               \
            Zal_LogPrintf(__FUNCTION__, __LINE__, "zal", ZAL_LOG_ERR, "inparam err (%s) == %s",          \
                          "(_VOID *)(" #p ")", "ZAL_NULL");                                              \
            return;                                                                                      \
        }                                                                                                \
    } while (0)

/* Blocks from the heap that free() serves. */
ZAL_API void *Zal_Malloc(size_t size);
ZAL_API void *Zal_MallocClr(size_t size);

/* A mutex held in place inside the caller's record. */
typedef pthread_mutex_t ZAL_MUTEX;
ZAL_API int Zal_MutexCreate(ZAL_MUTEX *pstMutex);
ZAL_API int Zal_MutexLock(ZAL_MUTEX *pstMutex);
ZAL_API int Zal_MutexUnLock(ZAL_MUTEX *pstMutex);
ZAL_API int Zal_MutexDelete(ZAL_MUTEX *pstMutex);

/* Monotonic milliseconds; only differences mean anything. */
ZAL_API uint64_t Zal_GetPreciseMsTime(void);
typedef uint64_t (*ZalMsClock)(void);
/* Replaces the clock (tests); NULL restores the monotonic clock. */
ZAL_API void Zal_SetMsClock(ZalMsClock pfnClock);

/* $ZAL_WORK_PATH when set, else the folder that holds the engine library; no trailing separator.
 * The text stays owned by the library and is valid until the calling thread's next call. */
ZAL_API const char *Zal_GetWorkPath(void);
ZAL_API int Zal_FileIsExist(const char *pcPath);

/* New strings, released with free(). */
ZAL_API char *Zal_VsprintfAlloc(const char *pcFmt, ...) __attribute__((format(printf, 1, 2)));
ZAL_API char *Zal_StrCpyAlloc(const char *pcText);
ZAL_API char *Zal_StrNCpyAlloc(const char *pcText, size_t n);
ZAL_API char *Zal_NullStrStr(const char *pcText, const char *pcPart);

/* Flags of the calling thread's last failed socket send, read from errno right after it. */
ZAL_API void Zal_SocketGetLastSendState(int *piClosed, int *piWouldBlock);

#ifdef __cplusplus
}
#endif

#endif
