// The real program end to end on the test display: its command line, its log file, windows that
// pages open, events between them, the shared store, the opener, shut-down, and many windows at once.
#include "program_run.h"
#include "test_files.h"

#include "platform/browser/bridge_protocol.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <thread>

namespace {

// The one message that begins with `start`, without that beginning; "" when there is not exactly one.
std::string Only(const ProgramRun& run, const std::string& start)
{
    const std::vector<std::string> found = run.Messages(start);
    return found.size() == 1 ? found[0].substr(start.size()) : "count " + std::to_string(found.size());
}

// The number inside "[...]" after `label` in `text`.
std::string Bracketed(const std::string& text, const std::string& label)
{
    const size_t at = text.find(label + "[");
    if (at == std::string::npos)
        return std::string();
    const size_t start = at + label.size() + 1;
    return text.substr(start, text.find(']', start) - start);
}

// The thread that a line of the event center names for an event and an owner.
std::string ThreadOf(const ProgramRun& run, const std::string& start, const std::string& detail)
{
    for (const std::string& message : run.Messages(start))
        if (message.find(detail) != std::string::npos)
            return Bracketed(message, "thread:");
    return "none";
}

int Count(const std::vector<std::string>& texts, const std::string& start)
{
    return static_cast<int>(std::count_if(texts.begin(), texts.end(), [&](const std::string& text) {
        return text.compare(0, start.size(), start) == 0;
    }));
}

// `text` as a script string literal.
std::string ScriptText(const std::string& text)
{
    std::string literal = "'";
    for (char c : text) {
        if (c == '\\' || c == '\'')
            literal += '\\';
        literal += c;
    }
    return literal + "'";
}

// The name of the bridge socket that the program `pid` listens on, "@" for the abstract namespace.
std::string BridgeName(int pid)
{
    const std::string text = ReadFile("/proc/net/unix");
    const std::string start = "@veskmini-" + std::to_string(pid) + "-";
    const size_t at = text.find(start);
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
}

// Connects to the bridge as the user `uid` (in a child process) and sends a method call: "answered"
// when a reply comes, "closed" when the program closes the connection instead.
std::string AskBridge(const std::string& name, uid_t uid)
{
    sockaddr_un address;
    socklen_t length = 0;
    if (!bridge::AbstractAddress(name, address, length))
        return "bad name";
    bridge::Message call;
    call.kind = bridge::Kind::Call;
    call.call = 1;
    call.page = 1;
    call.text = "Close";
    std::string framed = bridge::Encode(call);
    const uint32_t size = static_cast<uint32_t>(framed.size());
    framed.insert(0, reinterpret_cast<const char*>(&size), sizeof size);
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)
            _exit(3);
        const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (socket < 0 || connect(socket, reinterpret_cast<sockaddr*>(&address), length) != 0)
            _exit(4);
        // The program may close the connection before the call is out: that is a refusal too, not a
        // SIGPIPE for the child.
        const ssize_t sent = send(socket, framed.data(), framed.size(), MSG_NOSIGNAL);
        if (sent < 0 && (errno == EPIPE || errno == ECONNRESET))
            _exit(1);
        if (sent != static_cast<ssize_t>(framed.size()))
            _exit(5);
        char reply[4];
        _exit(read(socket, reply, sizeof reply) == static_cast<ssize_t>(sizeof reply) ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return "no child";
    switch (WEXITSTATUS(status)) {
    case 0:
        return "answered";
    case 1:
        return "closed";
    default:
        return "failed " + std::to_string(WEXITSTATUS(status));
    }
}

// A page that notes what GetWndParam gives and closes its window.
constexpr char kParamPage[] = "note('param=[' + external.GetWndParam() + ']'); external.Close();";

}  // namespace

