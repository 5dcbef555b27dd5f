// The program's window: a browser host window whose pages also open further windows, exchange named
// events, share the session store, write to the log and open URLs. And the container that keeps
// the windows that pages opened, each running on a thread of its own.
#pragma once

#include "EventCenter.h"
#include "Session.h"
#include "WebBrowser.h"
#include "platform/win32/critical_section.h"

#include <map>
#include <string>

class CVeskMiniWnd : public CWebBrowser {
public:
    CVeskMiniWnd();

    // The folder of the program file followed by "/html/".
    static std::wstring GetBaseHtmlPath();
    // The page path is the page folder followed by `page` as it is (NULL: the folder itself).
    void SetHtml(LPCWSTR page) override;

protected:
    void CreateWnd(DISPPARAMS* params, VARIANT* result);
    void GetWndParam(DISPPARAMS* params, VARIANT* result);
    void RegUserEvent(DISPPARAMS* params, VARIANT* result);
    void UnRegUserEvent(DISPPARAMS* params, VARIANT* result);
    void UnRegUserEventEx(DISPPARAMS* params, VARIANT* result);
    void FireUserEvent(DISPPARAMS* params, VARIANT* result);
    void AddItem(DISPPARAMS* params, VARIANT* result);
    void RemoveItem(DISPPARAMS* params, VARIANT* result);
    void UpdateItem(DISPPARAMS* params, VARIANT* result);
    void GetItem(DISPPARAMS* params, VARIANT* result);
    void ItemCount(DISPPARAMS* params, VARIANT* result);
    void ClearItem(DISPPARAMS* params, VARIANT* result);
    void Log(DISPPARAMS* params, VARIANT* result);
    void OpenUrl(DISPPARAMS* params, VARIANT* result);

    std::wstring m_strBaseHtmlPath;

public:
    // The text after "[param]" on the command line for the main window; empty in the others.
    std::wstring m_strParam;

protected:
    // Process-wide, never freed; NULL only when they could not be made.
    Session* m_pSession;
    EventCenter* m_pEventCenter;
};

// The windows that pages opened. The main window is never in it.
class CWndContainer {
public:
    // The container takes the window, made with new; NULL does nothing.
    static void addWnd(CWebBrowser* window);
    // Destroys the window when it is registered; NULL does nothing.
    static void removeWnd(CWebBrowser* window);
    // At shut-down: asks every registered window to close, gives them a second, and forgets those
    // that are still running (they are left to the end of the process).
    static void clear();

    // Initialised by wWinMain before the first window exists; lives until the process ends.
    static CRITICAL_SECTION& m_csWnds;

private:
    static std::map<CWebBrowser*, CWebBrowser*>& m_mapWnds;
};

// The thread of a window that a page opened: runs the window (a CVeskMiniWnd) and then removes it
// from the container.
DWORD ShowMainWndThreadProc(LPVOID parameter);
