// The user's input through the window manager and GTK, sent with xdotool: the title drag, Alt+F4,
// Ctrl with the wheel, typing into a text field and the context menu.
#include "browser_harness.h"
#include "test_display.h"
#include "window_checks.h"

#include "platform/win32/threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

// The style fixes the field at page point (100, 100), so the tests can aim at it in screen pixels:
// with the window at (440, 362), the pointer at (615, 477) is over page point (175, 115), inside
// the box.
constexpr char kField[] =
    "<input id='t' style='position:absolute;left:100px;top:100px;width:150px;height:30px'>";

// A shown, active window at (440, 362) with the size 400 by 300 and a drag rectangle over its top
// 30 pixels.
void ShowActive(BrowserThread& window, const std::string& title)
{
    // The title is pasted into a quoted script string, so it must hold no quote or backslash. It
    // is also the key by which the tests look up the X window, so each test uses its own.
    window.Eval("external.SetTitleRect(0, 0, 400, 30); external.SetTitle('" + title +
                "'); external.Show(400, 300); 1");
    ASSERT_FALSE(XWindowOf(title).empty());
    TestBrowser& browser = window.Browser();
    // GetActiveWindow answers for the calling thread, so the question has to run on the window's
    // thread. Without this wait, keys sent by a test could arrive before the window is active.
    ASSERT_TRUE(WaitUntil([&] {
        return browser.OnWindowThread([&] { return LRESULT(GetActiveWindow() == window.Window()); }) != 0;
    }));
}

void Drag(int fromX, int fromY, int toX, int toY)
{
    // One xdotool command holds the button through the whole move. The pointer stops halfway, so
    // (540, 372) to (640, 472) passes (590, 422), and the pauses give the window manager time to
    // take up the move before the release.
    std::ostringstream command;
    command << "xdotool mousemove " << fromX << " " << fromY << " mousedown 1 sleep 0.3 mousemove "
            << (fromX + toX) / 2 << " " << (fromY + toY) / 2 << " sleep 0.2 mousemove " << toX << " " << toY
            << " sleep 0.3 mouseup 1";
    RunTool(command.str());
}

std::vector<std::string> VisibleWindows()
{
    std::vector<std::string> windows;
    std::istringstream list(RunTool("xdotool search --onlyvisible --name ''"));
    for (std::string line; std::getline(list, line);)
        windows.push_back(line);
    // Sorting makes two lists comparable with ==, whatever order xdotool reports. The order is
    // that of text, not of numbers, which is enough for equality and counting.
    std::sort(windows.begin(), windows.end());
    return windows;
}

}  // namespace

TEST(Input, PressInADragRectangleMovesTheWindow)
{
    BrowserThread window(WriteTestPage("input", "drag.html", ""));
    ASSERT_TRUE(window.IsReady());
    ShowActive(window, "drag");
    // The press is at window point (100, 10), within the 30 pixel strip. Moving by (100, 100)
    // takes left from 440 to 540, top from 362 to 462 and right from 840 to 940, so the width
    // stays 400.
    Drag(540, 372, 640, 472);
    EXPECT_TRUE(WaitUntil([&] {
        const RECT rect = WindowRect(window.Window());
        return rect.left == 540 && rect.top == 462 && rect.right == 940;
    })) << WindowRect(window.Window()).left << "," << WindowRect(window.Window()).top;
    const RECT moved = WindowRect(window.Window());
    EXPECT_TRUE(ShownAt(XWindowOf("drag"), moved));

    // In the moved window this press is at (100, 138), below the strip, so the position must stay.
    Drag(640, 600, 740, 700);
    Sleep(300);
    const RECT after = WindowRect(window.Window());
    EXPECT_EQ(after.left, moved.left);
    EXPECT_EQ(after.top, moved.top);
}

TEST(Input, AltF4LeavesTheWindowOpen)
{
    BrowserThread window(WriteTestPage("input", "altf4.html", ""));
    ASSERT_TRUE(window.IsReady());
    ShowActive(window, "altf4");
    RunTool("xdotool key alt+F4");
    // A window that stays open gives no event to wait for, hence the fixed pause. The script call
    // at the end shows that the page still answers.
    Sleep(500);
    EXPECT_TRUE(IsWindow(window.Window()));
    EXPECT_EQ(window.WaitForEnd(100), -2);
    EXPECT_FALSE(XWindowOf("altf4").empty());
    EXPECT_EQ(window.Eval("1 + 2"), L"3");
}

