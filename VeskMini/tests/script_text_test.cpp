#include "platform/browser/bridge_protocol.h"
#include "platform/browser/script_text.h"
#include "platform/win32/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Texts a page may hold, as code units: lone surrogates either way round, NULs, a pair, and what
// JSON escapes.
const std::u16string kTexts[] = {
    u"plain", std::u16string(u"a\xD800" u"b"), std::u16string(u"a\xDC00" u"b"), std::u16string(u"a\0b", 3),
    std::u16string(u"a\xDC00\xD800" u"b"), u"\U0001F600 caf\u00e9 \u4e2d", u"\"\\/\b\f\n\r\t\x01\x1f", u"",
    std::u16string(u"\xD800"),
};

TEST(ScriptText, CodeUnitsComeBackWholeThroughJsonWideTextAndTheBridge)
{
    for (const std::u16string& units : kTexts) {
        SCOPED_TRACE(testing::PrintToString(units));
        std::u16string back;
        ASSERT_TRUE(JsonStringToUtf16(Utf16ToJsonString(units), back));
        EXPECT_EQ(back, units);
        EXPECT_EQ(WideToUtf16(Utf16ToWide(units)), units);

        bridge::Message message;
        message.values.resize(1);
        message.values[0].type = bridge::ValueType::Text;
        message.values[0].units = units;
        bridge::Message decoded;
        ASSERT_TRUE(bridge::Decode(bridge::Encode(message), decoded));
        ASSERT_EQ(decoded.values.size(), 1u);
        EXPECT_EQ(decoded.values[0].units, units);
    }
}

TEST(ScriptText, WideTextHoldsALoneSurrogateAsItsCodeUnit)
{
    EXPECT_EQ(Utf16ToWide(u"\U0001F600"), std::wstring(1, static_cast<wchar_t>(0x1F600)));
    EXPECT_EQ(Utf16ToWide(std::u16string(u"\xDC00\xD800")),
              std::wstring({static_cast<wchar_t>(0xDC00), static_cast<wchar_t>(0xD800)}));
    EXPECT_EQ(WideToUtf16(std::wstring(1, static_cast<wchar_t>(0x110000))), u"\uFFFD");
}

TEST(ScriptText, ReadsTheEnginesJsonAndRefusesWhatIsNotAString)
{
    const struct {
        std::string json;
        std::u16string units;
    } read[] = {
        {R"("a\ud800b")", std::u16string(u"a\xD800" u"b")},
        {R"("a\u0000b")", std::u16string(u"a\0b", 3)},
        {R"("\uD83D\uDE00 \"\\\/\b\f\n\r\t")", u"\U0001F600 \"\\/\b\f\n\r\t"},
        {"\"caf\xC3\xA9 \xF0\x9F\x98\x80\"", u"caf\u00e9 \U0001F600"},
    };
    for (const auto& c : read) {
        std::u16string units;
        EXPECT_TRUE(JsonStringToUtf16(c.json, units)) << c.json;
        EXPECT_EQ(units, c.units) << c.json;
    }
    for (const std::string json : {"", "\"", "abc", "\"a\"b\"", "\"a\\\"", "\"\\u12\"", "\"\\uzzzz\"", "\"\\x\""}) {
        std::u16string units;
        EXPECT_FALSE(JsonStringToUtf16(json, units)) << json;
    }
}

}  // namespace
