#include "platform/win32/windows.h"

#include "platform/win32/thread_queue.h"
#include "platform/win32/threads.h"
#include "platform/win32/utf8.h"
#include "platform/gtk/window_display.h"
#include "platform/win32/window_icons.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Messages of the layer's own, posted for the GTK thread's reports; DefWindowProcW handles them.
constexpr UINT WM_LAYER_GEOMETRY = 0x7FF0;      // lParam: a new RECT from the window manager's move or resize
constexpr UINT WM_LAYER_EXITSIZEMOVE = 0x7FF1;  // the window manager's move or resize has ended
constexpr UINT WM_LAYER_ACTIVATE = 0x7FF2;      // wParam: TRUE when the window became active

WPARAM MouseKeys(const DisplayEvent& event)
{
    return (event.leftButton ? MK_LBUTTON : 0) | (event.rightButton ? MK_RBUTTON : 0) | (event.shift ? MK_SHIFT : 0) |
           (event.control ? MK_CONTROL : 0);
}

LPARAM KeyData(const DisplayEvent& event)
{
    LPARAM data = 1 | (static_cast<LPARAM>(event.scanCode & 0xFF) << 16);
    if (event.alt)
        data |= 1 << 29;
    if (!event.down)
        data |= static_cast<LPARAM>(3u) << 30;
    return data;
}

