#include "WndShadow.h"

#include "LogWriter.h"
#include "platform/win32/modules.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr WCHAR kShadowClass[] = L"DunmoShadowWnd";

// The columns a shape covers in one row; start >= end means none. A row has a single span, so gaps
// inside it cannot be expressed.
struct Extent {
    int start;
    int end;  // exclusive
};

// Per-pixel blending expects colour channels already scaled by alpha and packed as 0xAARRGGBB,
// while a COLORREF has red in its low byte. With alpha 128, a red of 200 becomes 200 * 128 / 255 =
// 100.
uint32_t Premultiplied(BYTE alpha, COLORREF colour)
{
    return static_cast<uint32_t>(alpha) << 24 | static_cast<uint32_t>(GetRValue(colour) * alpha / 255) << 16 |
           static_cast<uint32_t>(GetGValue(colour) * alpha / 255) << 8 |
           static_cast<uint32_t>(GetBValue(colour) * alpha / 255);
}

CRITICAL_SECTION MakeLock()
{
    CRITICAL_SECTION lock;
    InitializeCriticalSection(&lock);
    return lock;
}

}  // namespace

UpdateLayeredWindowFunction CWndShadow::s_UpdateLayeredWindow = nullptr;
HINSTANCE CWndShadow::s_hInstance = nullptr;
CRITICAL_SECTION CWndShadow::s_registryLock = MakeLock();
std::map<HWND, CWndShadow*> CWndShadow::s_registry;

bool CWndShadow::InitShadowClass(HINSTANCE instance)
{
    // The function pointer doubles as the mark that initialisation is done, so a second call
    // registers nothing.
    if (s_UpdateLayeredWindow)
        return false;
    s_UpdateLayeredWindow = reinterpret_cast<UpdateLayeredWindowFunction>(
        GetProcAddress(GetModuleHandleW(L"USER32.DLL"), "UpdateLayeredWindow"));
    if (!s_UpdateLayeredWindow)
        return false;
    s_hInstance = instance;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
    windowClass.lpszClassName = kShadowClass;
    RegisterClassExW(&windowClass);
    return true;
}

void CWndShadow::AttachToParent(HWND parent)
{
    if (!s_UpdateLayeredWindow)
        return;
    {
        // The entry must exist before the procedure is replaced below: ParentSubclassProc sends a
        // window it cannot find to DefWindowProcW, bypassing the parent's own procedure.
        CScopedLock lock(s_registryLock);
        s_registry[parent] = this;
    }
    m_hShadowWnd = CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT, kShadowClass, nullptr, 0x80C80000u,
                                   CW_USEDEFAULT, 0, 0, 0, parent, nullptr, s_hInstance, nullptr);
    // The starting status mirrors the parent. A hidden parent sets just the attached bit, a
    // minimised or maximised one counts as shown but gets no visible shadow, and a normal one has
    // its shadow drawn at once.
    const auto style = static_cast<DWORD>(GetWindowLongW(parent, GWL_STYLE));
    if (!(style & WS_VISIBLE)) {
        m_Status = SHADOW_ATTACHED;
    } else if (style & (WS_MINIMIZE | WS_MAXIMIZE)) {
        m_Status = SHADOW_ATTACHED | SHADOW_PARENT_SHOWN;
    } else {
        m_Status = SHADOW_ATTACHED | SHADOW_SHOWN | SHADOW_PARENT_SHOWN;
        ShowWindow(m_hShadowWnd, SW_SHOWNA);
        RedrawShadow(parent);
    }
    // Pointers do not fit GetWindowLongW here: the procedure goes through the pointer-sized calls.
    m_pfnParentProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(parent, GWL_WNDPROC));
    SetWindowLongPtrW(parent, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(ParentSubclassProc));
}

void CWndShadow::SetShadowSize(int size)
{
    // The size is the margin added on each side of the parent, held in a signed byte (-128 to
    // 127); a negative one makes the shadow smaller than the parent. While the shadow is hidden
    // the value is just stored for the next redraw.
    m_Size = static_cast<int8_t>(size);
    if (m_Status & SHADOW_SHOWN)
        RedrawShadow(GetWindow(m_hShadowWnd, GW_OWNER));
}

