// Reading windows back from the X server and the screen.
#pragma once

#include "platform/win32/windows.h"

#include <string>

// The colour of the test pages.
constexpr unsigned kPageColour = 0xFF0000;

std::string Trimmed(std::string text);
// The X window of the top-level window with the title, once the window manager shows it.
std::string XWindowOf(const std::string& title);
// The rest of the line after `label` in a tool's output.
std::string Field(const std::string& text, const std::string& label);
RECT WindowRect(HWND window);
// Waits until the X server shows the window at the rectangle.
bool ShownAt(const std::string& id, const RECT& rect);
// Waits until the screen shows `colour` at (x, y).
bool ScreenShows(int x, int y, unsigned colour);
