/*
 * Shows the window layer's top-level windows as GTK windows on X11. The Display functions mostly
 * queue a change to the GTK thread, where Change looks the window up by handle and skips it if it
 * is gone. In the other direction, GTK signal handlers turn input, activation and geometry into
 * DisplayEvent reports and pass them to the window's callback. The DisplayWindow record holds the
 * wanted state, which OnMap applies again once the window is on screen. Key state is the one part
 * shared between threads, through atomics.
 */
#include "platform/gtk/window_display.h"

#include "platform/gtk/gtk_thread.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <atomic>
#include <cstring>
#include <unordered_map>

namespace {

// The latest button press. A window manager drag has to name the button, screen position and time
// of the press that caused it; button 0 means that there has been none yet.
struct Press {
    guint button = 0;
    gint rootX = 0;
    gint rootY = 0;
    guint32 time = 0;
};

// A top-level window as the GTK thread sees it; touched on the GTK thread only.
struct DisplayWindow {
    HWND hwnd = nullptr;
    DisplayKind kind = DisplayKind::Normal;
    HWND owner = nullptr;
    DisplayEvents events = nullptr;
    GtkWidget* widget = nullptr;
    // Receives the input reports in place of `hwnd` once DisplaySetContent has set it; null means
    // the window itself.
    HWND inputTarget = nullptr;
    // The last geometry requested by the window thread or reported to it, in screen coordinates.
    // OnConfigure and WatchDrag compare against it to tell news from echoes.
    RECT rect{};
    double opacity = 1.0;
    // Owned by this record: replaced by DisplaySetPicture and destroyed in DisplayDestroy.
    cairo_surface_t* picture = nullptr;
    Press lastPress;
    // True from BeginDrag until WatchDrag sees the buttons released. Meanwhile the window
    // manager's geometry counts and `rect` follows it.
    bool dragging = false;
    // Tells "no shape" from "an empty shape": when false the whole rectangle shows, when true with
    // no rectangles nothing does.
    bool shaped = false;
    std::vector<RECT> shape;
    std::vector<RECT> captionRects;
    int geometryRetries = 0;  // left for the window's own latest geometry
};

// Has no lock, so it may be touched on the GTK thread only. It is never freed, because that thread
// can still run while the process exits.
std::unordered_map<HWND, DisplayWindow*>& Windows()
{
    static auto* windows = new std::unordered_map<HWND, DisplayWindow*>;
    return *windows;
}

// Indexed by virtual key code. The GTK thread writes it and DisplayKeyDown reads it from any
// thread, hence the atomics.
std::atomic<bool> g_keysDown[256];

DisplayWindow* Find(HWND window)
{
    auto it = Windows().find(window);
    return it == Windows().end() ? nullptr : it->second;
}

// Runs `change` on the GTK thread for the window, if it still exists there, and sends what it asked
// of the X server at once: nothing else may wake GTK for a while.
template <class Work>
void Change(HWND window, Work change)
{
    RunOnGtkThread([window, change]() mutable {
        if (DisplayWindow* display = Find(window)) {
            change(*display);
            gdk_display_flush(gdk_display_get_default());
        }
    });
}

DisplayEvent WindowEvent(const DisplayWindow& display, DisplayEvent::Kind kind)
{
    return DisplayEvent{kind, display.hwnd};
}

// GDK's state describes the moment before the event: on a left press `leftButton` is still false,
// and `down` with `button` carries the change.
DisplayEvent InputEvent(const DisplayWindow& display, DisplayEvent::Kind kind, guint state)
{
    DisplayEvent event{kind, display.inputTarget ? display.inputTarget : display.hwnd};
    event.alt = (state & GDK_MOD1_MASK) != 0;
    event.shift = (state & GDK_SHIFT_MASK) != 0;
    event.control = (state & GDK_CONTROL_MASK) != 0;
    event.leftButton = (state & GDK_BUTTON1_MASK) != 0;
    event.rightButton = (state & GDK_BUTTON3_MASK) != 0;
    return event;
}

// Both letter cases give the same code, as Windows does: 'q' and 'Q' become 0x51. A result of 0
// means that the key has no mapping here, and OnKey then reports nothing.
int VirtualKey(guint keyval)
{
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z)
        return static_cast<int>('A' + (keyval - GDK_KEY_a));
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z)
        return static_cast<int>('A' + (keyval - GDK_KEY_A));
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9)
        return static_cast<int>('0' + (keyval - GDK_KEY_0));
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12)
        return static_cast<int>(VK_F1 + (keyval - GDK_KEY_F1));
    switch (keyval) {
    case GDK_KEY_BackSpace:
        return VK_BACK;
    case GDK_KEY_Tab:
        return VK_TAB;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
        return VK_RETURN;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
        return VK_SHIFT;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
        return VK_CONTROL;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
        return VK_MENU;
    case GDK_KEY_Escape:
        return VK_ESCAPE;
    case GDK_KEY_space:
        return VK_SPACE;
    case GDK_KEY_Left:
        return VK_LEFT;
    case GDK_KEY_Up:
        return VK_UP;
    case GDK_KEY_Right:
        return VK_RIGHT;
    case GDK_KEY_Down:
        return VK_DOWN;
    case GDK_KEY_Delete:
        return VK_DELETE;
    default:
        return 0;
    }
}

