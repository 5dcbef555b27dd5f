#include "platform/browser/ax_host.h"

#include "platform/com/com_object.h"
#include "platform/browser/script_bridge.h"
#include "platform/browser/web_control.h"

#include <memory>
#include <mutex>

namespace {

constexpr WCHAR kHostClass[] = L"AtlAxWin80";
// Answered by the host window with its host object (not referenced).
constexpr UINT WM_ATLGETHOST = 0x7FE2;

class CAxHostWindow final : public IAxWinHostWindow, public IObjectWithSite, private CountedObject {
public:
    explicit CAxHostWindow(HWND window) : m_window(window) {}

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        IAxWinHostWindow* host = this;
        return QueryFromTable(riid, object,
                              {{&IID_IUnknown, host}, {&IID_IAxWinHostWindow, host},
                               {&IID_IObjectWithSite, static_cast<IObjectWithSite*>(this)}});
    }
    ULONG AddRef() override { return AddReference(); }
    ULONG Release() override { return DropReference(); }

    HRESULT CreateControl(LPCOLESTR name, HWND, IStream*) override
    {
        if (!name)
            return E_INVALIDARG;
        if (m_control)
            return E_FAIL;
        m_control = CWebControl::Create(m_window, [this] { return SecurityManager(); });
        if (!m_control)
            return E_FAIL;
        BridgeAddPage(m_control->PageId(), m_window, [this] { return External(); });
        ApplyHandlerAnswers();
        BSTR page = SysAllocString(name);
        const HRESULT hr = m_control->Navigate(page, nullptr, nullptr, nullptr, nullptr);
        SysFreeString(page);
        return hr;
    }
    HRESULT QueryControl(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        return m_control ? m_control->QueryInterface(riid, object) : E_NOINTERFACE;
    }
    HRESULT SetExternalDispatch(IDispatch* external) override
    {
        Replace(m_external, external);
        return S_OK;
    }
    HRESULT SetExternalUIHandler(IDocHostUIHandlerDispatch* handler) override
    {
        Replace(m_handler, handler);
        ApplyHandlerAnswers();
        return S_OK;
    }

    HRESULT SetSite(IUnknown* site) override
    {
        Replace(m_site, site);
        return S_OK;
    }
    HRESULT GetSite(REFIID riid, void** site) override
    {
        if (!site)
            return E_POINTER;
        *site = nullptr;
        return m_site ? m_site->QueryInterface(riid, site) : E_FAIL;
    }

    void Destroy()
    {
        if (m_control) {
            m_control->Close();
            m_control->Release();
            m_control = nullptr;
        }
        Replace(m_handler, static_cast<IDocHostUIHandlerDispatch*>(nullptr));
        Replace(m_external, static_cast<IDispatch*>(nullptr));
        Replace(m_site, static_cast<IUnknown*>(nullptr));
    }

    CWebControl* Control() const { return m_control; }

private:
    ~CAxHostWindow() override = default;

    template <class T>
    static void Replace(T*& held, T* value)
    {
        if (value)
            value->AddRef();
        if (held)
            held->Release();
        held = value;
    }

    // The page's window.external: the UI handler's answer when it gives one, else the external dispatch.
    IDispatch* External()
    {
        IDispatch* external = nullptr;
        if (m_handler && SUCCEEDED(m_handler->GetExternal(&external)) && external)
            return external;
        return m_external;
    }

