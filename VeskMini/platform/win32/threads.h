// Threads and sleeping.
#pragma once

#include "platform/win32/win_types.h"

typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID parameter);

// Starts a thread at once; flags and stack size must be 0. The new thread has its message queue
// from its first instruction on, so messages can be posted to it as soon as this returns. The
// handle is signalled when the thread has ended; closing it leaves the thread running.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, LPDWORD threadId);
// Identifiers are never 0 and never reused within the process.
DWORD GetCurrentThreadId();
void Sleep(DWORD milliseconds);
