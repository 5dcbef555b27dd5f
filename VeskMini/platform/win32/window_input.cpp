// Input, cursor, metrics and icons of the window layer.
#include "platform/win32/files.h"
#include "platform/win32/utf8.h"
#include "platform/gtk/window_display.h"
#include "platform/win32/window_icons.h"
#include "platform/win32/windows.h"

#include <map>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

struct Icon {
    std::string path;
};

}  // namespace

BOOL TranslateMessage(const MSG* message) { return message ? TRUE : FALSE; }

BOOL GetCursorPos(POINT* point)
{
    if (!point)
        return FALSE;
    *point = DisplayCursorPos();
    return TRUE;
}

SHORT GetAsyncKeyState(int key) { return DisplayKeyDown(key) ? static_cast<SHORT>(0x8000) : 0; }

// The window manager ends a drag itself; there is no capture of the program's own to release.
BOOL ReleaseCapture() { return TRUE; }

HCURSOR LoadCursorW(HINSTANCE, LPCWSTR name)
{
    static Icon arrow{"arrow"};
    return name == IDC_ARROW ? reinterpret_cast<HCURSOR>(&arrow) : nullptr;
}

// The GTK windows keep the default pointer, which is the arrow.
HCURSOR SetCursor(HCURSOR cursor) { return cursor; }

int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXSCREEN:
        return DisplayScreenSize().cx;
    case SM_CYSCREEN:
        return DisplayScreenSize().cy;
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    default:
        return 0;
    }
}

HANDLE LoadImageW(HINSTANCE, LPCWSTR name, UINT type, int, int, UINT)
{
    const auto id = reinterpret_cast<uintptr_t>(name);
    if (type != IMAGE_ICON || id > 0xFFFF)
        return nullptr;
    WCHAR program[PATH_MAX];
    if (!GetModuleFileNameW(nullptr, program, PATH_MAX))
        return nullptr;
    std::wstring path = program;
    path = path.substr(0, path.rfind(L'/') + 1) + L"icon" + std::to_wstring(id) + L".png";
    const std::string file = WideToUtf8(path);
    if (access(file.c_str(), R_OK) != 0)
        return nullptr;
    // Shared, as icons loaded for windows are: one per file for the whole process.
    static std::mutex mutex;
    static auto* icons = new std::map<std::string, Icon>;
    std::lock_guard<std::mutex> lock(mutex);
    return &icons->emplace(file, Icon{file}).first->second;
}

// A shared icon stays for the process.
BOOL DestroyIcon(HICON icon) { return icon ? TRUE : FALSE; }

std::string IconPath(HICON icon) { return icon ? reinterpret_cast<Icon*>(icon)->path : std::string(); }
