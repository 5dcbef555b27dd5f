// The RTMP library's log lines in the engine log.
#pragma once

#include <stdarg.h>

// Installed as the library's log callback: "[librtmp]" and the library's line, at the mapped level.
void Mep_Rtmp_LogCB(int iLevel, const char *pcFormat, va_list args);
