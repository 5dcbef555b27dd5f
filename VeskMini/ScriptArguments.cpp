/*
 * Picks single arguments out of a script call and converts them, giving 0 or null for types it
 * does not accept.
 */
#include "ScriptArguments.h"

#include <cmath>
#include <limits>

// With three arguments, index 0 reads rgvarg[2]. The index must be below cArgs, or the subtraction
// wraps.
const VARIANT& ScriptArgument(const DISPPARAMS* params, UINT index) { return params->rgvarg[params->cArgs - 1 - index]; }

LONG NumberArgument(const VARIANT& value)
{
    switch (value.vt) {
    case VT_I4:
    case VT_INT:
        return value.lVal;
    case VT_UI4:
    case VT_UINT:
        return static_cast<LONG>(value.ulVal);
    case VT_I2:
        return value.iVal;
    case VT_BOOL:
        return value.boolVal;
    case VT_R8: {
        if (!std::isfinite(value.dblVal))
            return 0;
        // Converting an out-of-range double is undefined, so it is limited first: 3e9 gives
        // 2147483647.
        const double limited = std::fmax(std::fmin(value.dblVal, std::numeric_limits<LONG>::max()),
                                         std::numeric_limits<LONG>::min());
        return static_cast<LONG>(limited);
    }
    default:
        return 0;
    }
}

BSTR TextArgument(const VARIANT& value) { return value.vt == VT_BSTR ? value.bstrVal : nullptr; }
