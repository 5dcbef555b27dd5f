/*
 * Runs a WebKit view on the GTK thread behind a COM control that lives on the host window's
 * thread. The View records, keyed by host window, are touched only on the GTK thread; the control
 * sends it closures with copied values, and those that change an existing view look it up again
 * because it may be gone. Signals travel the other way as posted messages that carry a
 * heap-allocated URL. A navigation is posted by Navigate, turned into a URI by NavigateNow, and
 * then checked by the policy handler against the URI the program asked for.
 */
#include "platform/browser/web_control.h"

#include "platform/com/com_object.h"
#include "platform/win32/files.h"
#include "platform/gtk/gtk_thread.h"
#include "platform/browser/page_scheme.h"
#include "platform/browser/script_bridge.h"
#include "platform/win32/utf8.h"
#include "platform/com/web_browser_events.h"
#include "platform/gtk/window_display.h"
#include "platform/win32/windows.h"

#include <webkit2/webkit2.h>

#include <unordered_map>

namespace {

// The folder beside the program that holds the web process extension, and nothing else.
constexpr char kExtensionFolder[] = "veskmini-extension";
constexpr char kHiddenScrollbars[] = "::-webkit-scrollbar{display:none}html{scrollbar-width:none}";

// A view as the GTK thread keeps it.
struct View {
    WebKitWebView* widget = nullptr;
    HWND host = nullptr;
    std::vector<bool> standardMenus;  // empty: every menu is shown
    std::string programTarget;        // the URI that the program itself last asked for
    bool localAccess = false;
};

// Null until WebControlOnProcessEnded sets it; a later call replaces the earlier notice.
void (*g_processEndedNotice)(const std::wstring&, bool) = nullptr;

// Own pages are in the local-machine zone: the engine gives documents of a local scheme access to
// every origin (their reads need no CORS headers) while this is on. Remote documents never get it;
// files of the file scheme are local too, so it is off before one loads, in any frame. Set with the
// navigation's decision, it reaches the web process before the new document exists.
void AllowLocalAccess(View& view, bool allowed)
{
    // The cached flag starts as false, which is also WebKit's default, so the setting is written
    // only when it really changes.
    if (view.localAccess == allowed)
        return;
    view.localAccess = allowed;
    webkit_settings_set_allow_universal_access_from_file_urls(webkit_web_view_get_settings(view.widget), allowed);
}

std::unordered_map<HWND, View*>& Views()
{
    // Never deleted, so the map stays valid while static objects are destroyed at exit.
    static auto* views = new std::unordered_map<HWND, View*>;
    return *views;
}

WebKitWebContext* SharedContext()
{
    // Built once, on first use, and shared by the views that Create makes. The extension folder
    // and the socket path must be set before the context starts a web process, since the extension
    // receives them as that process starts.
    static WebKitWebContext* context = [] {
        WebKitWebContext* made = webkit_web_context_new();
        const std::string extensions = ProgramFolder() + "/" + kExtensionFolder;
        webkit_web_context_set_web_extensions_directory(made, extensions.c_str());
        webkit_web_context_set_web_extensions_initialization_user_data(
            made, g_variant_new_string(BridgeSocketPath().c_str()));
        // Registered before the context is returned, so no view can load a page ahead of the
        // scheme.
        RegisterPageScheme(made);
        return made;
    }();
    return context;
}

void PostEvent(View& view, DISPID event)
{
    // The URI is copied into a string of its own, because the message is handled later on another
    // thread; a view without a URI gives an empty text.
    const char* uri = webkit_web_view_get_uri(view.widget);
    PostMessageW(view.host, WM_LAYER_WEB_EVENT, static_cast<WPARAM>(event),
                 reinterpret_cast<LPARAM>(new std::wstring(Utf8ToWide(uri ? uri : ""))));
}

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    auto* view = static_cast<View*>(data);
    // Start and redirect events are passed over: at commit the view's URI is the one that
    // redirects ended at.
    if (event == WEBKIT_LOAD_COMMITTED)
        PostEvent(*view, DISPID_NAVIGATECOMPLETE2);
    else if (event == WEBKIT_LOAD_FINISHED)
        PostEvent(*view, DISPID_DOCUMENTCOMPLETE);
}

