// The program's own pages and remote content: own pages read what loopback web services answer
// without CORS headers; a remote page reached from an own page can neither read that nor pull an own
// page into the window or a frame.
#include "page_server.h"
#include "program_run.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

std::string Replaced(std::string text, const std::string& mark, const std::string& value)
{
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
        text.replace(at, mark.size(), value);
    return text;
}

bool Asked(const PageServer& server, const std::string& path)
{
    const std::vector<std::string> requests = server.Requests();
    return std::find(requests.begin(), requests.end(), path) != requests.end();
}

// Reads DATA with fetch and a synchronous XHR and hands each outcome to say(text).
constexpr char kReadData[] = R"(
function readData(label, say) {
  return fetch('DATA').then(function (r) { return r.text(); })
    .then(function (t) { say(label + ' fetch ' + t); }, function () { say(label + ' fetch failed'); })
    .then(function () {
      var x = new XMLHttpRequest();
      x.open('GET', 'DATA', false);
      try { x.send(); say(label + ' xhr ' + x.responseText); } catch (e) { say(label + ' xhr failed'); }
    });
}
)";

}  // namespace

TEST(ProgramZone, OwnPagesReadOtherOriginsAndRemotePagesCannotPullOwnPagesIn)
{
    TempFolder served;
    const std::string dataFolder = served.Path() + "/data";
    const std::string remoteFolder = served.Path() + "/remote";
    std::filesystem::create_directories(dataFolder);
    std::filesystem::create_directories(remoteFolder + "/report");
    std::ofstream(dataFolder + "/data.txt") << "secret-data";
    PageServer data(dataFolder);
    PageServer remote(remoteFolder);
    ASSERT_GT(data.Port(), 0);
    ASSERT_GT(remote.Port(), 0);
    const std::string readData = Replaced(kReadData, "DATA", data.Url("/data.txt"));

    // The remote page learns the own page's URL from its fragment and reports to its own server.
    std::ofstream(remoteFolder + "/remote.html") << "<!DOCTYPE html><html><body><script>\n" << readData << R"(
function report(text) {
  var x = new XMLHttpRequest();
  x.open('GET', '/report/' + encodeURIComponent(text), false);
  x.send();
}
var own = decodeURIComponent(location.hash.slice(1));
report('remote external ' + typeof (window.external && window.external.GetWndParam));
readData('remote', report).then(function () {
  var frame = document.createElement('iframe');
  frame.src = own.replace('main.html', 'framed.html');
  document.body.appendChild(frame);
  setTimeout(function () {
    report('navigating');
    location.href = own + '?from-remote';
    setTimeout(function () { report('still here'); }, 1500);
  }, 1000);
});
</script></body></html>)";

    ProgramRun run;
    run.WritePage("zone", "main.html", readData + R"(
var n = (external.GetItem('main') || 0) + 1;
external.AddItem('main', n);
note('main ' + n + location.search + ' param=' + external.GetWndParam());
if (n === 1)
  readData('own', note).then(function () { location.href = 'REMOTE#' + encodeURIComponent(location.href); });
)");
    run.WritePage("zone", "framed.html", "note('framed ran ' + external.GetWndParam());");
    std::string page = ReadFile(run.PageFolder() + "/zone/main.html");
    std::ofstream(run.PageFolder() + "/zone/main.html") << Replaced(page, "REMOTE", remote.Url("/remote.html"));

    ASSERT_TRUE(run.Start({"[html]zone/main.html[param]P"}));
    ASSERT_TRUE(WaitUntil([&] { return Asked(remote, "/report/still%20here"); }, kProgramWait)) << run.Output();
    EXPECT_EQ(run.Notes(), (std::vector<std::string>{"main 1 param=P", "own fetch secret-data", "own xhr secret-data"}));
    const std::vector<std::string> reports = remote.Requests();
    const std::vector<std::string> expected = {
        "/remote.html",
        "/report/remote%20external%20undefined",
        "/report/remote%20fetch%20failed",
        "/report/remote%20xhr%20failed",
        "/report/navigating",
        "/report/still%20here",
    };
    std::vector<std::string> seen;
    std::copy_if(reports.begin(), reports.end(), std::back_inserter(seen),
                 [](const std::string& path) { return path.compare(0, 8, "/report/") == 0 || path == "/remote.html"; });
    EXPECT_EQ(seen, expected) << run.Output();
    run.Kill();
    EXPECT_TRUE(run.WaitUntilNoProcessIsLeft());
}