void NoteModifiers(guint state)
{
    g_keysDown[VK_CONTROL] = (state & GDK_CONTROL_MASK) != 0;
    g_keysDown[VK_SHIFT] = (state & GDK_SHIFT_MASK) != 0;
    g_keysDown[VK_MENU] = (state & GDK_MOD1_MASK) != 0;
}

gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer data)
{
    auto* display = static_cast<DisplayWindow*>(data);
    const bool press = event->type == GDK_KEY_PRESS;
    // Has to come before the key's own entry is written. When Ctrl goes down, the state does not
    // yet include it, so this stores false and the line below corrects it to true; on release the
    // two go the other way round.
    NoteModifiers(event->state);
    const int key = VirtualKey(event->keyval);
    if (key == 0)
        return FALSE;
    g_keysDown[key] = press;
    DisplayEvent report = InputEvent(*display, DisplayEvent::Kind::Key, event->state);
    report.key = key;
    report.scanCode = event->hardware_keycode;
    report.down = press;
    display->events(report);
    // FALSE lets GTK pass the key on to the focused child.
    return FALSE;
}

bool InCaption(const DisplayWindow& display, const GdkEventButton* event)
{
    // Left and top belong to a rectangle, right and bottom do not: one from 0 to 100 takes x = 99
    // but not x = 100.
    const int x = static_cast<int>(event->x), y = static_cast<int>(event->y);
    for (const RECT& rect : display.captionRects)
        if (x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom)
            return true;
    return false;
}

void BeginDrag(DisplayWindow& display, DisplayDrag drag);

gboolean OnButton(GtkWidget*, GdkEventButton* event, gpointer data)
{
    auto* display = static_cast<DisplayWindow*>(data);
    NoteModifiers(event->state);
    // GDK sends double and triple clicks in addition to the plain presses, so letting them through
    // would count a press twice.
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE)
        return FALSE;
    const bool press = event->type == GDK_BUTTON_PRESS;
    // Stored before BeginDrag, which reads it.
    if (press)
        display->lastPress = Press{event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                                   event->time};
    // Starts the move here, without a round trip to the window thread. A press on the caption of
    // an inactive window is reported but moves nothing.
    if (press && event->button == 1 && InCaption(*display, event) && gtk_widget_get_visible(display->widget) &&
        gtk_window_is_active(GTK_WINDOW(display->widget)))
        BeginDrag(*display, DisplayDrag::Move);
    // Other buttons are remembered in `lastPress` but not reported.
    if (event->button == 1 || event->button == 3) {
        DisplayEvent report = InputEvent(*display, DisplayEvent::Kind::Button, event->state);
        report.button = static_cast<int>(event->button);
        report.down = press;
        report.point = POINT{static_cast<int32_t>(event->x), static_cast<int32_t>(event->y)};
        display->events(report);
    }
    return FALSE;
}

