#include "platform/mwin_string.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <string>

#include "zal.h"

namespace {

// Whole-text conversion; false when the input is not valid in its encoding.
bool Convert(const char *from, const char *to, const char *input, size_t inputBytes, std::string &output) {
    iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    output.assign(inputBytes * 4 + 16, '\0');
    char *in = const_cast<char *>(input);
    size_t inLeft = inputBytes;
    char *out = &output[0];
    size_t outLeft = output.size();
    bool ok = true;
    while (inLeft > 0 && ok) {
        if (iconv(converter, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            size_t used = output.size() - outLeft;
            output.resize(output.size() * 2);
            out = &output[used];
            outLeft = output.size() - used;
        } else {
            ok = false;
        }
    }
    iconv_close(converter);
    output.resize(output.size() - outLeft);
    return ok;
}

size_t Utf16Length(const char16_t *text) {
    size_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}

} // namespace

char *Mwin_Utf8ToAnsi(const char *pcUtf8) {
    if (pcUtf8 == nullptr) return nullptr;
    std::string wide;
    if (!Convert("UTF-8", "UTF-16LE", pcUtf8, std::strlen(pcUtf8), wide)) return nullptr;
    char16_t *buffer = static_cast<char16_t *>(Zal_MallocClr(wide.size() + 2));
    if (buffer == nullptr) return nullptr;
    std::memcpy(buffer, wide.data(), wide.size());
    char *text = Mwin_WideToAnsi(buffer);
    free(buffer);
    return text;
}

char *Mwin_WideToAnsi(const char16_t *pwcText) {
    if (pwcText == nullptr) return nullptr;
    // Characters the locale cannot show become "?", as the ANSI conversion does.
    std::string target = std::string(nl_langinfo(CODESET)) + "//TRANSLIT";
    std::string local;
    if (!Convert("UTF-16LE", target.c_str(), reinterpret_cast<const char *>(pwcText), Utf16Length(pwcText) * 2,
                 local))
        return nullptr;
    size_t count = local.size() + 1;
    char *text = static_cast<char *>(Zal_Malloc(count + 1));
    if (text == nullptr) return nullptr;
    std::memset(text, 0, count + 1);
    std::memcpy(text, local.data(), local.size());
    return text;
}