// Remote content must not pull own pages in: a navigation to one (of the window or of a frame) runs
// only when the program asked for it or when the window already shows an own page.
gboolean OnDecidePolicy(WebKitWebView* widget, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data)
{
    // Other kinds, such as response decisions, get WebKit's default handling; they are not
    // navigation decisions, so the cast below would be wrong for them.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* view = static_cast<View*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!IsPageSchemeUri(target)) {
        if (target && g_str_has_prefix(target, "file:"))
            AllowLocalAccess(*view, false);
        return FALSE;
    }
    // The whole URI must match, and a match is used up: after the text is cleared, a second
    // navigation to the same URI needs a new request from the program or an own page in the
    // window.
    const bool asked = target && view->programTarget == target;
    if (asked)
        view->programTarget.clear();
    if (asked || IsPageSchemeUri(webkit_web_view_get_uri(widget))) {
        AllowLocalAccess(*view, true);
        return FALSE;
    }
    // TRUE tells WebKit that the decision is made here; FALSE would leave it to the default
    // handling.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void OnProcessTerminated(WebKitWebView* widget, WebKitWebProcessTerminationReason, gpointer data)
{
    const auto* view = static_cast<View*>(data);
    const char* uri = webkit_web_view_get_uri(widget);
    auto* url = new std::wstring(Utf8ToWide(uri ? uri : ""));
    // The receiver gets the string with the message, so it is freed here only when the post fails.
    if (!PostMessageW(view->host, WM_LAYER_PROCESS_ENDED, 0, reinterpret_cast<LPARAM>(url)))
        delete url;
}

// A hit can be several things at once, so the order of the tests chooses the menu: an image inside
// a link counts as a link, and an editable field comes before everything else. The result is the
// index into standardMenus.
DWORD MenuKind(WebKitHitTestResult* hit)
{
    if (webkit_hit_test_result_context_is_editable(hit))
        return CONTEXT_MENU_CONTROL;
    if (webkit_hit_test_result_context_is_link(hit))
        return CONTEXT_MENU_ANCHOR;
    if (webkit_hit_test_result_context_is_image(hit))
        return CONTEXT_MENU_IMAGE;
    if (webkit_hit_test_result_context_is_selection(hit))
        return CONTEXT_MENU_TEXTSELECT;
    return CONTEXT_MENU_DEFAULT;
}

// Decided here, from the host's answers handed over beforehand: TRUE keeps the menu away.
gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit, gpointer data)
{
    const auto* view = static_cast<View*>(data);
    if (view->standardMenus.empty())
        return FALSE;
    const DWORD kind = MenuKind(hit);
    // A kind beyond the end of the list counts as refused: with three answers, kind 4 gives TRUE
    // and no menu appears.
    return kind < view->standardMenus.size() && view->standardMenus[kind] ? FALSE : TRUE;
}

// For the GTK thread only. Null once Close has taken the view out, so callers must test the
// result.
View* FindView(HWND host)
{
    auto it = Views().find(host);
    return it == Views().end() ? nullptr : it->second;
}

}  // namespace

// The control's document: keys reach WebKit through GTK, so there is nothing left to translate.
class CWebDocument final : public DispatchWithoutTypes<IDispatch>,
                           public IOleInPlaceActiveObject,
                           private CountedObject {
public:
    explicit CWebDocument(HWND host) : m_host(host) {}

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        // Both base interfaces contain an IUnknown; always answering with this one keeps the
        // object's COM identity the same, whichever interface is asked.
        IDispatch* document = this;
        return QueryFromTable(riid, object,
                              {{&IID_IUnknown, document},
                               {&IID_IDispatch, document},
                               {&IID_IOleWindow, static_cast<IOleInPlaceActiveObject*>(this)},
                               {&IID_IOleInPlaceActiveObject, static_cast<IOleInPlaceActiveObject*>(this)}});
    }
    ULONG AddRef() override { return AddReference(); }
    ULONG Release() override { return DropReference(); }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT GetWindow(HWND* window) override
    {
        if (!window)
            return E_POINTER;
        *window = m_host;
        return S_OK;
    }
    HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    // S_FALSE says that the key was not used, so the caller goes on handling it.
    HRESULT TranslateAccelerator(LPMSG) override { return S_FALSE; }
    HRESULT OnFrameWindowActivate(BOOL) override { return S_OK; }
    HRESULT OnDocWindowActivate(BOOL) override { return S_OK; }
    HRESULT ResizeBorder(const RECT*, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
    HRESULT EnableModeless(BOOL) override { return S_OK; }

private:
    ~CWebDocument() override = default;
    const HWND m_host;
};

