/*
 * Binds window handles to C++ objects and sends each window's messages to its object.
 * CreateWithClass leaves the object in a per-thread slot, the first message that arrives binds it,
 * and WM_NCDESTROY removes it again. The map is shared by all threads under a mutex, which is not
 * held while a message is handled. Window centring, class registration and event connection are
 * helpers beside this.
 */
#include "platform/com/atl.h"

#include <mutex>
#include <unordered_map>

namespace {

struct WindowObjects {
    std::mutex mutex;
    std::unordered_map<HWND, CWindowImplRoot*> byWindow;
};

WindowObjects& Objects()
{
    static WindowObjects* objects = new WindowObjects;
    return *objects;
}

// The object whose Create runs on this thread; its first message binds it to the window.
thread_local CWindowImplRoot* t_creating = nullptr;

CWindowImplRoot* ObjectOf(HWND window)
{
    std::lock_guard<std::mutex> lock(Objects().mutex);
    auto it = Objects().byWindow.find(window);
    if (it != Objects().byWindow.end())
        return it->second;
    if (!t_creating)
        return nullptr;
    CWindowImplRoot* object = t_creating;
    // Emptied at once, so a window that the object creates in its own handlers is not bound to it
    // too.
    t_creating = nullptr;
    // Set before the message is handled, so handlers can use the handle although CreateWindowExW
    // has not returned yet.
    object->m_hWnd = window;
    Objects().byWindow[window] = object;
    return object;
}

}  // namespace

BOOL CWindow::DestroyWindow()
{
    if (!::DestroyWindow(m_hWnd))
        return FALSE;
    m_hWnd = nullptr;
    return TRUE;
}

BOOL CWindow::CenterWindow(HWND center)
{
    RECT window{}, area{};
    if (!::GetWindowRect(m_hWnd, &window) || !::GetWindowRect(GetDesktopWindow(), &area))
        return FALSE;
    // Without a valid window to centre on, the desktop is used.
    RECT around = area;
    if (center && ::IsWindow(center))
        ::GetWindowRect(center, &around);
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    int x = (around.left + around.right) / 2 - width / 2;
    int y = (around.top + around.bottom) / 2 - height / 2;
    if (x + width > area.right)
        x = area.right - width;
    // Left and top are tested last and so win: a window 1000 wide on a desktop from 0 to 800 is
    // first moved to -200, then to 0.
    if (x < area.left)
        x = area.left;
    if (y + height > area.bottom)
        y = area.bottom - height;
    if (y < area.top)
        y = area.top;
    return ::SetWindowPos(m_hWnd, nullptr, x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

ATOM CWndClassInfo::Register(WNDPROC procedure)
{
    WNDCLASSEXW existing{};
    // A class that exists keeps its window procedure. The 1 is no real atom, only a non-zero
    // success for the caller.
    if (GetClassInfoExW(m_wc.hInstance, m_wc.lpszClassName, &existing))
        return 1;
    WNDCLASSEXW windowClass = m_wc;
    windowClass.lpfnWndProc = procedure;
    if (m_lpszCursorID)
        windowClass.hCursor = LoadCursorW(nullptr, m_lpszCursorID);
    return RegisterClassExW(&windowClass);
}

HWND CWindowImplRoot::CreateWithClass(CWndClassInfo& info, HWND parent, const RECT& rect, LPCWSTR name,
                                      DWORD style, DWORD exStyle)
{
    if (!info.Register(WindowProc))
        return nullptr;
    t_creating = this;
    HWND window = CreateWindowExW(exStyle, info.m_wc.lpszClassName, name, style, rect.left, rect.top,
                                  rect.right - rect.left, rect.bottom - rect.top, parent, nullptr,
                                  info.m_wc.hInstance, nullptr);
    // Clears the slot in case creation failed before any message came; otherwise the next unknown
    // window on this thread would get this object.
    t_creating = nullptr;
    return window;
}

LRESULT CWindowImplRoot::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWindowImplRoot* object = ObjectOf(window);
    if (!object)
        return ::DefWindowProcW(window, message, wParam, lParam);
    LRESULT result = 0;
    if (!object->ProcessWindowMessage(window, message, wParam, lParam, result, 0))
        result = object->DefWindowProc(message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        {
            // The lock ends with this block, as OnFinalMessage may lead to ObjectOf, which takes
            // the same mutex.
            std::lock_guard<std::mutex> lock(Objects().mutex);
            Objects().byWindow.erase(window);
        }
        object->m_hWnd = nullptr;
        // Comes last because the object may delete itself here; after it only the local result is
        // used.
        object->OnFinalMessage(window);
    }
    return result;
}

HRESULT AtlAdvise(IUnknown* container, IUnknown* sink, REFIID iid, DWORD* cookie)
{
    if (!container || !sink)
        return E_INVALIDARG;
    IConnectionPointContainer* points = nullptr;
    HRESULT hr = container->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&points));
    if (FAILED(hr))
        return hr;
    IConnectionPoint* point = nullptr;
    hr = points->FindConnectionPoint(iid, &point);
    points->Release();
    if (FAILED(hr))
        return hr;
    DWORD unused = 0;
    // Advise may refuse a null cookie, as CWebControl does, so a local one stands in.
    hr = point->Advise(sink, cookie ? cookie : &unused);
    point->Release();
    return hr;
}