TEST(Program, CommandLinesGiveThePageAndTheParameter)
{
    const struct {
        std::vector<std::string> arguments;
        std::string page;   // after the page folder
        std::string param;  // noted by the page
    } cases[] = {
        // Blanks stay, at either end of the page and of the parameter.
        {{"[html] program-cmd/ page one.html [param] a  b "}, " program-cmd/ page one.html ", " a  b "},
        // Arguments are joined by single blanks; a second "[param]" belongs to the parameter.
        {{"[html]program-cmd/p.html[param]one", "two", "[param]three"}, "program-cmd/p.html", "one two [param]three"},
        // "[param]" right after "[html]" is part of the page.
        {{"[html][param]program-cmd/p.html"}, "[param]program-cmd/p.html", ""},
        // "[param]" before "[html]" is not looked for.
        {{"[param]x", "[html]program-cmd/p.html"}, "program-cmd/p.html", ""},
        // A second "[html]" belongs to the parameter.
        {{"[html]program-cmd/p.html[param][html]"}, "program-cmd/p.html", "[html]"},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.arguments[0]);
        ProgramRun run;
        run.WritePage("program-cmd", "p.html", kParamPage);
        run.WritePage(" program-cmd", " page one.html ", kParamPage);
        run.WritePage("[param]program-cmd", "p.html", kParamPage);
        ASSERT_TRUE(run.Start(example.arguments));
        ASSERT_EQ(run.Wait(), 0) << run.Output();
        EXPECT_EQ(run.Notes(), std::vector<std::string>{"param=[" + example.param + "]"});
        EXPECT_EQ(Only(run, "GetWndParam() return="), example.param);
        const std::string folder = Only(run, "base html path=");
        ASSERT_GT(folder.size(), 6u);
        EXPECT_EQ(folder.substr(folder.size() - 6), "/html/");
        EXPECT_TRUE(Exists(folder + example.page)) << folder + example.page;
        EXPECT_EQ(run.Messages("File ").size(), 0u);
        std::string line = folder.substr(0, folder.size() - 5) + "VeskMini";
        for (const std::string& argument : example.arguments)
            line += " " + argument;
        EXPECT_EQ(run.Log().front().message, "##### Begin ##### cmdLind[" + line + "]");
    }
}

// The search for "[html]" takes in the program's own path.
TEST(Program, HtmlInTheProgramPathCounts)
{
    ProgramRun run;
    const std::string folder = run.Home() + "/a[html]b";
    ASSERT_TRUE(run.UseCopyIn(folder));
    WritePageFile(folder + "/html/b/VeskMini tail", kParamPage);
    ASSERT_TRUE(run.Start({"tail"}));
    ASSERT_EQ(run.Wait(), 0) << run.Output();
    EXPECT_EQ(run.Notes(), std::vector<std::string>{"param=[]"});
    EXPECT_EQ(Only(run, "base html path="), folder + "/html/");
    EXPECT_EQ(run.Messages("File ").size(), 0u);
}

// Paths longer than the 260 characters of Windows: the program's folder, and the log's folder both
// under Documents and beside the program.
TEST(Program, LongPathsOpenThePageAndHoldTheLog)
{
    const struct {
        bool longProgram;
        const char* documents;  // "long": in a long folder; "none": there is none, the log goes beside the program
    } cases[] = {{true, "home"}, {true, "none"}, {false, "long"}};
    for (const auto& example : cases) {
        SCOPED_TRACE(std::string(example.longProgram ? "long program folder, " : "") + example.documents);
        ProgramRun run;
        std::string folder = run.Home();
        while (folder.size() < 300)
            folder += "/" + std::string(std::min<size_t>(60, 300 - folder.size() - 1), 'd');
        ASSERT_EQ(folder.size(), 300u);
        std::vector<std::string> settings;
        const std::string program = example.longProgram ? folder : run.Home() + "/app";
        if (example.longProgram) {
            ASSERT_TRUE(run.UseCopyIn(folder));
        }
        if (std::string(example.documents) == "none") {
            settings.push_back("XDG_DOCUMENTS_DIR=" + run.Home() + "/no-documents");
            run.ExpectLogIn(folder + "/Log");
        } else if (std::string(example.documents) == "long") {
            std::filesystem::create_directories(folder);
            settings.push_back("XDG_DOCUMENTS_DIR=" + folder);
            run.ExpectLogIn(folder + "/Morvane Files/Log");
        }
        run.WritePage("long", "page.html", "note('opened'); external.Close();");
        ASSERT_TRUE(run.Start({"[html]long/page.html"}, settings));
        ASSERT_EQ(run.Wait(), 0) << run.Output();
        EXPECT_EQ(run.Notes(), std::vector<std::string>{"opened"});
        EXPECT_EQ(Only(run, "base html path="), program + "/html/");
        EXPECT_EQ(run.Messages("File ").size(), 0u);
    }
}