// Ctrl with the wheel never reaches the page; the message loop drops the posted copy as well.
gboolean OnScroll(GtkWidget*, GdkEventScroll* event, gpointer data)
{
    auto* display = static_cast<DisplayWindow*>(data);
    NoteModifiers(event->state);
    // Positive steps mean away from the user. Smooth scrolling counts downwards, so a delta_y of
    // 0.5 becomes -0.5; purely horizontal movement leaves 0 and is not reported.
    double steps = 0;
    if (event->direction == GDK_SCROLL_UP)
        steps = 1;
    else if (event->direction == GDK_SCROLL_DOWN)
        steps = -1;
    else if (event->direction == GDK_SCROLL_SMOOTH)
        steps = -event->delta_y;
    if (steps != 0) {
        DisplayEvent report = InputEvent(*display, DisplayEvent::Kind::Wheel, event->state);
        report.steps = steps;
        // Wheel reports carry screen coordinates, while button reports carry those of the event's
        // window.
        report.point = POINT{static_cast<int32_t>(event->x_root), static_cast<int32_t>(event->y_root)};
        display->events(report);
    }
    return (event->state & GDK_CONTROL_MASK) ? TRUE : FALSE;
}

// The desktop's close request (Alt+F4 through the window manager) reaches the loop as Alt+F4.
gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* display = static_cast<DisplayWindow*>(data);
    DisplayEvent report = InputEvent(*display, DisplayEvent::Kind::Key, GDK_MOD1_MASK);
    report.key = VK_F4;
    report.down = true;
    display->events(report);
    // TRUE keeps GTK from destroying the widget, so the window goes away only through
    // DisplayDestroy.
    return TRUE;
}

void OnActive(GObject* window, GParamSpec*, gpointer data)
{
    auto* display = static_cast<DisplayWindow*>(data);
    DisplayEvent report = WindowEvent(*display, DisplayEvent::Kind::Activation);
    report.down = gtk_window_is_active(GTK_WINDOW(window)) != FALSE;
    display->events(report);
}

// Measures what is on screen now, unlike `rect`, which may be a request not yet met. Before the
// widget is realised the origin is 0, 0.
RECT CurrentRect(DisplayWindow& display)
{
    GdkWindow* window = gtk_widget_get_window(display.widget);
    gint x = 0, y = 0;
    if (window)
        gdk_window_get_origin(window, &x, &y);
    const int width = gtk_widget_get_allocated_width(display.widget);
    const int height = gtk_widget_get_allocated_height(display.widget);
    return RECT{x, y, x + width, y + height};
}

void ApplyGeometry(DisplayWindow& display);

void ReportGeometry(const DisplayWindow& display)
{
    DisplayEvent report = WindowEvent(display, DisplayEvent::Kind::Geometry);
    report.rect = display.rect;
    display.events(report);
}

// Only the window manager's moves and resizes are news to the window thread; its own it knows, and
// when GTK lost one of quick successive requests, the latest is asked for again.
gboolean OnConfigure(GtkWidget*, GdkEventConfigure* event, gpointer data)
{
    auto* display = static_cast<DisplayWindow*>(data);
    GdkWindow* window = gtk_widget_get_window(display->widget);
    // The event's position can be relative to the window manager's frame, so the origin on the
    // screen replaces it when there is a GDK window.
    gint x = event->x, y = event->y;
    if (window)
        gdk_window_get_origin(window, &x, &y);
    const RECT rect{x, y, x + event->width, y + event->height};
    if (!display->dragging) {
        // An empty rectangle is applied as 1 x 1 and could never compare equal, so it would use up
        // the retries for nothing.
        const bool sized = display->rect.right > display->rect.left && display->rect.bottom > display->rect.top;
        // Each DisplaySetGeometry grants three retries. After these, a window manager that insists
        // on another geometry gets its way, which keeps the two from answering each other forever.
        if (sized && std::memcmp(&rect, &display->rect, sizeof rect) != 0 && display->geometryRetries > 0) {
            --display->geometryRetries;
            ApplyGeometry(*display);
        }
        return FALSE;
    }
    if (std::memcmp(&rect, &display->rect, sizeof rect) != 0) {
        display->rect = rect;
        ReportGeometry(*display);
    }
    return FALSE;
}

// Asks the pointer device for its present state instead of trusting an event's mask. A widget
// without a GDK window counts as having no button down.
bool ButtonsDown(GtkWidget* widget)
{
    GdkWindow* window = gtk_widget_get_window(widget);
    if (!window)
        return false;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
    GdkModifierType mask{};
    gdk_window_get_device_position(window, pointer, nullptr, nullptr, &mask);
    return (mask & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) != 0;
}

