/*
 * Thin pthread wrappers that return 0, a pthread error number, or -1 for a null mutex.
 */
#include "zal.h"

extern "C" int Zal_MutexCreate(ZAL_MUTEX *pstMutex) {
    if (pstMutex == nullptr) return -1;
    // Default attributes: a thread must not lock it twice.
    return pthread_mutex_init(pstMutex, nullptr);
}

extern "C" int Zal_MutexLock(ZAL_MUTEX *pstMutex) { return pstMutex ? pthread_mutex_lock(pstMutex) : -1; }

extern "C" int Zal_MutexUnLock(ZAL_MUTEX *pstMutex) { return pstMutex ? pthread_mutex_unlock(pstMutex) : -1; }

extern "C" int Zal_MutexDelete(ZAL_MUTEX *pstMutex) { return pstMutex ? pthread_mutex_destroy(pstMutex) : -1; }
