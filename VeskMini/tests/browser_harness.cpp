#include "browser_harness.h"

#include "platform/win32/files.h"
#include "platform/win32/threads.h"
#include "platform/win32/utf8.h"
#include "test_files.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <condition_variable>
#include <fstream>
#include <thread>

namespace {

// Private message whose lParam points to the std::function that OnWindowThread wants run.
constexpr UINT kRunWork = WM_APP + 40;

// The test's script runs in the same script element before Ready, so its listeners are in place
// when Eval first works, and an uncaught throw in it keeps the page from becoming ready. Variables
// that evaluated code declares with var last for that one call only.
std::string PageText(const std::string& body, const std::string& script)
{
    return "<!DOCTYPE html><html><head><meta charset='utf-8'><style>html,body{margin:0;height:100%;"
           "background:#ff0000}</style></head><body>" +
           body + "<script>" + script +
           "\nif (window.external && window.external.Ready) window.external.Ready(function (code) "
           "{ try { return String(eval(code)); } catch (e) { return 'exception: ' + e.message; } });"
           "</script></body></html>";
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace

struct SharedFunction {
    std::mutex mutex;
    std::condition_variable wake;
    IDispatch* function = nullptr;
    // Once Unblock has set this it stays set, so a later Block in the same process returns at
    // once.
    bool unblocked = false;
};

SharedFunction& Shared()
{
    // Never deleted, so a window thread still running at process exit does not meet a destroyed
    // mutex.
    static SharedFunction* shared = new SharedFunction;
    return *shared;
}

TestBrowser::TestBrowser()
{
    RegisterScriptMethod(L"Ready", &TestBrowser::Ready);
    RegisterScriptMethod(L"Report", &TestBrowser::Report);
    RegisterScriptMethod(L"Echo", &TestBrowser::Echo);
    RegisterScriptMethod(L"CallBack", &TestBrowser::CallBack);
    RegisterScriptMethod(L"Block", &TestBrowser::Block);
    RegisterScriptMethod(L"Share", &TestBrowser::Share);
    RegisterScriptMethod(L"CallShared", &TestBrowser::CallShared);
}

HRESULT TestBrowser::Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                            EXCEPINFO* exception, UINT* argError)
{
    if (member < SCRIPT_DISPID_FIRST) {
        // The lock ends before the base class is called, because m_mutex is not recursive and the
        // script methods take it themselves.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(member);
    }
    return CWebBrowser::Invoke(member, riid, locale, flags, params, result, exception, argError);
}

std::vector<DISPID> TestBrowser::Events()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

void TestBrowser::Unblock()
{
    std::lock_guard<std::mutex> lock(Shared().mutex);
    Shared().unblocked = true;
    Shared().wake.notify_all();
}

// Invokes the object itself through DISPID_VALUE. It passes a copy because DISPPARAMS needs a
// writable VARIANT; the caller keeps its argument, and result may be null.
HRESULT CallFunction(IDispatch* function, const VARIANT& argument, VARIANT* result)
{
    VARIANT copy;
    VariantInit(&copy);
    VariantCopy(&copy, &argument);
    DISPPARAMS params{&copy, nullptr, 1, 0};
    const HRESULT hr =
        function->Invoke(DISPID_VALUE, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &params, result, nullptr, nullptr);
    VariantClear(&copy);
    return hr;
}

void TestBrowser::Echo(DISPPARAMS* params, VARIANT* result)
{
    // VariantCopy duplicates a string but only adds a reference to an object, which is how a page
    // gets the very same object back.
    if (result && params->cArgs == 1)
        VariantCopy(result, &params->rgvarg[0]);
}

void TestBrowser::CallBack(DISPPARAMS* params, VARIANT* result)
{
    // For CallBack(f, 41), rgvarg[1] is f and rgvarg[0] is 41.
    if (params->cArgs == 2 && params->rgvarg[1].vt == VT_DISPATCH)
        CallFunction(params->rgvarg[1].pdispVal, params->rgvarg[0], result);
}

// Waits at most 20 s, so that a test that fails never hangs.
void TestBrowser::Block(DISPPARAMS*, VARIANT* result)
{
    std::unique_lock<std::mutex> lock(Shared().mutex);
    // Waiting gives up the mutex, so other windows can still use Share and CallShared. The answer
    // is false when the time runs out.
    const bool released = Shared().wake.wait_for(lock, std::chrono::seconds(20), [] { return Shared().unblocked; });
    if (result) {
        VariantInit(result);
        result->vt = VT_BOOL;
        result->boolVal = released ? VARIANT_TRUE : VARIANT_FALSE;
    }
}

void TestBrowser::Share(DISPPARAMS* params, VARIANT*)
{
    if (params->cArgs != 1 || params->rgvarg[0].vt != VT_DISPATCH)
        return;
    std::lock_guard<std::mutex> lock(Shared().mutex);
    if (Shared().function)
        Shared().function->Release();
    Shared().function = params->rgvarg[0].pdispVal;
    Shared().function->AddRef();
}

void TestBrowser::CallShared(DISPPARAMS* params, VARIANT* result)
{
    IDispatch* function = nullptr;
    {
        // The extra reference keeps the function alive if another window replaces it meanwhile.
        // The call is made without the lock, since the function may itself use Share or CallShared
        // from another thread.
        std::lock_guard<std::mutex> lock(Shared().mutex);
        function = Shared().function;
        if (function)
            function->AddRef();
    }
    if (!function || params->cArgs != 1)
        return;
    CallFunction(function, params->rgvarg[0], result);
    function->Release();
}

TestBrowser::~TestBrowser()
{
    if (m_ready)
        m_ready->Release();
}

BOOL TestBrowser::ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                       DWORD map)
{
    if (message == kRunWork) {
        // The pointer is still good here because the sender waits in SendMessageW until this
        // returns.
        result = (*reinterpret_cast<const std::function<LRESULT()>*>(lParam))();
        return TRUE;
    }
    const BOOL handled = CWebBrowser::ProcessWindowMessage(window, message, wParam, lParam, result, map);
    // The base class handles WM_CREATE first, so whoever waits for onCreated finds its part done.
    if (message == WM_CREATE && onCreated)
        onCreated(window);
    return handled;
}