TEST(Program, WithoutHtmlTheProgramEndsWithOne)
{
    ProgramRun run;
    ASSERT_TRUE(run.Start({"program-cmd/p.html", "[param]x"}));
    ASSERT_EQ(run.Wait(), 1) << run.Output();
    const std::vector<LogLine> lines = run.Log();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message.compare(0, 26, "##### Begin ##### cmdLind["), 0);
    EXPECT_EQ(lines[1].message, "ERROR: invalid parameter!");
    EXPECT_EQ(lines[1].level, 2);
}

TEST(Program, WithoutADisplayTheProgramDoesNotStart)
{
    ProgramRun run;
    ASSERT_TRUE(run.Start({"[html]program-cmd/p.html"}, {"DISPLAY="}));
    EXPECT_EQ(run.Wait(), 1);
    EXPECT_EQ(run.Output(), "VeskMini: no display to show windows on (is DISPLAY set?)\n");
    EXPECT_TRUE(run.LogFiles().empty());
}

TEST(Program, LogFileNameAndLines)
{
    ProgramRun run;
    run.WritePage("program-log", "log.html",
                     "external.Log('Mod A', 'js/page, one.js', 'say \"hi\", 100% %s %d', 4, 42);"
                     "external.Log('Mod', 'C:\\\\a\\\\Page.js', 'minus one', -1, 7);"
                     "external.Log('Mod', 'x.js', 'level five', 5, 1);"
                     "external.Log('Mod', 'x.js', 'four arguments', 4);"
                     "external.Log('Mod', 'x.js', 'six arguments', 4, 1, 6);"
                     "external.Log('Mod', 'x.js', 'one\\r\\ntwo', 0, 3);"
                     "external.Close();");
    const std::time_t started = std::time(nullptr);
    ASSERT_TRUE(run.Start({"[html]program-log/log.html"}));
    ASSERT_EQ(run.Wait(), 0) << run.Output();

    const std::vector<std::string> files = run.LogFiles();
    ASSERT_EQ(files.size(), 1u);
    // VeskMini_YYYY-MM-DD[hh-mm-ss-mmm].log, dated today.
    const std::string& name = files[0];
    ASSERT_EQ(name.size(), std::string("VeskMini_2026-03-14[09-05-07-042].log").size()) << name;
    char today[16];
    std::strftime(today, sizeof today, "%Y-%m-%d", std::localtime(&started));
    EXPECT_EQ(name.substr(0, 20), std::string("VeskMini_") + today + "[") << name;
    EXPECT_EQ(name.substr(name.size() - 5), "].log");
    for (size_t i : {22, 25, 28})
        EXPECT_EQ(name[i], '-') << name;

    const std::vector<LogLine> lines = run.Log();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0].module, "Velmora");
    EXPECT_EQ(lines[0].file, "/VeskMini.cpp");
    EXPECT_EQ(lines[0].level, 4);
    const std::string fields = " , Velmora , \"/VeskMini.cpp : " + std::to_string(lines[0].line) + "\" , 4 , \"#####";
    EXPECT_EQ(lines[0].text.substr(12, fields.size()), fields);
    EXPECT_NE(lines[0].message.find("VeskMini [html]program-log/log.html]"), std::string::npos) << lines[0].message;
    EXPECT_EQ(lines[1].file, "/VeskMiniWnd.cpp");

    std::vector<std::string> pageLines;
    for (const LogLine& line : lines)
        if (line.module != "Velmora")
            pageLines.push_back(line.text.substr(12));
    const std::vector<std::string> expected = {
        " , \"Mod A\" , \"\"/page, one.js\" : 42\" , 4 , \"say \"\"hi\"\", 100% %s %d\"",
        " , Mod , \"\\Page.js : 7\" , -1 , \"minus one\"",
        " , Mod , \"x.js : 3\" , 0 , \"one  two\"",
    };
    EXPECT_EQ(pageLines, expected);
    EXPECT_EQ(run.Messages("Log arg number error, input "),
              (std::vector<std::string>{"Log arg number error, input 4", "Log arg number error, input 6"}));
}

