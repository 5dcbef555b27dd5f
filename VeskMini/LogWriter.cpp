#include "LogWriter.h"

#include "platform/win32/critical_section.h"
#include "platform/win32/files.h"
#include "platform/win32/system_time.h"
#include "platform/win32/wide_strings.h"

#include <cwchar>
#include <memory>
#include <new>
#include <string>

namespace {

// Counted in characters, with the terminator included.
constexpr size_t kLineBufferSize = 100000;
constexpr HRESULT kPathNotFound = static_cast<HRESULT>(0x80070003u);
constexpr HRESULT kNotEnoughMemory = static_cast<HRESULT>(0x80070008u);

struct LogState {
    bool ready;
    int level;
    WCHAR folder[PATH_MAX];
    WCHAR fileName[PATH_MAX];
    HANDLE file;
    WCHAR* lineBuffer;
};
LogState g_log;  // zero-initialised before any code runs

// Created on first use and never destroyed, so that every thread finds it, also during exit.
CRITICAL_SECTION& LogLock()
{
    // The language runs this initialiser once, even when several threads arrive together.
    static CRITICAL_SECTION* lock = [] {
        auto* section = new CRITICAL_SECTION;
        InitializeCriticalSection(section);
        return section;
    }();
    return *lock;
}

HRESULT LogFolderExists(LPCWSTR path)
{
    if (!path || wcsnlen(path, PATH_MAX) == PATH_MAX)
        return E_INVALIDARG;
    std::wstring copy = path;
    if (!copy.empty() && copy.back() == L'/')
        copy.pop_back();
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(copy.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return kPathNotFound;
    FindClose(search);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? S_OK : kPathNotFound;
}

// Creates a missing folder with its parents; whether that worked shows when the file is created.
HRESULT UseFolder(LPCWSTR folder)
{
    const HRESULT hr = LogFolderExists(folder);
    // An existing folder and errors such as an overlong path are returned as they are; only a
    // missing path leads to creation.
    if (hr != kPathNotFound)
        return hr;
    SHCreateDirectoryExW(nullptr, folder, nullptr);
    return S_OK;
}

HRESULT LogDefaultFolder()
{
    WCHAR program[PATH_MAX];
    const DWORD length = GetModuleFileNameW(nullptr, program, PATH_MAX);
    if (length == 0 || length >= PATH_MAX)
        return HRESULT_FROM_WIN32(length == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER);
    std::wstring folder = program;
    const size_t cut = folder.find_last_of(L'/');
    if (cut != std::wstring::npos)
        folder.resize(cut);
    folder += L"/Log/";
    if (folder.size() >= PATH_MAX)
        return E_INVALIDARG;
    std::wmemcpy(g_log.folder, folder.c_str(), folder.size() + 1);
    return UseFolder(g_log.folder);
}

HRESULT LogAllocLineBuffer()
{
    // A buffer left from a failed setup is used again, so repeated attempts do not leak.
    if (!g_log.lineBuffer)
        g_log.lineBuffer = new (std::nothrow) WCHAR[kLineBufferSize]();
    return g_log.lineBuffer ? S_OK : kNotEnoughMemory;
}

HRESULT LogCreateFile()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    WCHAR stamp[40];
    WCHAR path[PATH_MAX];
    if (swprintf_s(stamp, 40, L"%.4d-%.2d-%.2d[%.2d-%.2d-%.2d-%.3d]", now.wYear, now.wMonth, now.wDay, now.wHour,
                   now.wMinute, now.wSecond, now.wMilliseconds) < 0 ||
        swprintf_s(g_log.fileName, PATH_MAX, L"%s_%s.log", L"VeskMini", stamp) < 0 ||
        swprintf_s(path, PATH_MAX, L"%s%s", g_log.folder, g_log.fileName) < 0)
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              CREATE_NEW, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return HRESULT_FROM_WIN32(GetLastError());
    g_log.file = file;
    return S_OK;
}

// The field itself, or in double quotes with its quotes doubled when it holds a space, comma,
// line feed or double quote.
std::wstring LogQuoteField(LPCWSTR field)
{
    if (!field)
        return {};
    std::wstring text = field;
    if (text.find_first_of(L" ,\n\"") == std::wstring::npos)
        return text;
    // For example, a"b becomes "a""b".
    std::wstring quoted = L"\"";
    for (WCHAR c : text) {
        quoted += c;
        if (c == L'"')
            quoted += c;
    }
    return quoted + L"\"";
}

// The source path from its last backslash or slash on.
LPCWSTR FileField(LPCWSTR sourceFile)
{
    if (!sourceFile)
        return L"";
    const size_t length = wcsnlen(sourceFile, kLineBufferSize);
    if (length == kLineBufferSize)
        return sourceFile;
    // Counting down with i - 1 as the index lets the unsigned counter stop at 0 without wrapping.
    // "src/A.cpp" gives "/A.cpp".
    for (size_t i = length; i > 0; --i) {
        if (sourceFile[i - 1] == L'\\' || sourceFile[i - 1] == L'/')
            return sourceFile + i - 1;
    }
    return sourceFile;
}

bool MoveTo(DWORD low, DWORD high)
{
    auto distanceHigh = static_cast<LONG>(high);
    return SetFilePointer(g_log.file, static_cast<LONG>(low), &distanceHigh, FILE_BEGIN) != INVALID_SET_FILE_POINTER ||
           GetLastError() == ERROR_SUCCESS;
}

// Appends the line at the end of the file in one write, in the ANSI code page. A line that does
// not go out whole (a full disk) is cut off again, so that the next one starts on a line of its own.
void LogWriteLine(LPCWSTR line)
{
    DWORD sizeHigh = 0;
    const DWORD sizeLow = GetFileSize(g_log.file, &sizeHigh);
    if ((sizeLow == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) || !MoveTo(sizeLow, sizeHigh))
        return;
    const int size = WideCharToMultiByte(CP_ACP, 0, line, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return;
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[static_cast<size_t>(size)]);
    if (!bytes || WideCharToMultiByte(CP_ACP, 0, line, -1, bytes.get(), size, nullptr, nullptr) != size)
        return;
    DWORD written = 0;
    const auto length = static_cast<DWORD>(size - 1);
    if ((!WriteFile(g_log.file, bytes.get(), length, &written, nullptr) || written != length) &&
        MoveTo(sizeLow, sizeHigh))
        SetEndOfFile(g_log.file);
}

std::unique_ptr<WCHAR[]> FormatLogMessage(LPCWSTR format, va_list args)
{
    // Measuring uses up an argument list, so it works on a copy and leaves `args` for the real
    // formatting.
    va_list measure;
    va_copy(measure, args);
    const int length = _vscwprintf(format, measure);
    va_end(measure);
    if (length < 0)
        return nullptr;
    const size_t size = static_cast<size_t>(length) + 1;
    std::unique_ptr<WCHAR[]> message(new (std::nothrow) WCHAR[size]);
    if (!message || vswprintf_s(message.get(), size, format, args) < 0)
        return nullptr;
    return message;
}

}  // namespace

