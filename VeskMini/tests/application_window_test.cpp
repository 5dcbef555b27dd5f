// The application window's methods called as a page calls them (arguments last first, result slots
// given or not), its page path, and the window container's bookkeeping.
#include "VeskMiniWnd.h"

#include "platform/win32/files.h"
#include "platform/win32/utf8.h"
#include "test_log.h"
#include "test_variants.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

namespace {

// As wWinMain does before the first window exists.
void InitContainerLock()
{
    static std::once_flag done;
    std::call_once(done, [] { InitializeCriticalSection(&CWndContainer::m_csWnds); });
}

// Calls a method by name with the arguments in script order; the result's type and 32-bit value.
struct Answer {
    HRESULT hr;
    VARTYPE type;
    LONG value;
    std::wstring text;
};

Answer Call(CVeskMiniWnd& window, const wchar_t* name, std::vector<VARIANT> arguments, bool wantResult = true)
{
    std::wstring method = name;
    LPOLESTR names[] = {&method[0]};
    DISPID id = DISPID_UNKNOWN;
    window.GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    VARIANT result;
    VariantInit(&result);
    result.vt = VT_ERROR;  // a method that gives nothing leaves the slot as it came
    Answer answer{window.Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, wantResult ? &result : nullptr, nullptr,
                                nullptr),
                  result.vt, result.vt == VT_BOOL ? result.boolVal : result.lVal, L""};
    if (result.vt == VT_BSTR)
        answer.text = result.bstrVal ? result.bstrVal : L"(null)";
    VariantClear(&result);
    return answer;
}

// A window object as CreateWnd makes one for the page, but kept by the test.
std::unique_ptr<CVeskMiniWnd> NewWindow(const wchar_t* page)
{
    InitContainerLock();
    auto window = std::make_unique<CVeskMiniWnd>();
    window->SetHtml(page);
    return window;
}

}  // namespace

TEST(ApplicationWindow, MethodsFollowTheWindowMethods)
{
    CVeskMiniWnd window;
    const wchar_t* const names[] = {L"CreateWnd", L"GetWndParam", L"RegUserEvent", L"UnRegUserEvent",
                                    L"UnRegUserEventEx", L"FireUserEvent", L"AddItem", L"RemoveItem",
                                    L"UpdateItem", L"GetItem", L"ItemCount", L"ClearItem", L"Log", L"OpenUrl"};
    for (DISPID i = 0; i < 14; ++i)
        EXPECT_EQ(window.GetScriptDispId(names[i]), 100013 + i) << names[i];
    EXPECT_EQ(window.GetScriptDispId(L"Show"), 100000);
    EXPECT_EQ(window.GetScriptDispId(L"SetRoundCornerSize"), 100012);
}

TEST(ApplicationWindow, PagePathIsTheFolderFollowedByThePage)
{
    LogWatch log;
    CVeskMiniWnd window;
    const std::string folder = ProgramFolder() + "/html/";
    EXPECT_EQ(CVeskMiniWnd::GetBaseHtmlPath(), Utf8ToWide(folder));
    EXPECT_EQ(log.Lines("\"base html path=" + folder + "\"\r\n"), 2) << log.Text();

    window.SetHtml(L"no such page.html");
    EXPECT_EQ(window.GetHtml(), Utf8ToWide(folder + "no such page.html"));
    EXPECT_EQ(log.Lines("\"File " + folder + "no such page.html not exists\""), 1);
    window.SetHtml(nullptr);
    EXPECT_EQ(window.GetHtml(), Utf8ToWide(folder));
    EXPECT_EQ(log.Lines("not exists"), 1);
}