void CWndShadow::SetShadowOffset(int x, int y)
{
    m_OffsetX = static_cast<int8_t>(x);
    m_OffsetY = static_cast<int8_t>(y);
    if (m_Status & SHADOW_SHOWN)
        RedrawShadow(GetWindow(m_hShadowWnd, GW_OWNER));
}

LRESULT CWndShadow::ParentSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWndShadow* shadow = nullptr;
    {
        // The lock covers the lookup alone, so it is not held while the handler makes window calls
        // that can send further messages.
        CScopedLock lock(s_registryLock);
        auto it = s_registry.find(window);
        if (it != s_registry.end())
            shadow = it->second;
    }
    if (!shadow)
        return DefWindowProcW(window, message, wParam, lParam);
    const WNDPROC previous = shadow->m_pfnParentProc;
    shadow->HandleParentMessage(window, message, wParam, lParam);
    // This is the last message a window receives, so the entry goes now, before the handle can be
    // reused. The former procedure was read earlier and still gets the message.
    if (message == WM_NCDESTROY) {
        CScopedLock lock(s_registryLock);
        s_registry.erase(window);
    }
    return CallWindowProcW(previous, window, message, wParam, lParam);
}

void CWndShadow::HandleParentMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DESTROY:
        DestroyWindow(m_hShadowWnd);
        break;
    case WM_MOVE:
        if (m_Status & SHADOW_SHOWN) {
            RECT rect{};
            GetWindowRect(window, &rect);
            // A layered window keeps its bitmap, so a move needs a new position but no redraw.
            SetWindowPos(m_hShadowWnd, HWND_TOP, rect.left + m_OffsetX - m_Size, rect.top + m_OffsetY - m_Size, 0, 0,
                         SWP_NOSIZE | SWP_NOACTIVATE);
        }
        break;
    case WM_SIZE:
        if (!(m_Status & SHADOW_ATTACHED))
            break;
        if (wParam == SIZE_MAXIMIZED || wParam == SIZE_MINIMIZED) {
            ShowWindow(m_hShadowWnd, SW_HIDE);
            m_Status &= static_cast<uint8_t>(~SHADOW_SHOWN);
        } else if (m_Status & SHADOW_PARENT_SHOWN) {
            // Growth in either direction waits for the parent's WM_PAINT, so the shadow does not
            // run ahead of the newly exposed area; otherwise it is redrawn at once, as shrinking
            // may bring no paint. From 400x300, 420x300 waits and 380x300 does not.
            if (LOWORD(lParam) > LOWORD(m_LastParentSize) || HIWORD(lParam) > HIWORD(m_LastParentSize))
                m_UpdatePending = true;
            else
                RedrawShadow(window);
            if (!(m_Status & SHADOW_SHOWN)) {
                ShowWindow(m_hShadowWnd, SW_SHOWNA);
                m_Status |= SHADOW_SHOWN;
            }
        }
        m_LastParentSize = static_cast<uint32_t>(lParam);
        break;
    case WM_PAINT:
        if (m_UpdatePending) {
            RedrawShadow(window);
            m_UpdatePending = false;
        }
        break;
    case WM_SHOWWINDOW:
        if (!(m_Status & SHADOW_ATTACHED))
            break;
        if (!wParam) {
            ShowWindow(m_hShadowWnd, SW_HIDE);
            m_Status &= static_cast<uint8_t>(~(SHADOW_SHOWN | SHADOW_PARENT_SHOWN));
        } else if (!(m_Status & SHADOW_PARENT_SHOWN)) {
            // The message arrives before the parent is visible, and RedrawShadow returns early for
            // an invisible parent, so drawing is left to the first WM_PAINT.
            m_UpdatePending = true;
            ShowWindow(m_hShadowWnd, SW_SHOWNA);
            m_Status |= SHADOW_SHOWN | SHADOW_PARENT_SHOWN;
        }
        VESK_LOG(LOG_LEVEL_INFO, L"WM_SHOWWINDOW m_Status=%d", static_cast<int>(m_Status));
        break;
    case WM_EXITSIZEMOVE:
        if (m_Status & SHADOW_SHOWN)
            RedrawShadow(window);
        break;
    default:
        break;
    }
}