void InitLogFolder()
{
    WCHAR documents[PATH_MAX];
    if (!SHGetSpecialFolderPathW(nullptr, documents, CSIDL_PERSONAL, FALSE))
        return;
    const std::wstring folder = std::wstring(documents) + L"/Morvane Files/Log/";
    LogInit(folder.c_str());
}

HRESULT LogInit(LPCWSTR folder)
{
    CScopedLock lock(LogLock());
    if (g_log.ready)
        return S_OK;
    g_log.level = LOG_LEVEL_INFO;
    HRESULT hr = S_OK;
    if (!folder || !*folder) {
        hr = LogDefaultFolder();
    } else if (wcsnlen(folder, PATH_MAX) >= PATH_MAX) {
        hr = E_INVALIDARG;
    } else {
        std::wmemcpy(g_log.folder, folder, std::wcslen(folder) + 1);
        hr = UseFolder(g_log.folder);
    }
    if (SUCCEEDED(hr))
        hr = LogAllocLineBuffer();
    if (SUCCEEDED(hr))
        hr = LogCreateFile();
    if (FAILED(hr))
        return hr;
    g_log.ready = true;
    return S_OK;
}

std::wstring LogText(LPCWSTR text, size_t length)
{
    std::wstring shown = text ? std::wstring(text, length) : std::wstring();
    for (WCHAR& c : shown) {
        if (c == L'\0')
            c = L'?';
    }
    return shown;
}

void LogPrint(LPCWSTR sourceFile, LPCWSTR module, int line, int level, LPCWSTR format, ...)
{
    CScopedLock lock(LogLock());
    // After a failed setup, each further call tries again with the default folder.
    if (!g_log.ready && FAILED(LogInit(nullptr)))
        return;
    // Tested after the setup, because the level is 0 until LogInit sets it. Larger numbers mean
    // less important lines.
    if (level > g_log.level || !format)
        return;

    va_list args;
    va_start(args, format);
    const std::unique_ptr<WCHAR[]> message = FormatLogMessage(format, args);
    va_end(args);
    if (!message)
        return;

    WCHAR timeOfDay[9];
    _wstrtime_s(timeOfDay, 9);
    __timeb64 now;
    _ftime64(&now);

    const std::wstring quotedModule = LogQuoteField(module);
    const std::wstring quotedFile = LogQuoteField(FileField(sourceFile));
    std::wstring quotedMessage = LogQuoteField(message.get());
    // Keeps a message on one line. It comes after the quoting, so a line feed still causes quotes
    // even though it ends up as a space.
    for (WCHAR& c : quotedMessage) {
        if (c == L'\n' || c == L'\r')
            c = L' ';
    }

    if (swprintf_s(g_log.lineBuffer, kLineBufferSize, L"%s:%03d , %s , \"%s : %d\" , %d , %s\r\n", timeOfDay,
                   static_cast<int>(now.millitm), quotedModule.c_str(), quotedFile.c_str(), line, level,
                   quotedMessage.c_str()) < 0)
        return;
    LogWriteLine(g_log.lineBuffer);
}
