#include "platform/win32/wide_strings.h"

#include "platform/win32/utf8.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

// Turns a Windows wide format into one for the C library, whose wide functions read %s and %c as
// narrow: %s and %c become %ls and %lc, %hs and %hc become %s and %c.
std::wstring ToLibraryFormat(const WCHAR* format)
{
    std::wstring out;
    for (const WCHAR* p = format; *p; ++p) {
        out += *p;
        if (*p != L'%')
            continue;
        ++p;
        while (*p && std::wcschr(L"-+ #0'123456789.*", *p))
            out += *p++;
        std::wstring length;
        while (*p && std::wcschr(L"hlLqjzt", *p))
            length += *p++;
        if (!*p)
            break;
        if (*p == L's' || *p == L'c')
            out += length == L"h" ? L"" : L"l";
        else
            out += length;
        out += *p;
    }
    return out;
}

std::string ToAnsi(const std::wstring& text, char defaultChar, bool& usedDefault)
{
    std::string out;
    std::mbstate_t state{};
    char bytes[MB_LEN_MAX];
    for (wchar_t c : text) {
        const size_t written = std::wcrtomb(bytes, c, &state);
        if (written == static_cast<size_t>(-1)) {
            out += defaultChar;
            usedDefault = true;
            state = std::mbstate_t{};
        } else {
            out.append(bytes, written);
        }
    }
    return out;
}

}  // namespace

int WideCharToMultiByte(UINT codePage, DWORD, LPCWCH source, int sourceLength, LPSTR destination, int destinationSize,
                        LPCCH defaultChar, LPBOOL usedDefaultChar)
{
    if (!source || sourceLength < -1 || sourceLength == 0 || destinationSize < 0 ||
        (codePage != CP_ACP && codePage != CP_UTF8)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::wstring text = sourceLength == -1 ? std::wstring(source, std::wcslen(source) + 1)
                                                 : std::wstring(source, static_cast<size_t>(sourceLength));
    bool usedDefault = false;
    const std::string converted =
        codePage == CP_UTF8 ? WideToUtf8(text) : ToAnsi(text, defaultChar ? *defaultChar : '?', usedDefault);
    if (usedDefaultChar)
        *usedDefaultChar = usedDefault ? TRUE : FALSE;
    if (converted.size() > static_cast<size_t>(INT32_MAX)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const int needed = static_cast<int>(converted.size());
    if (destinationSize == 0)
        return needed;
    if (!destination || destinationSize < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(destination, converted.data(), converted.size());
    return needed;
}

int _vscwprintf(const WCHAR* format, va_list args)
{
    if (!format)
        return -1;
    wchar_t* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_wmemstream(&buffer, &size);
    if (!stream)
        return -1;
    const int count = std::vfwprintf(stream, ToLibraryFormat(format).c_str(), args);
    std::fclose(stream);
    std::free(buffer);
    return count;
}

int vswprintf_s(WCHAR* buffer, size_t size, const WCHAR* format, va_list args)
{
    if (!buffer || size == 0 || !format)
        return -1;
    const int count = std::vswprintf(buffer, size, ToLibraryFormat(format).c_str(), args);
    if (count < 0)
        buffer[0] = L'\0';
    return count;
}

int swprintf_s(WCHAR* buffer, size_t size, const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    const int count = vswprintf_s(buffer, size, format, args);
    va_end(args);
    return count;
}
