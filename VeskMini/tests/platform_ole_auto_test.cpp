/*
 * Checks the ownership rules of BSTR and VARIANT: a string carries its own length, and a copied
 * variant holds its own string or its own reference to the object.
 */
#include "platform/com/ole_auto.h"
#include "script_function.h"

#include <gtest/gtest.h>

namespace {

TEST(Bstr, KeepsItsLengthAndEmbeddedNulls)
{
    // The length is stored, not found by scanning, so the null in the middle counts; a terminator
    // still follows at index 3.
    BSTR text = SysAllocStringLen(L"a\0b", 3);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 3u);
    EXPECT_EQ(text[3], L'\0');
    EXPECT_EQ(std::wstring(text, 3), std::wstring(L"a\0b", 3));
    SysFreeString(text);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    SysFreeString(nullptr);
}

TEST(Variant, CopiesStringsAndObjectsDeeply)
{
    HWND window = nullptr;  // never called
    ScriptFunction* function = ScriptFunction::Create(window, nullptr);

    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(L"value");
    VARIANT object = DispatchArgument(function);
    VARIANT copy;
    VariantInit(&copy);

    ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
    EXPECT_NE(copy.bstrVal, text.bstrVal);
    EXPECT_STREQ(copy.bstrVal, L"value");
    ASSERT_EQ(VariantCopy(&copy, &object), S_OK);  // frees the copied string first
    EXPECT_EQ(copy.pdispVal, function);
    // One reference from Create and one from the copy. `object` holds none of its own, so it is
    // not cleared at the end.
    EXPECT_EQ(function->References(), 2u);
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(copy.vt, VT_EMPTY);
    EXPECT_EQ(function->References(), 1u);

    VARIANT array;
    VariantInit(&array);
    array.vt = VT_ARRAY | VT_I4;
    EXPECT_EQ(VariantCopy(&copy, &array), DISP_E_BADVARTYPE);

    VariantClear(&text);
    function->Release();
}

}  // namespace
