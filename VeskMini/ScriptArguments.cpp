#include "ScriptArguments.h"

#include <cmath>
#include <limits>

VARIANT* ArgumentAt(DISPPARAMS* params, UINT index)
{
    return index < params->cArgs ? &params->rgvarg[params->cArgs - 1 - index] : nullptr;
}

LONG NumberAt(DISPPARAMS* params, UINT index)
{
    const VARIANT* value = ArgumentAt(params, index);
    if (!value)
        return 0;
    switch (value->vt) {
    case VT_I4:
    case VT_INT:
        return value->lVal;
    case VT_UI4:
    case VT_UINT:
        return static_cast<LONG>(value->ulVal);
    case VT_I2:
        return value->iVal;
    case VT_BOOL:
        return value->boolVal;
    case VT_R8: {
        if (!std::isfinite(value->dblVal))
            return 0;
        const double limited = std::fmax(std::fmin(value->dblVal, std::numeric_limits<LONG>::max()),
                                         std::numeric_limits<LONG>::min());
        return static_cast<LONG>(limited);
    }
    default:
        return 0;
    }
}

BSTR TextAt(DISPPARAMS* params, UINT index)
{
    const VARIANT* value = ArgumentAt(params, index);
    return value && value->vt == VT_BSTR ? value->bstrVal : nullptr;
}

VARIANT ValueAt(DISPPARAMS* params, UINT index)
{
    VARIANT value;
    VariantInit(&value);
    if (const VARIANT* argument = ArgumentAt(params, index))
        value = *argument;
    return value;
}