// The GTK thread's reports, as the messages that the window's thread reads.
void PostDisplayEvent(const DisplayEvent& event)
{
    switch (event.kind) {
    case DisplayEvent::Kind::Key: {
        const bool system = event.alt || event.key == VK_MENU;
        const UINT message =
            system ? (event.down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (event.down ? WM_KEYDOWN : WM_KEYUP);
        PostMessageW(event.target, message, static_cast<WPARAM>(event.key), KeyData(event));
        break;
    }
    case DisplayEvent::Kind::Button: {
        const UINT message = event.button == 1 ? (event.down ? WM_LBUTTONDOWN : WM_LBUTTONUP)
                                               : (event.down ? WM_RBUTTONDOWN : WM_RBUTTONUP);
        PostMessageW(event.target, message, MouseKeys(event), MAKELPARAM(event.point.x, event.point.y));
        break;
    }
    case DisplayEvent::Kind::Wheel: {
        const int delta = static_cast<int>(event.steps * WHEEL_DELTA);
        if (delta != 0)
            PostMessageW(event.target, WM_MOUSEWHEEL,
                         MouseKeys(event) | (static_cast<WPARAM>(static_cast<WORD>(delta)) << 16),
                         MAKELPARAM(event.point.x, event.point.y));
        break;
    }
    case DisplayEvent::Kind::Geometry:
        PostMessageW(event.target, WM_LAYER_GEOMETRY, 0, reinterpret_cast<LPARAM>(new RECT(event.rect)));
        break;
    case DisplayEvent::Kind::DragEnded:
        PostMessageW(event.target, WM_LAYER_EXITSIZEMOVE, 0, 0);
        break;
    case DisplayEvent::Kind::Activation:
        PostMessageW(event.target, WM_LAYER_ACTIVATE, event.down ? TRUE : FALSE, 0);
        break;
    }
}

// The desktop is no window of the layer: only its rectangle, the screen's, is known.
const HWND kDesktopWindow = reinterpret_cast<HWND>(~static_cast<uintptr_t>(1));

struct WindowState {
    std::wstring className;
    std::wstring text;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect{};        // screen coordinates; a child's are its parent's client coordinates
    RECT normalRect{};  // the rectangle to restore after maximising
    HWND parent = nullptr;
    HWND owner = nullptr;
    LONG_PTR userData = 0;
    HRGN region = nullptr;
    bool paintPending = false;
    bool topLevel = false;
    BYTE alpha = 255;
    HICON icons[2] = {nullptr, nullptr};
};

struct WindowTable {
    std::mutex mutex;
    std::map<std::wstring, WNDCLASSEXW> classes;
    std::map<std::wstring, std::wstring> classNames;  // keeps the class name texts alive
    std::unordered_map<HWND, WindowState> windows;
    HWND focus = nullptr;
    HWND active = nullptr;
};

WindowTable& Table()
{
    static WindowTable* table = new WindowTable;  // windows of threads that outlive main
    return *table;
}

// Copies the state out; false for a window that is not one of these windows.
bool Read(HWND window, WindowState& state)
{
    std::lock_guard<std::mutex> lock(Table().mutex);
    auto it = Table().windows.find(window);
    if (it == Table().windows.end())
        return false;
    state = it->second;
    return true;
}

template <class Change>
bool Modify(HWND window, Change change)
{
    std::lock_guard<std::mutex> lock(Table().mutex);
    auto it = Table().windows.find(window);
    if (it == Table().windows.end())
        return false;
    change(it->second);
    return true;
}

bool Invalid(HWND window)
{
    std::lock_guard<std::mutex> lock(Table().mutex);
    if (Table().windows.count(window))
        return false;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return true;
}

// X11 places windows with 16-bit coordinates, and GTK makes none wider or taller than 32767 pixels:
// a rectangle beyond them is pulled back to them, worked out without overflow.
constexpr int64_t kCoordinateLimit = 32767;

RECT BoundedRect(int64_t x, int64_t y, int64_t width, int64_t height)
{
    const auto bounded = [](int64_t value, int64_t low) {
        return static_cast<LONG>(std::clamp(value, low, kCoordinateLimit));
    };
    const LONG left = bounded(x, -kCoordinateLimit);
    const LONG top = bounded(y, -kCoordinateLimit);
    return RECT{left, top, left + bounded(width, 0), top + bounded(height, 0)};
}

LONG Width(const RECT& rect) { return rect.right - rect.left; }
LONG Height(const RECT& rect) { return rect.bottom - rect.top; }

WPARAM SizeKind(const WindowState& state)
{
    if (state.style & WS_MINIMIZE)
        return SIZE_MINIMIZED;
    return (state.style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED;
}

void QueuePaint(HWND window)
{
    bool post = false;
    Modify(window, [&](WindowState& state) {
        post = !state.paintPending && (state.style & WS_VISIBLE);
        if (post)
            state.paintPending = true;
    });
    if (post)
        PostMessageW(window, WM_PAINT, 0, 0);
}

// Takes the new rectangle and sends WM_MOVE and WM_SIZE for what changed, as Win32 does.
void ApplyRect(HWND window, const RECT& rect, bool toDisplay, bool repaint)
{
    WindowState before;
    if (!Read(window, before))
        return;
    WindowState after = before;
    Modify(window, [&](WindowState& state) {
        state.rect = rect;
        after = state;
    });
    if (toDisplay && after.topLevel)
        DisplaySetGeometry(window, rect);
    if (rect.left != before.rect.left || rect.top != before.rect.top)
        SendMessageW(window, WM_MOVE, 0, MAKELPARAM(rect.left, rect.top));
    if (Width(rect) != Width(before.rect) || Height(rect) != Height(before.rect)) {
        SendMessageW(window, WM_SIZE, SizeKind(after), MAKELPARAM(Width(rect), Height(rect)));
        if (repaint)
            QueuePaint(window);
    }
}

RECT WorkArea()
{
    const SIZE screen = DisplayScreenSize();
    return RECT{0, 0, screen.cx, screen.cy};
}

std::vector<HWND> Dependants(HWND window)
{
    std::vector<HWND> found;
    std::lock_guard<std::mutex> lock(Table().mutex);
    for (const auto& entry : Table().windows)
        if (entry.second.parent == window || entry.second.owner == window)
            found.push_back(entry.first);
    return found;
}

void SetVisibleFlag(HWND window, bool visible)
{
    Modify(window, [&](WindowState& state) {
        state.style = visible ? (state.style | WS_VISIBLE) : (state.style & ~WS_VISIBLE);
    });
}

void Restore(HWND window, const WindowState& state)
{
    Modify(window, [](WindowState& s) { s.style &= ~(WS_MINIMIZE | WS_MAXIMIZE); });
    if (state.style & WS_MINIMIZE)
        DisplayShowWindow(window, DisplayShow::Restore);
    const RECT rect = (state.style & WS_MAXIMIZE) ? state.normalRect : state.rect;
    if (state.topLevel)
        DisplaySetGeometry(window, rect);
    Modify(window, [&](WindowState& s) { s.rect = rect; });
    SendMessageW(window, WM_MOVE, 0, MAKELPARAM(rect.left, rect.top));
    SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(Width(rect), Height(rect)));
}

}  // namespace

