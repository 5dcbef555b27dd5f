#include "VeskMiniWnd.h"

#include "LogWriter.h"
#include "ScriptArguments.h"
#include "platform/win32/files.h"
#include "platform/win32/handles.h"
#include "platform/win32/shell.h"
#include "platform/win32/threads.h"

namespace {

constexpr UINT kLogArguments = 5;
// ShellExecuteW returns a number in the form of a handle; only values above 32 mean success.
constexpr intptr_t kShellFailureLimit = 32;

LPCWSTR Printable(LPCWSTR text) { return text ? text : L""; }

// The address as the container's lines show it: a signed decimal number (its low 32 bits here).
int Shown(const CWebBrowser* window) { return static_cast<int>(reinterpret_cast<intptr_t>(window)); }

// Results are written only into a slot that the caller supplied, initialised first.
VARIANT* Initialised(VARIANT* result)
{
    if (result)
        VariantInit(result);
    return result;
}

// VARIANT_TRUE is -1, not 1, so a C++ bool has to be translated and not just assigned.
void GiveBoolean(VARIANT* result, bool value)
{
    if (Initialised(result)) {
        result->vt = VT_BOOL;
        result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    }
}

void GiveInteger(VARIANT* result, LONG value)
{
    if (Initialised(result)) {
        result->vt = VT_INT;
        result->intVal = value;
    }
}

void GiveUnsigned(VARIANT* result, ULONG value)
{
    if (Initialised(result)) {
        result->vt = VT_UINT;
        result->uintVal = value;
    }
}

}  // namespace

// The base constructor has already registered the browser functions when this body runs; these
// names are added to them. The two shared instances are fetched here and may be NULL, which is why
// the methods below test them.
CVeskMiniWnd::CVeskMiniWnd()
    : m_strBaseHtmlPath(GetBaseHtmlPath()),
      m_pSession(CSingletonT<Session>::Instance()),
      m_pEventCenter(CSingletonT<EventCenter>::Instance())
{
    RegisterScriptMethod(L"CreateWnd", &CVeskMiniWnd::CreateWnd);
    RegisterScriptMethod(L"GetWndParam", &CVeskMiniWnd::GetWndParam);
    RegisterScriptMethod(L"RegUserEvent", &CVeskMiniWnd::RegUserEvent);
    RegisterScriptMethod(L"UnRegUserEvent", &CVeskMiniWnd::UnRegUserEvent);
    RegisterScriptMethod(L"UnRegUserEventEx", &CVeskMiniWnd::UnRegUserEventEx);
    RegisterScriptMethod(L"FireUserEvent", &CVeskMiniWnd::FireUserEvent);
    RegisterScriptMethod(L"AddItem", &CVeskMiniWnd::AddItem);
    RegisterScriptMethod(L"RemoveItem", &CVeskMiniWnd::RemoveItem);
    RegisterScriptMethod(L"UpdateItem", &CVeskMiniWnd::UpdateItem);
    RegisterScriptMethod(L"GetItem", &CVeskMiniWnd::GetItem);
    RegisterScriptMethod(L"ItemCount", &CVeskMiniWnd::ItemCount);
    RegisterScriptMethod(L"ClearItem", &CVeskMiniWnd::ClearItem);
    RegisterScriptMethod(L"Log", &CVeskMiniWnd::Log);
    RegisterScriptMethod(L"OpenUrl", &CVeskMiniWnd::OpenUrl);
}

std::wstring CVeskMiniWnd::GetBaseHtmlPath()
{
    WCHAR program[PATH_MAX] = L"";
    GetModuleFileNameW(nullptr, program, PATH_MAX);
    std::wstring folder = program;
    const size_t slash = folder.rfind(L'/');
    folder = slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash);
    folder += L"/html/";
    VESK_LOG(LOG_LEVEL_INFO, L"base html path=%s", folder.c_str());
    return folder;
}

void CVeskMiniWnd::SetHtml(LPCWSTR page)
{
    const std::wstring path = m_strBaseHtmlPath + Printable(page);
    // A missing file is only logged. The path is set all the same, and the browser control will be
    // asked to load it.
    if (!PathFileExistsW(path.c_str()))
        VESK_LOG(LOG_LEVEL_ERROR, L"File %s not exists", path.c_str());
    CWebBrowser::SetHtml(path.c_str());
}