// Polls for the end of a drag, since the window manager holds the pointer meanwhile and the
// release may not reach the widget. It finds the window by handle on each tick because it may have
// been destroyed in between.
gboolean WatchDrag(gpointer data)
{
    HWND hwnd = static_cast<HWND>(data);
    DisplayWindow* display = Find(hwnd);
    if (!display)
        return G_SOURCE_REMOVE;
    if (ButtonsDown(display->widget))
        return G_SOURCE_CONTINUE;
    display->dragging = false;
    // The last move may have come without a configure event, so the final rectangle is compared
    // once more and reported ahead of DragEnded.
    const RECT rect = CurrentRect(*display);
    if (std::memcmp(&rect, &display->rect, sizeof rect) != 0) {
        display->rect = rect;
        ReportGeometry(*display);
    }
    display->events(WindowEvent(*display, DisplayEvent::Kind::DragEnded));
    return G_SOURCE_REMOVE;
}

// Puts an overlay directly beneath its owner in the X stacking order. Nothing happens while either
// lacks a GDK window or the owner is hidden, so the callers repeat it after mapping, moving and
// repainting.
void KeepBelowOwner(DisplayWindow& display)
{
    DisplayWindow* owner = Find(display.owner);
    GdkWindow* own = gtk_widget_get_window(display.widget);
    GdkWindow* above = owner ? gtk_widget_get_window(owner->widget) : nullptr;
    if (!own || !above || !GDK_IS_X11_WINDOW(own) || !gdk_window_is_visible(above))
        return;
    Display* x = GDK_WINDOW_XDISPLAY(own);
    // The window manager may reparent the owner meanwhile: a failed restack is dropped.
    GdkDisplay* connection = gdk_window_get_display(own);
    gdk_x11_display_error_trap_push(connection);
    // The owner's frame is the window manager's top-level that holds it.
    Window frame = GDK_WINDOW_XID(above);
    // X restacks only siblings, so this climbs from the owner to the ancestor whose parent is the
    // root. With owner W in frame F it goes from W to F and stops, as F's parent is the root; an
    // unframed owner stops at itself.
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        // The query fails when the window has vanished; 0 then skips the restack below.
        if (!XQueryTree(x, frame, &root, &parent, &children, &count)) {
            frame = 0;
            break;
        }
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            break;
        frame = parent;
    }
    if (frame) {
        XWindowChanges changes{};
        changes.sibling = frame;
        changes.stack_mode = Below;
        XConfigureWindow(x, GDK_WINDOW_XID(own), CWSibling | CWStackMode, &changes);
    }
    // Matches the push above, which is why every path after it leaves the loop by `break` and not
    // by `return`.
    gdk_x11_display_error_trap_pop_ignored(connection);
}

gboolean DrawPicture(GtkWidget*, cairo_t* cairo, gpointer data)
{
    auto* display = static_cast<DisplayWindow*>(data);
    // SOURCE replaces the pixels together with their alpha. The default operator would blend a
    // transparent picture over the old content and leave that visible.
    cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
    if (display->picture)
        cairo_set_source_surface(cairo, display->picture, 0, 0);
    else
        cairo_set_source_rgba(cairo, 0, 0, 0, 0);
    cairo_paint(cairo);
    // Stops GTK from drawing its own background over the picture.
    return TRUE;
}

// The region goes to the X server directly: GTK leaves a changed shape of a mapped window unsent.
void ApplyShape(DisplayWindow& display)
{
    GdkWindow* window = gtk_widget_get_window(display.widget);
    if (!window || !GDK_IS_X11_WINDOW(window))
        return;
    if (!display.shaped) {
        // An empty mask with ShapeSet removes any earlier shape, so the full rectangle shows
        // again.
        XShapeCombineMask(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), ShapeBounding, 0, 0, None, ShapeSet);
        return;
    }
    std::vector<XRectangle> parts;
    for (const RECT& rect : display.shape)
        parts.push_back(XRectangle{static_cast<short>(rect.left), static_cast<short>(rect.top),
                                   static_cast<unsigned short>(rect.right - rect.left),
                                   static_cast<unsigned short>(rect.bottom - rect.top)});
    XShapeCombineRectangles(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), ShapeBounding, 0, 0, parts.data(),
                            static_cast<int>(parts.size()), ShapeSet, Unsorted);
}

