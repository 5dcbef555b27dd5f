// The browser window over the display: a page calls its window methods, and the window's geometry,
// visibility, title, opacity, shape and shadow are read back from the layer and the X server.
#include "browser_harness.h"
#include "test_display.h"
#include "test_log.h"
#include "window_checks.h"

#include "platform/win32/utf8.h"

#include <gtest/gtest.h>

#include <cstdlib>


// A window starts hidden with an empty rectangle, and its control is already in place by the time
// the page reports ready. Show() without arguments changes the visibility alone: the width is
// still 0 afterwards.
TEST(BrowserWindow, StartsHiddenAtSizeZeroWithTheControl)
{
    BrowserThread window(WriteTestPage("window", "basic.html", "<p>hello</p>"));
    ASSERT_TRUE(window.IsReady());
    EXPECT_EQ(window.Eval("location.protocol"), L"vesk-page:");
    const RECT rect = WindowRect(window.Window());
    EXPECT_EQ(rect.right - rect.left, 0);
    EXPECT_EQ(rect.bottom - rect.top, 0);
    EXPECT_FALSE(IsWindowVisible(window.Window()));
    EXPECT_NE(window.Browser().Control(), nullptr);
    // Eval gives back the text of the last expression, so the closing "1" yields a known value; a
    // throwing call would come back as "exception: ..." instead.
    EXPECT_EQ(window.Eval("external.Show(); 1"), L"1");
    EXPECT_TRUE(IsWindowVisible(window.Window()));
    EXPECT_EQ(WindowRect(window.Window()).right - WindowRect(window.Window()).left, 0);
}

TEST(BrowserWindow, ShowPlacesTheWindow)
{
    // The pointer has to be placed before the windows open, because the 'mouse' case is measured
    // from it: 100 + 10 = 110 and 200 + 20 = 220 give the corner, and the size 400 by 300 makes
    // the far edges 510 and 520. 'MOUSE' is not recognised and gives the same rectangle as
    // Show(400, 300). That rectangle is 400 by 300 centred in 1280 by 1024: (1280 - 400) / 2 = 440
    // and (1024 - 300) / 2 = 362.
    RunTool("xdotool mousemove 100 200");
    const struct {
        const char* call;
        RECT expected;
    } cases[] = {
        {"Show(400, 300)", {440, 362, 840, 662}},
        {"Show(10, 20, 300, 200)", {10, 20, 310, 220}},
        {"Show('mouse', 10, 20, 400, 300)", {110, 220, 510, 520}},
        {"Show('MOUSE', 10, 20, 400, 300)", {440, 362, 840, 662}},
        {"Show(1, 400, 300)", {440, 362, 840, 662}},
    };
    int n = 0;
    for (const auto& example : cases) {
        // The X window is looked up by its title, so a new title per case keeps the lookup from
        // matching the window of an earlier one. The window is new as well, so no case inherits a
        // position or size.
        const std::string title = "show-" + std::to_string(++n);
        BrowserThread window(WriteTestPage("window", "show.html", ""));
        ASSERT_TRUE(window.IsReady());
        window.Eval("external.SetTitle('" + title + "'); external." + example.call + "; 1");
        const RECT rect = WindowRect(window.Window());
        EXPECT_EQ(rect.left, example.expected.left) << example.call;
        EXPECT_EQ(rect.top, example.expected.top) << example.call;
        EXPECT_EQ(rect.right, example.expected.right) << example.call;
        EXPECT_EQ(rect.bottom, example.expected.bottom) << example.call;
        const std::string id = XWindowOf(title);
        ASSERT_FALSE(id.empty()) << example.call;
        // The rectangle kept by the window layer must also be the one the X server shows, and the
        // window must stand above normal ones.
        EXPECT_TRUE(ShownAt(id, rect)) << example.call << "\n" << RunTool("xwininfo -id " + id);
        EXPECT_NE(RunTool("xprop -id " + id + " _NET_WM_STATE").find("_NET_WM_STATE_ABOVE"), std::string::npos);
    }
}

