// Script arguments for the tests: VARIANTs that own nothing, as a caller's arguments are lent.
#pragma once

#include "platform/com/ole_auto.h"

VARIANT OfType(VARTYPE type);
VARIANT NumberArgument(LONG number);
VARIANT TextArgument(BSTR text);
VARIANT DispatchArgument(IDispatch* object);

// A BSTR freed at the end of its scope.
class ScopedBstr {
public:
    explicit ScopedBstr(const wchar_t* text) : m_value(SysAllocString(text)) {}
    ~ScopedBstr() { SysFreeString(m_value); }
    ScopedBstr(const ScopedBstr&) = delete;
    ScopedBstr& operator=(const ScopedBstr&) = delete;
    operator BSTR() const { return m_value; }

private:
    BSTR m_value;
};
