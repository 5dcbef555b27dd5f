// Script texts as UTF-16 code units, the form in which a page holds them. The layer's wide text is
// UTF-32; a surrogate that is not half of a pair lives in it as its own code unit value, so a page's
// text makes the round trip unchanged.
#pragma once

#include <string>

// A pair becomes one character, a lone surrogate stays the code unit it is.
std::wstring Utf16ToWide(const std::u16string& units);
// A character above U+FFFF becomes a pair; one beyond U+10FFFF becomes U+FFFD.
std::u16string WideToUtf16(const std::wstring& text);