TEST(BrowserWindow, SizeTitleAndMaximise)
{
    BrowserThread window(WriteTestPage("window", "size.html", ""));
    ASSERT_TRUE(window.IsReady());
    LogWatch log;
    // SetSize keeps the corner that Show set, so the far edges become 10 + 500 = 510 and 20 + 400
    // = 420.
    window.Eval("external.Show(10, 20, 300, 200); external.SetSize(500, 400); external.SetTitle('sized'); 1");
    RECT rect = WindowRect(window.Window());
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(rect.right, 510);
    EXPECT_EQ(rect.bottom, 420);
    WCHAR title[64];
    GetWindowTextW(window.Window(), title, 64);
    EXPECT_STREQ(title, L"sized");
    const std::string id = XWindowOf("sized");
    ASSERT_FALSE(id.empty());
    EXPECT_TRUE(ShownAt(id, rect));
    EXPECT_NE(RunTool("xprop -id " + id + " _NET_WM_ICON").find("32 x 32"), std::string::npos);
    // A call with no argument and a call with two are both treated as a missing title: the old
    // title stays, and the log gains one "title is null" line for each of the two.
    window.Eval("external.SetTitle(); external.SetTitle('a', 'b'); 1");
    GetWindowTextW(window.Window(), title, 64);
    EXPECT_STREQ(title, L"sized");
    EXPECT_EQ(log.Lines("SetTitle(sized)"), 1);
    EXPECT_EQ(log.Lines("SetTitle() title is null"), 2);
    // A property write runs the method with the value; the property stays a method.
    EXPECT_EQ(window.Eval("external.SetTitle = 'written'; typeof external.SetTitle"), L"function");
    GetWindowTextW(window.Window(), title, 64);
    EXPECT_STREQ(title, L"written");
    EXPECT_EQ(log.Lines("SetTitle(written)"), 1);
    // Writing to an unknown name throws in the page, and Eval turns the exception into text.
    EXPECT_EQ(window.Eval("external.NoSuchMethod = 1"), L"exception: window.external has no method NoSuchMethod");

    // The first toggle fills the screen, the second must bring back the rectangle from before it,
    // which is why the left edge 10 and the right edge 510 are checked again below.
    window.Eval("external.ToggleMaximizeNormalWindow(); 1");
    EXPECT_EQ(WindowRect(window.Window()).right, kScreenWidth);
    EXPECT_EQ(WindowRect(window.Window()).bottom, kScreenHeight);
    EXPECT_TRUE(ShownAt(id, RECT{0, 0, kScreenWidth, kScreenHeight}));
    window.Eval("external.ToggleMaximizeNormalWindow(); 1");
    rect = WindowRect(window.Window());
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.right, 510);
    EXPECT_TRUE(ShownAt(id, rect));
}

TEST(BrowserWindow, OpacityTakesTheLowByteOfTheAlpha)
{
    // The percentage is scaled to 255, cut to a whole number and reduced to its low byte. 50 gives
    // 127.5, so 127; 150 gives 382, which is 0x17E, so 0x7E = 126; -10 gives -25, whose low byte
    // is 231. No argument means opaque.
    const struct {
        const char* call;
        BYTE alpha;
    } cases[] = {{"SetOpacity()", 255}, {"SetOpacity(50)", 127}, {"SetOpacity(150)", 126}, {"SetOpacity(-10)", 231}};
    BrowserThread window(WriteTestPage("window", "opacity.html", ""));
    ASSERT_TRUE(window.IsReady());
    window.Eval("external.SetTitle('opacity'); external.Show(300, 200); 1");
    const std::string id = XWindowOf("opacity");
    ASSERT_FALSE(id.empty());
    for (const auto& example : cases) {
        window.Eval(std::string("external.") + example.call + "; 1");
        BYTE alpha = 0;
        ASSERT_TRUE(GetLayeredWindowAttributes(window.Window(), nullptr, &alpha, nullptr)) << example.call;
        EXPECT_EQ(alpha, example.alpha) << example.call;
        // The X property spans 32 bits where the alpha spans 8, so the alpha is stretched to that
        // range. The tolerance of 0x1000000 below is slightly less than one alpha step
        // (0x1010101), which allows for rounding but not for a neighbouring alpha.
        const unsigned long expected = static_cast<unsigned long>(example.alpha / 255.0 * 0xFFFFFFFFu);
        EXPECT_TRUE(WaitUntil([&] {
            const std::string text = RunTool("xprop -id " + id + " _NET_WM_WINDOW_OPACITY");
            const size_t equals = text.find("= ");
            // An opaque window may have no opacity property at all, so a missing value passes
            // here, while the other cases need one. The property is polled because it can reach
            // the X server after the script call has returned.
            if (example.alpha == 255)
                return equals == std::string::npos || std::strtoul(text.c_str() + equals + 2, nullptr, 10) >= 0xFFFFFF00u;
            return equals != std::string::npos &&
                   std::labs(static_cast<long>(std::strtoul(text.c_str() + equals + 2, nullptr, 10) - expected)) < 0x1000000;
        })) << example.call << ": " << RunTool("xprop -id " + id + " _NET_WM_WINDOW_OPACITY");
    }
}

