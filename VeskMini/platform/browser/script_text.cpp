/*
 * Converts JSON string literals to UTF-16 code units and back. Both directions gather ordinary
 * characters in a run that is converted as a whole, and treat escapes one by one between runs, so
 * lone surrogates stay out of the UTF-8 conversion.
 */
#include "platform/browser/script_text.h"

#include "platform/win32/utf16.h"
#include "platform/win32/utf8.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

// The four hexadecimal digits of a \u escape at `at`.
bool ReadUnitEscape(const std::string& json, size_t at, char16_t& unit)
{
    // The subtraction needs `at` to be within the text, which the caller's bound check has
    // ensured.
    if (json.size() - at < 4)
        return false;
    // Checked digit by digit because strtoul would also take blanks, a sign or a "0x" prefix.
    for (size_t i = at; i < at + 4; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(json[i])))
            return false;
    unit = static_cast<char16_t>(std::strtoul(json.substr(at, 4).c_str(), nullptr, 16));
    return true;
}

char16_t SimpleEscape(char c)
{
    switch (c) {
    case '"': return u'"';
    case '\\': return u'\\';
    case '/': return u'/';
    case 'b': return u'\b';
    case 'f': return u'\f';
    case 'n': return u'\n';
    case 'r': return u'\r';
    case 't': return u'\t';
    // 0 means no simple escape; 'u' lands here too and is handled by the caller.
    default: return 0;
    }
}

}  // namespace

bool JsonStringToUtf16(const std::string& json, std::u16string& units)
{
    units.clear();
    if (json.size() < 2 || json.front() != '"' || json.back() != '"')
        return false;
    const size_t end = json.size() - 1;
    std::string run;  // plain UTF-8 between escapes
    for (size_t i = 1; i < end; ++i) {
        if (json[i] != '\\') {
            if (json[i] == '"')
                return false;
            run += json[i];
            continue;
        }
        // The run goes out before the escape, or the text would change order.
        units += WideToUtf16(Utf8ToWide(run));
        run.clear();
        if (++i == end)
            return false;
        char16_t unit = SimpleEscape(json[i]);
        if (json[i] == 'u') {
            if (i + 4 >= end || !ReadUnitEscape(json, i + 1, unit))
                return false;
            i += 4;
        } else if (!unit) {
            return false;
        }
        units += unit;
    }
    units += WideToUtf16(Utf8ToWide(run));
    return true;
}

std::string Utf16ToJsonString(const std::u16string& units)
{
    std::string json = "\"";
    std::wstring run;  // what UTF-8 holds as it is
    for (wchar_t c : Utf16ToWide(units)) {
        const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
        if (c >= 0x20 && c != L'"' && c != L'\\' && !surrogate) {
            run += c;
            continue;
        }
        json += WideToUtf8(run);
        run.clear();
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
        json += c == L'"' ? "\\\"" : c == L'\\' ? "\\\\" : escape;
    }
    return json + WideToUtf8(run) + "\"";
}
