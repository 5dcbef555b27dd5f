/*
 * String helpers that answer null input with null instead of crashing.
 */
#include "zal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" char *Zal_VsprintfAlloc(const char *pcFmt, ...) {
    if (pcFmt == nullptr) return nullptr;
    va_list args;
    va_start(args, pcFmt);
    char *text = nullptr;
    int length = vasprintf(&text, pcFmt, args);
    va_end(args);
    // After a failure the text pointer is not defined, so the length decides.
    return length < 0 ? nullptr : text;
}

extern "C" char *Zal_StrCpyAlloc(const char *pcText) { return pcText ? strdup(pcText) : nullptr; }

// Copies at most n bytes and always adds a terminator.
extern "C" char *Zal_StrNCpyAlloc(const char *pcText, size_t n) { return pcText ? strndup(pcText, n) : nullptr; }

extern "C" char *Zal_NullStrStr(const char *pcText, const char *pcPart) {
    if (pcText == nullptr || pcPart == nullptr) return nullptr;
    // The result points into pcText and must not be freed.
    return const_cast<char *>(std::strstr(pcText, pcPart));
}
