#include "platform/win32/modules.h"

#include "platform/gtk/window_display.h"
#include "platform/win32/windows.h"

#include <cstring>
#include <cwctype>
#include <string>

namespace {

char g_program;
char g_user32;

bool SameNameIgnoringCase(LPCWSTR a, LPCWSTR b)
{
    for (; *a && *b; ++a, ++b)
        if (std::towupper(*a) != std::towupper(*b))
            return false;
    return *a == *b;
}

}  // namespace

HMODULE GetModuleHandleW(LPCWSTR name)
{
    if (!name)
        return reinterpret_cast<HMODULE>(&g_program);
    if (SameNameIgnoringCase(name, L"USER32.DLL") || SameNameIgnoringCase(name, L"USER32"))
        return reinterpret_cast<HMODULE>(&g_user32);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name)
{
    if (module == reinterpret_cast<HMODULE>(&g_user32) && name && std::strcmp(name, "UpdateLayeredWindow") == 0 &&
        DisplayIsComposited())
        return reinterpret_cast<FARPROC>(UpdateLayeredWindowImpl);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}
