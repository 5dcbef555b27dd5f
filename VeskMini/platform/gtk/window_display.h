// The GTK side of top-level windows. Calls from window threads queue work to the GTK thread and
// return at once (except the queries); the GTK thread reports the user's input and the window
// manager's moves to the owning thread as posted messages.
#pragma once

#include "platform/win32/gdi.h"

#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

// Messages of the layer's own, posted by the GTK thread; DefWindowProcW handles them.
constexpr UINT WM_LAYER_GEOMETRY = 0x7FF0;     // lParam: a new RECT from the window manager's move or resize
constexpr UINT WM_LAYER_EXITSIZEMOVE = 0x7FF1;  // the window manager's move or resize has ended
constexpr UINT WM_LAYER_ACTIVATE = 0x7FF2;     // wParam: TRUE when the window became active

enum class DisplayKind {
    Normal,   // an undecorated toplevel that the window manager manages
    Overlay,  // a click-through, override-redirect picture with per-pixel alpha, kept below its owner
};

enum class DisplayShow { Hide, Show, ShowNoActivate, Minimize, Restore };

void DisplayCreate(HWND window, DisplayKind kind, HWND owner);
void DisplayDestroy(HWND window);
void DisplaySetGeometry(HWND window, const RECT& rect);
void DisplayShowWindow(HWND window, DisplayShow show);
void DisplaySetKeepAbove(HWND window, bool above);
// No rectangles and `shaped` false: the window's whole rectangle.
void DisplaySetShape(HWND window, bool shaped, const std::vector<RECT>& rects);
void DisplaySetOpacity(HWND window, double opacity);
void DisplaySetTitle(HWND window, const std::wstring& title);
void DisplaySetIcon(HWND window, const std::string& pngPath);
void DisplaySetPicture(HWND window, DcPicture picture);
// Starts the window manager's move (HTCAPTION) or resize (an edge code) from the last press.
void DisplayBeginDrag(HWND window, WPARAM hitTest);
// The window's drag rectangles (client coordinates): a press of the first button inside one, while
// the window is shown and active, starts the move as GTK delivers it.
void DisplaySetCaptionRects(HWND window, const std::vector<RECT>& rects);
void DisplayFocus(HWND window);
// On the GTK thread only: shows `content` as the window's whole client area; input over it is
// posted to `inputTarget`.
void DisplaySetContent(HWND window, HWND inputTarget, GtkWidget* content);

// Queries; they wait for the GTK thread.
bool DisplayIsComposited();
POINT DisplayCursorPos();
SIZE DisplayScreenSize();

// Down keys as GTK last reported them (virtual-key codes).
bool DisplayKeyDown(int virtualKey);
