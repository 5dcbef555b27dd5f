// Kernel object handles: closing and waiting.
#pragma once

#include "platform/win32/win_types.h"

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

BOOL CloseHandle(HANDLE handle);
// Waits until the object is signalled (a thread: it has ended), or the time-out passes.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
