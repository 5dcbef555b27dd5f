#include "WebBrowser.h"

#include "LogWriter.h"
#include "PageFolder.h"
#include "ScriptArguments.h"
#include "platform/browser/script_bridge.h"
#include "platform/browser/web_control.h"
#include "platform/com/web_browser_events.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <mutex>

namespace {

constexpr int kIconResource = 107;
constexpr int kShadowLimit = 20;
// The windowing system refuses a title property of many megabytes and ends the program with it.
constexpr size_t kTitleLimit = 4096;

// The title cut to kTitleLimit code units, never between the two halves of a surrogate pair.
std::wstring WindowTitle(const WCHAR* title)
{
    std::wstring text = title ? title : L"";
    if (text.size() > kTitleLimit) {
        size_t length = kTitleLimit;
        if (text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF)
            --length;
        text.resize(length);
    }
    return text;
}

// Both ends count: -20 and 20 pass, 21 does not.
bool WithinShadowLimit(LONG value) { return value >= -kShadowLimit && value <= kShadowLimit; }

void LogDroppedValue()
{
    VESK_LOG(LOG_LEVEL_INFO, L"A value of another page that is neither plain data nor a function arrives as null");
}

// A sum or difference of script numbers, worked out without overflow, as the nearest LONG.
LONG Saturated(int64_t value)
{
    return static_cast<LONG>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// As on the original platform, a window grows no larger than about its screen: a size beyond the
// desktop's is cut to it, a negative one is 0.
SIZE BoundedSize(LONG width, LONG height)
{
    RECT desktop{};
    ::GetWindowRect(GetDesktopWindow(), &desktop);
    return SIZE{std::clamp<LONG>(width, 0, std::max<LONG>(desktop.right - desktop.left, 0)),
                std::clamp<LONG>(height, 0, std::max<LONG>(desktop.bottom - desktop.top, 0))};
}

void LogProcessEnded(const std::wstring& url, bool reloads)
{
    if (reloads)
        VESK_LOG(LOG_LEVEL_ERROR, L"The web process of the page %s ended: the page loads once more", url.c_str());
    else
        VESK_LOG(LOG_LEVEL_ERROR, L"The web process of the page %s ended again: the window closes", url.c_str());
}

}  // namespace

CWebBrowser::CWebBrowser() : m_serviceProvider(ProgramPageFolder())
{
    static std::once_flag noticed;
    std::call_once(noticed, [] {
        BridgeOnDroppedValue(LogDroppedValue);
        WebControlOnProcessEnded(LogProcessEnded);
    });
    RegisterScriptMethod(L"Show", &CWebBrowser::Show);
    RegisterScriptMethod(L"Navigate", &CWebBrowser::Navigate);
    RegisterScriptMethod(L"Close", &CWebBrowser::Close);
    RegisterScriptMethod(L"SetTitle", &CWebBrowser::SetTitle);
    RegisterScriptMethod(L"SetSize", &CWebBrowser::SetSize);
    RegisterScriptMethod(L"SetTitleRect", &CWebBrowser::SetTitleRect);
    RegisterScriptMethod(L"DragWindow", &CWebBrowser::DragWindow);
    RegisterScriptMethod(L"ResizeWindow", &CWebBrowser::ResizeWindow);
    RegisterScriptMethod(L"MinimizeWindow", &CWebBrowser::MinimizeWindow);
    RegisterScriptMethod(L"ToggleMaximizeNormalWindow", &CWebBrowser::ToggleMaximizeNormalWindow);
    RegisterScriptMethod(L"SetOpacity", &CWebBrowser::SetOpacity);
    RegisterScriptMethod(L"SetShadowInfo", &CWebBrowser::SetShadowInfo);
    RegisterScriptMethod(L"SetRoundCornerSize", &CWebBrowser::SetRoundCornerSize);
    m_wndShadow.SetShadowSize(3);
    m_wndShadow.SetShadowOffset(0, 0);
}

CWebBrowser::~CWebBrowser()
{
    // Gives back the reference that QueryControl handed out in OnCreate.
    if (m_pBrowser) {
        m_pBrowser->Release();
        m_pBrowser = nullptr;
    }
    m_serviceProvider.m_spDefaultManager.Release();
}

CWndClassInfo& CWebBrowser::GetWndClassInfo()
{
    // Static, so windows of this class share one description. COLOR_WINDOW + 1 is the Win32 way to
    // name a system colour as a brush; the added one keeps colour 0 from looking like no brush.
    static CWndClassInfo info = {
        {sizeof(WNDCLASSEXW), CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, nullptr, 0, 0, nullptr, nullptr, nullptr,
         reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1)), nullptr, L"WebBrowser", nullptr},
        IDC_ARROW};
    return info;
}