ATOM RegisterClassExW(const WNDCLASSEXW* windowClass)
{
    if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> lock(Table().mutex);
    const std::wstring name = windowClass->lpszClassName;
    if (Table().classes.count(name)) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return 0;
    }
    WNDCLASSEXW kept = *windowClass;
    kept.lpszClassName = Table().classNames.emplace(name, name).first->second.c_str();
    kept.lpszMenuName = nullptr;
    Table().classes[name] = kept;
    return static_cast<ATOM>(Table().classes.size());
}

BOOL GetClassInfoExW(HINSTANCE, LPCWSTR className, WNDCLASSEXW* windowClass)
{
    if (!className || !windowClass)
        return FALSE;
    std::lock_guard<std::mutex> lock(Table().mutex);
    auto it = Table().classes.find(className);
    if (it == Table().classes.end())
        return FALSE;
    *windowClass = it->second;
    return TRUE;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter)
{
    WNDCLASSEXW windowClass{};
    if (!GetClassInfoExW(instance, className, &windowClass) || ((style & WS_CHILD) && !IsWindow(parent))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Without a display the windows keep their state and messages but show nothing.
    const bool topLevel = !(style & WS_CHILD);
    if (x == CW_USEDEFAULT)
        x = y = 0;
    if (width == CW_USEDEFAULT)
        width = height = 0;
    HWND window = CreateQueueWindow(windowClass.lpfnWndProc);
    WindowState state;
    state.className = windowClass.lpszClassName;
    state.text = windowName ? windowName : L"";
    state.style = style & ~WS_VISIBLE;
    state.exStyle = exStyle;
    state.rect = BoundedRect(x, y, width, height);
    state.normalRect = state.rect;
    state.topLevel = topLevel;
    (topLevel ? state.owner : state.parent) = parent;
    {
        std::lock_guard<std::mutex> lock(Table().mutex);
        Table().windows[window] = state;
    }
    if (topLevel) {
        const bool overlay = (exStyle & WS_EX_LAYERED) && (exStyle & WS_EX_TRANSPARENT);
        DisplayCreate(window, overlay ? DisplayKind::Overlay : DisplayKind::Normal, parent, PostDisplayEvent);
        DisplaySetGeometry(window, state.rect);
        DisplaySetTitle(window, WideToUtf8(state.text));
    }
    CREATESTRUCTW create{parameter, instance, menu, parent, height, width, y, x, static_cast<LONG>(style),
                         windowName, windowClass.lpszClassName, exStyle};
    if (!SendMessageW(window, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) ||
        SendMessageW(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(window);
        SetLastError(ERROR_GEN_FAILURE);
        return nullptr;
    }
    if (style & WS_VISIBLE)
        ShowWindow(window, SW_SHOW);
    return window;
}

BOOL DestroyWindow(HWND window)
{
    WindowState state;
    if (!Read(window, state) || GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (state.style & WS_VISIBLE)
        ShowWindow(window, SW_HIDE);
    SendMessageW(window, WM_DESTROY, 0, 0);
    for (HWND dependant : Dependants(window))
        DestroyWindow(dependant);
    SendMessageW(window, WM_NCDESTROY, 0, 0);
    if (state.topLevel)
        DisplayDestroy(window);
    {
        std::lock_guard<std::mutex> lock(Table().mutex);
        auto it = Table().windows.find(window);
        if (it != Table().windows.end()) {
            if (it->second.region)
                DeleteObject(reinterpret_cast<HGDIOBJ>(it->second.region));
            Table().windows.erase(it);
        }
        if (Table().focus == window)
            Table().focus = nullptr;
        if (Table().active == window)
            Table().active = nullptr;
    }
    DestroyQueueWindow(window);
    return TRUE;
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_SETTEXT:
        Modify(window, [&](WindowState& state) { state.text = reinterpret_cast<LPCWSTR>(lParam); });
        DisplaySetTitle(window, WideToUtf8(reinterpret_cast<LPCWSTR>(lParam)));
        return TRUE;
    case WM_SETICON: {
        HICON previous = nullptr;
        const int slot = wParam == ICON_BIG ? 1 : 0;
        Modify(window, [&](WindowState& state) {
            previous = state.icons[slot];
            state.icons[slot] = reinterpret_cast<HICON>(lParam);
        });
        if (lParam)
            DisplaySetIcon(window, IconPath(reinterpret_cast<HICON>(lParam)));
        return reinterpret_cast<LRESULT>(previous);
    }
    case WM_NCLBUTTONDOWN:
        if (wParam == HTCAPTION || (wParam >= HTLEFT && wParam <= HTBOTTOMRIGHT))
            DisplayBeginDrag(window,
                             wParam == HTCAPTION ? DisplayDrag::Move : static_cast<DisplayDrag>(wParam - HTLEFT + 1));
        return 0;
    case WM_LAYER_GEOMETRY: {
        RECT rect = *reinterpret_cast<const RECT*>(lParam);
        delete reinterpret_cast<const RECT*>(lParam);
        RECT before{};
        GetWindowRect(window, &before);
        ApplyRect(window, rect, false, true);
        // The window manager's resize: WM_SIZING comes once the new size holds, so that what the
        // window fits to its client area (its children, its region) has the final size too.
        if (rect.right - rect.left != before.right - before.left || rect.bottom - rect.top != before.bottom - before.top)
            SendMessageW(window, WM_SIZING, wParam, reinterpret_cast<LPARAM>(&rect));
        return 0;
    }
    case WM_LAYER_EXITSIZEMOVE:
        SendMessageW(window, WM_EXITSIZEMOVE, 0, 0);
        return 0;
    case WM_LAYER_ACTIVATE: {
        std::lock_guard<std::mutex> lock(Table().mutex);
        if (wParam)
            Table().active = window;
        else if (Table().active == window)
            Table().active = nullptr;
        return 0;
    }
    default:
        return 0;
    }
}

LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return procedure ? procedure(window, message, wParam, lParam) : 0;
}

LONG_PTR GetWindowLongPtrW(HWND window, int index)
{
    if (index == GWL_WNDPROC)
        return reinterpret_cast<LONG_PTR>(GetQueueWindowProcedure(window));
    WindowState state;
    if (!Read(window, state)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
    case GWL_STYLE:
        return static_cast<LONG_PTR>(static_cast<LONG>(state.style));
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(static_cast<LONG>(state.exStyle));
    case GWLP_USERDATA:
        return state.userData;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value)
{
    if (index == GWL_WNDPROC)
        return reinterpret_cast<LONG_PTR>(SetQueueWindowProcedure(window, reinterpret_cast<WNDPROC>(value)));
    LONG_PTR previous = 0;
    const bool known = Modify(window, [&](WindowState& state) {
        switch (index) {
        case GWL_STYLE:
            previous = static_cast<LONG>(state.style);
            state.style = static_cast<DWORD>(value);
            break;
        case GWL_EXSTYLE:
            previous = static_cast<LONG>(state.exStyle);
            state.exStyle = static_cast<DWORD>(value);
            break;
        case GWLP_USERDATA:
            previous = state.userData;
            state.userData = value;
            break;
        default:
            break;
        }
    });
    if (!known)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return previous;
}

LONG GetWindowLongW(HWND window, int index)
{
    if (index == GWL_WNDPROC || index == GWLP_USERDATA) {
        SetLastError(ERROR_INVALID_PARAMETER);  // a pointer does not fit: GetWindowLongPtrW
        return 0;
    }
    return static_cast<LONG>(GetWindowLongPtrW(window, index));
}

LONG SetWindowLongW(HWND window, int index, LONG value)
{
    if (index == GWL_WNDPROC || index == GWLP_USERDATA) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return static_cast<LONG>(SetWindowLongPtrW(window, index, static_cast<LONG_PTR>(value)));
}

BOOL GetWindowRect(HWND window, RECT* rect)
{
    if (rect && window == kDesktopWindow) {
        *rect = WorkArea();
        return TRUE;
    }
    WindowState state;
    if (!rect || !Read(window, state))
        return FALSE;
    *rect = state.rect;
    if (!state.topLevel) {
        RECT parent{};
        GetWindowRect(state.parent, &parent);
        *rect = RECT{rect->left + parent.left, rect->top + parent.top, rect->right + parent.left,
                     rect->bottom + parent.top};
    }
    return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect)
{
    WindowState state;
    if (!rect || !Read(window, state))
        return FALSE;
    *rect = RECT{0, 0, Width(state.rect), Height(state.rect)};
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint)
{
    if (Invalid(window))
        return FALSE;
    ApplyRect(window, BoundedRect(x, y, width, height), true, repaint);
    return TRUE;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags)
{
    WindowState state;
    if (!Read(window, state))
        return FALSE;
    if (!(flags & SWP_NOZORDER) && state.topLevel &&
        (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST)) {
        const bool above = insertAfter == HWND_TOPMOST;
        Modify(window, [&](WindowState& s) { s.exStyle = above ? (s.exStyle | WS_EX_TOPMOST) : (s.exStyle & ~WS_EX_TOPMOST); });
        DisplaySetKeepAbove(window, above);
    }
    RECT rect = state.rect;
    if (!(flags & SWP_NOMOVE))
        rect = BoundedRect(x, y, Width(rect), Height(rect));
    if (!(flags & SWP_NOSIZE))
        rect = BoundedRect(rect.left, rect.top, width, height);
    if ((flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE))
        ApplyRect(window, rect, true, true);
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(window, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    return TRUE;
}

BOOL ShowWindow(HWND window, int command)
{
    WindowState state;
    if (!Read(window, state))
        return FALSE;
    const bool wasVisible = state.style & WS_VISIBLE;
    if (command == SW_HIDE) {
        if (wasVisible) {
            SendMessageW(window, WM_SHOWWINDOW, FALSE, 0);
            SetVisibleFlag(window, false);
            if (state.topLevel)
                DisplayShowWindow(window, DisplayShow::Hide);
        }
        return wasVisible;
    }
    if (!wasVisible) {
        SendMessageW(window, WM_SHOWWINDOW, TRUE, 0);
        SetVisibleFlag(window, true);
        if (state.topLevel)
            DisplayShowWindow(window, command == SW_SHOWNA ? DisplayShow::ShowNoActivate : DisplayShow::Show);
        QueuePaint(window);
    }
    switch (command) {
    case SW_SHOWMINIMIZED:
        if (!(state.style & WS_MINIMIZE)) {
            Modify(window, [](WindowState& s) { s.style = (s.style | WS_MINIMIZE) & ~WS_MAXIMIZE; });
            if (state.topLevel)
                DisplayShowWindow(window, DisplayShow::Minimize);
            SendMessageW(window, WM_SIZE, SIZE_MINIMIZED, 0);
        }
        break;
    case SW_SHOWMAXIMIZED:
        if (!(state.style & WS_MAXIMIZE)) {
            if (state.style & WS_MINIMIZE)
                DisplayShowWindow(window, DisplayShow::Restore);
            const RECT area = WorkArea();
            Modify(window, [&](WindowState& s) {
                if (!(s.style & WS_MINIMIZE))
                    s.normalRect = s.rect;
                s.style = (s.style | WS_MAXIMIZE) & ~WS_MINIMIZE;
                s.rect = area;
            });
            if (state.topLevel)
                DisplaySetGeometry(window, area);
            SendMessageW(window, WM_MOVE, 0, MAKELPARAM(area.left, area.top));
            SendMessageW(window, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(Width(area), Height(area)));
            QueuePaint(window);
        }
        break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
        if (state.style & (WS_MINIMIZE | WS_MAXIMIZE)) {
            Restore(window, state);
            QueuePaint(window);
        }
        break;
    default:
        break;
    }
    return wasVisible;
}

BOOL IsWindowVisible(HWND window)
{
    WindowState state;
    if (!Read(window, state) || !(state.style & WS_VISIBLE))
        return FALSE;
    return state.topLevel ? TRUE : IsWindowVisible(state.parent);
}

BOOL IsIconic(HWND window)
{
    WindowState state;
    return Read(window, state) && (state.style & WS_MINIMIZE);
}

BOOL SetWindowTextW(HWND window, LPCWSTR text)
{
    if (Invalid(window))
        return FALSE;
    return static_cast<BOOL>(SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : L"")));
}

int GetWindowTextW(HWND window, LPWSTR text, int size)
{
    WindowState state;
    if (!text || size <= 0 || !Read(window, state))
        return 0;
    const int length = std::min(static_cast<int>(state.text.size()), size - 1);
    std::copy_n(state.text.c_str(), length, text);
    text[length] = L'\0';
    return length;
}

HWND GetParent(HWND window)
{
    WindowState state;
    if (!Read(window, state))
        return nullptr;
    return state.topLevel ? state.owner : state.parent;
}

HWND GetDesktopWindow() { return kDesktopWindow; }

HWND GetWindow(HWND window, UINT relation)
{
    WindowState state;
    if (relation != GW_OWNER || !Read(window, state))
        return nullptr;
    return state.owner;
}

HWND SetFocus(HWND window)
{
    WindowState state;
    if (!Read(window, state))
        return nullptr;
    HWND previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(Table().mutex);
        previous = Table().focus;
        Table().focus = window;
    }
    HWND top = window;
    while (!state.topLevel && Read(state.parent, state))
        top = GetParent(top);
    DisplayFocus(top);
    return previous;
}

