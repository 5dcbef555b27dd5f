// The real program at its edges: main pages that cannot open, absurd window sizes, a title of many
// megabytes, and web processes that end under their pages.
#include "program_run.h"
#include "test_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The run's web processes (one per window), oldest first.
std::vector<int> WebProcesses(const ProgramRun& run)
{
    std::vector<std::pair<unsigned long long, int>> found;  // start time, pid
    for (int pid : run.Processes()) {
        const std::string proc = "/proc/" + std::to_string(pid);
        if (ReadFile(proc + "/cmdline").find("WebKitWebProcess") == std::string::npos)
            continue;
        // The start time is the 22nd field; the name in parentheses may hold blanks.
        const std::string stat = ReadFile(proc + "/stat");
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int i = 3; i < 22 && fields >> field; ++i) {
        }
        unsigned long long started = 0;
        fields >> started;
        found.emplace_back(started, pid);
    }
    std::sort(found.begin(), found.end());
    std::vector<int> pids;
    for (const auto& entry : found)
        pids.push_back(entry.second);
    return pids;
}

// Kills the web processes of the run from the `skip`-th oldest on; false when there is none.
bool KillWebProcesses(const ProgramRun& run, size_t skip)
{
    const std::vector<int> pids = WebProcesses(run);
    if (pids.size() <= skip)
        return false;
    for (size_t i = skip; i < pids.size(); ++i)
        kill(pids[i], SIGKILL);
    return true;
}

// A page that notes how often it loaded (the count lives in the program's store), as one word.
std::string CountingPage(const std::string& name, const std::string& then)
{
    return "var n = (external.GetItem('" + name + "') || 0) + 1; external.AddItem('" + name + "', n);"
           "note('" + name + "' + n);" + then;
}

}  // namespace

TEST(ProgramFaults, MainPagesThatCannotOpenEndTheProgram)
{
    const struct {
        std::string page;
        std::string reason;
    } cases[] = {
        {"faults/missing.html", "does not exist"},
        {"", "is no file"},
        {"faults", "is no file"},
        {"faults/empty.html", "is empty"},
        {"../outside.html", "lies outside the page folder"},
        {"faults/../../outside.html", "lies outside the page folder"},
        {"faults/link.html", "lies outside the page folder"},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.page);
        ProgramRun run;
        run.WritePage("faults", "page.html", "note('page ran'); external.Close();");
        std::ofstream(run.PageFolder() + "/faults/empty.html");
        const std::string outside = run.PageFolder() + "/../outside.html";
        WritePageFile(outside, "note('outside ran'); external.Close();");
        std::filesystem::create_symlink("../../outside.html", run.PageFolder() + "/faults/link.html");
        ASSERT_TRUE(run.Start({"[html]" + example.page}));
        ASSERT_EQ(run.Wait(), 1) << run.Output();
        EXPECT_EQ(run.Notes(), std::vector<std::string>{});
        const std::vector<std::string> errors = run.Messages("ERROR: the main page ");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], "ERROR: the main page " + run.PageFolder() + "/" + example.page + " " + example.reason +
                                 ", the program ends");
        EXPECT_TRUE(run.WaitUntilNoProcessIsLeft());
    }
}