void ApplyGeometry(DisplayWindow& display)
{
    GtkWindow* window = GTK_WINDOW(display.widget);
    gtk_window_move(window, display.rect.left, display.rect.top);
    // GTK accepts no size below 1, so an empty or inverted rectangle is raised to 1 x 1.
    gtk_window_resize(window, std::max<int32_t>(display.rect.right - display.rect.left, 1),
                      std::max<int32_t>(display.rect.bottom - display.rect.top, 1));
}

// A second request for the same press (the window's own, after the GTK thread began) does nothing.
void BeginDrag(DisplayWindow& display, DisplayDrag drag)
{
    // If the button is already up, the window manager would start a drag with no release left to
    // end it.
    if (display.dragging || !ButtonsDown(display.widget))
        return;
    GtkWindow* widget = GTK_WINDOW(display.widget);
    const Press& press = display.lastPress;
    const gint button = press.button ? static_cast<gint>(press.button) : 1;
    gint x = press.rootX, y = press.rootY;
    guint32 time = press.time;
    // No press was recorded, so button 1 at the pointer's present position stands in, with the
    // current time.
    if (!press.button) {
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
        gdk_device_get_position(pointer, nullptr, &x, &y);
        time = GDK_CURRENT_TIME;
    }
    if (drag == DisplayDrag::Move) {
        gtk_window_begin_move_drag(widget, button, x, y, time);
    } else {
        // Indexed by the drag value minus 1, so the resize values of DisplayDrag have to run from
        // 1 in this very order: value 4 picks entry 3, the north-west edge.
        static const GdkWindowEdge edges[] = {GDK_WINDOW_EDGE_WEST,       GDK_WINDOW_EDGE_EAST,
                                              GDK_WINDOW_EDGE_NORTH,      GDK_WINDOW_EDGE_NORTH_WEST,
                                              GDK_WINDOW_EDGE_NORTH_EAST, GDK_WINDOW_EDGE_SOUTH,
                                              GDK_WINDOW_EDGE_SOUTH_WEST, GDK_WINDOW_EDGE_SOUTH_EAST};
        gtk_window_begin_resize_drag(widget, edges[static_cast<int>(drag) - 1], button, x, y, time);
    }
    display.dragging = true;
    // Passes the handle, not the record, which may be deleted before the timer fires.
    g_timeout_add(30, WatchDrag, display.hwnd);
}

// Applies the stored state once the window is on screen. ApplyShape can do nothing before there is
// a GDK window, and DisplaySetOpacity holds its value back until the window is mapped, so earlier
// settings take effect here.
gboolean OnMap(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* display = static_cast<DisplayWindow*>(data);
    ApplyGeometry(*display);
    ApplyShape(*display);
    if (display->opacity < 1.0)
        gtk_widget_set_opacity(display->widget, display->opacity);
    if (display->kind == DisplayKind::Overlay)
        KeepBelowOwner(*display);
    return FALSE;
}

// Serves both the top-level window and the content placed in it. Key signals are not among these;
// MakeWidget connects them on the top-level alone.
void ConnectInput(GtkWidget* widget, DisplayWindow* display)
{
    gtk_widget_add_events(widget, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_SCROLL_MASK |
                                      GDK_SMOOTH_SCROLL_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK);
    g_signal_connect(widget, "button-press-event", G_CALLBACK(OnButton), display);
    g_signal_connect(widget, "button-release-event", G_CALLBACK(OnButton), display);
    g_signal_connect(widget, "scroll-event", G_CALLBACK(OnScroll), display);
}