void CWebBrowser::SetHtml(LPCWSTR page) { m_strHtml = page ? page : L""; }

int CWebBrowser::Run()
{
    // WM_CREATE is handled inside this call, so the page must already be set with SetHtml. On
    // failure no loop is started and the result is -1.
    if (!Create(nullptr, RECT{0, 0, 0, 0}, L"WebBrowser", 0x80000008u, 0))
        return -1;
    const int result = MessageLoop();
    // The loop takes a posted WM_CLOSE for itself and does not dispatch it, so the window still
    // exists here and has to be destroyed explicitly.
    DestroyWindow();
    return result;
}

int CWebBrowser::MessageLoop()
{
    MSG message;
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        // GetMessageW returns 0 for WM_QUIT and -1 for an error, so its result cannot be treated
        // as a plain true or false.
        if (got == 0)
            return static_cast<int>(message.wParam);
        if (got < 0)
            return -1;
        // Alt+F4 and Ctrl with the mouse wheel are dropped before any window sees them, so they
        // neither close the window nor zoom the page. A negative GetAsyncKeyState value means that
        // the key is down.
        if ((message.message == WM_SYSKEYDOWN && message.wParam == VK_F4) ||
            (message.message == WM_MOUSEWHEEL && GetAsyncKeyState(VK_CONTROL) < 0))
            continue;
        TranslateMessage(&message);
        // Ends the loop with the code that Close put into wParam. A WM_CLOSE that is sent and not
        // posted bypasses this and reaches ProcessWindowMessage, which posts a quit message.
        if (message.message == WM_CLOSE)
            return static_cast<int>(message.wParam);
        // The loop also receives messages meant for the browser control. Sending these on to this
        // window lets OnLButtonDown notice clicks on the page.
        if (message.message == WM_KEYDOWN || message.message == WM_LBUTTONDOWN)
            SendMessageW(message.message, message.wParam, message.lParam);
        // The document gets key presses as possible shortcuts, except Backspace. The message is
        // still dispatched afterwards, whatever the document did with it.
        if (m_pBrowser && (message.message == WM_KEYUP || (message.message == WM_KEYDOWN && message.wParam != VK_BACK)))
            TranslateToDocument(message);
        DispatchMessageW(&message);
    }
}

void CWebBrowser::TranslateToDocument(MSG& message)
{
    IDispatch* document = nullptr;
    if (FAILED(m_pBrowser->get_Document(&document)) || !document)
        return;
    IOleInPlaceActiveObject* active = nullptr;
    // Both interface pointers obtained here carry a reference, so the document is released even
    // when it offers no active object.
    if (SUCCEEDED(document->QueryInterface(IID_IOleInPlaceActiveObject, reinterpret_cast<void**>(&active))) &&
        active) {
        active->TranslateAccelerator(&message);
        active->Release();
    }
    document->Release();
}

