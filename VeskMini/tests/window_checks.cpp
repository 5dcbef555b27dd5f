#include "window_checks.h"

#include "browser_harness.h"
#include "test_display.h"


std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The X window of the top-level window with the title, once the window manager shows it.
std::string XWindowOf(const std::string& title)
{
    std::string id;
    WaitUntil([&] {
        id = Trimmed(RunTool("xdotool search --onlyvisible --name '^" + title + "$' | head -n1"));
        return !id.empty();
    });
    return id;
}

std::string Field(const std::string& text, const std::string& label)
{
    const size_t at = text.find(label);
    if (at == std::string::npos)
        return std::string();
    const size_t start = at + label.size();
    return text.substr(start, text.find('\n', start) - start);
}

RECT WindowRect(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

// Waits until the X server shows the window at the rectangle.
bool ShownAt(const std::string& id, const RECT& rect)
{
    return WaitUntil([&] {
        const std::string info = RunTool("xwininfo -id " + id);
        return Field(info, "Absolute upper-left X:  ") == std::to_string(rect.left) &&
               Field(info, "Absolute upper-left Y:  ") == std::to_string(rect.top) &&
               Field(info, "Width: ") == std::to_string(rect.right - rect.left) &&
               Field(info, "Height: ") == std::to_string(rect.bottom - rect.top) &&
               Field(info, "Map State: ") == "IsViewable";
    });
}

// Waits until the screen shows `colour` at (x, y).
bool ScreenShows(int x, int y, unsigned colour)
{
    return WaitUntil([&] { return TakeScreenshot().Pixel(x, y) == colour; });
}