LRESULT TestBrowser::OnWindowThread(const std::function<LRESULT()>& work)
{
    return SendMessageW(kRunWork, 0, reinterpret_cast<LPARAM>(&work));
}

// The caller must release the result, which is null until the page has called Ready. Adding the
// reference under the lock keeps a reload from freeing the function in between.
IDispatch* TestBrowser::ReadyFunction()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_ready)
        m_ready->AddRef();
    return m_ready;
}

std::vector<std::wstring> TestBrowser::Reports()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reports;
}

std::vector<DWORD> TestBrowser::ReportThreads()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reportThreads;
}

void TestBrowser::Ready(DISPPARAMS* params, VARIANT*)
{
    if (params->cArgs != 1 || params->rgvarg[0].vt != VT_DISPATCH || !params->rgvarg[0].pdispVal)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // A reloaded page calls Ready again, and its function takes the place of the old one.
    if (m_ready)
        m_ready->Release();
    m_ready = params->rgvarg[0].pdispVal;
    m_ready->AddRef();
}

// Records each argument as "<vt>:<text>", last argument last.
void TestBrowser::Report(DISPPARAMS* params, VARIANT* result)
{
    std::wstring line;
    // Counts down to restore script order: Report('ran', 4) has 4 in rgvarg[0] and gives
    // "8:ran|3:4".
    for (UINT i = params->cArgs; i > 0; --i) {
        const VARIANT& value = params->rgvarg[i - 1];
        std::wstring text;
        switch (value.vt) {
        case VT_I4:
            text = std::to_wstring(value.lVal);
            break;
        case VT_R8:
            text = std::to_wstring(value.dblVal);
            break;
        case VT_BSTR:
            text = value.bstrVal ? value.bstrVal : L"";
            break;
        case VT_BOOL:
            text = value.boolVal ? L"true" : L"false";
            break;
        // Null, undefined and objects show their type alone, as in "1:".
        default:
            break;
        }
        if (!line.empty())
            line += L"|";
        line += std::to_wstring(value.vt) + L":" + text;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Both lists grow under one lock, so the same index gives a report and its thread.
    m_reports.push_back(line);
    m_reportThreads.push_back(GetCurrentThreadId());
    if (result) {
        VariantInit(result);
        result->vt = VT_I4;
        result->lVal = static_cast<LONG>(m_reports.size());
    }
}

std::string TestPageFolder(const std::string& folder)
{
    const std::string path = ProgramFolder() + "/html/" + folder;
    std::filesystem::create_directories(path);
    return path;
}

std::wstring WriteTestPage(const std::string& folder, const std::string& name, const std::string& body,
                           const std::string& script)
{
    const std::string path = TestPageFolder(folder) + "/" + name;
    WriteText(path, PageText(body, script));
    return Utf8ToWide(path);
}

std::wstring WriteOutsidePage(const std::string& path, const std::string& body, const std::string& script)
{
    WriteText(path, PageText(body, script));
    return Utf8ToWide(path);
}

BrowserThread::BrowserThread(const std::wstring& page, bool waitForReady) : m_page(page)
{
    m_thread = CreateThread(nullptr, 0, Main, this, 0, &m_threadId);
    WaitUntil([this] { return m_created.load(); }, std::chrono::seconds(30));
    if (waitForReady && m_browser)
        m_ready = WaitUntil(
            [this] {
                IDispatch* ready = m_browser->ReadyFunction();
                if (ready)
                    ready->Release();
                return ready != nullptr;
            },
            std::chrono::seconds(30));
}

// Main uses this object until it returns, so the thread is waited for after the window is asked to
// close.
BrowserThread::~BrowserThread()
{
    if (!m_ended && m_window)
        PostMessageW(m_window, WM_CLOSE, 0, 0);
    WaitForEnd();
    CloseHandle(m_thread);
}

// Gives what Run returned, or -2 while the thread still runs. Once the end is seen, later calls do
// not wait.
int BrowserThread::WaitForEnd(DWORD milliseconds)
{
    if (!m_ended && WaitForSingleObject(m_thread, milliseconds) == WAIT_OBJECT_0)
        m_ended = true;
    return m_ended ? m_exitCode.load() : -2;
}

DWORD BrowserThread::Main(LPVOID parameter)
{
    auto* self = static_cast<BrowserThread*>(parameter);
    auto* browser = new TestBrowser;
    browser->SetHtml(self->m_page.c_str());
    self->m_browser = browser;
    browser->onCreated = [self](HWND window) {
        self->m_window = window;
        self->m_created = true;
    };
    self->m_exitCode = browser->Run();
    // Set again for the case that Run ends without a window, so the constructor does not wait its
    // full 30 s.
    self->m_created = true;
    delete browser;
    return 0;
}

// Blocks until the script has finished on the window's thread. "failed: " marks a call that did
// not get through, "exception: " a script that threw.
std::wstring BrowserThread::Eval(const std::string& script)
{
    IDispatch* ready = m_browser ? m_browser->ReadyFunction() : nullptr;
    if (!ready)
        return L"failed: no page";
    const std::wstring code = Utf8ToWide(script);
    VARIANT argument;
    VariantInit(&argument);
    argument.vt = VT_BSTR;
    argument.bstrVal = SysAllocStringLen(code.data(), static_cast<UINT>(code.size()));
    DISPPARAMS params{&argument, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    const HRESULT hr =
        ready->Invoke(DISPID_VALUE, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    ready->Release();
    VariantClear(&argument);
    std::wstring text = L"failed: " + std::to_wstring(hr);
    if (SUCCEEDED(hr))
        text = result.vt == VT_BSTR && result.bstrVal ? result.bstrVal : L"";
    VariantClear(&result);
    return text;
}