// Two windows of one page register a function each; a third window fires the event. The main window
// ends the run with a code of its own, and the program's code is 0 all the same.
TEST(Program, WindowsExchangeEventsAndShareTheStore)
{
    ProgramRun run;
    run.WritePage("program-app", "main.html", R"(
note('main param=[' + external.GetWndParam() + ']');
note('add=' + external.AddItem('shared', 'from main') + ' count=' + external.ItemCount());
var opened = 0;
function openNext() {
  opened += 1;
  external.AddItem('next id', opened);
  external.CreateWnd(opened <= 2 ? 'program-app/child.html' : 'program-app/firer.html');
}
external.RegUserEvent('ready', function (id) { return 'main saw ' + id; }, document);
external.RegUserEvent('next', function () { setTimeout(openNext, 0); return true; }, document);
external.RegUserEvent('finished', function (v) {
  note('finished ' + v);
  setTimeout(function () { external.Close(7); }, 0);
  return true;
}, document);
openNext();
)");
    run.WritePage("program-app", "child.html", R"(
var param = external.GetWndParam();
note('child param ' + typeof param + ' [' + param + ']');
var id = external.GetItem('next id');
note('child ' + id + ' registers ' + external.RegUserEvent('ping', function (v) {
  external.UnRegUserEventEx('probe-' + id, 1);
  note('ping ' + id + ' ' + v);
  return 'child' + id + ':' + v;
}, id));
note('child ' + id + ' reads ' + external.GetItem('shared') + ', updates ' + external.UpdateItem('shared', 'from child ' + id));
note('child ' + id + ' hears ' + external.FireUserEvent('ready', id));
external.FireUserEvent('next', id);
)");
    run.WritePage("program-app", "firer.html", R"(
note('firer reads ' + external.GetItem('shared'));
note('fire1 ' + external.FireUserEvent('ping', 'v1'));
note('nobody ' + typeof external.FireUserEvent('nobody', 1));
note('unregex ' + external.UnRegUserEventEx('ping', 2));
note('fire2 ' + external.FireUserEvent('ping', 'v2'));
note('unreg ' + external.UnRegUserEvent(1));
note('fire3 ' + typeof external.FireUserEvent('ping', 'v3'));
note('unreg nothing ' + external.UnRegUserEvent(12345) + ' ' + external.UnRegUserEventEx('ping', 12345));
note('registers a name ' + external.RegUserEvent('ping', 'note', 3));
note('update missing ' + external.UpdateItem('missing', 1) + ' [' + external.GetItem('missing') + ']');
note('add again ' + external.AddItem('shared', 5) + ' ' + typeof external.GetItem('shared'));
note('count ' + external.ItemCount());
note('remove ' + external.RemoveItem('shared') + ' ' + external.ItemCount());
note('clear ' + external.ClearItem() + ' ' + external.ItemCount());
external.FireUserEvent('finished', 'firer');
)");
    ASSERT_TRUE(run.Start({"[html]program-app/main.html[param]P1", "P2"}));
    ASSERT_EQ(run.Wait(), 0) << run.Output();

    const std::vector<std::string> expected = {
        "main param=[P1 P2]",
        "add=200 count=1",
        "child param string []",
        "child 1 registers true",
        "child 1 reads from main, updates true",
        "child 1 hears main saw 1",
        "child param string []",
        "child 2 registers true",
        "child 2 reads from child 1, updates true",
        "child 2 hears main saw 2",
        "firer reads from child 2",
        "ping 1 v1",
        "ping 2 v1",
        "fire1 child2:v1",
        "nobody undefined",
        "unregex true",
        "ping 1 v2",
        "fire2 child1:v2",
        "unreg true",
        "fire3 undefined",
        "unreg nothing true true",
        "registers a name false",
        "update missing false []",
        "add again 200 number",
        "count 2",
        "remove 200 1",
        "clear 200 0",
        "finished firer",
    };
    EXPECT_EQ(run.Notes(), expected);

    // Each window on a thread of its own; each function ran on the thread of the page that registered it.
    const std::string main = ThreadOf(run, "EventCenter::RegUserEvent", "event name:[ready]");
    const std::string child1 = ThreadOf(run, "EventCenter::RegUserEvent", "document:[1],event name:[ping]");
    const std::string child2 = ThreadOf(run, "EventCenter::RegUserEvent", "document:[2],event name:[ping]");
    const std::string firer = ThreadOf(run, "EventCenter::FireUserEvent", "event name is ping.");
    EXPECT_EQ(ThreadOf(run, "EventCenter::UnRegUserEventEx", "eventname:[probe-1]"), child1);
    EXPECT_EQ(ThreadOf(run, "EventCenter::UnRegUserEventEx", "eventname:[probe-2]"), child2);
    const std::vector<std::string> threads = {main, child1, child2, firer};
    for (size_t i = 0; i < threads.size(); ++i)
        for (size_t k = i + 1; k < threads.size(); ++k)
            EXPECT_NE(threads[i], threads[k]) << i << " " << k;

    EXPECT_EQ(run.Messages("CreateWnd html=").size(), 3u);
    EXPECT_EQ(run.Messages("EventCenter::RegUserEvent,Please do not RegUserEvent with function name,note.").size(), 1u);
    EXPECT_EQ(run.Messages("EventCenter::FireUserEvent, Not have the event nobody.").size(), 1u);
    // The main window closed with a code; shut-down closed the three others.
    EXPECT_EQ(run.Messages("Close window").size(), 1u);
    EXPECT_EQ(run.Messages("CWndContainer:clear, PostMessage(WM_CLOSE)").size(), 3u);
    EXPECT_EQ(run.Messages("CWndContainer:removeWnd [").size(), 3u);
}