CWebControl* CWebControl::Create(HWND host, SecurityManagerSource manager)
{
    HWND top = GetParent(host);
    // Waits for the GTK thread, as the page id is needed to build the control.
    const uint64_t page = QueryGtkThread<uint64_t>([host, top] {
        auto* view = new View;
        view->host = host;
        view->widget = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", SharedContext(), nullptr));
        WebKitSettings* settings = webkit_web_view_get_settings(view->widget);
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        g_signal_connect(view->widget, "load-changed", G_CALLBACK(OnLoadChanged), view);
        g_signal_connect(view->widget, "context-menu", G_CALLBACK(OnContextMenu), view);
        g_signal_connect(view->widget, "decide-policy", G_CALLBACK(OnDecidePolicy), view);
        g_signal_connect(view->widget, "web-process-terminated", G_CALLBACK(OnProcessTerminated), view);
        DisplaySetContent(top, host, GTK_WIDGET(view->widget));
        // From here on the closures of the other methods find the view by its host window.
        Views()[host] = view;
        return static_cast<uint64_t>(webkit_web_view_get_page_id(view->widget));
    });
    // A page id of 0 means that there is no view, so no control is made.
    if (page == 0)
        return nullptr;
    auto* control = new CWebControl(host, std::move(manager), page);
    return control;
}

CWebControl::CWebControl(HWND host, SecurityManagerSource manager, uint64_t pageId)
    : m_host(host), m_manager(std::move(manager)), m_pageId(pageId)
{
}

CWebControl::~CWebControl()
{
    // Does nothing when the owner has closed the control already. The document is released here
    // and not in Close, so get_Document still answers on a closed control.
    Close();
    if (m_document)
        m_document->Release();
}

void CWebControl::Close()
{
    if (m_closed)
        return;
    // Set before the calls below, so a Close that is reached again from one of them returns at
    // once.
    m_closed = true;
    BridgeRemovePage(m_pageId);
    for (auto& sink : m_sinks)
        sink.second->Release();
    m_sinks.clear();
    const HWND host = m_host;
    RunOnGtkThread([host] {
        View* view = FindView(host);
        if (!view)
            return;
        // The entry goes first, so later closures find nothing. The widget is destroyed before the
        // View is deleted, because its signal handlers hold a plain pointer to the View.
        Views().erase(host);
        gtk_widget_destroy(GTK_WIDGET(view->widget));
        delete view;
    });
}

void CWebControl::SetHostAnswers(const std::vector<bool>& standardMenus, bool hideScrollbars)
{
    const HWND host = m_host;
    RunOnGtkThread([host, standardMenus, hideScrollbars] {
        View* view = FindView(host);
        if (!view)
            return;
        view->standardMenus = standardMenus;
        WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view->widget);
        // Starting from an empty set keeps repeated calls from piling up sheets, and lets a later
        // call with hideScrollbars false bring the scrollbars back.
        webkit_user_content_manager_remove_all_style_sheets(content);
        if (hideScrollbars) {
            WebKitUserStyleSheet* sheet =
                webkit_user_style_sheet_new(kHiddenScrollbars, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
            webkit_user_content_manager_add_style_sheet(content, sheet);
            // The content manager holds its own reference to the sheet, so this one can go.
            webkit_user_style_sheet_unref(sheet);
        }
    });
}

void CWebControl::FireEvent(DISPID event, const std::wstring& url)
{
    if (m_closed)
        return;
    // The document comes into being with the first committed load and then serves all later pages.
    // Its first reference belongs to the control, which drops it in the destructor.
    if (event == DISPID_NAVIGATECOMPLETE2 && !m_document)
        m_document = new CWebDocument(m_host);
    // A sink may release the control while it handles the event; this reference keeps the object
    // alive until the loop is over.
    AddRef();
    // A sink that is added during the loop hears its first event the next time.
    const auto sinks = m_sinks;
    for (const auto& sink : sinks) {
        // DISPPARAMS holds arguments from last to first: the event's parameters are the browser
        // object and then the URL, so the URL is at 0 and the object at 1.
        VARIANT arguments[2];
        VariantInit(&arguments[0]);
        VariantInit(&arguments[1]);
        arguments[0].vt = VT_BSTR;
        arguments[0].bstrVal = SysAllocStringLen(url.data(), static_cast<UINT>(url.size()));
        arguments[1].vt = VT_DISPATCH;
        arguments[1].pdispVal = static_cast<IWebBrowser2*>(this);
        DISPPARAMS params{arguments, nullptr, 2, 0};
        sink.second->Invoke(event, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr,
                            nullptr);
        // Only the text is cleared. The object pointer was stored without AddRef, so clearing it
        // would drop a reference that was never taken.
        VariantClear(&arguments[0]);
    }
    Release();
}