GtkWidget* MakeWidget(DisplayWindow* display)
{
    if (display->kind == DisplayKind::Overlay) {
        // The window manager does not manage a popup window, so its place in the stack is up to
        // KeepBelowOwner.
        GtkWidget* widget = gtk_window_new(GTK_WINDOW_POPUP);
        GdkScreen* screen = gtk_widget_get_screen(widget);
        // Has to be set before the widget is realised; it gives the picture's alpha channel its
        // effect.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
            gtk_widget_set_visual(widget, visual);
        gtk_widget_set_app_paintable(widget, TRUE);
        g_signal_connect(widget, "draw", G_CALLBACK(DrawPicture), display);
        // An empty input region lets every click fall through to the window below.
        cairo_region_t* none = cairo_region_create();
        gtk_widget_input_shape_combine_region(widget, none);
        cairo_region_destroy(none);
        return widget;
    }
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(widget), FALSE);
    g_signal_connect(widget, "key-press-event", G_CALLBACK(OnKey), display);
    g_signal_connect(widget, "key-release-event", G_CALLBACK(OnKey), display);
    g_signal_connect(widget, "delete-event", G_CALLBACK(OnDelete), display);
    g_signal_connect(widget, "configure-event", G_CALLBACK(OnConfigure), display);
    g_signal_connect(widget, "notify::is-active", G_CALLBACK(OnActive), display);
    ConnectInput(widget, display);
    return widget;
}

}  // namespace

// Returns before the widget exists. Later calls from the same thread are queued behind this one
// and so find the window; it stays hidden until DisplayShowWindow.
void DisplayCreate(HWND window, DisplayKind kind, HWND owner, DisplayEvents events)
{
    RunOnGtkThread([=] {
        auto* display = new DisplayWindow;
        display->hwnd = window;
        display->kind = kind;
        display->owner = owner;
        display->events = events;
        display->widget = MakeWidget(display);
        g_signal_connect(display->widget, "map-event", G_CALLBACK(OnMap), display);
        Windows()[window] = display;
    });
}

void DisplayDestroy(HWND window)
{
    RunOnGtkThread([=] {
        DisplayWindow* display = Find(window);
        if (!display)
            return;
        // Leaves the table first, so queued changes and a running WatchDrag no longer find it. The
        // record is deleted last, because the widget's signal handlers hold a pointer to it.
        Windows().erase(window);
        gtk_widget_destroy(display->widget);
        if (display->picture)
            cairo_surface_destroy(display->picture);
        delete display;
    });
}

void DisplaySetGeometry(HWND window, const RECT& rect)
{
    Change(window, [rect](DisplayWindow& display) {
        display.rect = rect;
        display.geometryRetries = 3;
        ApplyGeometry(display);
        if (display.kind == DisplayKind::Overlay)
            KeepBelowOwner(display);
    });
}

void DisplayShowWindow(HWND window, DisplayShow show)
{
    Change(window, [show](DisplayWindow& display) {
        GtkWindow* widget = GTK_WINDOW(display.widget);
        switch (show) {
        case DisplayShow::Hide:
            gtk_widget_hide(display.widget);
            break;
        case DisplayShow::Show:
        case DisplayShow::ShowNoActivate:
            // Must precede the show, as GTK reads it when the window is mapped. ShowNoActivate
            // also skips gtk_window_present, which would raise the window and ask for focus.
            gtk_window_set_focus_on_map(widget, show == DisplayShow::Show);
            ApplyGeometry(display);
            gtk_widget_show(display.widget);
            if (show == DisplayShow::Show)
                gtk_window_present(widget);
            break;
        case DisplayShow::Minimize:
            gtk_window_iconify(widget);
            break;
        case DisplayShow::Restore:
            gtk_window_deiconify(widget);
            break;
        }
    });
}

void DisplaySetKeepAbove(HWND window, bool above)
{
    Change(window, [above](DisplayWindow& display) { gtk_window_set_keep_above(GTK_WINDOW(display.widget), above); });
}

void DisplaySetShape(HWND window, bool shaped, const std::vector<RECT>& rects)
{
    Change(window, [shaped, rects](DisplayWindow& display) {
        // Stored even when ApplyShape cannot act yet, so that OnMap can apply it.
        display.shaped = shaped;
        display.shape = rects;
        ApplyShape(display);
    });
}

void DisplaySetOpacity(HWND window, double opacity)
{
    Change(window, [opacity](DisplayWindow& display) {
        display.opacity = opacity;
        if (gtk_widget_get_mapped(display.widget))
            gtk_widget_set_opacity(display.widget, opacity);
    });
}

void DisplaySetTitle(HWND window, const std::string& utf8Title)
{
    Change(window, [utf8Title](DisplayWindow& display) {
        gtk_window_set_title(GTK_WINDOW(display.widget), utf8Title.c_str());
    });
}