void CVeskMiniWnd::CreateWnd(DISPPARAMS* params, VARIANT*)
{
    const BSTR page = TextAt(params, 0);
    auto* window = new CVeskMiniWnd;
    VESK_LOG(LOG_LEVEL_INFO, L"CreateWnd html=%s", Printable(page));
    // The page must be set before the thread starts, because the new thread reads it while
    // creating the browser control.
    window->SetHtml(page);
    // Registration comes before the thread starts. A window that closed very quickly would
    // otherwise look for itself in the container too early, not be found and never be deleted.
    CWndContainer::addWnd(window);
    const HANDLE thread = CreateThread(nullptr, 0, ShowMainWndThreadProc, window, 0, nullptr);
    // Closing the handle does not stop the thread. Once the thread has started, it may delete the
    // window at any moment, so `window` must not be used here any more.
    if (thread)
        CloseHandle(thread);
    else
        CWndContainer::removeWnd(window);  // no thread will ever run it
}

void CVeskMiniWnd::GetWndParam(DISPPARAMS*, VARIANT* result)
{
    VESK_LOG(LOG_LEVEL_INFO, L"GetWndParam() return=%s", m_strParam.c_str());
    if (Initialised(result)) {
        result->vt = VT_BSTR;
        // The explicit length copies the whole text even if it contains a null character. The new
        // string passes to the caller with the result.
        result->bstrVal = SysAllocStringLen(m_strParam.data(), static_cast<UINT>(m_strParam.size()));
    }
}

void CVeskMiniWnd::RegUserEvent(DISPPARAMS* params, VARIANT* result)
{
    VARIANT_BOOL registered = VARIANT_FALSE;
    if (m_pEventCenter)
        m_pEventCenter->RegUserEvent(TextAt(params, 0), ArgumentAt(params, 1), ValueAt(params, 2), &registered);
    GiveBoolean(result, registered != VARIANT_FALSE);
}

void CVeskMiniWnd::UnRegUserEvent(DISPPARAMS* params, VARIANT* result)
{
    if (m_pEventCenter)
        m_pEventCenter->UnRegUserEvent(ValueAt(params, 0));
    // The page gets true whether or not a registration was found, and even without an event
    // centre.
    GiveBoolean(result, true);
}

void CVeskMiniWnd::UnRegUserEventEx(DISPPARAMS* params, VARIANT* result)
{
    if (m_pEventCenter)
        m_pEventCenter->UnRegUserEventEx(TextAt(params, 0), ValueAt(params, 1));
    GiveBoolean(result, true);
}

void CVeskMiniWnd::FireUserEvent(DISPPARAMS* params, VARIANT* result)
{
    // Without an event centre nothing else writes the result, so this leaves the page an empty
    // value.
    Initialised(result);
    if (m_pEventCenter)
        m_pEventCenter->FireUserEvent(TextAt(params, 0), ArgumentAt(params, 1), result);
}

void CVeskMiniWnd::AddItem(DISPPARAMS* params, VARIANT* result)
{
    // The page sees 0 only when there is no session store. Session::AddItem reports RESULT_CODE_OK
    // even for a key that is not a text, although it then stores nothing.
    LONG code = 0;
    if (m_pSession)
        m_pSession->AddItem(TextAt(params, 0), ValueAt(params, 1), &code);
    GiveInteger(result, code);
}

void CVeskMiniWnd::RemoveItem(DISPPARAMS* params, VARIANT* result)
{
    LONG code = 0;
    if (m_pSession)
        m_pSession->RemoveItem(TextAt(params, 0), &code);
    GiveInteger(result, code);
}

void CVeskMiniWnd::UpdateItem(DISPPARAMS* params, VARIANT* result)
{
    // Stays FALSE when the key is not a text, because Session::UpdateItem then returns without
    // writing it.
    BOOL existed = FALSE;
    if (m_pSession)
        m_pSession->UpdateItem(TextAt(params, 0), ValueAt(params, 1), &existed);
    GiveBoolean(result, existed != FALSE);
}

void CVeskMiniWnd::GetItem(DISPPARAMS* params, VARIANT* result)
{
    // Session::GetItem returns early for a key that is not a text and leaves the result alone; the
    // page then gets this empty value.
    Initialised(result);
    if (m_pSession)
        m_pSession->GetItem(TextAt(params, 0), result);
}

void CVeskMiniWnd::ItemCount(DISPPARAMS*, VARIANT* result)
{
    ULONG count = 0;
    if (m_pSession)
        m_pSession->ItemCount(&count);
    GiveUnsigned(result, count);
}

void CVeskMiniWnd::ClearItem(DISPPARAMS*, VARIANT* result)
{
    LONG code = 0;
    if (m_pSession)
        m_pSession->ClearItem(&code);
    GiveUnsigned(result, static_cast<ULONG>(code));
}