TEST(Program, OpenUrlHandsTheUrlToTheOpenerAsItIs)
{
    const std::string url = "https://example.com/a b?x=1&y=$(touch made-by-shell)`touch made-too`;'q' \"r\"";
    ProgramRun run;
    run.WritePage("program-open", "open.html", "external.OpenUrl(" + ScriptText(url) + "); external.Close();");
    ASSERT_TRUE(run.Start({"[html]program-open/open.html"}));
    ASSERT_EQ(run.Wait(), 0) << run.Output();
    EXPECT_EQ(Only(run, "Open URL = "), "[" + url + "]");
    EXPECT_EQ(run.Messages("CRegistWnd:OpenURL with error").size(), 0u);
    // The opener runs on its own; the program does not wait for it.
    const std::string expected = "argc=1\narg=[" + url + "]\n";
    for (int i = 0; i < 200 && run.OpenerRecord() != expected; ++i)
        usleep(50000);
    EXPECT_EQ(run.OpenerRecord(), expected);
    EXPECT_FALSE(Exists(run.Home() + "/made-by-shell"));
    EXPECT_FALSE(Exists(run.Home() + "/made-too"));
}

TEST(Program, OpenUrlThatCannotStartIsLogged)
{
    ProgramRun run;
    run.WritePage("program-open", "fail.html",
                     "external.OpenUrl('https://example.com/'); external.OpenUrl(''); external.Close();");
    // The only opener on PATH cannot be run.
    const std::string folder = run.Home() + "/no-opener";
    mkdir(folder.c_str(), 0755);
    std::ofstream(folder + "/xdg-open") << "#!/bin/sh\n";
    ASSERT_TRUE(run.Start({"[html]program-open/fail.html"}, {"PATH=" + folder}));
    ASSERT_EQ(run.Wait(), 0) << run.Output();
    EXPECT_EQ(run.Messages("CRegistWnd:OpenURL with error: "),
              (std::vector<std::string>{"CRegistWnd:OpenURL with error: 5", "CRegistWnd:OpenURL with error: 2"}));
    EXPECT_EQ(run.OpenerRecord(), "");
}

