#include "platform/win32/process.h"

#include "platform/win32/files.h"
#include "platform/win32/utf8.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

// Present in sanitizer builds only.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace {

constexpr UINT kLeakExitCode = 23;  // the sanitizer's own exit code for leaks

std::wstring ProgramPath()
{
    WCHAR path[4096];
    const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    return length ? std::wstring(path, length) : std::wstring();
}

// The arguments after the program's own name, each as the kernel kept it ("\0"-terminated).
std::wstring JoinedArguments()
{
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::wstring joined;
    size_t start = raw.find('\0');
    while (start != std::string::npos && start + 1 < raw.size()) {
        const size_t end = raw.find('\0', start + 1);
        joined += L' ';
        joined += Utf8ToWide(raw.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1));
        start = end;
    }
    return joined;
}

}  // namespace

LPWSTR GetCommandLineW()
{
    static std::wstring* const line = new std::wstring(ProgramPath() + JoinedArguments());
    return &(*line)[0];
}

void ExitProcess(UINT code)
{
    std::fflush(nullptr);
    if (__lsan_do_recoverable_leak_check && __lsan_do_recoverable_leak_check() != 0)
        code = kLeakExitCode;
    std::quick_exit(static_cast<int>(code));
}
