// A browser window on a thread of its own, as the program runs its windows, with script methods for
// the tests: Ready(function) hands over a function that evaluates script text in the page,
// Report(values...) records the values, Echo(value) returns its argument, CallBack(function, value)
// calls the function with the value and returns its result, Block() waits until the test lets it
// go, Share(function) and CallShared(value) call a function of one page from another window.
#pragma once

#include "WebBrowser.h"
#include "wait_until.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class TestBrowser : public CWebBrowser {
public:
    TestBrowser();
    ~TestBrowser() override;

    BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD map) override;
    // Records the control's events (DISPIDs below the script methods') before answering them.
    HRESULT Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError) override;
    std::vector<DISPID> Events();
    // Lets a page that called Block() go on.
    static void Unblock();

    // Runs `work` on the window's thread and waits (serving the caller's queue).
    LRESULT OnWindowThread(const std::function<LRESULT()>& work);

    // Thread-safe views of what the page did.
    IDispatch* ReadyFunction();
    std::vector<std::wstring> Reports();
    std::vector<DWORD> ReportThreads();

    // Called on the window's thread once its WM_CREATE is done.
    std::function<void(HWND)> onCreated;

    const CWndShadow& Shadow() const { return m_wndShadow; }
    const std::vector<RECT>& TitleRects() const { return m_vecTitleRects; }
    int RoundCornerSize() const { return m_nRoundCornerSize; }
    IWebBrowser2* Control() const { return m_pBrowser; }

private:
    void Ready(DISPPARAMS* params, VARIANT* result);
    void Report(DISPPARAMS* params, VARIANT* result);
    void Echo(DISPPARAMS* params, VARIANT* result);
    void CallBack(DISPPARAMS* params, VARIANT* result);
    void Block(DISPPARAMS* params, VARIANT* result);
    void Share(DISPPARAMS* params, VARIANT* result);
    void CallShared(DISPPARAMS* params, VARIANT* result);

    std::mutex m_mutex;
    IDispatch* m_ready = nullptr;
    std::vector<std::wstring> m_reports;
    std::vector<DWORD> m_reportThreads;
    std::vector<DISPID> m_events;
};

// Calls a script function object with one argument; the result goes to `result` (may be NULL).
HRESULT CallFunction(IDispatch* function, const VARIANT& argument, VARIANT* result);

// The test pages: "<program folder>/html/<folder>/<name>", with the page script that hands over
// the evaluating function once it runs.
std::string TestPageFolder(const std::string& folder);
std::wstring WriteTestPage(const std::string& folder, const std::string& name, const std::string& body,
                           const std::string& script = "");
// A page file outside the program's page folder.
std::wstring WriteOutsidePage(const std::string& path, const std::string& body, const std::string& script = "");

class BrowserThread {
public:
    // Starts the window for the page and waits (at most 30 s) until the page called Ready, unless
    // `waitForReady` is false.
    explicit BrowserThread(const std::wstring& page, bool waitForReady = true);
    ~BrowserThread();
    BrowserThread(const BrowserThread&) = delete;
    BrowserThread& operator=(const BrowserThread&) = delete;

    bool IsReady() const { return m_ready; }
    TestBrowser& Browser() { return *m_browser; }
    HWND Window() const { return m_window; }
    DWORD ThreadId() const { return m_threadId; }

    // Evaluates script text in the page through the Ready function; the result as String(result),
    // or "exception: <message>" when the evaluation threw, or "failed: <hresult>".
    std::wstring Eval(const std::string& script);
    // Waits (bounded) until the thread's loop has ended; its result, or -2 on time-out.
    int WaitForEnd(DWORD milliseconds = 15000);

private:
    static DWORD Main(LPVOID self);

    TestBrowser* m_browser = nullptr;
    std::wstring m_page;
    HANDLE m_thread = nullptr;
    DWORD m_threadId = 0;
    HWND m_window = nullptr;
    bool m_ready = false;
    std::atomic<bool> m_created{false};
    std::atomic<int> m_exitCode{-2};
    bool m_ended = false;
};