// Sizes and places far beyond the screen: every call returns, and the page goes on.
TEST(ProgramFaults, AbsurdSizesLeaveTheProgramHealthy)
{
    ProgramRun run;
    run.WritePage("faults", "sizes.html", R"(
var calls = [
  function () { external.Show(2147483647, 2147483647); },
  function () { external.SetSize(2147483647, 2147483647); },
  function () { external.Show(1000000, 1000000); },
  function () { external.SetSize(1000000, 1000000); },
  function () { external.Show(1e9, 1e9); },
  function () { external.Show(-2147483648, -2147483648); },
  function () { external.Show(2147483647, 2147483647, 2147483647, 2147483647); },
  function () { external.Show(-2147483648, -2147483648, 1e9, 1e9); },
  function () { external.Show('mouse', 2147483647, 2147483647, 1e9, 1e9); },
  function () { external.SetShadowInfo(20, 20, 20); external.SetSize(2147483647, 2147483647); },
];
for (var i = 0; i < calls.length; ++i) { calls[i](); note('call ' + i); }
external.Show(400, 300);
setTimeout(function () { note('healthy'); external.Close(); }, 200);
)");
    ASSERT_TRUE(run.Start({"[html]faults/sizes.html"}));
    ASSERT_EQ(run.Wait(), 0) << run.Output();
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i)
        expected.push_back("call " + std::to_string(i));
    expected.push_back("healthy");
    EXPECT_EQ(run.Notes(), expected);
    EXPECT_EQ(run.Output().find("wider or taller than 32767"), std::string::npos) << run.Output();
}

// The windowing system would refuse a title this long and end the program.
TEST(ProgramFaults, AHugeTitleIsCut)
{
    ProgramRun run;
    run.WritePage("faults", "title.html", R"(
external.Show(300, 200);
external.SetTitle(new Array(16 * 1024 * 1024 + 1).join('t'));
setTimeout(function () { note('titled'); external.Close(); }, 200);
)");
    ASSERT_TRUE(run.Start({"[html]faults/title.html"}));
    ASSERT_EQ(run.Wait(), 0) << run.Output();
    EXPECT_EQ(run.Notes(), std::vector<std::string>{"titled"});
    EXPECT_EQ(run.Messages("SetTitle("), std::vector<std::string>{"SetTitle(" + std::string(4096, 't') + ")"});
}

// A window whose web process ends loads its page once more; when it ends again, the window closes:
// first a window that a page opened, then the main window, which ends the program.
TEST(ProgramFaults, AWebProcessThatEndsReloadsItsPageOnceThenClosesItsWindow)
{
    ProgramRun run;
    run.WritePage("faults", "main.html", CountingPage("main", "if (n === 1) external.CreateWnd('faults/child.html');"));
    run.WritePage("faults", "child.html", CountingPage("child", ""));
    ASSERT_TRUE(run.Start({"[html]faults/main.html"}));
    // The main window's process is the oldest; the child's came after the main page ran.
    ASSERT_TRUE(WaitUntil([&] { return run.Noted("child1"); }, kProgramWait)) << run.Output();
    ASSERT_TRUE(KillWebProcesses(run, 1));
    ASSERT_TRUE(WaitUntil([&] { return run.Noted("child2"); }, kProgramWait)) << run.Output();
    ASSERT_TRUE(KillWebProcesses(run, 1));
    ASSERT_TRUE(WaitUntil([&] { return !run.Messages("CWndContainer:removeWnd [").empty(); }, kProgramWait)) << run.Output();
    EXPECT_EQ(run.Wait(1), -1) << "the program ended with its second window";

    ASSERT_TRUE(KillWebProcesses(run, 0));
    ASSERT_TRUE(WaitUntil([&] { return run.Noted("main2"); }, kProgramWait)) << run.Output();
    ASSERT_TRUE(KillWebProcesses(run, 0));
    ASSERT_EQ(run.Wait(), 0) << run.Output();
    EXPECT_EQ(run.Notes(), (std::vector<std::string>{"main1", "child1", "child2", "main2"}));
    const std::string child = "vesk-page://f1/faults/child.html";
    const std::string main = "vesk-page://f1/faults/main.html";
    EXPECT_EQ(run.Messages("The web process of the page "),
              (std::vector<std::string>{
                  "The web process of the page " + child + " ended: the page loads once more",
                  "The web process of the page " + child + " ended again: the window closes",
                  "The web process of the page " + main + " ended: the page loads once more",
                  "The web process of the page " + main + " ended again: the window closes",
              }));
    EXPECT_TRUE(run.WaitUntilNoProcessIsLeft());
}
