// Values that pages hand the program as they are: thrown values of every kind and texts that UTF-8
// cannot hold, between the pages of two windows, through the store and into the log.
#include "program_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr char kCodes[] = R"(
function codes(s) {
  var out = [];
  for (var i = 0; i < s.length; ++i) out.push(s.charCodeAt(i).toString(16));
  return out.join('.');
}
)";

}  // namespace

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

// Texts with lone surrogates and NULs come back exactly from the store and from another window's
// callback; the log shows what it cannot hold as "?" and goes on after it.
TEST(ProgramScriptValues, TextsCrossWhole)
{
    const std::string texts = std::string(kCodes) +
                              R"(var texts = ['a\uD800b', 'a\uDC00b', 'a\u0000b', 'a\uDC00\uD800b', '\uD83D\uDE00'];)";
    ProgramRun run;
    run.WritePage("texts", "a.html", texts + R"(
texts.forEach(function (t, i) {
  external.AddItem('text' + i, t);
  var back = external.GetItem('text' + i);
  note('store ' + i + ' ' + (back === t) + ' ' + codes(back));
  external.Log('Texts', 'texts.js', t, 4, i);
});
external.AddItem('key\u0000cut', 'value');
note('key ' + external.GetItem('key'));
external.RegUserEvent('ready', function () {
  setTimeout(function () {
    texts.forEach(function (t, i) {
      var back = external.FireUserEvent('echo', t);
      note('echo ' + i + ' ' + (back === t) + ' ' + codes(back));
    });
    external.Close();
  }, 0);
  return 1;
}, 1);
external.CreateWnd('texts/b.html');
)");
    run.WritePage("texts", "b.html", texts + R"(
external.RegUserEvent('echo', function (v) { note('other got ' + codes(v)); return v; }, 1);
external.FireUserEvent('ready', 0);
)");
    ASSERT_TRUE(run.Start({"[html]texts/a.html"}));
    ASSERT_EQ(run.Wait(), 0) << run.Output();

    const std::vector<std::string> codes = {"61.d800.62", "61.dc00.62", "61.0.62", "61.dc00.d800.62", "d83d.de00"};
    std::vector<std::string> expected;
    for (size_t i = 0; i < codes.size(); ++i)
        expected.push_back("store " + std::to_string(i) + " true " + codes[i]);
    expected.push_back("key value");  // keys end at their first NUL
    for (size_t i = 0; i < codes.size(); ++i) {
        expected.push_back("other got " + codes[i]);
        expected.push_back("echo " + std::to_string(i) + " true " + codes[i]);
    }
    EXPECT_EQ(run.Notes(), expected);

    std::vector<std::string> logged;
    for (const LogLine& line : run.Log())
        if (line.module == "Texts" && line.line < 4)
            logged.push_back(line.message);
    EXPECT_EQ(logged, (std::vector<std::string>{"a?b", "a?b", "a?b", "a??b"}));
}