BOOL CWebBrowser::ProcessWindowMessage(HWND, UINT message, WPARAM, LPARAM lParam, LRESULT& result, DWORD map)
{
    // Only the main message map, number 0, is served; messages for other maps are reported as not
    // handled.
    if (map != 0)
        return FALSE;
    switch (message) {
    case WM_CREATE:
        result = OnCreate();
        return TRUE;
    case WM_KEYDOWN:
        result = 0;
        return TRUE;
    case WM_SIZING:
        OnSizing();
        result = 0;
        return TRUE;
    case WM_LBUTTONDOWN:
        OnLButtonDown(lParam);
        result = 0;
        return TRUE;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // This pair draws nothing but marks the area as painted. Without it Windows would keep
        // sending WM_PAINT.
        BeginPaint(m_hWnd, &paint);
        EndPaint(m_hWnd, &paint);
        result = 0;
        return TRUE;
    }
    case WM_CLOSE:
        // Reached when WM_CLOSE is dispatched or sent directly; the quit message then ends
        // MessageLoop with code 0.
        PostQuitMessage(0);
        result = 0;
        return TRUE;
    default:
        return FALSE;
    }
}

LRESULT CWebBrowser::OnCreate()
{
    HANDLE big = LoadImageW(nullptr, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                            GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR);
    SendMessageW(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    HANDLE small = LoadImageW(nullptr, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                              GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR);
    SendMessageW(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));

    RECT client{};
    GetClientRect(&client);
    m_hWndBrowser.Create(m_hWnd, client, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0);
    // Loads the page chosen before Run; later pages go through Navigate.
    m_hWndBrowser.CreateControl(m_strHtml.c_str());

    IUnknown* host = nullptr;
    if (SUCCEEDED(m_hWndBrowser.QueryHost(IID_IUnknown, reinterpret_cast<void**>(&host))) && host) {
        // On failure the pointer is left empty, a state that the service provider's methods
        // handle. This is done before SetSite so that the manager is ready when the control first
        // asks.
        if (FAILED(m_serviceProvider.m_spDefaultManager.CoCreateInstance(CLSID_InternetSecurityManager)))
            m_serviceProvider.m_spDefaultManager.Release();
        IObjectWithSite* site = nullptr;
        if (SUCCEEDED(host->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&site))) && site) {
            site->SetSite(static_cast<IServiceProvider*>(&m_serviceProvider));
            site->Release();
        }
        // Set before the handler is given to the host, so the script object is in place when the
        // handler comes into use.
        m_docHostUIHandler.m_pExternal = static_cast<IDispatch*>(this);
        IAxWinHostWindow* axHost = nullptr;
        if (SUCCEEDED(host->QueryInterface(IID_IAxWinHostWindow, reinterpret_cast<void**>(&axHost))) && axHost) {
            axHost->SetExternalUIHandler(&m_docHostUIHandler);
            axHost->Release();
        }
        host->Release();
        m_hWndBrowser.SetExternalDispatch(static_cast<IDispatch*>(this));
    }

    m_wndShadow.AttachToParent(m_hWnd);

    // The reference obtained here is kept in m_pBrowser for the life of the object and released in
    // the destructor.
    if (SUCCEEDED(m_hWndBrowser.QueryControl(IID_IWebBrowser2, reinterpret_cast<void**>(&m_pBrowser))) &&
        m_pBrowser) {
        DWORD cookie = 0;
        // Connects the control's browser events to this object's IDispatch.
        AtlAdvise(m_pBrowser, static_cast<IDispatch*>(this), DIID_DWebBrowserEvents2, &cookie);
        m_pBrowser->put_RegisterAsDropTarget(VARIANT_FALSE);
        m_pBrowser->put_Silent(VARIANT_TRUE);
        CenterWindow();
        m_hWndBrowser.SetFocus();
        UpdateRoundRegion();
    } else {
        m_pBrowser = nullptr;
    }
    // Returned even without a browser, because -1 from WM_CREATE would make window creation fail.
    return 0;
}

void CWebBrowser::FitBrowserToClient()
{
    RECT client{};
    GetClientRect(&client);
    m_hWndBrowser.MoveWindow(&client, TRUE);
}

void CWebBrowser::OnSizing()
{
    FitBrowserToClient();
    UpdateRoundRegion();
}

