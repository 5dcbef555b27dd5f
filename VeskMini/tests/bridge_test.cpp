// window.external between a page and its window: values both ways, script functions called from
// other threads, nested calls, a blocked page beside a working one, unknown names and untrusted
// documents.
#include "browser_harness.h"
#include "test_files.h"
#include "test_log.h"

#include "platform/win32/files.h"
#include "platform/win32/threads.h"
#include "platform/win32/utf8.h"
#include "platform/browser/web_control.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

TEST(Bridge, ScriptValuesArriveAsVariants)
{
    BrowserThread window(WriteTestPage("bridge", "values.html", ""));
    ASSERT_TRUE(window.IsReady());
    EXPECT_EQ(window.Eval("external.Report(1, -5, 2147483647, 2147483648, 2.5, 'text', '', true, false, null, "
                          "undefined, function () {}, {}, [1])"),
              L"1");
    const std::vector<std::wstring> reports = window.Browser().Reports();
    ASSERT_EQ(reports.size(), 1u);
    // The number before each colon is the VARTYPE: 3 VT_I4, 5 VT_R8, 8 VT_BSTR, 11 VT_BOOL, 1
    // VT_NULL, 0 VT_EMPTY, 9 VT_DISPATCH. 2147483647 is the largest value VT_I4 holds, so
    // 2147483648 must come as a double; the array comes as an object, just like {}.
    EXPECT_EQ(reports[0], L"3:1|3:-5|3:2147483647|5:2147483648.000000|5:2.500000|8:text|8:|11:true|11:false|1:|0:|9:|9:|9:");
    EXPECT_EQ(window.Browser().ReportThreads()[0], window.ThreadId());
}

TEST(Bridge, VariantsReturnAsScriptValues)
{
    BrowserThread window(WriteTestPage("bridge", "echo.html", ""));
    ASSERT_TRUE(window.IsReady());
    // The page itself compares with ===, so a changed type (7 back as '7') or a copied object
    // would give false. The Anything case shows that reading an unknown name still gives a
    // function; the error comes with the call.
    const struct {
        const char* script;
        const wchar_t* expected;
    } cases[] = {
        {"external.Echo(7) === 7", L"true"},
        {"external.Echo(-2147483648) === -2147483648", L"true"},
        {"external.Echo(0.25) === 0.25", L"true"},
        {"external.Echo('wide \\u00e9\\u4e2d') === 'wide \\u00e9\\u4e2d'", L"true"},
        {"external.Echo(true) === true && external.Echo(false) === false", L"true"},
        {"external.Echo(null) === null", L"true"},
        {"external.Echo(undefined) === undefined", L"true"},
        {"var f = function () { return 3; }; external.Echo(f) === f", L"true"},
        {"var o = {a: 1}; external.Echo(o) === o", L"true"},
        {"external.Show.length >= 0 && typeof external.Anything", L"function"},
        {"external.SetTitle('x')", L"undefined"},
    };
    for (const auto& example : cases)
        EXPECT_EQ(window.Eval(example.script), example.expected) << example.script;
}

TEST(Bridge, UnknownNamesAndFailedCallsThrow)
{
    BrowserThread window(WriteTestPage("bridge", "unknown.html", ""));
    ASSERT_TRUE(window.IsReady());
    // The catch in the page's Ready function puts "exception: " before the error's message.
    EXPECT_EQ(window.Eval("external.NoSuchMethod(1)"), L"exception: window.external has no method NoSuchMethod");
    // Names are matched with their case.
    EXPECT_EQ(window.Eval("external.show()"), L"exception: window.external has no method show");
    // A failed call must not spoil the next one in the same script.
    EXPECT_EQ(window.Eval("var r; try { external.Nope(); } catch (e) { r = external.Echo(5); } r"), L"5");
}

TEST(Bridge, CallbackThatCallsExternalNests)
{
    BrowserThread window(WriteTestPage("bridge", "nested.html", ""));
    ASSERT_TRUE(window.IsReady());
    // The callback gets 41 and calls Echo(42) while CallBack is still running, so the page and the
    // window are each entered twice.
    EXPECT_EQ(window.Eval("external.CallBack(function (x) { return external.Echo(x + 1); }, 41)"), L"42");
    // The inner function gets 20 and gives 40; the outer one adds 1.
    EXPECT_EQ(window.Eval("external.CallBack(function (x) { return external.CallBack(function (y) "
                          "{ return y * 2; }, x) + 1; }, 20)"),
              L"41");
    // CallBack drops the HRESULT of the function it calls, so the page sees an empty result
    // instead of the exception.
    EXPECT_EQ(window.Eval("external.CallBack(function () { throw new Error('inner'); }, 0)"), L"undefined");
}

