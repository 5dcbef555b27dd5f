// The GTK side of top-level windows. Calls from window threads queue work to the GTK thread and
// return at once (except the queries); the GTK thread reports the user's input and the window
// manager's moves to the events function that the window was created with.
#pragma once

#include "platform/gtk/window_types.h"

#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

struct DisplayEvent {
    enum class Kind {
        Key,         // key, scanCode, down, alt
        Button,      // button (1 or 3), down, point in client coordinates
        Wheel,       // steps (positive away from the user), point on the screen
        Geometry,    // rect: the window manager's move or resize
        DragEnded,   // the window manager's move or resize has ended
        Activation,  // down: the window became active
    };
    Kind kind;
    HWND target;  // the window; for input the target given to DisplaySetContent, if any
    bool down = false;
    int key = 0;
    unsigned scanCode = 0;
    int button = 0;
    POINT point{};
    double steps = 0;
    RECT rect{};
    // The modifiers and buttons held, with input.
    bool alt = false;
    bool shift = false;
    bool control = false;
    bool leftButton = false;
    bool rightButton = false;
};
// Called on the GTK thread, which never waits for another thread.
typedef void (*DisplayEvents)(const DisplayEvent& event);

enum class DisplayKind {
    Normal,   // an undecorated toplevel that the window manager manages
    Overlay,  // a click-through, override-redirect picture with per-pixel alpha, kept below its owner
};

enum class DisplayShow { Hide, Show, ShowNoActivate, Minimize, Restore };

// The window manager's move, or a resize by an edge or corner.
enum class DisplayDrag { Move, Left, Right, Top, TopLeft, TopRight, Bottom, BottomLeft, BottomRight };

void DisplayCreate(HWND window, DisplayKind kind, HWND owner, DisplayEvents events);
void DisplayDestroy(HWND window);
void DisplaySetGeometry(HWND window, const RECT& rect);
void DisplayShowWindow(HWND window, DisplayShow show);
void DisplaySetKeepAbove(HWND window, bool above);
// No rectangles and `shaped` false: the window's whole rectangle.
void DisplaySetShape(HWND window, bool shaped, const std::vector<RECT>& rects);
void DisplaySetOpacity(HWND window, double opacity);
void DisplaySetTitle(HWND window, const std::string& utf8Title);
void DisplaySetIcon(HWND window, const std::string& pngPath);
void DisplaySetPicture(HWND window, DisplayPicture picture);
// Starts the window manager's move or resize from the last press.
void DisplayBeginDrag(HWND window, DisplayDrag drag);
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