void CWndShadow::RedrawShadow(HWND parent)
{
    if (!IsWindowVisible(parent))
        return;
    RECT rect{};
    GetWindowRect(parent, &rect);
    const int s = m_Size;
    // In 64 bits: a window rectangle of any size gives its bitmap size without overflow.
    const int64_t wideWidth = int64_t{rect.right} - rect.left + 2 * s;
    const int64_t wideHeight = int64_t{rect.bottom} - rect.top + 2 * s;
    if (wideWidth <= 0 || wideHeight <= 0 || wideWidth > INT32_MAX || wideHeight > INT32_MAX)
        return;
    const int width = static_cast<int>(wideWidth);
    const int height = static_cast<int>(wideHeight);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = static_cast<DWORD>(std::min<int64_t>(wideWidth * wideHeight * 4, UINT32_MAX));
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        if (bitmap)
            DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap));
        return;
    }
    std::fill_n(static_cast<uint32_t*>(bits), static_cast<size_t>(width) * height, 0u);
    ComputeShadowBitmap(rect, parent, static_cast<uint32_t*>(bits));
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) {
        DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap));
        return;
    }
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(bitmap));
    POINT destination{rect.left + m_OffsetX - s, rect.top + m_OffsetY - s};
    SIZE size{width, height};
    POINT source{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    MoveWindow(m_hShadowWnd, destination.x, destination.y, width, height, FALSE);
    s_UpdateLayeredWindow(m_hShadowWnd, nullptr, &destination, &size, dc, &source, 0, &blend, ULW_ALPHA);
    SelectObject(dc, old);
    DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap));
    DeleteDC(dc);
}