void CWebBrowser::UpdateRoundRegion()
{
    RECT client{};
    GetClientRect(&client);
    HRGN region = CreateRoundRectRgn(0, 0, client.right - client.left, client.bottom - client.top, m_nRoundCornerSize,
                                     m_nRoundCornerSize);
    // After success the system owns the region and it must not be deleted; only a refused region
    // is still ours to free.
    if (!SetWindowRgn(region, TRUE))
        DeleteObject(reinterpret_cast<HGDIOBJ>(region));
}

bool CWebBrowser::HitTitleRect(POINT point) const
{
    // PtInRect leaves out the right and bottom edges: {0, 0, 100, 30} contains (99, 29) but not
    // (100, 30).
    for (const RECT& rect : m_vecTitleRects)
        if (PtInRect(&rect, point))
            return true;
    return false;
}

void CWebBrowser::OnLButtonDown(LPARAM lParam)
{
    const POINT point{static_cast<LONG>(LOWORD(lParam)), static_cast<LONG>(HIWORD(lParam))};
    if (!HitTitleRect(point) || !IsWindowVisible() || GetActiveWindow() != m_hWnd)
        return;
    // The mouse capture has to go first, or the system's own move loop would not get the mouse.
    // The posted message then makes the click count as one on a title bar, and Windows drags the
    // window.
    ReleaseCapture();
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    PostMessageW(WM_NCLBUTTONDOWN, HTCAPTION, lParam);
}

void CWebBrowser::Show(DISPPARAMS* params, VARIANT*)
{
    const UINT count = params->cArgs;
    if (count < 2) {
        ShowWindow(SW_SHOW);
        return;
    }
    const LONG givenWidth = NumberAt(params, count - 2);
    const LONG givenHeight = NumberAt(params, count - 1);
    VESK_LOG(LOG_LEVEL_INFO, L"Call Show width=%d, height=%d", givenWidth, givenHeight);
    const SIZE size = BoundedSize(givenWidth, givenHeight);
    RECT reference{};
    HWND parent = GetParent();
    ::GetWindowRect(parent && ::IsWindow(parent) ? parent : GetDesktopWindow(), &reference);
    int64_t x = (int64_t{reference.left} + reference.right - size.cx) / 2;
    int64_t y = (int64_t{reference.top} + reference.bottom - size.cy) / 2;
    const BSTR first = TextAt(params, 0);
    if (count == 4) {
        x = int64_t{reference.left} + NumberAt(params, 0);
        y = int64_t{reference.top} + NumberAt(params, 1);
    } else if (count == 5 && first && std::wcscmp(first, L"mouse") == 0) {
        POINT cursor{};
        GetCursorPos(&cursor);
        x = int64_t{cursor.x} + NumberAt(params, 1);
        y = int64_t{cursor.y} + NumberAt(params, 2);
    }
    MoveWindow(Saturated(x), Saturated(y), size.cx, size.cy, TRUE);
    FitBrowserToClient();
    UpdateRoundRegion();
    SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ShowWindow(SW_SHOW);
}

void CWebBrowser::Navigate(DISPPARAMS* params, VARIANT*)
{
    if (!m_pBrowser) {
        VESK_LOG(LOG_LEVEL_ERROR, L"Navigate() ERROR,NULL==m_pBrowser");
        return;
    }
    const BSTR page = TextAt(params, 0);
    if (!page)
        return;
    SetHtml(page);
    VESK_LOG(LOG_LEVEL_INFO, L"Navigate() m_strHtml=%s", m_strHtml.c_str());
    BSTR copy = SysAllocStringLen(m_strHtml.data(), static_cast<UINT>(m_strHtml.size()));
    if (!copy)
        return;
    m_pBrowser->Navigate(copy, nullptr, nullptr, nullptr, nullptr);
    SysFreeString(copy);
}

void CWebBrowser::Close(DISPPARAMS* params, VARIANT*)
{
    VESK_LOG(LOG_LEVEL_INFO, L"Close window");
    const WPARAM code = params->cArgs == 1 ? static_cast<WPARAM>(NumberAt(params, 0)) : static_cast<WPARAM>(-1);
    PostMessageW(WM_CLOSE, code, 0);
}