TEST(Bridge, FunctionOfAnotherWindowRunsOnItsThread)
{
    BrowserThread owner(WriteTestPage("bridge", "owner.html", ""));
    BrowserThread caller(WriteTestPage("bridge", "caller.html", ""));
    ASSERT_TRUE(owner.IsReady());
    ASSERT_TRUE(caller.IsReady());
    owner.Eval("external.Share(function (x) { external.Report('ran', x); return x * 10; }); 1");
    EXPECT_EQ(caller.Eval("external.CallShared(4)"), L"40");
    ASSERT_EQ(owner.Browser().Reports().size(), 1u);
    EXPECT_EQ(owner.Browser().Reports()[0], L"8:ran|3:4");
    EXPECT_EQ(owner.Browser().ReportThreads()[0], owner.ThreadId());
    // Another page's function arrives as one that runs in that page; plain data as a copy; a DOM
    // node as null.
    owner.Eval("external.Share(function (v) { return typeof v === 'function' ? v(41) : JSON.stringify(v); }); 1");
    EXPECT_EQ(caller.Eval("var seen = 0; external.CallShared(function (v) { seen = v; return v + 1; }) + '/' + seen"),
              L"42/41");
    EXPECT_EQ(caller.Eval("external.CallShared({a: [1, 'x', null], b: {c: false}})"),
              L"{\"a\":[1,\"x\",null],\"b\":{\"c\":false}}");
    LogWatch log;
    EXPECT_EQ(caller.Eval("external.CallShared(document.body)"), L"null");
    EXPECT_EQ(log.Lines("neither plain data nor a function arrives as null"), 1);
}

TEST(Bridge, BlockedPageLeavesOtherWindowsWorking)
{
    BrowserThread blocked(WriteTestPage("bridge", "blocked.html", ""));
    BrowserThread other(WriteTestPage("bridge", "other.html", ""));
    ASSERT_TRUE(blocked.IsReady());
    ASSERT_TRUE(other.IsReady());
    std::wstring blockedResult;
    // Eval returns only when Block does, so it needs a thread other than the test's.
    std::thread caller([&] { blockedResult = blocked.Eval("external.Block()"); });
    // Gives the call time to get into Block before the other window is tried.
    Sleep(200);
    EXPECT_EQ(other.Eval("external.Echo(9)"), L"9");
    EXPECT_TRUE(blockedResult.empty());
    TestBrowser::Unblock();
    caller.join();
    EXPECT_EQ(blockedResult, L"true");
}

TEST(Bridge, LoadEventsReachTheScriptObject)
{
    BrowserThread window(WriteTestPage("bridge", "events.html", ""));
    ASSERT_TRUE(window.IsReady());
    // The page calls Ready from a script in its body, so it can be ready before the document is
    // complete; hence the second wait.
    ASSERT_TRUE(WaitUntil([&] {
        const auto events = window.Browser().Events();
        return std::count(events.begin(), events.end(), DISPID_DOCUMENTCOMPLETE) == 1;
    }));
    const auto events = window.Browser().Events();
    EXPECT_EQ(events.front(), DISPID_NAVIGATECOMPLETE2);
}

// The window opens a page of the page folder through the page scheme, and so window.external,
// whichever form of file URL names it, as the security manager reads them all.
TEST(Bridge, EveryFormOfFileUrlOpensAPageWithExternal)
{
    const std::string path = WideToUtf8(WriteTestPage("bridge", "url form.html", ""));
    for (const std::string& url : {"file://" + path, "FILE://" + path, "File://localhost" + path, "file:" + path,
                                   "file://" + path.substr(0, path.size() - 13) + "%75rl%20form.html"}) {
        BrowserThread window(Utf8ToWide(url));
        EXPECT_TRUE(window.IsReady()) << url;
    }
}