    IInternetSecurityManager* SecurityManager()
    {
        IServiceProvider* provider = nullptr;
        if (!m_site || FAILED(m_site->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&provider))))
            return nullptr;
        IInternetSecurityManager* manager = nullptr;
        if (FAILED(provider->QueryService(SID_SInternetSecurityManager, IID_IInternetSecurityManager,
                                          reinterpret_cast<void**>(&manager))))
            manager = nullptr;
        provider->Release();
        return manager;
    }

    // The control decides menus and scrollbars while GTK delivers events, so the handler is asked
    // once here for every kind of menu; its answers cannot depend on the click.
    void ApplyHandlerAnswers()
    {
        if (!m_control)
            return;
        std::vector<bool> standardMenus;
        bool hideScrollbars = false;
        if (m_handler) {
            for (DWORD kind = CONTEXT_MENU_DEFAULT; kind <= CONTEXT_MENU_ANCHOR; ++kind) {
                HRESULT answer = S_OK;
                m_handler->ShowContextMenu(kind, 0, 0, nullptr, nullptr, &answer);
                standardMenus.push_back(answer == S_FALSE);
            }
            DWORD flags = 0, doubleClick = 0;
            if (SUCCEEDED(m_handler->GetHostInfo(&flags, &doubleClick)))
                hideScrollbars = (flags & DOCHOSTUIFLAG_SCROLL_NO) != 0;
        }
        m_control->SetHostAnswers(standardMenus, hideScrollbars);
    }

    const HWND m_window;
    CWebControl* m_control = nullptr;
    IDispatch* m_external = nullptr;
    IDocHostUIHandlerDispatch* m_handler = nullptr;
    IUnknown* m_site = nullptr;
};

CAxHostWindow* HostOf(HWND window)
{
    return reinterpret_cast<CAxHostWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new CAxHostWindow(window)));
        return 0;
    case WM_ATLGETHOST:
        return reinterpret_cast<LRESULT>(HostOf(window));
    case WM_LAYER_BRIDGE:
        return BridgeServe(wParam, lParam);
    case WM_LAYER_WEB_EVENT:
    case WM_LAYER_NAVIGATE:
    case WM_LAYER_PROCESS_ENDED: {
        std::unique_ptr<std::wstring> url(reinterpret_cast<std::wstring*>(lParam));
        CAxHostWindow* host = HostOf(window);
        if (!host || !host->Control())
            return 0;
        if (message == WM_LAYER_NAVIGATE)
            host->Control()->NavigateNow(*url);
        else if (message == WM_LAYER_PROCESS_ENDED)
            host->Control()->ProcessEnded(*url);
        else
            host->Control()->FireEvent(static_cast<DISPID>(wParam), *url);
        return 0;
    }
    case WM_DESTROY:
        if (CAxHostWindow* host = HostOf(window)) {
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            host->Destroy();
            host->Release();
        }
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

BOOL AtlAxWinInit()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.style = CS_DBLCLKS;
        windowClass.lpfnWndProc = HostWindowProc;
        windowClass.lpszClassName = kHostClass;
        RegisterClassExW(&windowClass);
    });
    WNDCLASSEXW found{};
    return GetClassInfoExW(nullptr, kHostClass, &found);
}

HWND CAxWindow::Create(HWND parent, const RECT& rect, LPCWSTR name, DWORD style, DWORD exStyle)
{
    m_hWnd = CreateWindowExW(exStyle, kHostClass, name, style, rect.left, rect.top, rect.right - rect.left,
                             rect.bottom - rect.top, parent, nullptr, nullptr, nullptr);
    return m_hWnd;
}

template <class Call>
HRESULT CAxWindow::WithHost(Call call)
{
    IAxWinHostWindow* host = nullptr;
    HRESULT hr = QueryHost(IID_IAxWinHostWindow, reinterpret_cast<void**>(&host));
    if (FAILED(hr))
        return hr;
    hr = call(*host);
    host->Release();
    return hr;
}

HRESULT CAxWindow::CreateControl(LPCOLESTR name)
{
    return WithHost([&](IAxWinHostWindow& host) { return host.CreateControl(name, m_hWnd, nullptr); });
}

HRESULT CAxWindow::QueryHost(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    auto* host = reinterpret_cast<CAxHostWindow*>(SendMessageW(WM_ATLGETHOST));
    return host ? host->QueryInterface(riid, object) : E_FAIL;
}

HRESULT CAxWindow::QueryControl(REFIID riid, void** object)
{
    return WithHost([&](IAxWinHostWindow& host) { return host.QueryControl(riid, object); });
}

HRESULT CAxWindow::SetExternalDispatch(IDispatch* external)
{
    return WithHost([&](IAxWinHostWindow& host) { return host.SetExternalDispatch(external); });
}

HRESULT CAxWindow::SetExternalUIHandler(IDocHostUIHandlerDispatch* handler)
{
    return WithHost([&](IAxWinHostWindow& host) { return host.SetExternalUIHandler(handler); });
}