HRESULT CWebControl::QueryInterface(REFIID riid, void** object)
{
    // Several bases lead to IUnknown; the IWebBrowser2 one is used for each request for it, as COM
    // compares objects by that pointer.
    IWebBrowser2* browser = this;
    return QueryFromTable(riid, object,
                          {{&IID_IUnknown, browser},
                           {&IID_IDispatch, browser},
                           {&IID_IWebBrowser2, browser},
                           {&IID_IConnectionPointContainer, static_cast<IConnectionPointContainer*>(this)},
                           {&IID_IConnectionPoint, static_cast<IConnectionPoint*>(this)}});
}

ULONG CWebControl::AddRef() { return AddReference(); }

ULONG CWebControl::Release() { return DropReference(); }

HRESULT CWebControl::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    return DISP_E_MEMBERNOTFOUND;
}

bool CWebControl::IsLocalMachine(const std::string& path) const
{
    // Without a manager, or when it fails, the path counts as Internet and so not as local. The
    // zone is set again after a failure because the call may have written to it.
    DWORD zone = URLZONE_INTERNET;
    if (IInternetSecurityManager* manager = m_manager()) {
        if (FAILED(manager->MapUrlToZone(Utf8ToWide(path).c_str(), &zone, 0)))
            zone = URLZONE_INTERNET;
        // The source hands out a reference with the manager, which is returned here.
        manager->Release();
    }
    return zone == URLZONE_LOCAL_MACHINE;
}

// The outermost folder above the page whose files the site trusts as its own: all of them are one
// origin, so pages in subfolders reach the files of the folders above them.
std::string CWebControl::ServedRoot(const std::string& folder) const
{
    // Stands for some file directly inside the folder under test; only the manager's answer about
    // the path counts, and nothing is opened here.
    constexpr char kProbe[] = "/.served-root-probe";
    // Goes from the shortest folder to the longest, starting after the leading slash. For
    // "/opt/app/html/sub" it tries "/opt", "/opt/app" and "/opt/app/html"; if the second is the
    // first that is local, "/opt/app" is the root. The full folder is not tried but is the
    // fallback, since the caller has found the page itself local.
    for (size_t end = folder.find('/', 1); end != std::string::npos; end = folder.find('/', end + 1))
        if (IsLocalMachine(folder.substr(0, end) + kProbe))
            return folder.substr(0, end);
    return folder;
}

std::string CWebControl::TargetUri(const std::wstring& url)
{
    const std::string text = WideToUtf8(url);
    // A text that starts with a slash is taken as a path, anything else as a possible file URL. An
    // empty path means neither, and the text is returned unchanged.
    const std::string path = !text.empty() && text[0] == '/' ? text : FileUrlPath(text);
    if (path.empty())
        return text;
    const size_t slash = path.rfind('/');
    // For a file directly under the root, such as "/a.html", the slash is at 0 and one character
    // is kept, so the folder is "/" and not empty.
    const std::string folder = CanonicalPath(path.substr(0, slash == 0 ? 1 : slash));
    if (!folder.empty() && IsLocalMachine(path)) {
        const std::string root = ServedRoot(folder);
        // The part of the folder below the root, with a slash at its end: root "/opt/app" and
        // folder "/opt/app/html" give "html/", so "a.html" is asked for as "html/a.html". When
        // both are equal it stays empty.
        const std::string below = folder.size() > root.size() ? folder.substr(root.size() + 1) + "/" : "";
        return PageSchemeUri(root, below + path.substr(slash + 1));
    }
    // Escapes what a URI cannot hold, such as blanks, and gives null for a path that is not
    // absolute; then the text is used as it came.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    const std::string result = uri ? uri : text;
    g_free(uri);
    return result;
}

HRESULT CWebControl::Navigate(BSTR url, VARIANT*, VARIANT*, VARIANT*, VARIANT*)
{
    if (!url)
        return E_INVALIDARG;
    if (m_closed)
        return E_FAIL;
    // The caller may free its BSTR as soon as this returns, so the message carries a copy. S_OK
    // means only that the request is queued, not that the page opens.
    auto* target = new std::wstring(url, SysStringLen(url));
    if (!PostMessageW(m_host, WM_LAYER_NAVIGATE, 0, reinterpret_cast<LPARAM>(target))) {
        delete target;
        return E_FAIL;
    }
    return S_OK;
}

