// The ActiveX host window of ATL 8: the window class "AtlAxWin80", whose host object holds the
// browser control, the site, the external dispatch and the external UI handler; and CAxWindow.
#pragma once

#include "platform/com/atl.h"

// Registers "AtlAxWin80" once per process; true when the class exists.
BOOL AtlAxWinInit();

class CAxWindow : public CWindow {
public:
    CAxWindow() { AtlAxWinInit(); }

    HWND Create(HWND parent, const RECT& rect, LPCWSTR name = nullptr, DWORD style = 0, DWORD exStyle = 0);
    // For the path or URL of a page: creates the browser control and opens the page in it.
    HRESULT CreateControl(LPCOLESTR name);
    // The host object (IAxWinHostWindow, IObjectWithSite); NULL before the window exists.
    HRESULT QueryHost(REFIID riid, void** object);
    // The control, once created.
    HRESULT QueryControl(REFIID riid, void** object);
    HRESULT SetExternalDispatch(IDispatch* external);
    HRESULT SetExternalUIHandler(IDocHostUIHandlerDispatch* handler);

private:
    template <class Call>
    HRESULT WithHost(Call call);
};
