// The browser window on a display without a compositor: no shadow, and the shape as X draws it.
#include "browser_harness.h"
#include "test_display.h"
#include "window_checks.h"

#include <gtest/gtest.h>

// No shadow comes up here, yet its settings are still taken: the status stays 0 after Show while
// the size becomes 10.
TEST(PlainDisplay, NoShadowWithoutCompositor)
{
    BrowserThread window(WriteTestPage("plain", "noshadow.html", ""));
    ASSERT_TRUE(window.IsReady());
    window.Eval("external.Show(400, 300, 300, 200); external.SetShadowInfo(10, 5, 5); 1");
    TestBrowser& browser = window.Browser();
    EXPECT_EQ(browser.OnWindowThread([&] { return LRESULT(browser.Shadow().m_Status); }), 0);
    EXPECT_EQ(browser.OnWindowThread([&] { return LRESULT(browser.Shadow().m_Size); }), 10);
    ASSERT_TRUE(ScreenShows(550, 400, kPageColour));
    // The window starts at x = 400, so this point lies two pixels outside its left edge, within
    // the reach of a shadow of size 10.
    EXPECT_EQ(TakeScreenshot().Pixel(398, 400), 0u);
}

TEST(PlainDisplay, RoundedCornersCutTheShape)
{
    BrowserThread window(WriteTestPage("plain", "corners.html", ""));
    ASSERT_TRUE(window.IsReady());
    window.Eval("external.Show(100, 100, 200, 120); 1");
    ASSERT_TRUE(ScreenShows(200, 160, kPageColour));
    const Screenshot five = TakeScreenshot();
    // The window covers x 100 to 299 and y 100 to 219, so these two points are its outermost
    // corner pixels. Two pixels further in, the page already shows.
    EXPECT_NE(five.Pixel(100, 100), kPageColour);
    EXPECT_NE(five.Pixel(299, 219), kPageColour);
    EXPECT_EQ(five.Pixel(102, 102), kPageColour);
    EXPECT_EQ(five.Pixel(200, 100), kPageColour);

    window.Eval("external.SetRoundCornerSize(40); 1");
    EXPECT_TRUE(WaitUntil([] { return TakeScreenshot().Pixel(104, 104) != kPageColour; }));
    EXPECT_EQ(TakeScreenshot().Pixel(120, 120), kPageColour);
    window.Eval("external.SetRoundCornerSize(0); 1");
    EXPECT_TRUE(ScreenShows(100, 100, kPageColour));
    // GetWindowRgn copies into a region that must already exist. SIMPLEREGION means that with
    // corner size 0 the window still has a region, now one plain rectangle.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetWindowRgn(window.Window(), region), SIMPLEREGION);
    DeleteObject(reinterpret_cast<HGDIOBJ>(region));
}
