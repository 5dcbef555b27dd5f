// The codec libraries' own console lines, routed into the engine log.
#pragma once

// Logs one line of a codec library at debug level, so that it reaches standard error only when the
// host asks for debug output. Trailing line breaks are dropped.
void Mem_LogCodecLine(const char *pcModule, const char *pcText);
