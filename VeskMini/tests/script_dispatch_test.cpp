#include "ScriptDispatch.h"

#include "platform/com/ole_auto.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Holds the raw pointers a handler got, so that a test can compare them by address; they are of no
// use once the caller's own variables are gone.
struct Call {
    const char* method;
    DISPPARAMS* params;
    VARIANT* result;
};

// A window's script object with three methods, as the browser window registers its own.
class BaseWindow : public CScriptDispatch {
public:
    // The order of these lines fixes the numbers: Show gets 100000, Close 100001 and Navigate
    // 100002, and the tests below call by those numbers.
    BaseWindow()
    {
        RegisterScriptMethod(L"Show", &BaseWindow::Show);
        RegisterScriptMethod(L"Close", &BaseWindow::Close);
        RegisterScriptMethod(L"Navigate", &BaseWindow::Navigate);
    }
    virtual ~BaseWindow() = default;

    std::vector<Call> calls;

private:
    void Show(DISPPARAMS* params, VARIANT* result) { calls.push_back({"Show", params, result}); }
    void Close(DISPPARAMS* params, VARIANT* result) { calls.push_back({"Close", params, result}); }
    void Navigate(DISPPARAMS* params, VARIANT* result) { calls.push_back({"Navigate", params, result}); }
};

// A derived window adds its methods after the base's, with handlers of its own class.
class AppWindow : public BaseWindow {
public:
    // The base constructor has already run here, so the numbering goes on with 100003 for AddItem
    // and 100004 for GetWndParam.
    AppWindow()
    {
        RegisterScriptMethod(L"AddItem", &AppWindow::AddItem);
        RegisterScriptMethod(L"GetWndParam", &AppWindow::GetWndParam);
    }

    std::vector<std::wstring> texts;

private:
    // Writes its first argument in script order, which comes last in the list.
    void AddItem(DISPPARAMS* params, VARIANT* result)
    {
        // For {5, "key"} cArgs is 2, so index 1 is the key. A call must bring at least one
        // argument, and the first in script order must be a string.
        texts.push_back(params->rgvarg[params->cArgs - 1].bstrVal);
        if (result) {
            VariantInit(result);
            result->vt = VT_INT;
            result->intVal = 200;
        }
    }
    void GetWndParam(DISPPARAMS*, VARIANT*) { texts.push_back(L"param"); }
};

// Looks a name up through the COM interface. The name is copied because LPOLESTR points to
// writable text, and id starts at 12345 so that a lookup that leaves it unwritten cannot pass for
// DISPID_UNKNOWN.
DISPID IdOf(IDispatch& object, const wchar_t* name, HRESULT expected = S_OK)
{
    std::wstring text = name;
    LPOLESTR names[] = {&text[0]};
    DISPID id = 12345;
    EXPECT_EQ(object.GetIDsOfNames(IID_NULL, names, 1, 0, &id), expected) << text;
    return id;
}

TEST(ScriptDispatch, NumbersMethodsFrom100000InTheOrderOfRegistration)
{
    AppWindow window;
    const std::pair<const wchar_t*, DISPID> expected[] = {
        {L"Show", 100000}, {L"Close", 100001}, {L"Navigate", 100002}, {L"AddItem", 100003}, {L"GetWndParam", 100004},
    };
    for (const auto& method : expected) {
        EXPECT_EQ(IdOf(window, method.first), method.second);
        EXPECT_EQ(window.GetScriptDispId(method.first), method.second);
    }
    // Methods belong to the object that registered them: a plain BaseWindow stops at 100002 and
    // does not know AddItem.
    BaseWindow base;
    EXPECT_EQ(IdOf(base, L"Navigate"), 100002);
    EXPECT_EQ(IdOf(base, L"AddItem", DISP_E_UNKNOWNNAME), DISPID_UNKNOWN);
}

