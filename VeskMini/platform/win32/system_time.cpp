#include "platform/win32/system_time.h"

#include <cerrno>
#include <ctime>
#include <cwchar>

namespace {

struct LocalNow {
    std::tm fields;
    timespec clock;
};

LocalNow ReadLocalNow()
{
    LocalNow now{};
    clock_gettime(CLOCK_REALTIME, &now.clock);
    localtime_r(&now.clock.tv_sec, &now.fields);
    return now;
}

}  // namespace

void GetLocalTime(SYSTEMTIME* time)
{
    const LocalNow now = ReadLocalNow();
    time->wYear = static_cast<WORD>(now.fields.tm_year + 1900);
    time->wMonth = static_cast<WORD>(now.fields.tm_mon + 1);
    time->wDayOfWeek = static_cast<WORD>(now.fields.tm_wday);
    time->wDay = static_cast<WORD>(now.fields.tm_mday);
    time->wHour = static_cast<WORD>(now.fields.tm_hour);
    time->wMinute = static_cast<WORD>(now.fields.tm_min);
    time->wSecond = static_cast<WORD>(now.fields.tm_sec);
    time->wMilliseconds = static_cast<WORD>(now.clock.tv_nsec / 1000000);
}

DWORD GetTickCount()
{
    timespec clock{};
    clock_gettime(CLOCK_MONOTONIC, &clock);
    return static_cast<DWORD>(static_cast<uint64_t>(clock.tv_sec) * 1000 + clock.tv_nsec / 1000000);
}

int _wstrtime_s(WCHAR* buffer, size_t size)
{
    if (!buffer)
        return EINVAL;
    if (size < 9) {
        if (size > 0)
            buffer[0] = L'\0';
        return ERANGE;
    }
    const LocalNow now = ReadLocalNow();
    std::swprintf(buffer, size, L"%02d:%02d:%02d", now.fields.tm_hour, now.fields.tm_min, now.fields.tm_sec);
    return 0;
}

void _ftime64(__timeb64* time)
{
    const LocalNow now = ReadLocalNow();
    time->time = now.clock.tv_sec;
    time->millitm = static_cast<unsigned short>(now.clock.tv_nsec / 1000000);
    time->timezone = static_cast<short>(-now.fields.tm_gmtoff / 60);
    time->dstflag = static_cast<short>(now.fields.tm_isdst > 0);
}