// The main window closes while two others are open; one of them is busy in its page for much longer
// than the second that shut-down waits, so it is left to the end of the process.
TEST(Program, ClosingTheMainWindowClosesTheOthers)
{
    ProgramRun run;
    run.WritePage("program-down", "main.html", R"(
var ready = 0;
external.RegUserEvent('ready', function () {
  ready += 1;
  if (ready === 1) setTimeout(function () { external.CreateWnd('program-down/busy.html'); }, 0);
  return ready;
}, 1);
external.RegUserEvent('busy', function () { setTimeout(function () { external.Close(); }, 0); return 1; }, 1);
external.CreateWnd('program-down/idle.html');
)");
    run.WritePage("program-down", "idle.html", "external.FireUserEvent('ready', 'idle');");
    run.WritePage("program-down", "busy.html", R"(
external.RegUserEvent('work', function () {
  external.FireUserEvent('busy', 0);
  var end = Date.now() + 3000;
  while (Date.now() < end) {}
  return 1;
}, 2);
external.FireUserEvent('ready', 'busy');
setTimeout(function () { external.FireUserEvent('work', 0); }, 0);
)");
    ASSERT_TRUE(run.Start({"[html]program-down/main.html"}));
    ASSERT_EQ(run.Wait(), 0) << run.Output();

    std::map<std::string, std::string> windows;  // page name to address
    for (const std::string& line : run.Messages("CWndContainer:addWnd ")) {
        const std::string page = line.substr(line.rfind('/') + 1, line.size() - line.rfind('/') - 2);
        windows[page] = Bracketed(line, "addWnd ");
    }
    ASSERT_EQ(windows.size(), 2u);
    const std::string idle = "[" + windows["idle.html"] + "]";
    const std::string busy = "[" + windows["busy.html"] + "]";
    const std::vector<std::string> closing = run.Messages("CWndContainer:clear, PostMessage(WM_CLOSE)");
    ASSERT_EQ(closing.size(), 2u);
    for (const std::string& line : closing)
        EXPECT_TRUE(line.find(idle) != std::string::npos || line.find(busy) != std::string::npos) << line;
    EXPECT_EQ(Count(run.Messages("CWndContainer:removeWnd "), "CWndContainer:removeWnd " + idle), 1);
    EXPECT_EQ(Count(run.Messages("CWndContainer:removeWnd "), "CWndContainer:removeWnd " + busy), 0);
    const std::vector<std::string> left = run.Messages("CWndContainer:clear [");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].compare(0, 20 + busy.size(), "CWndContainer:clear " + busy), 0) << left[0];
    // The lines of the second pass come after those of the windows that closed in time.
    const std::vector<LogLine> lines = run.Log();
    const auto lineOf = [&](const std::string& start) {
        return std::find_if(lines.begin(), lines.end(),
                            [&](const LogLine& line) { return line.message.compare(0, start.size(), start) == 0; });
    };
    EXPECT_LT(lineOf("CWndContainer:removeWnd " + idle), lineOf("CWndContainer:clear " + busy));
    // The busy page's web process ends with the program.
    EXPECT_TRUE(run.WaitUntilNoProcessIsLeft());
}

// A page in an endless loop keeps its web process busy; however the program ends, that process
// ends with it, and nothing is left in the temporary folders.
TEST(Program, NoProcessOutlivesTheProgram)
{
    const struct {
        const char* how;
        int signal;  // 0: the main window closes
    } cases[] = {{"closed", 0}, {"SIGTERM", SIGTERM}, {"SIGKILL", SIGKILL}};
    for (const auto& example : cases) {
        SCOPED_TRACE(example.how);
        ProgramRun run;
        run.WritePage("end", "main.html", R"(
external.RegUserEvent('looping', function () {
  note('looping');
  if (external.GetWndParam() === 'close') setTimeout(function () { external.Close(); }, 0);
  return 1;
}, 1);
external.CreateWnd('end/loop.html');
)");
        run.WritePage("end", "loop.html", "setTimeout(function () { external.FireUserEvent('looping', 0); for (;;) {} }, 0);");
        for (const char* folder : {"/tmp", "/run"})
            std::filesystem::create_directories(run.Home() + folder);
        ASSERT_TRUE(run.Start({std::string("[html]end/main.html[param]") + (example.signal ? "stay" : "close")},
                              {"TMPDIR=" + run.Home() + "/tmp"}));
        if (example.signal) {
            ASSERT_TRUE(WaitUntil([&] { return run.Noted("looping"); }, kProgramWait)) << run.Output();
            run.Signal(example.signal);
            EXPECT_EQ(run.Wait(), 128 + example.signal);
        } else {
            EXPECT_EQ(run.Wait(), 0) << run.Output();
        }
        EXPECT_EQ(run.Notes(), std::vector<std::string>{"looping"});
        EXPECT_TRUE(run.WaitUntilNoProcessIsLeft()) << run.Processes().size() << " processes left";
        EXPECT_EQ(ListFolder(run.Home() + "/tmp"), std::vector<std::string>{});
        EXPECT_EQ(ListFolder(run.Home() + "/run"), std::vector<std::string>{});
    }
}

// The bridge is a socket of the abstract namespace, which any process could reach: the program
// serves only processes of its own user.
TEST(Program, ProcessesOfOtherUsersCannotUseTheBridge)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a process as nobody";
    ProgramRun run;
    run.WritePage("bridge", "main.html", "note('open');");
    ASSERT_TRUE(run.Start({"[html]bridge/main.html"}));
    ASSERT_TRUE(WaitUntil([&] { return run.Noted("open"); }, kProgramWait)) << run.Output();
    const std::string name = BridgeName(run.Pid());
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(AskBridge(name, getuid()), "answered");
    EXPECT_EQ(AskBridge(name, 65534), "closed");
    run.Kill();
    EXPECT_TRUE(run.WaitUntilNoProcessIsLeft());
}

