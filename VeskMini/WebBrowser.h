// The top-level window that shows one page in the browser control, and whose script object is the
// page's window.external with the thirteen window methods. It runs its thread's message loop.
#pragma once

#include "DocHostUIHandler.h"
#include "ScriptDispatch.h"
#include "ServiceProvider.h"
#include "WndShadow.h"
#include "platform/browser/ax_host.h"

#include <string>
#include <vector>

class CWebBrowser : public CWindowImpl<CWebBrowser, CWindow, CWinTraits<0x56000000, 0>>, public CScriptDispatch {
public:
    CWebBrowser();
    ~CWebBrowser() override;

    BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD map) override;
    virtual void SetHtml(LPCWSTR page);
    std::wstring GetHtml() const { return m_strHtml; }

    // Creates the window on the calling thread, runs its message loop until it ends, destroys the
    // window and returns the loop's result; -1 when the window could not be made.
    int Run();
    void UpdateRoundRegion();

    static CWndClassInfo& GetWndClassInfo();

protected:
    int MessageLoop();
    LRESULT OnCreate();
    void OnSizing();
    void OnLButtonDown(LPARAM lParam);
    bool HitTitleRect(POINT point) const;
    void FitBrowserToClient();
    void TranslateToDocument(MSG& message);

    void Show(DISPPARAMS* params, VARIANT* result);
    void Navigate(DISPPARAMS* params, VARIANT* result);
    void Close(DISPPARAMS* params, VARIANT* result);
    void SetTitle(DISPPARAMS* params, VARIANT* result);
    void SetSize(DISPPARAMS* params, VARIANT* result);
    void SetTitleRect(DISPPARAMS* params, VARIANT* result);
    void DragWindow(DISPPARAMS* params, VARIANT* result);
    void ResizeWindow(DISPPARAMS* params, VARIANT* result);
    void MinimizeWindow(DISPPARAMS* params, VARIANT* result);
    void ToggleMaximizeNormalWindow(DISPPARAMS* params, VARIANT* result);
    void SetOpacity(DISPPARAMS* params, VARIANT* result);
    void SetShadowInfo(DISPPARAMS* params, VARIANT* result);
    void SetRoundCornerSize(DISPPARAMS* params, VARIANT* result);

    std::wstring m_strHtml;
    CAxWindow m_hWndBrowser;
    IWebBrowser2* m_pBrowser = nullptr;
    bool m_bMaximized = false;
    std::vector<RECT> m_vecTitleRects;
    CWndShadow m_wndShadow;
    CDocHostUIHandler m_docHostUIHandler;
    int m_nRoundCornerSize = 5;
    CServiceProviderImpl m_serviceProvider;
};
