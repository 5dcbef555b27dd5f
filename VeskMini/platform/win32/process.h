// The process: its command line and its end.
#pragma once

#include "platform/win32/win_types.h"

// The program's path (/proc/self/exe) followed by each argument, joined by single blanks, as the
// arguments came (no quoting). The same text for the whole process.
LPWSTR GetCommandLineW();

// Ends the process with `code` at once: threads that still run end with it, and no static object
// is destroyed under them. Handlers registered with std::at_quick_exit run first; a sanitizer
// build runs its leak check too, as its normal exit would (a leak then gives the code 23).
[[noreturn]] void ExitProcess(UINT code);
