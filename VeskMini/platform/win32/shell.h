// Opening a document or URL with the desktop's opener.
#pragma once

#include "platform/win32/win_types.h"

constexpr int SE_ERR_FNF = 2;
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_OOM = 8;
constexpr int SE_ERR_NOASSOC = 31;

// Starts xdg-open (found on PATH) with `file` as its one argument, never through a shell, and
// returns without waiting for it. Only the verb "open" (or none) without parameters or a working
// folder is known. The result, as a number, is above 32 once the opener runs; otherwise it is the
// reason: SE_ERR_FNF (no file given, or no opener found), SE_ERR_ACCESSDENIED, SE_ERR_OOM, or
// SE_ERR_NOASSOC. The window and the show command are not used.
HINSTANCE ShellExecuteW(HWND window, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        INT show);
