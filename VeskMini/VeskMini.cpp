// The program's entry: log, lock, shadow class, the command line, then the main window on this
// thread until it closes, and at last the windows that pages opened.
#include "LogWriter.h"
#include "PageFolder.h"
#include "VeskMiniWnd.h"
#include "WndShadow.h"
#include "platform/win32/files.h"
#include "platform/gtk/gtk_thread.h"
#include "platform/win32/modules.h"
#include "platform/win32/process.h"

#include <clocale>
#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// "[html]" may stand anywhere, even in the program's own path. The page runs from it to "[param]"
// when at least one character stands between them, else to the end; nothing is trimmed.
bool SplitCommandLine(const std::wstring& line, std::wstring& page, std::wstring& param)
{
    static const std::wstring html = L"[html]";
    static const std::wstring paramMark = L"[param]";
    const size_t found = line.find(html);
    if (found == std::wstring::npos)
        return false;
    const std::wstring rest = line.substr(found + html.size());
    const size_t mark = rest.find(paramMark);
    if (mark == std::wstring::npos || mark == 0) {
        page = rest;
        param.clear();
    } else {
        page = rest.substr(0, mark);
        param = rest.substr(mark + paramMark.size());
    }
    return true;
}

}  // namespace

int wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int)
{
    InitLogFolder();
    InitializeCriticalSection(&CWndContainer::m_csWnds);
    CWndShadow::InitShadowClass(instance);

    const LPCWSTR commandLine = GetCommandLineW();
    VESK_LOG(LOG_LEVEL_INFO, L"##### Begin ##### cmdLind[%s]", commandLine);
    std::wstring page;
    std::wstring param;
    if (!SplitCommandLine(commandLine, page, param)) {
        VESK_LOG(LOG_LEVEL_ERROR, L"ERROR: invalid parameter!");
        return 1;
    }

    CVeskMiniWnd mainWindow;
    mainWindow.SetHtml(page.c_str());
    mainWindow.m_strParam = param;
    // Without a page of its own the hidden window would wait for ever for a page to show or close it.
    if (const wchar_t* refusal = PageRefusal(mainWindow.GetHtml(), ProgramPageFolder())) {
        VESK_LOG(LOG_LEVEL_ERROR, L"ERROR: the main page %s %s, the program ends", mainWindow.GetHtml().c_str(), refusal);
        return 1;
    }
    mainWindow.Run();
    CWndContainer::clear();
    return 0;
}

// Windows hands wWinMain the command line without the program; the locale gives the log its code
// page. Without a display no window could ever show or close, so the program does not start. The
// process ends with wWinMain's code while windows left to the end may still run.
int main()
{
    std::setlocale(LC_ALL, "");
    if (!GtkThreadAvailable()) {
        std::fputs("VeskMini: no display to show windows on (is DISPLAY set?)\n", stderr);
        return 1;
    }
    LPWSTR arguments = GetCommandLineW();
    WCHAR program[PATH_MAX];
    const DWORD programLength = GetModuleFileNameW(nullptr, program, PATH_MAX);
    if (programLength < PATH_MAX && std::wcsncmp(arguments, program, programLength) == 0) {
        arguments += programLength;
        if (*arguments == L' ')
            ++arguments;
    }
    ExitProcess(static_cast<UINT>(wWinMain(GetModuleHandleW(nullptr), nullptr, arguments, SW_SHOWNORMAL)));
}
