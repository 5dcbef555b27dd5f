// The soft drop shadow of a borderless window: a layered, click-through window owned by the window
// that casts it, following it through a subclass of its window procedure.
#pragma once

#include "platform/win32/critical_section.h"
#include "platform/win32/windows.h"

#include <map>

typedef BOOL (*UpdateLayeredWindowFunction)(HWND window, HDC destinationDc, POINT* destination, SIZE* size,
                                            HDC source, POINT* sourcePoint, COLORREF key, BLENDFUNCTION* blend,
                                            DWORD flags);

class CWndShadow {
public:
    CWndShadow() = default;
    virtual ~CWndShadow() = default;
    CWndShadow(const CWndShadow&) = delete;
    CWndShadow& operator=(const CWndShadow&) = delete;

    // Looks up UpdateLayeredWindow and registers the shadow class; false when done before or when
    // the system has no layered windows.
    static bool InitShadowClass(HINSTANCE instance);
    void AttachToParent(HWND parent);
    void SetShadowSize(int size);
    void SetShadowOffset(int x, int y);

    // Fills the zeroed pixels (SW by SH, rows bottom-up) of the shadow of a parent whose window
    // rectangle is `parentRect`, with the shape of its client rectangle.
    void ComputeShadowBitmap(const RECT& parentRect, HWND parent, uint32_t* pixels);

    HWND m_hShadowWnd = reinterpret_cast<HWND>(~static_cast<uintptr_t>(0));
    WNDPROC m_pfnParentProc = nullptr;
    uint8_t m_Status = 0;
    uint8_t m_Darkness = 150;
    uint8_t m_Sharpness = 5;
    int8_t m_Size = 0;
    int8_t m_OffsetX = 5;
    int8_t m_OffsetY = 5;
    uint32_t m_LastParentSize = 0;
    bool m_UpdatePending = false;
    COLORREF m_ShadowColor = 0;

private:
    static LRESULT ParentSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void RedrawShadow(HWND parent);
    void HandleParentMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    static UpdateLayeredWindowFunction s_UpdateLayeredWindow;
    static HINSTANCE s_hInstance;
    static CRITICAL_SECTION s_registryLock;
    static std::map<HWND, CWndShadow*> s_registry;
};

constexpr uint8_t SHADOW_ATTACHED = 1;
constexpr uint8_t SHADOW_SHOWN = 2;
constexpr uint8_t SHADOW_PARENT_SHOWN = 4;
