// Round trips of window.external: a page's call into its window, a script function called from
// another thread, and one page calling another window's function. Prints medians in milliseconds.
// Runs on a display of its own: see veskmini_bench.sh.
#include "browser_harness.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Median over 50 batches of 200 calls of `call`, timed in the page.
constexpr char kInPageMedian[] =
    "(function () { var t = []; for (var b = 0; b < 50; b++) { var s = performance.now();"
    " for (var i = 0; i < 200; i++) CALL; t.push((performance.now() - s) / 200); }"
    " t.sort(function (x, y) { return x - y; }); return t[25].toFixed(4); })()";

std::string InPage(const std::string& call)
{
    std::string script = kInPageMedian;
    script.replace(script.find("CALL"), 4, call);
    return script;
}

}  // namespace

int main()
{
    BrowserThread caller(WriteTestPage("bench", "caller.html", ""));
    BrowserThread owner(WriteTestPage("bench", "owner.html", ""));
    if (!caller.IsReady() || !owner.IsReady()) {
        std::fprintf(stderr, "the pages did not load\n");
        return 1;
    }
    owner.Eval("external.Share(function (x) { return x; }); 1");
    const std::wstring external = caller.Eval(InPage("external.Echo(i)"));
    const std::wstring crossWindow = caller.Eval(InPage("external.CallShared(i)"));

    std::vector<double> times;
    for (int i = 0; i < 2000; ++i) {
        const auto start = std::chrono::steady_clock::now();
        owner.Eval("0");
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    std::printf("window.external call from the page, round trip: %ls ms (goal 0.3)\n", external.c_str());
    std::printf("script function called from another thread, round trip: %.4f ms (goal 0.3)\n",
                times[times.size() / 2]);
    std::printf("page calling another window's script function through window.external: %ls ms\n",
                crossWindow.c_str());
    return 0;
}
