// The browser window over the display: a page loads, calls its window methods, and the window's
// geometry, visibility, title, opacity and shape are read back from the layer and the X server.
#include "browser_harness.h"
#include "test_display.h"

#include "platform/utf8.h"

#include <gtest/gtest.h>

namespace {

// The X window of the top-level window with the title, once the window manager shows it.
std::string XWindowOf(const std::string& title)
{
    std::string id;
    WaitUntil([&] {
        id = RunTool("xdotool search --onlyvisible --name '^" + title + "$' | head -n1");
        while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
            id.pop_back();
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

}  // namespace

TEST(BrowserWindow, PageLoadsAndGetsItsExternal)
{
    BrowserThread window(WriteTestPage("window", "basic.html", "<p>hello</p>"));
    ASSERT_TRUE(window.IsReady());
    EXPECT_EQ(window.Eval("typeof window.external.Show"), L"function");
    EXPECT_EQ(window.Eval("location.protocol"), L"vesk-page:");
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(window.Window(), &rect));
    EXPECT_EQ(rect.right - rect.left, 0);
    EXPECT_FALSE(IsWindowVisible(window.Window()));
}

TEST(BrowserWindow, ShowCentresAndShowsTopmost)
{
    BrowserThread window(WriteTestPage("window", "show.html", ""));
    ASSERT_TRUE(window.IsReady());
    EXPECT_EQ(window.Eval("external.SetTitle('show-centre'); external.Show(400, 300); 1"), L"1");
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(window.Window(), &rect));
    EXPECT_EQ(rect.left, (kScreenWidth - 400) / 2);
    EXPECT_EQ(rect.top, (kScreenHeight - 300) / 2);
    EXPECT_EQ(rect.right - rect.left, 400);
    EXPECT_EQ(rect.bottom - rect.top, 300);
    EXPECT_TRUE(IsWindowVisible(window.Window()));
    const std::string id = XWindowOf("show-centre");
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(WaitUntil([&] {
        const std::string info = RunTool("xwininfo -id " + id);
        return Field(info, "Absolute upper-left X:  ") == std::to_string(rect.left) &&
               Field(info, "Absolute upper-left Y:  ") == std::to_string(rect.top) &&
               Field(info, "Width: ") == "400" && Field(info, "Height: ") == "300";
    })) << RunTool("xwininfo -id " + id);
    EXPECT_NE(RunTool("xprop -id " + id + " _NET_WM_STATE").find("_NET_WM_STATE_ABOVE"), std::string::npos);
}