// Values handed from one page to another: plain data as a copy made at the hand-over, a function as
// one that runs in its own page; a DOM node as null. Within a page a value stays itself.
TEST(Program, ValuesCrossPagesAsCopiesAndCallables)
{
    ProgramRun run;
    run.WritePage("cross", "a.html", R"(
var total = 0;
external.RegUserEvent('data', function (v) { note('event ' + JSON.stringify(v)); return {got: v.b[1], c: v.c}; }, 1);
external.RegUserEvent('node', function (v) { note('node ' + v); return 1; }, 1);
external.AddItem('add', function (n) { total += n; return 'A' + total; });
external.RegUserEvent('done', function () {
  note('stored ' + JSON.stringify(external.GetItem('stored')) + ', total ' + total);
  setTimeout(function () { external.Close(); }, 0);
  return 1;
}, 1);
external.CreateWnd('cross/b.html');
)");
    run.WritePage("cross", "b.html", R"(
var value = {a: 1, b: [2, 'x'], c: {d: true}};
note('returned ' + JSON.stringify(external.FireUserEvent('data', value)));
external.AddItem('stored', value);
value.a = 99;
note('same page ' + (external.GetItem('stored') === value));
var add = external.GetItem('add');
note('called ' + typeof add + ' ' + add(5) + ' ' + add(2));
external.FireUserEvent('node', document.body);
external.FireUserEvent('done', 0);
)");
    ASSERT_TRUE(run.Start({"[html]cross/a.html"}));
    ASSERT_EQ(run.Wait(), 0) << run.Output();
    const std::vector<std::string> expected = {
        "event {\"a\":1,\"b\":[2,\"x\"],\"c\":{\"d\":true}}",
        "returned {\"got\":\"x\",\"c\":{\"d\":true}}",
        "same page true",
        "called function A5 A7",
        "node null",
        "stored {\"a\":1,\"b\":[2,\"x\"],\"c\":{\"d\":true}}, total 7",
    };
    EXPECT_EQ(run.Notes(), expected);
    EXPECT_EQ(run.Messages("A value of another page that is neither plain data nor a function arrives as null").size(), 1u);
}

// Rounds of three windows of one page, each firing an event at all of them at the same time.
TEST(Program, ManyWindowsAndEventsAtOnce)
{
    ProgramRun run;
    run.WritePage("program-many", "main.html", R"(
var rounds = 4, perRound = 3, round = 0, ready = 0, done = 0;
external.RegUserEvent('ready', function () {
  ready += 1;
  if (ready === perRound) setTimeout(function () { external.FireUserEvent('go', round); }, 0);
  return ready;
}, 1000);
external.RegUserEvent('done', function (received) {
  note('done ' + (received >= 20));
  done += 1;
  if (done === perRound) setTimeout(nextRound, 0);
  return true;
}, 1000);
function nextRound() {
  round += 1;
  ready = 0;
  done = 0;
  if (round > rounds) {
    note('all rounds');
    external.Close();
    return;
  }
  for (var i = 0; i < perRound; ++i) external.CreateWnd('program-many/child.html');
}
nextRound();
)");
    run.WritePage("program-many", "child.html", R"(
var received = 0;
function run() {
  for (var i = 0; i < 20; ++i) external.FireUserEvent('tick', i);
  external.UnRegUserEvent(document);
  external.FireUserEvent('done', received);
  external.Close();
}
external.RegUserEvent('tick', function () { received += 1; return received; }, document);
external.RegUserEvent('go', function () { setTimeout(run, 0); return 1; }, document);
external.FireUserEvent('ready', 0);
)");
    ASSERT_TRUE(run.Start({"[html]program-many/main.html"}));
    ASSERT_EQ(run.Wait(), 0) << run.Output();
    std::vector<std::string> expected(12, "done true");
    expected.push_back("all rounds");
    EXPECT_EQ(run.Notes(), expected);
    EXPECT_EQ(run.Messages("CWndContainer:addWnd ").size(), 12u);
    EXPECT_EQ(run.Messages("CWndContainer:removeWnd [").size(), 12u);
    EXPECT_EQ(run.Messages("CWndContainer:removeWnd NOT-FIND").size(), 0u);
    // The last round may still be closing when the main window ends, but nothing is left behind.
    EXPECT_EQ(run.Messages("CWndContainer:clear [").size(), 0u);
}