void DisplaySetIcon(HWND window, const std::string& pngPath)
{
    Change(window, [pngPath](DisplayWindow& display) {
        // A file that cannot be loaded leaves the present icon in place.
        if (GdkPixbuf* icon = gdk_pixbuf_new_from_file(pngPath.c_str(), nullptr)) {
            gtk_window_set_icon(GTK_WINDOW(display.widget), icon);
            // The window keeps its own reference, so the one from loading is given back.
            g_object_unref(icon);
        }
    });
}

void DisplaySetPicture(HWND window, DisplayPicture picture)
{
    // std::function needs a copyable callable and the work is copied on its way; sharing the
    // picture makes each copy a pointer instead of all the pixels.
    auto shared = std::make_shared<DisplayPicture>(std::move(picture));
    Change(window, [shared](DisplayWindow& display) {
        if (display.picture)
            cairo_surface_destroy(display.picture);
        display.picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, shared->width, shared->height);
        cairo_surface_flush(display.picture);
        unsigned char* data = cairo_image_surface_get_data(display.picture);
        const int stride = cairo_image_surface_get_stride(display.picture);
        // Source rows are packed at `width` pixels while cairo sets its own stride, so rows are
        // copied singly. At width 100, row 2 starts at pixel 200 of the source and at byte 2 *
        // stride of the surface.
        for (int row = 0; row < shared->height; ++row)
            std::memcpy(data + static_cast<size_t>(row) * stride, &shared->pixels[static_cast<size_t>(row) * shared->width],
                        static_cast<size_t>(shared->width) * 4);
        // Cairo has to be told after its pixels were written directly, just as the flush has to
        // come before.
        cairo_surface_mark_dirty(display.picture);
        gtk_widget_queue_draw(display.widget);
        KeepBelowOwner(display);
    });
}

void DisplayBeginDrag(HWND window, DisplayDrag drag)
{
    Change(window, [drag](DisplayWindow& display) { BeginDrag(display, drag); });
}

void DisplaySetCaptionRects(HWND window, const std::vector<RECT>& rects)
{
    // Kept on the GTK side so that OnButton can decide about a drag by itself.
    Change(window, [rects](DisplayWindow& display) { display.captionRects = rects; });
}

void DisplayFocus(HWND window)
{
    Change(window, [](DisplayWindow& display) {
        // With content in the window the keyboard focus belongs to that child; the bare window
        // takes it otherwise.
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(display.widget));
        gtk_widget_grab_focus(child ? child : display.widget);
    });
}

void DisplaySetContent(HWND window, HWND inputTarget, GtkWidget* content)
{
    // Uses the table and GTK directly instead of queueing, so the caller has to be on the GTK
    // thread already. Unknown windows and overlays are ignored.
    DisplayWindow* display = Find(window);
    if (!display || display->kind != DisplayKind::Normal)
        return;
    // A GtkBin holds one child, so the old content has to go before the new one is added.
    if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(display->widget)))
        gtk_container_remove(GTK_CONTAINER(display->widget), old);
    display->inputTarget = inputTarget;
    ConnectInput(content, display);
    gtk_container_add(GTK_CONTAINER(display->widget), content);
    gtk_widget_show(content);
}

bool DisplayIsComposited()
{
    // Waits for the GTK thread; without a display the answer is false.
    return QueryGtkThread<bool>([] { return gdk_screen_is_composited(gdk_screen_get_default()) != FALSE; });
}

POINT DisplayCursorPos()
{
    return QueryGtkThread<POINT>([] {
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
        gint x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        return POINT{x, y};
    });
}

SIZE DisplayScreenSize()
{
    // Asked once and kept for the rest of the process, so a later change of resolution does not
    // show. It is the size of monitor 0, or 0 x 0 when there is none.
    static const SIZE size = QueryGtkThread<SIZE>([] {
        GdkRectangle area{};
        if (GdkMonitor* monitor = gdk_display_get_monitor(gdk_display_get_default(), 0))
            gdk_monitor_get_geometry(monitor, &area);
        return SIZE{area.width, area.height};
    });
    return size;
}

// The range check comes first, since the table has 256 entries.
bool DisplayKeyDown(int virtualKey) { return virtualKey >= 0 && virtualKey < 256 && g_keysDown[virtualKey]; }