TEST(ScriptDispatch, AnUnknownNameHasNoDispId)
{
    AppWindow window;
    // "show" differs from the registered "Show" only in case, so the lookup must be case
    // sensitive.
    for (const wchar_t* name : {L"show", L"Missing", L""}) {
        EXPECT_EQ(IdOf(window, name, DISP_E_UNKNOWNNAME), DISPID_UNKNOWN);
        EXPECT_EQ(window.GetScriptDispId(name), DISPID_UNKNOWN);
    }
    DISPID id;
    EXPECT_EQ(window.GetIDsOfNames(IID_NULL, nullptr, 1, 0, &id), E_INVALIDARG);
    EXPECT_EQ(window.Invoke(DISPID_UNKNOWN, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
              E_NOTIMPL);
}

TEST(ScriptDispatch, PassesTheCallersArgumentsUnchangedLastFirst)
{
    AppWindow window;
    // AddItem("key", 5) arrives as {5, "key"}.
    BSTR key = SysAllocString(L"key");
    VARIANT args[2];
    VariantInit(&args[0]);
    args[0].vt = VT_I4;
    args[0].lVal = 5;
    VariantInit(&args[1]);
    args[1].vt = VT_BSTR;
    args[1].bstrVal = key;
    DISPPARAMS params{args, nullptr, 2, 0};
    // Left without a value on purpose of the call: AddItem runs VariantInit on the slot before it
    // fills it.
    VARIANT result;
    EXPECT_EQ(window.Invoke(100003, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(window.texts, std::vector<std::wstring>{L"key"});
    EXPECT_EQ(result.vt, VT_INT);
    EXPECT_EQ(result.intVal, 200);
    EXPECT_EQ(params.rgvarg, args);
    EXPECT_EQ(params.cArgs, 2u);
    SysFreeString(key);
}

TEST(ScriptDispatch, RunsTheMethodWhateverTheFlagsAndPassesTheResultSlot)
{
    BaseWindow window;
    VARIANT value;
    VariantInit(&value);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    DISPID named = -3;  // DISPID_PROPERTYPUT
    // A property put names its one argument, hence one value and one named id.
    DISPPARAMS put{&value, &named, 1, 1};
    VARIANT result;
    struct {
        WORD flags;
        DISPPARAMS* params;
        VARIANT* result;
    } const cases[] = {
        {DISPATCH_METHOD, &none, &result},
        {DISPATCH_PROPERTYGET, &none, &result},
        {DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, nullptr},
        {DISPATCH_PROPERTYPUT, &put, nullptr},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so that the size check below counts the calls of this case alone.
        window.calls.clear();
        EXPECT_EQ(window.Invoke(100001, IID_NULL, 0, c.flags, c.params, c.result, nullptr, nullptr), S_OK);
        ASSERT_EQ(window.calls.size(), 1u) << c.flags;
        EXPECT_STREQ(window.calls[0].method, "Close");
        EXPECT_EQ(window.calls[0].params, c.params);
        EXPECT_EQ(window.calls[0].result, c.result);
    }
}

TEST(ScriptDispatch, AnswersNotImplementedBelow100000AndForDispIdsWithoutAMethod)
{
    AppWindow window;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // 259 is the browser control's "document complete" event.
    for (DISPID id : {0, 259, 99999, 100005, 200000, -1}) {
        EXPECT_EQ(window.Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), E_NOTIMPL) << id;
    }
    // A registered method without an argument list is not run.
    EXPECT_EQ(window.Invoke(100000, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);
    // A refused call must not reach a handler, so both records stay empty.
    EXPECT_TRUE(window.calls.empty());
    EXPECT_TRUE(window.texts.empty());
}

TEST(ScriptDispatch, IsItsOwnInterfacesAndCountsNoReferences)
{
    BaseWindow window;
    IDispatch& dispatch = window;
    const IID* own[] = {&IID_IUnknown, &IID_IDispatch, &DIID_DWebBrowserEvents2};
    for (const IID* iid : own) {
        void* object = nullptr;
        EXPECT_EQ(dispatch.QueryInterface(*iid, &object), S_OK);
        // The address is compared after a cast to the events interface, because a void pointer
        // keeps the exact base address it was made from.
        EXPECT_EQ(object, static_cast<DWebBrowserEvents2*>(&window));
    }
    const IID other = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // Starts as a non-null pointer, so that the null check below proves that a failed query clears
    // it.
    void* object = &window;
    EXPECT_EQ(dispatch.QueryInterface(other, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // Both calls answer 1 and neither ends the object's life; the window is a local variable and
    // goes with its scope.
    EXPECT_EQ(dispatch.AddRef(), 1u);
    EXPECT_EQ(dispatch.Release(), 1u);
    UINT count = 0;
    EXPECT_EQ(dispatch.GetTypeInfoCount(&count), E_NOTIMPL);
    EXPECT_EQ(dispatch.GetTypeInfo(0, 0, nullptr), E_NOTIMPL);
}

}  // namespace