HWND GetFocus()
{
    std::lock_guard<std::mutex> lock(Table().mutex);
    return Table().focus;
}

HWND GetActiveWindow()
{
    HWND active = nullptr;
    {
        std::lock_guard<std::mutex> lock(Table().mutex);
        active = Table().active;
    }
    return active && GetWindowThreadProcessId(active, nullptr) == GetCurrentThreadId() ? active : nullptr;
}

int SetWindowRgn(HWND window, HRGN region, BOOL redraw)
{
    WindowState state;
    if (!Read(window, state) || (region && !IsRegion(region)))
        return 0;
    HRGN previous = nullptr;
    Modify(window, [&](WindowState& s) {
        previous = s.region;
        s.region = region;
    });
    if (previous)
        DeleteObject(reinterpret_cast<HGDIOBJ>(previous));
    if (state.topLevel)
        DisplaySetShape(window, region != nullptr, region ? RegionRectangles(region) : std::vector<RECT>());
    if (redraw)
        QueuePaint(window);
    return 1;
}

int GetWindowRgn(HWND window, HRGN region)
{
    WindowState state;
    if (!Read(window, state) || !state.region || !region)
        return 0;
    return CombineRgn(region, state.region, nullptr, RGN_COPY);
}

BOOL InvalidateRect(HWND window, const RECT*, BOOL)
{
    if (Invalid(window))
        return FALSE;
    QueuePaint(window);
    return TRUE;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint)
{
    if (!paint || !Modify(window, [](WindowState& state) { state.paintPending = false; }))
        return nullptr;
    *paint = PAINTSTRUCT{nullptr, FALSE, RECT{}};
    GetClientRect(window, &paint->rcPaint);
    // GTK draws the windows; the paint context only marks the window as painted.
    paint->hdc = reinterpret_cast<HDC>(window);
    return paint->hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint) { return paint ? TRUE : FALSE; }

