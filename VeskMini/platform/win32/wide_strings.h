// Wide text: printf-style formatting and conversion to the ANSI code page.
//
// Formats follow the Windows wide functions: %s and %c take wide arguments, %hs and %hc narrow ones.
#pragma once

#include "platform/win32/win_types.h"

#include <cstdarg>

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;

// CP_ACP is the locale's character set (LC_CTYPE); a character outside it becomes `defaultChar`
// (or "?"). A source length of -1 converts up to and including the terminator. With a destination
// size of 0 the needed size is returned; 0 means failure.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH source, int sourceLength, LPSTR destination,
                        int destinationSize, LPCCH defaultChar, LPBOOL usedDefaultChar);

// The number of characters that the format would produce, without terminator; -1 on failure.
int _vscwprintf(const WCHAR* format, va_list args);
// Formats into the buffer of `size` characters. A result that does not fit gives -1 and an empty text.
int vswprintf_s(WCHAR* buffer, size_t size, const WCHAR* format, va_list args);
int swprintf_s(WCHAR* buffer, size_t size, const WCHAR* format, ...);