TEST(BrowserWindow, CloseEndsTheLoopWithItsCode)
{
    // One argument becomes the loop's result; with none or with two the result is -1. WaitForEnd
    // reports a time-out as -2, so a loop that hangs can't be mistaken for Close().
    const struct {
        const char* call;
        int code;
    } cases[] = {{"Close()", -1}, {"Close(3)", 3}, {"Close(3, 4)", -1}};
    for (const auto& example : cases) {
        BrowserThread window(WriteTestPage("window", "close.html", ""));
        ASSERT_TRUE(window.IsReady());
        // The timer lets Eval return before the window closes; called directly, Close would end
        // the window while the evaluation is still running in its page.
        window.Eval(std::string("setTimeout(function () { external.") + example.call + "; }, 0); 1");
        EXPECT_EQ(window.WaitForEnd(), example.code) << example.call;
        EXPECT_FALSE(IsWindow(window.Window()));
    }
}

// The status reads 1 while the window is hidden, 7 while it is shown at normal size and 5 while it
// is minimised or maximised, so 5 and 7 differ in the bit of value 2 alone.
TEST(BrowserWindow, ShadowFollowsTheWindowState)
{
    BrowserThread window(WriteTestPage("window", "status.html", ""));
    ASSERT_TRUE(window.IsReady());
    TestBrowser& browser = window.Browser();
    // The status is read on the window's own thread, so the read is queued behind the window's
    // work and doesn't race with its changes.
    auto status = [&] { return static_cast<int>(browser.OnWindowThread([&] { return LRESULT(browser.Shadow().m_Status); })); };
    EXPECT_EQ(status(), 1);
    window.Eval("external.Show(300, 200); 1");
    EXPECT_EQ(status(), 7);
    window.Eval("external.MinimizeWindow(); 1");
    EXPECT_EQ(status(), 5);
    // The first toggle out of the minimised state still reads 5; the second one brings the normal
    // size and 7 back.
    window.Eval("external.ToggleMaximizeNormalWindow(); 1");
    EXPECT_EQ(status(), 5);
    window.Eval("external.ToggleMaximizeNormalWindow(); 1");
    EXPECT_EQ(status(), 7);
    browser.OnWindowThread([&] { return LRESULT(ShowWindow(window.Window(), SW_HIDE)); });
    EXPECT_EQ(status(), 1);
}

TEST(BrowserWindow, ShadowRampBesideTheWindow)
{
    BrowserThread window(WriteTestPage("window", "shadow.html", ""));
    ASSERT_TRUE(window.IsReady());
    window.Eval("external.Show(400, 300, 300, 200); 1");
    // The point lies inside the window, which covers 400 to 700 across and 300 to 500 down. The
    // page must be on screen before the pixels beside it mean anything.
    ASSERT_TRUE(ScreenShows(550, 400, kPageColour));
    // The shadow darkens the background by its alpha: 24, 50 and 75 from the outside in.
    const BYTE alphas[] = {24, 50, 75};
    ASSERT_TRUE(WaitUntil([&] {
        const Screenshot shot = TakeScreenshot();
        // The reference pixel is on the same row, 100 pixels left of the window's edge and so
        // clear of the shadow, which takes up columns 397 to 399.
        const unsigned background = shot.Pixel(300, 400);
        for (int i = 0; i < 3; ++i) {
            const unsigned pixel = shot.Pixel(397 + i, 400);
            for (int shift = 0; shift <= 16; shift += 8) {
                // Each of the three colour channels is darkened separately. A channel of 100
                // becomes 100 * 231 / 255 = 90 under alpha 24 and 100 * 180 / 255 = 70 under alpha
                // 75; a difference of up to 3 is accepted.
                const int expected = static_cast<int>(((background >> shift) & 0xFF) * (255 - alphas[i]) / 255);
                if (std::abs(static_cast<int>((pixel >> shift) & 0xFF) - expected) > 3)
                    return false;
            }
        }
        // On a black background the expected values would all be 0 and a missing shadow would
        // pass, so the lowest channel must be bright enough to show the ramp.
        return (background & 0xFF) > 40;
    })) << std::hex << TakeScreenshot().Pixel(300, 400) << " " << TakeScreenshot().Pixel(397, 400) << " "
        << TakeScreenshot().Pixel(398, 400) << " " << TakeScreenshot().Pixel(399, 400);
}

TEST(BrowserWindow, CloseMessagesEndTheLoop)
{
    {
        BrowserThread window(WriteTestPage("window", "sentclose.html", ""));
        ASSERT_TRUE(window.IsReady());
        // A sent message goes straight to the window procedure and isn't fetched by the thread's
        // loop, so its code 9 is not used and the loop ends with 0.
        SendMessageW(window.Window(), WM_CLOSE, 9, 0);
        EXPECT_EQ(window.WaitForEnd(), 0);
    }
    {
        // A WM_CLOSE posted to any window of the thread ends its loop with the message's code.
        BrowserThread window(WriteTestPage("window", "otherclose.html", ""));
        ASSERT_TRUE(window.IsReady());
        TestBrowser& browser = window.Browser();
        // The handle travels back as the LRESULT of the work, because the shadow object belongs to
        // the window's thread.
        const HWND shadow = reinterpret_cast<HWND>(
            browser.OnWindowThread([&] { return reinterpret_cast<LRESULT>(browser.Shadow().m_hShadowWnd); }));
        ASSERT_TRUE(IsWindow(shadow));
        PostMessageW(shadow, WM_CLOSE, 7, 0);
        EXPECT_EQ(window.WaitForEnd(), 7);
        EXPECT_FALSE(IsWindow(shadow));
    }
}

