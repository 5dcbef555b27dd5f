// Values that pages hand the program as they are: thrown values of every kind, between the pages
// of two windows.
#include "program_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A callback that throws what is not an Error fails its call like one that throws an Error; the
// firing page goes on, whether the callback is its own or another window's.
TEST(ProgramScriptValues, ThrownValuesOfEveryKindComeBackAsScriptErrors)
{
    const std::string throwers = R"(
var thrown = {x: function () { throw 'x'; }, null: function () { throw null; },
              undefined: function () { throw undefined; }, 42: function () { throw 42; },
              error: function () { throw new Error('e'); }};
function fireAll(who) {
  Object.keys(thrown).forEach(function (name) {
    var result = external.FireUserEvent('throw ' + name, 0);
    note(who + ' after ' + name + ' ' + typeof result);
  });
}
)";
    ProgramRun run;
    run.WritePage("thrown", "a.html", throwers + R"(
Object.keys(thrown).forEach(function (name) { external.RegUserEvent('throw ' + name, thrown[name], 1); });
external.RegUserEvent('done', function () {
  setTimeout(function () { fireAll('own'); external.Close(); }, 0);
  return 1;
}, 1);
external.CreateWnd('thrown/b.html');
)");
    run.WritePage("thrown", "b.html", throwers + "fireAll('other'); external.FireUserEvent('done', 0);");
    ASSERT_TRUE(run.Start({"[html]thrown/a.html"}));
    ASSERT_EQ(run.Wait(), 0) << run.Output();
    std::vector<std::string> expected;
    for (const char* who : {"other", "own"})
        for (const char* name : {"42", "x", "null", "undefined", "error"})
            expected.push_back(std::string(who) + " after " + name + " undefined");
    EXPECT_EQ(run.Notes(), expected);
    EXPECT_EQ(run.Messages("Invoke anonymous JS function with error:0x80020009").size(), 10u);
    EXPECT_EQ(run.Messages("Invoke anonymous JS function with error:").size(), 10u);
}
