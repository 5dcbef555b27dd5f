/*
 * Builds BSTR strings on malloc and manages what a VARIANT owns. SysAllocStringLen lays out
 * header, characters and terminator in one block, and SysStringLen and SysFreeString step back
 * from the text to that header, so they accept only pointers made here. VariantCopy clears its
 * destination through VariantClear, and both refuse the types that IsCopyableType rejects.
 */
#include "platform/com/ole_auto.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>

namespace {

struct BstrHeader {
    uint32_t byteLength;
};

BstrHeader* HeaderOf(BSTR text) { return reinterpret_cast<BstrHeader*>(text) - 1; }

bool IsCopyableType(VARTYPE vt)
{
    // By-reference values are borrowed pointers: VT_BYREF | VT_BSTR (0x4008) passes, while
    // anything with the array bit (0x6008) does not.
    if (vt & VT_BYREF)
        return (vt & VT_ARRAY) == 0;
    switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
    case VT_BSTR: case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_UNKNOWN: case VT_I1: case VT_UI1:
    case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
        return true;
    default:
        return false;
    }
}

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length)
{
    // Keeps header, text and terminator within a 32-bit byte count, so neither the stored length
    // nor `length + 1` can wrap.
    if (length > (std::numeric_limits<uint32_t>::max() - sizeof(BstrHeader)) / sizeof(OLECHAR) - 1)
        return nullptr;
    auto* header = static_cast<BstrHeader*>(std::malloc(sizeof(BstrHeader) + (length + 1) * sizeof(OLECHAR)));
    if (!header)
        return nullptr;
    header->byteLength = static_cast<uint32_t>(length * sizeof(OLECHAR));
    BSTR result = reinterpret_cast<BSTR>(header + 1);
    if (text)
        std::wmemcpy(result, text, length);
    else
        std::wmemset(result, L'\0', length);
    result[length] = L'\0';
    return result;
}

BSTR SysAllocString(const OLECHAR* text)
{
    if (!text)
        return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(std::wcslen(text)));
}

void SysFreeString(BSTR text)
{
    if (text)
        std::free(HeaderOf(text));
}

UINT SysStringLen(BSTR text) { return text ? HeaderOf(text)->byteLength / sizeof(OLECHAR) : 0; }

void VariantInit(VARIANT* value)
{
    std::memset(value, 0, sizeof *value);
    value->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* value)
{
    if (!value)
        return E_INVALIDARG;
    if (!IsCopyableType(value->vt))
        return DISP_E_BADVARTYPE;
    // A by-reference type such as 0x4008 matches no case here, so the pointee stays with its
    // owner.
    switch (value->vt) {
    case VT_BSTR:
        SysFreeString(value->bstrVal);
        break;
    case VT_DISPATCH:
        if (value->pdispVal)
            value->pdispVal->Release();
        break;
    case VT_UNKNOWN:
        if (value->punkVal)
            value->punkVal->Release();
        break;
    default:
        break;
    }
    VariantInit(value);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* destination, const VARIANT* source)
{
    if (!destination || !source)
        return E_INVALIDARG;
    // Clearing the destination would otherwise destroy the source.
    if (destination == source)
        return S_OK;
    // Checked before the clear, so an unsupported source leaves the destination untouched.
    if (!IsCopyableType(source->vt))
        return DISP_E_BADVARTYPE;
    HRESULT hr = VariantClear(destination);
    if (FAILED(hr))
        return hr;
    VARIANT copy = *source;
    switch (source->vt) {
    case VT_BSTR:
        if (source->bstrVal) {
            // Copying by length keeps embedded null characters. If this fails, the destination
            // stays VT_EMPTY.
            copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
            if (!copy.bstrVal)
                return E_OUTOFMEMORY;
        }
        break;
    case VT_DISPATCH:
        if (copy.pdispVal)
            copy.pdispVal->AddRef();
        break;
    case VT_UNKNOWN:
        if (copy.punkVal)
            copy.punkVal->AddRef();
        break;
    default:
        break;
    }
    *destination = copy;
    return S_OK;
}
