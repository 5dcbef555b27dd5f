// Conversions into the locale's character set, which stands in for the ANSI code page.
#pragma once

// New strings released with free(), or NULL.
char *Mwin_Utf8ToAnsi(const char *pcUtf8);
char *Mwin_WideToAnsi(const char16_t *pwcText);
