// Clock readings: local date and time, time of day as text, milliseconds, ticks.
#pragma once

#include "platform/win32/win_types.h"

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

struct __timeb64 {
    int64_t time;
    unsigned short millitm;
    short timezone;
    short dstflag;
};

void GetLocalTime(SYSTEMTIME* time);
// Milliseconds since an arbitrary start; wraps after 49.7 days.
DWORD GetTickCount();
// The local time of day as "hh:mm:ss"; the buffer needs 9 characters. Returns 0 or an errno value.
int _wstrtime_s(WCHAR* buffer, size_t size);
void _ftime64(__timeb64* time);