TEST(BrowserWindow, NavigateOpensTheNextPage)
{
    const std::wstring next = WriteTestPage("window", "next.html", "<p>next</p>");
    BrowserThread window(WriteTestPage("window", "first.html", ""));
    ASSERT_TRUE(window.IsReady());
    // ReadyFunction hands out a reference that the caller must release. Holding this one until the
    // wait is over also keeps its address from being reused, so a different pointer really means a
    // different function.
    IDispatch* first = window.Browser().ReadyFunction();
    LogWatch log;
    window.Eval("external.Navigate('" + WideToUtf8(next) + "'); 1");
    // The next page calls Ready itself once its script runs, so a new function object shows that
    // the page can be evaluated, not merely that navigation began.
    ASSERT_TRUE(WaitUntil([&] {
        IDispatch* current = window.Browser().ReadyFunction();
        const bool renewed = current && current != first;
        if (current)
            current->Release();
        return renewed;
    }));
    first->Release();
    EXPECT_EQ(window.Eval("location.pathname"), L"/window/next.html");
    // Without an argument, or with a number, the page stays where it is and nothing more is
    // logged: the count below is still 1.
    window.Eval("external.Navigate(); external.Navigate(5); 1");
    EXPECT_EQ(window.Eval("location.pathname"), L"/window/next.html");
    EXPECT_EQ(log.Lines("Navigate() m_strHtml=" + WideToUtf8(next)), 1);
}

TEST(BrowserWindow, ShadowInfoTitleRectsAndPropertyReads)
{
    BrowserThread window(WriteTestPage("window", "state.html", ""));
    ASSERT_TRUE(window.IsReady());
    TestBrowser& browser = window.Browser();
    auto shadow = [&] {
        return browser.OnWindowThread([&] {
            const CWndShadow& s = browser.Shadow();
            // Three numbers are packed into one result. Adding 50 keeps negative offsets positive,
            // so size 3 with offsets 0 and 0 reads 35050.
            return LRESULT(s.m_Size * 10000 + (s.m_OffsetX + 50) * 100 + (s.m_OffsetY + 50));
        });
    };
    EXPECT_EQ(shadow(), 3 * 10000 + 50 * 100 + 50);
    // Each value is accepted or refused separately. Size 25 is refused while both offsets of 2 are
    // taken; in the next call size 5 is taken and the offset 30 refused. The last call shows that
    // -20 and 20 are still accepted.
    window.Eval("external.SetShadowInfo(25, 2, 2); 1");
    EXPECT_EQ(shadow(), 3 * 10000 + 52 * 100 + 52);
    window.Eval("external.SetShadowInfo(5, 2, 30); 1");
    EXPECT_EQ(shadow(), 5 * 10000 + 52 * 100 + 52);
    window.Eval("external.SetShadowInfo(-20, -20, 20); 1");
    EXPECT_EQ(shadow(), -20 * 10000 + 30 * 100 + 70);

    // The arguments are left, top, width and height, so the stored rectangle ends at 1 + 30 = 31
    // and 2 + 40 = 42. The same rectangle given twice is stored twice.
    window.Eval("external.SetTitleRect(1, 2, 30, 40); external.SetTitleRect(1, 2, 30, 40); 1");
    const size_t rects = static_cast<size_t>(browser.OnWindowThread([&] { return LRESULT(browser.TitleRects().size()); }));
    ASSERT_EQ(rects, 2u);
    const RECT first = browser.TitleRects()[0];
    EXPECT_EQ(first.left, 1);
    EXPECT_EQ(first.top, 2);
    EXPECT_EQ(first.right, 31);
    EXPECT_EQ(first.bottom, 42);

    window.Eval("external.Show(300, 200); 1");
    // Reading a method as a property runs it without arguments. The read is made through Invoke,
    // on the window's thread, and the minimised window is the proof.
    browser.OnWindowThread([&] {
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        return LRESULT(browser.Invoke(browser.GetScriptDispId(L"MinimizeWindow"), IID_NULL, 0, DISPATCH_PROPERTYGET,
                                      &none, nullptr, nullptr, nullptr));
    });
    EXPECT_TRUE(IsIconic(window.Window()));
}
