// The parts of ATL 8 that the program uses: CWindow, CWindowImpl with its window class and message
// dispatch, CComPtr and AtlAdvise. A window object is found from its handle through a table of the
// layer in place of ATL's machine-code thunks.
#pragma once

#include "platform/com/browser_interfaces.h"
#include "platform/win32/windows.h"

#include <string>

class CWindow {
public:
    explicit CWindow(HWND window = nullptr) : m_hWnd(window) {}
    operator HWND() const { return m_hWnd; }

    BOOL IsWindow() const { return ::IsWindow(m_hWnd); }
    BOOL DestroyWindow();
    BOOL GetClientRect(RECT* rect) const { return ::GetClientRect(m_hWnd, rect); }
    BOOL GetWindowRect(RECT* rect) const { return ::GetWindowRect(m_hWnd, rect); }
    BOOL MoveWindow(const RECT* rect, BOOL repaint = TRUE)
    {
        return ::MoveWindow(m_hWnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
                            repaint);
    }
    BOOL MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE)
    {
        return ::MoveWindow(m_hWnd, x, y, width, height, repaint);
    }
    BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    HWND SetFocus() { return ::SetFocus(m_hWnd); }
    HWND GetParent() const { return ::GetParent(m_hWnd); }
    BOOL SetWindowTextW(LPCWSTR text) { return ::SetWindowTextW(m_hWnd, text); }
    BOOL SetWindowPos(HWND insertAfter, int x, int y, int width, int height, UINT flags)
    {
        return ::SetWindowPos(m_hWnd, insertAfter, x, y, width, height, flags);
    }
    LRESULT SendMessageW(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return ::SendMessageW(m_hWnd, message, wParam, lParam);
    }
    BOOL PostMessageW(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return ::PostMessageW(m_hWnd, message, wParam, lParam);
    }
    int SetWindowRgn(HRGN region, BOOL redraw = FALSE) { return ::SetWindowRgn(m_hWnd, region, redraw); }
    // Centres the window on its owner, or on the screen's work area when it has none, kept inside
    // the work area.
    BOOL CenterWindow(HWND center = nullptr);

    HWND m_hWnd;
};

template <DWORD Style = 0, DWORD ExStyle = 0>
class CWinTraits {
public:
    static DWORD GetWndStyle(DWORD style) { return style == 0 ? Style : style; }
    static DWORD GetWndExStyle(DWORD exStyle) { return exStyle == 0 ? ExStyle : exStyle; }
};

// The window class that a CWindowImpl registers on its first Create.
struct CWndClassInfo {
    WNDCLASSEXW m_wc;
    LPCWSTR m_lpszCursorID;
    ATOM Register(WNDPROC procedure);
};

// The message dispatch of a window object; `map` is the message map id (0 for the window's own).
class CMessageMap {
public:
    virtual BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                      DWORD map) = 0;

protected:
    ~CMessageMap() = default;
};

class CWindowImplRoot : public CWindow, public CMessageMap {
public:
    virtual ~CWindowImplRoot() = default;
    virtual WNDPROC GetWindowProc() { return WindowProc; }
    virtual void OnFinalMessage(HWND) {}

    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
    {
        return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
    }

protected:
    HWND CreateWithClass(CWndClassInfo& info, HWND parent, const RECT& rect, LPCWSTR name, DWORD style,
                         DWORD exStyle);
    static LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

template <class T, class TBase = CWindow, class TWinTraits = CWinTraits<>>
class CWindowImpl : public CWindowImplRoot {
public:
    HWND Create(HWND parent, const RECT& rect, LPCWSTR name = nullptr, DWORD style = 0, DWORD exStyle = 0)
    {
        return CreateWithClass(T::GetWndClassInfo(), parent, rect, name, TWinTraits::GetWndStyle(style),
                               TWinTraits::GetWndExStyle(exStyle));
    }
};

template <class T>
class CComPtr {
public:
    CComPtr() = default;
    CComPtr(const CComPtr&) = delete;
    CComPtr& operator=(const CComPtr&) = delete;
    ~CComPtr() { Release(); }

    T* operator->() const { return p; }
    T** operator&() { return &p; }
    operator T*() const { return p; }
    void Release()
    {
        if (p) {
            T* old = p;
            p = nullptr;
            old->Release();
        }
    }
    HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer = nullptr, DWORD context = CLSCTX_INPROC_SERVER)
    {
        Release();
        return ::CoCreateInstance(classId, outer, context, IidOf<T>(), reinterpret_cast<void**>(&p));
    }

    T* p = nullptr;
};

// Connects `sink` to the connection point for `iid` of `container`.
HRESULT AtlAdvise(IUnknown* container, IUnknown* sink, REFIID iid, DWORD* cookie);
