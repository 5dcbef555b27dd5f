/*
 * Checks wide text formatting and the conversion to bytes, including buffers that are too small.
 * Format wraps the two formatting calls so that a test can compare whole strings.
 */
#include "platform/win32/wide_strings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Measures first, then formats into a buffer of exactly that size plus the terminator. Measuring
// uses up an argument list, so it works on a copy.
std::wstring Format(const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int length = _vscwprintf(format, measure);
    va_end(measure);
    std::wstring out(static_cast<size_t>(length < 0 ? 0 : length) + 1, L'\0');
    const int written = vswprintf_s(&out[0], out.size(), format, args);
    va_end(args);
    EXPECT_EQ(written, length) << format;
    out.resize(written < 0 ? 0 : static_cast<size_t>(written));
    return out;
}

TEST(WideStrings, FormatsReadStringsTheWindowsWay)
{
    // In a wide format %s reads a wide string here, where standard C would read a narrow one; %hs
    // asks for narrow.
    EXPECT_EQ(Format(L"%s|%5s|%-4s|", L"wide", L"ab", L"c"), L"wide|   ab|c   |");
    EXPECT_EQ(Format(L"%hs and %ls", "narrow", L"long"), L"narrow and long");
    EXPECT_EQ(Format(L"%c%hc%%%03d:%08X", L'w', 'n', 7, 0x80004005u), L"wn%007:80004005");
    EXPECT_EQ(Format(L"%.*s", 2, L"cut"), L"cu");
    EXPECT_EQ(Format(L"%lld %u", -5LL, 4000000000u), L"-5 4000000000");
}

TEST(WideStrings, TooSmallABufferGivesAnEmptyText)
{
    WCHAR buffer[4];
    EXPECT_EQ(swprintf_s(buffer, 4, L"%s", L"abc"), 3);
    // "abcd" needs five characters with its null: the buffer is emptied, not filled with a cut
    // text.
    EXPECT_EQ(swprintf_s(buffer, 4, L"%s", L"abcd"), -1);
    EXPECT_STREQ(buffer, L"");
}

TEST(WideStrings, ConvertsToUtf8AndTheLocaleCharacterSet)
{
    const WCHAR* text = L"a\u00e9\u4e2d";
    char bytes[16];
    // One, two and three bytes for the characters plus the null make 7; a null buffer only asks
    // for the size.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr), 7);
    ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes, nullptr, nullptr), 7);
    EXPECT_STREQ(bytes, "a\xC3\xA9\xE4\xB8\xAD");
    BOOL usedDefault = FALSE;
    // With an explicit length of 3, no terminator is written or counted.
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, text, 3, bytes, sizeof bytes, nullptr, &usedDefault), 3);  // "C" locale
    EXPECT_EQ(std::string(bytes, 3), "a??");
    EXPECT_TRUE(usedDefault);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text, -1, bytes, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

}  // namespace