void CWndShadow::ComputeShadowBitmap(const RECT& parentRect, HWND parent, uint32_t* pixels)
{
    const int W = parentRect.right - parentRect.left;
    const int H = parentRect.bottom - parentRect.top;
    const int s = m_Size;
    const int SW = W + 2 * s;
    const int SH = H + 2 * s;
    const int p = m_Sharpness;
    const int d = m_Darkness;
    const int ox = m_OffsetX;
    const int oy = m_OffsetY;
    if (W <= 0 || H <= 0 || SW <= 0 || SH <= 0)
        return;
    const Extent empty{W, 0};

    // 1. Shape.
    RECT client{};
    GetClientRect(parent, &client);
    HRGN region = CreateRectRgn(client.left, client.top, client.right, client.bottom);

    // 2. Row extents.
    const int NA = std::max(H, SH);
    std::vector<Extent> O(static_cast<size_t>(H), empty);
    // One empty guard row at each end lets the erosion read the rows above and below without
    // bounds checks, and makes the shape shrink from its top and bottom too.
    std::vector<Extent> A(static_cast<size_t>(NA) + 2, empty);
    for (int y = 0; y < H; ++y) {
        int x0 = 0;
        while (x0 < W && !PtInRegion(region, x0, y))
            ++x0;
        const size_t anchor = static_cast<size_t>(y + 1 + std::max(s, 0));
        if (x0 == W)
            continue;
        int x1 = W - 1;
        while (x1 > x0 && !PtInRegion(region, x1, y))
            --x1;
        O[static_cast<size_t>(y)] = Extent{x0, x1 + 1};
        if (anchor < A.size())
            A[anchor] = Extent{x0 + s, x1 + 1 + s};
    }

    // 3. Erosion.
    for (int step = 0; step < p - s; ++step) {
        std::vector<Extent> eroded(A.size(), empty);
        for (int j = 1; j <= NA; ++j) {
            const Extent& up = A[static_cast<size_t>(j - 1)];
            const Extent& here = A[static_cast<size_t>(j)];
            const Extent& down = A[static_cast<size_t>(j + 1)];
            eroded[static_cast<size_t>(j)] = Extent{std::max({up.start, here.start, down.start}) + 1,
                                                    std::min({up.end, here.end, down.end}) - 1};
        }
        A.swap(eroded);
    }

    // 4. Shadow rows.
    auto E = [&](int i) -> const Extent& {
        // Undoes the anchor used when the rows were stored, turning an image row into an index.
        // With s = 8, parent row 0 sits at index 9 and is image row 8; with s = -3 it sits at
        // index 1, which is image row -3.
        const int index = i + 1 + std::max(-s, 0);
        return index >= 0 && index < static_cast<int>(A.size()) ? A[static_cast<size_t>(index)] : empty;
    };

    // 5. Kernel.
    const int K = std::max(s, p);
    const int C = std::max(s - p, 0);
    const int side = 2 * K + 1;
    std::vector<uint32_t> kernel(static_cast<size_t>(side) * side);
    for (int dy = -K; dy <= K; ++dy) {
        for (int dx = -K; dx <= K; ++dx) {
            const double r = std::sqrt(static_cast<double>(dx * dx + dy * dy));
            int alpha = 0;
            if (r < C)
                alpha = d;
            else if (r <= K)
                alpha = static_cast<int>((1.0 - (r - C) / (p + 1)) * d);
            kernel[static_cast<size_t>(dy + K) * side + (dx + K)] =
                Premultiplied(static_cast<BYTE>(std::clamp(alpha, 0, 255)), m_ShadowColor);
        }
    }

    // Image row i, counted from the top, is memory row SH - 1 - i.
    auto pixel = [&](int row, int column) -> uint32_t& {
        return pixels[static_cast<size_t>(SH - 1 - row) * SW + column];
    };
    auto stamp = [&](int row, int column) {
        for (int dy = -K; dy <= K; ++dy) {
            const int y = row + dy;
            if (y < 0 || y >= SH)
                continue;
            for (int dx = -K; dx <= K; ++dx) {
                const int x = column + dx;
                if (x < 0 || x >= SW)
                    continue;
                uint32_t& target = pixel(y, x);
                // Overlapping stamps keep the darker value instead of adding up. Comparing whole
                // pixels works because alpha is the top byte and the colour is the same
                // throughout.
                target = std::max(target, kernel[static_cast<size_t>(dy + K) * side + (dx + K)]);
            }
        }
    };

    // 6. Blurred border.
    for (int i = K; i < SH - K; ++i) {
        const Extent& row = E(i);
        if (row.start >= row.end)
            continue;
        const Extent& above = E(i - 1);
        const Extent& below = E(i + 1);
        int j = row.start;
        // Stamping just the outline is enough, as the inside is filled later. A row spanning 8 to
        // 408 between equal rows stamps columns 8 and 407; beside an empty row, whose start is
        // high and end low, the whole row is stamped.
        for (; j < std::min(std::max(above.start, below.start) + 1, row.end); ++j)
            stamp(i, j);
        j = std::max(j, std::min(above.end, below.end) - 1);
        for (; j < row.end; ++j)
            stamp(i, j);
    }

    // 7. Cut-out and fill.
    const uint32_t F = Premultiplied(static_cast<BYTE>(d), m_ShadowColor);
    auto fill = [&](int row, int from, int to, uint32_t value) {
        for (int x = std::max(from, 0); x < std::min(to, SW); ++x)
            pixel(row, x) = value;
    };
    // The range covers both the solid core and the rows lying over the parent, since the offset
    // can push the parent past the core.
    for (int i = std::min(K, std::max(s - oy, 0)); i < std::max(SH - K, std::min(H + s - oy, SH)); ++i) {
        if (i < 0 || i >= SH)
            continue;
        const Extent& row = E(i);
        // The parent's row at this image row: with s = 0 and an offset of 5, image row 0 lies over
        // parent row 5.
        const int r = i - s + oy;
        if (r < 0 || r >= H) {
            fill(i, row.start, row.end, F);
            continue;
        }
        const int a = O[static_cast<size_t>(r)].start + s - ox;
        const int b = O[static_cast<size_t>(r)].end + s - ox;
        fill(i, row.start, std::min(a, row.end), F);
        // An owned window stays above its owner, so the part over the parent must be fully
        // transparent or it would darken the parent's content.
        fill(i, std::max(a, 0), std::min(b, SW), 0);
        fill(i, std::max(b, row.start), row.end, F);
    }

    // 8. Release.
    DeleteObject(reinterpret_cast<HGDIOBJ>(region));
}
