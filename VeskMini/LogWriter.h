// The program's log: one new file per run, one line per call, shared by all threads.
#pragma once

#include "platform/win32/win_types.h"

#include <string>

constexpr int LOG_LEVEL_ERROR = 2;
constexpr int LOG_LEVEL_INFO = 4;
constexpr int LOG_LEVEL_DETAIL = 5;

// The module tag of the program's own lines.
#define VESK_MODULE L"Velmora"

// Points the writer at "/Morvane Files/Log/" under the Documents folder and creates the run's file.
void InitLogFolder();
// Sets the writer up in `folder` (NULL or empty: "/Log/" beside the program); does nothing once set up.
HRESULT LogInit(LPCWSTR folder);
// Appends one line; %s takes a wide text. A line that cannot be written is dropped.
void LogPrint(LPCWSTR sourceFile, LPCWSTR module, int line, int level, LPCWSTR format, ...);

// A text of `length` characters that may hold NULs (a page's), as a message carries it: each NUL
// as "?", the mark of the log's ANSI conversion for what it cannot show.
std::wstring LogText(LPCWSTR text, size_t length);

#define VESK_WIDEN_(text) L##text
#define VESK_WIDEN(text) VESK_WIDEN_(text)
// A line of the program's own, with this source file and line.
#define VESK_LOG(level, format, ...) \
    LogPrint(VESK_WIDEN(__FILE__), VESK_MODULE, __LINE__, level, format, ##__VA_ARGS__)