void CWebControl::NavigateNow(const std::wstring& url)
{
    if (m_closed)
        return;
    // Worked out here and not in the closure, so the site's security manager is asked on the host
    // window's thread.
    const std::string uri = TargetUri(url);
    const HWND host = m_host;
    RunOnGtkThread([host, uri] {
        if (View* view = FindView(host)) {
            // Must be set before the load starts, or the policy handler would not know the
            // navigation as the program's own.
            view->programTarget = uri;
            webkit_web_view_load_uri(view->widget, uri.c_str());
        }
    });
}

void WebControlOnProcessEnded(void (*notice)(const std::wstring& url, bool reloads)) { g_processEndedNotice = notice; }

void CWebControl::ProcessEnded(const std::wstring& url)
{
    if (m_closed)
        return;
    // Counts over the control's whole life and is not reset by a good load: the first end gives 1
    // and a reload, the second gives 2 and closes the window, even if another page is open by
    // then.
    const bool reloads = ++m_processEnds == 1;
    if (g_processEndedNotice)
        g_processEndedNotice(url, reloads);
    if (!reloads) {
        PostMessageW(GetParent(m_host), WM_CLOSE, static_cast<WPARAM>(-1), 0);
        return;
    }
    const HWND host = m_host;
    RunOnGtkThread([host] {
        if (View* view = FindView(host))
            webkit_web_view_reload(view->widget);
    });
}

HRESULT CWebControl::get_Document(IDispatch** document)
{
    if (!document)
        return E_POINTER;
    *document = m_document;
    // Before the first NAVIGATECOMPLETE2 the caller gets null and S_FALSE, which is a success
    // code, so the pointer itself must be tested.
    if (!m_document)
        return S_FALSE;
    m_document->AddRef();
    return S_OK;
}

HRESULT CWebControl::put_RegisterAsDropTarget(VARIANT_BOOL enable)
{
    const HWND host = m_host;
    RunOnGtkThread([host, enable] {
        View* view = FindView(host);
        // Only turning off has an effect; a later TRUE does not make the view a drop target again.
        if (view && enable == VARIANT_FALSE)
            gtk_drag_dest_unset(GTK_WIDGET(view->widget));
    });
    return S_OK;
}

// WebKit shows no script error dialogs, so silence is what it does anyway.
HRESULT CWebControl::put_Silent(VARIANT_BOOL) { return S_OK; }

HRESULT CWebControl::EnumConnectionPoints(IEnumConnectionPoints** enumerator)
{
    if (enumerator)
        *enumerator = nullptr;
    return E_NOTIMPL;
}

HRESULT CWebControl::FindConnectionPoint(REFIID riid, IConnectionPoint** point)
{
    if (!point)
        return E_POINTER;
    if (riid != DIID_DWebBrowserEvents2) {
        *point = nullptr;
        return CONNECT_E_NOCONNECTION;
    }
    // The control is its own connection point, so the reference handed out is one on the control.
    AddRef();
    *point = static_cast<IConnectionPoint*>(this);
    return S_OK;
}

HRESULT CWebControl::GetConnectionInterface(IID* iid)
{
    if (!iid)
        return E_POINTER;
    *iid = DIID_DWebBrowserEvents2;
    return S_OK;
}

HRESULT CWebControl::GetConnectionPointContainer(IConnectionPointContainer** container)
{
    if (!container)
        return E_POINTER;
    AddRef();
    *container = static_cast<IConnectionPointContainer*>(this);
    return S_OK;
}

HRESULT CWebControl::Advise(IUnknown* sink, DWORD* cookie)
{
    if (!sink || !cookie)
        return E_POINTER;
    IDispatch* events = nullptr;
    // The reference that QueryInterface returns is the one kept in the list; Unadvise or Close
    // releases it.
    if (FAILED(sink->QueryInterface(DIID_DWebBrowserEvents2, reinterpret_cast<void**>(&events))) || !events)
        return CONNECT_E_CANNOTCONNECT;
    *cookie = ++m_lastCookie;
    // Cookies count up from 1, so 0 can serve callers as "not connected".
    m_sinks.emplace_back(*cookie, events);
    return S_OK;
}

HRESULT CWebControl::Unadvise(DWORD cookie)
{
    for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it) {
        if (it->first == cookie) {
            it->second->Release();
            m_sinks.erase(it);
            // Returns at once, because erase has made the iterator invalid.
            return S_OK;
        }
    }
    return CONNECT_E_NOCONNECTION;
}

HRESULT CWebControl::EnumConnections(IEnumConnections** enumerator)
{
    if (enumerator)
        *enumerator = nullptr;
    return E_NOTIMPL;
}
