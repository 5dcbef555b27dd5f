// A script string in JSON, as the engine writes and reads it, and its UTF-16 code units. JSON
// escapes what UTF-8 cannot hold (a lone surrogate, "\ud800") and what a C string cannot (NUL,
// "\u0000"), so a text of the page crosses whole.
#pragma once

#include <string>

// The code units of a JSON string ("..." with its escapes); false for anything else.
bool JsonStringToUtf16(const std::string& json, std::u16string& units);
// The JSON string of the code units, in UTF-8 with escapes for quotes, backslashes, control
// characters and lone surrogates.
std::string Utf16ToJsonString(const std::u16string& units);