TEST(Bridge, PagesOutsideThePageFolderGetNoExternal)
{
    TempFolder outside;
    // Passes false because this page never calls Ready; waiting for it would only use up the
    // timeout.
    BrowserThread window(WriteOutsidePage(outside.Path() + "/outside.html", ""), false);
    ASSERT_TRUE(WaitUntil([&] {
        const auto events = window.Browser().Events();
        return std::count(events.begin(), events.end(), DISPID_DOCUMENTCOMPLETE) == 1;
    }));
    // Leaves time for a late Ready call, which would make the next check fail.
    Sleep(300);
    EXPECT_EQ(window.Browser().ReadyFunction(), nullptr);
}

// The whole page folder is one origin: a page in a subfolder loads the files above it, and nothing
// outside the page folder, however the path is written.
TEST(Bridge, PagesReachTheWholePageFolderAndNothingOutside)
{
    const std::string folder = TestPageFolder("origin");
    std::ofstream(folder + "/shared.css") << "body { color: rgb(1, 2, 3); }";
    std::ofstream(folder + "/shared.js") << "var sharedLoaded = 'yes';";
    std::ofstream(ProgramFolder() + "/outside.txt") << "outside";
    symlink("../../outside.txt", (folder + "/link.txt").c_str());
    BrowserThread window(WriteTestPage("origin/sub", "page.html",
                                       "<link rel='stylesheet' href='../shared.css'><script src='../shared.js'></script>"));
    ASSERT_TRUE(window.IsReady());
    EXPECT_EQ(window.Eval("sharedLoaded"), L"yes");
    EXPECT_EQ(window.Eval("getComputedStyle(document.body).color"), L"rgb(1, 2, 3)");
    EXPECT_EQ(window.Eval("external.Echo(5)"), L"5");
    window.Eval("window.get = function (url) { var request = new XMLHttpRequest(); try { request.open('GET', url, false); "
                "request.send(); return request.status + ':' + request.responseText; } catch (e) { return 'failed'; } }");
    const struct {
        const char* url;
        const wchar_t* expected;
    } cases[] = {
        {"../shared.js", L"200:var sharedLoaded = 'yes';"},
        {"../../origin/sub/../shared.js", L"200:var sharedLoaded = 'yes';"},
        {"../../outside.txt", L"failed"},
        {"../../../outside.txt", L"failed"},
        {"..%2f..%2f..%2foutside.txt", L"failed"},
        {"%2e%2e/%2e%2e/%2e%2e/outside.txt", L"failed"},
        {"..%2F..%2F..%2Foutside.txt", L"failed"},
        {"../link.txt", L"failed"},
    };
    for (const auto& example : cases)
        EXPECT_EQ(window.Eval(std::string("get('") + example.url + "')"), example.expected) << example.url;
}

TEST(Bridge, UntrustedFrameCannotReachExternal)
{
    // A data: document has an origin of its own, so reading parent.external throws. The frame
    // cannot report by itself; it posts its findings to the page, whose listener passes them to
    // Report.
    BrowserThread window(WriteTestPage(
        "bridge", "frames.html",
        "<iframe id='f' src=\"data:text/html,<script>var r = String(window.external && window.external.Report) + '/';"
        " try { r += typeof parent.external; } catch (e) { r += 'blocked:' + e.name; }"
        " parent.postMessage(r, '*');</script>\"></iframe>",
        "window.addEventListener('message', function (e) { external.Report(e.data); });"));
    ASSERT_TRUE(window.IsReady());
    ASSERT_TRUE(WaitUntil([&] { return !window.Browser().Reports().empty(); }));
    EXPECT_EQ(window.Browser().Reports()[0], L"8:undefined/blocked:SecurityError");
}

TEST(Bridge, FunctionsOfAGoneDocumentFail)
{
    BrowserThread window(WriteTestPage("bridge", "gone.html", ""));
    ASSERT_TRUE(window.IsReady());
    // This reference is kept over the reload, so the address cannot be reused and a different
    // pointer proves that the new page has called Ready.
    IDispatch* old = window.Browser().ReadyFunction();
    ASSERT_NE(old, nullptr);
    window.Eval("location.reload(); 1");
    ASSERT_TRUE(WaitUntil([&] {
        IDispatch* current = window.Browser().ReadyFunction();
        const bool renewed = current && current != old;
        if (current)
            current->Release();
        return renewed;
    }));
    VARIANT argument;
    VariantInit(&argument);
    // The object is still alive through the reference, but its document is gone: the call has to
    // fail rather than hang or run in the new page.
    EXPECT_TRUE(FAILED(CallFunction(old, argument, nullptr)));
    old->Release();
    EXPECT_EQ(window.Eval("1 + 1"), L"2");
}
