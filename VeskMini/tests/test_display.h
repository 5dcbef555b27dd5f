// A private X display for the window tests: Xvfb with openbox and, when asked, the xcompmgr
// compositor, started before the first test and stopped after the last.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

// Runs the tests on the display and returns their result. GTK ends the process when its display
// goes away, so the display is stopped only after GTK has been told to wait instead.
int RunTestsOnDisplay(bool composited);

// Runs a command of the display's tools and returns its standard output.
std::string RunTool(const std::string& command);

// The screen as RGB bytes, rows top-down.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    // Red, green and blue packed as 0xRRGGBB.
    unsigned Pixel(int x, int y) const;
};
Screenshot TakeScreenshot();
