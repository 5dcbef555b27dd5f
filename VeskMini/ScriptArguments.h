// Reading a script call's arguments by their position in script order (they come last first).
#pragma once

#include "platform/com/ole_auto.h"

// The argument at `index`; NULL when the page passed fewer.
VARIANT* ArgumentAt(DISPPARAMS* params, UINT index);
// A number as a 32-bit integer: VT_I4 as it is, other numbers truncated; 0 for anything else or a
// missing argument.
LONG NumberAt(DISPPARAMS* params, UINT index);
// A text; NULL when the argument is missing or not a text.
BSTR TextAt(DISPPARAMS* params, UINT index);
// The argument's value itself, not a copy (the page keeps it); an empty value when it is missing.
VARIANT ValueAt(DISPPARAMS* params, UINT index);