TEST(ApplicationWindow, ResultsHaveTheirTypes)
{
    CVeskMiniWnd window;
    window.m_strParam = L"a b";
    ScopedBstr key(L"key");
    ScopedBstr name(L"event");
    const struct {
        const wchar_t* method;
        std::vector<VARIANT> arguments;
        VARTYPE type;
        LONG value;
    } cases[] = {
        {L"AddItem", {TextArgument(key), NumberArgument(5)}, VT_INT, 200},
        {L"UpdateItem", {TextArgument(key), NumberArgument(6)}, VT_BOOL, VARIANT_TRUE},
        {L"GetItem", {TextArgument(key)}, VT_I4, 6},
        {L"ItemCount", {}, VT_UINT, 1},
        {L"RemoveItem", {TextArgument(key)}, VT_INT, 200},
        {L"UpdateItem", {TextArgument(key), NumberArgument(6)}, VT_BOOL, VARIANT_FALSE},
        {L"ClearItem", {}, VT_UINT, 200},
        {L"UnRegUserEvent", {NumberArgument(9)}, VT_BOOL, VARIANT_TRUE},
        {L"UnRegUserEventEx", {TextArgument(name), NumberArgument(9)}, VT_BOOL, VARIANT_TRUE},
        {L"RegUserEvent", {TextArgument(name), NumberArgument(1), NumberArgument(9)}, VT_BOOL, VARIANT_FALSE},
        {L"FireUserEvent", {TextArgument(name), NumberArgument(1)}, VT_EMPTY, 0},
        // Missing or mistyped arguments are neither read nor taken as texts.
        {L"AddItem", {}, VT_INT, 200},
        {L"UpdateItem", {NumberArgument(3)}, VT_BOOL, VARIANT_FALSE},
        {L"GetItem", {NumberArgument(3)}, VT_EMPTY, 0},
        {L"RegUserEvent", {}, VT_BOOL, VARIANT_TRUE},
        {L"FireUserEvent", {}, VT_EMPTY, 0},
        {L"OpenUrl", {NumberArgument(3)}, VT_ERROR, 0},
        {L"Log", {NumberArgument(3)}, VT_ERROR, 0},
    };
    for (const auto& example : cases) {
        const Answer answer = Call(window, example.method, example.arguments);
        EXPECT_EQ(answer.hr, S_OK) << example.method;
        EXPECT_EQ(answer.type, example.type) << example.method;
        EXPECT_EQ(answer.value, example.value) << example.method;
    }
    const Answer param = Call(window, L"GetWndParam", {});
    EXPECT_EQ(param.type, VT_BSTR);
    EXPECT_EQ(param.text, L"a b");
    CVeskMiniWnd other;
    EXPECT_EQ(Call(other, L"GetWndParam", {}).text, L"");
    // Without a result slot nothing is written, and the log line comes all the same.
    LogWatch log;
    EXPECT_EQ(Call(window, L"GetWndParam", {}, false).hr, S_OK);
    EXPECT_EQ(Call(window, L"ItemCount", {}, false).hr, S_OK);
    EXPECT_EQ(log.Lines("\"GetWndParam() return=a b\""), 1);
}

TEST(WindowContainer, RemoveOfAnUnknownWindowDestroysNothing)
{
    const auto window = NewWindow(L"page.html");
    LogWatch log;
    CWndContainer::addWnd(nullptr);
    CWndContainer::removeWnd(nullptr);
    CWndContainer::removeWnd(window.get());
    EXPECT_EQ(log.Lines("CWndContainer:removeWnd NOT-FIND["), 1);
    EXPECT_EQ(log.Lines("/html/page.html]\""), 1);
    // Still whole: the container did not destroy it.
    EXPECT_EQ(window->GetHtml().substr(window->GetHtml().size() - 9), L"page.html");
    EXPECT_EQ(ShowMainWndThreadProc(nullptr), 0u);
    EXPECT_EQ(log.Lines("ShowMainWndThreadProc() NULL==pMiniWnd, can't showWnd"), 1);
}

// A window whose thread has not ended within the second is forgotten, not destroyed; when its
// thread ends later, it is no longer found.
TEST(WindowContainer, ClearForgetsWindowsThatStillRun)
{
    const auto window = NewWindow(L"busy.html");
    LogWatch log;
    CWndContainer::addWnd(window.get());
    CWndContainer::clear();
    EXPECT_EQ(log.Lines("CWndContainer:clear, PostMessage(WM_CLOSE)["), 1);
    EXPECT_EQ(log.Lines("CWndContainer:clear ["), 1);
    CWndContainer::removeWnd(window.get());
    EXPECT_EQ(log.Lines("CWndContainer:removeWnd NOT-FIND["), 1);
    CWndContainer::clear();
    EXPECT_EQ(log.Lines("CWndContainer:clear"), 2);
}