void CWebBrowser::SetTitle(DISPPARAMS* params, VARIANT*)
{
    if (params->cArgs != 1) {
        VESK_LOG(LOG_LEVEL_INFO, L"SetTitle() title is null");
        return;
    }
    const std::wstring title = WindowTitle(TextAt(params, 0));
    SetWindowTextW(title.c_str());
    VESK_LOG(LOG_LEVEL_INFO, L"SetTitle(%s)", title.c_str());
}

void CWebBrowser::SetSize(DISPPARAMS* params, VARIANT*)
{
    if (params->cArgs < 2)
        return;
    RECT rect{};
    GetWindowRect(&rect);
    const SIZE size = BoundedSize(NumberAt(params, 0), NumberAt(params, 1));
    MoveWindow(rect.left, rect.top, size.cx, size.cy, TRUE);
    FitBrowserToClient();
    UpdateRoundRegion();
}

void CWebBrowser::SetTitleRect(DISPPARAMS* params, VARIANT*)
{
    if (params->cArgs < 4)
        return;
    const LONG x = NumberAt(params, 0);
    const LONG y = NumberAt(params, 1);
    const LONG width = NumberAt(params, 2);
    const LONG height = NumberAt(params, 3);
    m_vecTitleRects.push_back(RECT{x, y, x + width, y + height});
    SetWindowCaptionRects(m_hWnd, m_vecTitleRects.data(), static_cast<UINT>(m_vecTitleRects.size()));
}

void CWebBrowser::DragWindow(DISPPARAMS*, VARIANT*) {}

void CWebBrowser::ResizeWindow(DISPPARAMS* params, VARIANT*)
{
    const WPARAM hitTest = params->cArgs == 1 ? static_cast<WPARAM>(NumberAt(params, 0)) : HTBOTTOMRIGHT;
    PostMessageW(WM_NCLBUTTONDOWN, hitTest, 0);
}

void CWebBrowser::MinimizeWindow(DISPPARAMS*, VARIANT*) { ShowWindow(SW_SHOWMINIMIZED); }

void CWebBrowser::ToggleMaximizeNormalWindow(DISPPARAMS*, VARIANT*)
{
    // The choice rests on the m_bMaximized flag and does not ask the window for its state.
    ShowWindow(m_bMaximized ? SW_SHOWNORMAL : SW_SHOWMAXIMIZED);
    m_bMaximized = !m_bMaximized;
    FitBrowserToClient();
    UpdateRoundRegion();
}

void CWebBrowser::SetOpacity(DISPPARAMS* params, VARIANT*)
{
    const LONG percent = params->cArgs == 1 ? NumberAt(params, 0) : 100;
    SetWindowLongW(m_hWnd, GWL_EXSTYLE, GetWindowLongW(m_hWnd, GWL_EXSTYLE) | static_cast<LONG>(WS_EX_LAYERED));
    const int32_t alpha = static_cast<int32_t>(static_cast<uint32_t>(percent) * 255u) / 100;
    SetLayeredWindowAttributes(m_hWnd, 0, static_cast<BYTE>(alpha & 0xFF), LWA_ALPHA);
}

void CWebBrowser::SetShadowInfo(DISPPARAMS* params, VARIANT*)
{
    if (params->cArgs < 3)
        return;
    const LONG size = NumberAt(params, 0);
    const LONG dx = NumberAt(params, 1);
    const LONG dy = NumberAt(params, 2);
    if (WithinShadowLimit(size))
        m_wndShadow.SetShadowSize(size);
    if (WithinShadowLimit(dx) && WithinShadowLimit(dy))
        m_wndShadow.SetShadowOffset(dx, dy);
}

void CWebBrowser::SetRoundCornerSize(DISPPARAMS* params, VARIANT*)
{
    if (params->cArgs < 1)
        return;
    m_nRoundCornerSize = NumberAt(params, 0);
    UpdateRoundRegion();
}
