/*
 * Builds VARIANTs by setting the type and storing the value or pointer as given, without copying
 * or AddRef, so the caller keeps ownership and must outlive them.
 */
#include "test_variants.h"

VARIANT OfType(VARTYPE type)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = type;
    return value;
}

VARIANT NumberArgument(LONG number)
{
    VARIANT value = OfType(VT_I4);
    value.lVal = number;
    return value;
}

VARIANT TextArgument(BSTR text)
{
    VARIANT value = OfType(VT_BSTR);
    value.bstrVal = text;
    return value;
}

VARIANT DispatchArgument(IDispatch* object)
{
    VARIANT value = OfType(VT_DISPATCH);
    value.pdispVal = object;
    return value;
}
