// The browser control: a WebKit web view as the IWebBrowser2 that the program uses, with its
// DWebBrowserEvents2 connection point. It lives on its host window's thread; the GTK thread owns
// the view and reports load events and input to that thread.
#pragma once

#include "platform/com/browser_interfaces.h"
#include "platform/com/com_object.h"

#include <functional>
#include <string>
#include <vector>

// Posted to the host window by the GTK thread: wParam is the event's DISPID, lParam a new
// std::wstring with the URL.
constexpr UINT WM_LAYER_WEB_EVENT = 0x7FE1;
// Posted to the host window by Navigate, so that the page opens once the host is set up, as the
// control's navigation is asynchronous: lParam is a new std::wstring with the URL.
constexpr UINT WM_LAYER_NAVIGATE = 0x7FE3;

// Posted to the host window by the GTK thread when the view's web process ended: lParam is a new
// std::wstring with the page's URL.
constexpr UINT WM_LAYER_PROCESS_ENDED = 0x7FE4;

// Told on the host window's thread when a view's web process ended (killed or crashed), with the
// page's URL and whether the page loads once more; when it does not, the window closes.
void WebControlOnProcessEnded(void (*notice)(const std::wstring& url, bool reloads));

class CWebDocument;

class CWebControl final : public DispatchWithoutTypes<IWebBrowser2>,
                          public IConnectionPointContainer,
                          public IConnectionPoint,
                          private CountedObject {
public:
    using SecurityManagerSource = std::function<IInternetSecurityManager*()>;

    // Shows a new view in the top-level window that holds `host`; NULL when there is no display.
    // `manager` gives the site's security manager (with a reference) or NULL, when asked.
    static CWebControl* Create(HWND host, SecurityManagerSource manager);

    // Closes the view; afterwards the control shows nothing, and its page's calls fail.
    void Close();
    // The host's answers from its UI handler: which context menus (by CONTEXT_MENU_* id) the view
    // shows, and whether it hides the scrollbars.
    void SetHostAnswers(const std::vector<bool>& standardMenus, bool hideScrollbars);
    // Calls every sink with the event; the host window runs it for WM_LAYER_WEB_EVENT.
    void FireEvent(DISPID event, const std::wstring& url);
    uint64_t PageId() const { return m_pageId; }
    // Opens the URL now; the host window runs it for WM_LAYER_NAVIGATE.
    void NavigateNow(const std::wstring& url);
    // The host window runs it for WM_LAYER_PROCESS_ENDED: the page loads once more the first time,
    // and its window closes as Close would the second.
    void ProcessEnded(const std::wstring& url);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError) override;

    // A path or file URL whose page the site's security manager puts in the local-machine zone opens
    // through the page scheme (and gets window.external); any other opens as it is.
    HRESULT Navigate(BSTR url, VARIANT* flags, VARIANT* targetFrame, VARIANT* postData, VARIANT* headers) override;
    HRESULT get_Document(IDispatch** document) override;
    HRESULT put_RegisterAsDropTarget(VARIANT_BOOL enable) override;
    HRESULT put_Silent(VARIANT_BOOL silent) override;

    HRESULT EnumConnectionPoints(IEnumConnectionPoints** enumerator) override;
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

    HRESULT GetConnectionInterface(IID* iid) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT Unadvise(DWORD cookie) override;
    HRESULT EnumConnections(IEnumConnections** enumerator) override;

private:
    CWebControl(HWND host, SecurityManagerSource manager, uint64_t pageId);
    ~CWebControl() override;

    bool IsLocalMachine(const std::string& path) const;
    std::string ServedRoot(const std::string& folder) const;
    std::string TargetUri(const std::wstring& url);

    const HWND m_host;
    const SecurityManagerSource m_manager;
    const uint64_t m_pageId;
    std::vector<std::pair<DWORD, IDispatch*>> m_sinks;
    DWORD m_lastCookie = 0;
    CWebDocument* m_document = nullptr;
    bool m_closed = false;
    int m_processEnds = 0;
};