TEST(Input, CtrlWheelDoesNotReachThePage)
{
    BrowserThread window(WriteTestPage("input", "wheel.html", "<div style='height:3000px'></div>",
                                       "addEventListener('wheel', function (e) { external.Report('wheel'); });"));
    ASSERT_TRUE(window.IsReady());
    ShowActive(window, "wheel");
    RunTool("xdotool mousemove 640 512 click 5");
    // The plain wheel step proves that the listener works; otherwise the unchanged count after the
    // Ctrl steps would prove nothing.
    ASSERT_TRUE(WaitUntil([&] { return window.Browser().Reports().size() == 1; }));
    RunTool("xdotool mousemove 640 512 keydown ctrl click 5 click 4 keyup ctrl");
    Sleep(500);
    EXPECT_EQ(window.Browser().Reports().size(), 1u);
}

TEST(Input, TypingIntoATextField)
{
    BrowserThread window(WriteTestPage("input", "typing.html", kField));
    ASSERT_TRUE(window.IsReady());
    ShowActive(window, "typing");
    RunTool("xdotool mousemove 615 477 click 1 sleep 0.2 type --delay 30 abc");
    // Backspace is sent only after this wait, so it cannot overtake the typed letters.
    EXPECT_TRUE(WaitUntil([&] { return window.Eval("document.getElementById('t').value") == L"abc"; }));
    RunTool("xdotool key BackSpace");
    EXPECT_TRUE(WaitUntil([&] { return window.Eval("document.getElementById('t').value") == L"ab"; }));
}

TEST(Input, ContextMenuOnlyOnATextField)
{
    BrowserThread window(WriteTestPage("input", "menu.html", kField));
    ASSERT_TRUE(window.IsReady());
    ShowActive(window, "menu");
    // An open menu shows up as an additional visible window. The first click, at window point
    // (360, 238), misses the field and must leave this list unchanged.
    const std::vector<std::string> before = VisibleWindows();
    RunTool("xdotool mousemove 800 600 click 3");
    Sleep(700);
    EXPECT_EQ(VisibleWindows(), before);
    RunTool("xdotool mousemove 615 477 click 3");
    EXPECT_TRUE(WaitUntil([&] { return VisibleWindows().size() > before.size(); }));
    RunTool("xdotool key Escape");
}

TEST(Input, ResizeWindowFromAPressSizesTheWindow)
{
    BrowserThread window(WriteTestPage("input", "resize.html", "",
                                       "document.addEventListener('mousedown', function () { external.ResizeWindow(); });"));
    ASSERT_TRUE(window.IsReady());
    ShowActive(window, "resize");
    // The press is at window point (390, 290), near the lower right corner. Dragging by (50, 40)
    // turns 400 by 300 into 450 by 340.
    Drag(830, 652, 880, 692);
    EXPECT_TRUE(WaitUntil([&] {
        const RECT rect = WindowRect(window.Window());
        return rect.right - rect.left == 450 && rect.bottom - rect.top == 340;
    })) << WindowRect(window.Window()).right - WindowRect(window.Window()).left << "x"
        << WindowRect(window.Window()).bottom - WindowRect(window.Window()).top;
    // The rounded region follows the final size.
    ASSERT_TRUE(WaitUntil([&] {
        // GetWindowRgn fills a region that the caller owns, so every poll creates one and deletes
        // it.
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        GetWindowRgn(window.Window(), region);
        const std::vector<RECT> rects = RegionRectangles(region);
        DeleteObject(reinterpret_cast<HGDIOBJ>(region));
        // This relies on rectangles ordered from top to bottom: the last one reaches the lower
        // edge, and the middle one lies clear of the rounded corners and so has the full width.
        return !rects.empty() && rects.back().bottom == 340 && rects[rects.size() / 2].right == 450;
    }));
}
