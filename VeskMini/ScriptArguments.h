// Reading a script call's arguments, which come last first.
#pragma once

#include "platform/com/ole_auto.h"

// The argument at `index` in script order.
const VARIANT& ScriptArgument(const DISPPARAMS* params, UINT index);
// A number as a 32-bit integer: VT_I4 as it is, other numbers truncated, anything else 0.
LONG NumberArgument(const VARIANT& value);
// A text, or NULL when the argument is not one.
BSTR TextArgument(const VARIANT& value);