BOOL SetLayeredWindowAttributes(HWND window, COLORREF, BYTE alpha, DWORD flags)
{
    WindowState state;
    if (!Read(window, state) || !(state.exStyle & WS_EX_LAYERED) || !state.topLevel) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Modify(window, [&](WindowState& s) { s.alpha = (flags & LWA_ALPHA) ? alpha : 255; });
    DisplaySetOpacity(window, (flags & LWA_ALPHA) ? alpha / 255.0 : 1.0);
    return TRUE;
}

BOOL SetWindowCaptionRects(HWND window, const RECT* rects, UINT count)
{
    WindowState state;
    if (!Read(window, state) || !state.topLevel || (count && !rects))
        return FALSE;
    DisplaySetCaptionRects(window, std::vector<RECT>(rects, rects + count));
    return TRUE;
}

BOOL GetLayeredWindowAttributes(HWND window, COLORREF* key, BYTE* alpha, DWORD* flags)
{
    WindowState state;
    if (!Read(window, state) || !(state.exStyle & WS_EX_LAYERED))
        return FALSE;
    if (key)
        *key = 0;
    if (alpha)
        *alpha = state.alpha;
    if (flags)
        *flags = LWA_ALPHA;
    return TRUE;
}

BOOL UpdateLayeredWindowImpl(HWND window, HDC, POINT* destination, SIZE* size, HDC source, POINT*, COLORREF,
                             BLENDFUNCTION*, DWORD)
{
    WindowState state;
    if (!Read(window, state) || !(state.exStyle & WS_EX_LAYERED) || !state.topLevel) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DcPicture picture;
    if (!ReadDcPicture(source, picture) || (size && (size->cx != picture.width || size->cy != picture.height)))
        return FALSE;
    RECT rect = state.rect;
    if (destination)
        rect = BoundedRect(destination->x, destination->y, Width(rect), Height(rect));
    if (size)
        rect = BoundedRect(rect.left, rect.top, size->cx, size->cy);
    ApplyRect(window, rect, true, false);
    DisplaySetPicture(window, std::move(picture));
    return TRUE;
}