void CVeskMiniWnd::Log(DISPPARAMS* params, VARIANT*)
{
    if (params->cArgs != kLogArguments) {
        VESK_LOG(LOG_LEVEL_ERROR, L"Log arg number error, input %d", static_cast<int>(params->cArgs));
        return;
    }
    const BSTR module = TextAt(params, 0);
    const BSTR file = TextAt(params, 1);
    const BSTR message = TextAt(params, 2);
    const LONG level = NumberAt(params, 3);
    const LONG line = NumberAt(params, 4);
    LogPrint(file, module, line, level, L"%s", LogText(message, SysStringLen(message)).c_str());
}

void CVeskMiniWnd::OpenUrl(DISPPARAMS* params, VARIANT*)
{
    const LPCWSTR url = Printable(TextAt(params, 0));
    VESK_LOG(LOG_LEVEL_INFO, L"Open URL = [%s]", url);
    const auto started = reinterpret_cast<intptr_t>(ShellExecuteW(nullptr, L"open", url, nullptr, nullptr, SW_SHOW));
    if (started <= kShellFailureLimit)
        VESK_LOG(LOG_LEVEL_ERROR, L"CRegistWnd:OpenURL with error: %d", static_cast<int>(started));
}

// Both last to the end of the process: window threads still running at shut-down may use them.
CRITICAL_SECTION& CWndContainer::m_csWnds = *new CRITICAL_SECTION;
std::map<CWebBrowser*, CWebBrowser*>& CWndContainer::m_mapWnds = *new std::map<CWebBrowser*, CWebBrowser*>;

void CWndContainer::addWnd(CWebBrowser* window)
{
    if (!window)
        return;
    VESK_LOG(LOG_LEVEL_INFO, L"CWndContainer:addWnd [%d][%s]", Shown(window), window->GetHtml().c_str());
    CScopedLock lock(m_csWnds);
    // The pointer is both key and value, so adding the same window twice still leaves one entry.
    m_mapWnds[window] = window;
}

void CWndContainer::removeWnd(CWebBrowser* window)
{
    if (!window)
        return;
    CScopedLock lock(m_csWnds);
    auto it = m_mapWnds.find(window);
    // A window that clear() has already forgotten ends here and is not deleted.
    if (it == m_mapWnds.end()) {
        VESK_LOG(LOG_LEVEL_INFO, L"CWndContainer:removeWnd NOT-FIND[%d][%s]", Shown(window), window->GetHtml().c_str());
        return;
    }
    m_mapWnds.erase(it);
    VESK_LOG(LOG_LEVEL_INFO, L"CWndContainer:removeWnd [%d][%s]", Shown(window), window->GetHtml().c_str());
    // Deleted while the lock is held, so clear() cannot meet a window that is half destroyed. The
    // caller's pointer is dead after this.
    delete window;
}

void CWndContainer::clear()
{
    {
        // The lock keeps the windows alive while their handles are read. It must be released
        // before the wait, because closing windows need it in removeWnd.
        CScopedLock lock(m_csWnds);
        for (const auto& entry : m_mapWnds) {
            CWebBrowser* window = entry.first;
            VESK_LOG(LOG_LEVEL_INFO, L"CWndContainer:clear, PostMessage(WM_CLOSE)[%d][%s]", Shown(window),
                     window->GetHtml().c_str());
            // A window whose thread has not created it yet has no valid handle and gets no
            // message.
            if (IsWindow(window->m_hWnd))
                PostMessageW(window->m_hWnd, WM_CLOSE, 0, 0);
        }
    }
    Sleep(1000);
    CScopedLock lock(m_csWnds);
    for (const auto& entry : m_mapWnds)
        VESK_LOG(LOG_LEVEL_INFO, L"CWndContainer:clear [%d][%s]", Shown(entry.first), entry.first->GetHtml().c_str());
    // Drops the entries without deleting the windows, since their threads may still be using them.
    m_mapWnds.clear();
}

DWORD ShowMainWndThreadProc(LPVOID parameter)
{
    auto* window = static_cast<CVeskMiniWnd*>(parameter);
    if (!window) {
        VESK_LOG(LOG_LEVEL_ERROR, L"ShowMainWndThreadProc() NULL==pMiniWnd, can't showWnd");
        return 0;
    }
    // Returns only after the window's message loop has ended and the window is destroyed, so the
    // object can then be deleted.
    window->Run();
    CWndContainer::removeWnd(window);
    return 0;
}
