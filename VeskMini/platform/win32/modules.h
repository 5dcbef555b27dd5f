// Module handles and entry points: only the system's "USER32.DLL" is known, and in it only
// UpdateLayeredWindow, which exists when the screen has a compositor (per-pixel alpha needs one).
#pragma once

#include "platform/win32/win_types.h"

typedef void (*FARPROC)();

HMODULE GetModuleHandleW(LPCWSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
