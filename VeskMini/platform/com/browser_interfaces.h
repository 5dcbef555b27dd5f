// The COM interfaces of the browser control, its ActiveX host and the Internet security manager,
// with the members that the program uses.
#pragma once

#include "platform/win32/gdi.h"
#include "platform/com/ole_auto.h"

typedef GUID GUID_t;
typedef const GUID& REFGUID;
typedef const CLSID& REFCLSID;
// An unsigned integer as wide as a pointer, so a window handle or a message parameter passes
// through it without losing bits on a 64-bit build.
typedef uintptr_t DWORD_PTR;
typedef const OLECHAR* LPCOLESTR;

// An interface is recognised by the value of its id, not by its C++ type: QueryInterface compares
// the requested GUID with these, so an object has to hand out a pointer of exactly the interface
// that the id names.
extern const IID IID_IServiceProvider;
extern const IID IID_IInternetSecurityManager;
extern const IID IID_IObjectWithSite;
extern const IID IID_IWebBrowser2;
extern const IID IID_IConnectionPointContainer;
extern const IID IID_IConnectionPoint;
extern const IID IID_IOleWindow;
extern const IID IID_IOleInPlaceActiveObject;
extern const IID IID_IAxWinHostWindow;
extern const IID IID_IDocHostUIHandlerDispatch;
extern const CLSID CLSID_InternetSecurityManager;
// The service id is the same GUID as the interface id, so a QueryService implementation sees equal
// values for `service` and `riid` when a host asks for the security manager.
#define SID_SInternetSecurityManager IID_IInternetSecurityManager

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
// The literal does not fit a signed 32-bit HRESULT; the cast keeps its bits. The top bit makes the
// result negative, which is what FAILED tests.
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = static_cast<HRESULT>(0x80040202u);
constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200u);
// Tells the caller to fall back on its default handling. As a number it is a failure code, so
// compare against it before a general FAILED check.
constexpr HRESULT INET_E_DEFAULT_ACTION = static_cast<HRESULT>(0x800C0011u);

// The interface id of an interface type, as __uuidof gives it.
template <class T>
const IID& IidOf();

// Creates the layer's own classes; only CLSID_InternetSecurityManager is known.
HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID riid, void** object);

struct IServiceProvider : IUnknown {
    virtual HRESULT QueryService(REFGUID service, REFIID riid, void** object) = 0;

protected:
    ~IServiceProvider() = default;
};

struct IInternetSecurityMgrSite;
struct IEnumString;

constexpr DWORD URLZONE_LOCAL_MACHINE = 0;
constexpr DWORD URLZONE_INTRANET = 1;
constexpr DWORD URLZONE_TRUSTED = 2;
constexpr DWORD URLZONE_INTERNET = 3;
constexpr DWORD URLZONE_UNTRUSTED = 4;
// Allow is zero, so a zero-filled policy buffer already reads as permission. Code that refuses an
// action has to write URLPOLICY_DISALLOW into the buffer explicitly.
constexpr DWORD URLPOLICY_ALLOW = 0x00;
constexpr DWORD URLPOLICY_DISALLOW = 0x03;
constexpr DWORD URLACTION_SCRIPT_RUN = 0x1400;

struct IInternetSecurityManager : IUnknown {
    virtual HRESULT SetSecuritySite(IInternetSecurityMgrSite* site) = 0;
    virtual HRESULT GetSecuritySite(IInternetSecurityMgrSite** site) = 0;
    // The answer in `zone` is one of the URLZONE_ numbers above, 0 to 4.
    virtual HRESULT MapUrlToZone(LPCWSTR url, DWORD* zone, DWORD flags) = 0;
    virtual HRESULT GetSecurityId(LPCWSTR url, BYTE* securityId, DWORD* size, DWORD_PTR reserved) = 0;
    // The policy leaves as raw bytes. A URLPOLICY_ value is a DWORD, so `policySize` must be at
    // least 4 before one is written.
    virtual HRESULT ProcessUrlAction(LPCWSTR url, DWORD action, BYTE* policy, DWORD policySize, BYTE* context,
                                     DWORD contextSize, DWORD flags, DWORD reserved) = 0;
    virtual HRESULT QueryCustomPolicy(LPCWSTR url, REFGUID key, BYTE** policy, DWORD* policySize, BYTE* context,
                                      DWORD contextSize, DWORD reserved) = 0;
    virtual HRESULT SetZoneMapping(DWORD zone, LPCWSTR pattern, DWORD flags) = 0;
    virtual HRESULT GetZoneMappings(DWORD zone, IEnumString** enumerator, DWORD flags) = 0;

protected:
    ~IInternetSecurityManager() = default;
};

struct IObjectWithSite : IUnknown {
    // A null site is the usual way to detach: the object then drops the site that it held.
    virtual HRESULT SetSite(IUnknown* site) = 0;
    virtual HRESULT GetSite(REFIID riid, void** site) = 0;

protected:
    ~IObjectWithSite() = default;
};

struct IOleWindow : IUnknown {
    virtual HRESULT GetWindow(HWND* window) = 0;
    virtual HRESULT ContextSensitiveHelp(BOOL enterMode) = 0;

protected:
    ~IOleWindow() = default;
};

struct IOleInPlaceUIWindow;

// Extends IOleWindow by single inheritance, so a pointer to it also serves wherever an IOleWindow
// or IUnknown is expected, and GetWindow is reached without another query.
struct IOleInPlaceActiveObject : IOleWindow {
    // By the OLE convention S_OK means that the key was consumed and must not be dispatched again,
    // while S_FALSE hands it back to the message loop.
    virtual HRESULT TranslateAccelerator(LPMSG message) = 0;
    virtual HRESULT OnFrameWindowActivate(BOOL activate) = 0;
    virtual HRESULT OnDocWindowActivate(BOOL activate) = 0;
    virtual HRESULT ResizeBorder(const RECT* border, IOleInPlaceUIWindow* window, BOOL frameWindow) = 0;
    virtual HRESULT EnableModeless(BOOL enable) = 0;

protected:
    ~IOleInPlaceActiveObject() = default;
};

struct IConnectionPointContainer;
struct IEnumConnections;
struct IEnumConnectionPoints;

struct IConnectionPoint : IUnknown {
    virtual HRESULT GetConnectionInterface(IID* iid) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
    // The cookie identifies this one connection and is needed to end it. By COM's rules the point
    // holds a reference to the sink until Unadvise, so a sink that also holds the source forms a
    // cycle until then.
    virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
    virtual HRESULT Unadvise(DWORD cookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections** enumerator) = 0;

protected:
    ~IConnectionPoint() = default;
};

struct IConnectionPointContainer : IUnknown {
    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** enumerator) = 0;
    // Gives the point with a reference that the caller releases; CONNECT_E_NOCONNECTION is the
    // customary answer when the container has no point for that id.
    virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

// Events of the control that reach its DWebBrowserEvents2 sinks; the arguments are the page's
// dispatch (the control) and its URL as a VT_BSTR.
constexpr DISPID DISPID_BEFORENAVIGATE2 = 250;
constexpr DISPID DISPID_NAVIGATECOMPLETE2 = 252;
constexpr DISPID DISPID_DOCUMENTCOMPLETE = 259;

// The vtable continues IDispatch's with just these members, so it does not match the system
// interface of the same name. An object built against the full interface cannot be called through
// this type.
struct IWebBrowser2 : IDispatch {
    // Opens the URL or path; flags, target frame, post data and headers are not supported (NULL).
    virtual HRESULT Navigate(BSTR url, VARIANT* flags, VARIANT* targetFrame, VARIANT* postData,
                             VARIANT* headers) = 0;
    // The current document (S_FALSE and NULL before the first page has loaded).
    virtual HRESULT get_Document(IDispatch** document) = 0;
    // Takes VARIANT_TRUE (-1) or VARIANT_FALSE, not a BOOL of 1.
    virtual HRESULT put_RegisterAsDropTarget(VARIANT_BOOL enable) = 0;
    virtual HRESULT put_Silent(VARIANT_BOOL silent) = 0;

protected:
    ~IWebBrowser2() = default;
};

// Consecutive numbers, not bits: compare a menu id for equality and never mask it.
constexpr DWORD CONTEXT_MENU_DEFAULT = 0;
constexpr DWORD CONTEXT_MENU_IMAGE = 1;
constexpr DWORD CONTEXT_MENU_CONTROL = 2;
constexpr DWORD CONTEXT_MENU_TABLE = 3;
constexpr DWORD CONTEXT_MENU_TEXTSELECT = 4;
constexpr DWORD CONTEXT_MENU_ANCHOR = 5;

// These are single bits that are joined with `|`; dialog, no 3D border and no scroll bars together
// give 0x1 | 0x4 | 0x8 = 0x0D.
constexpr DWORD DOCHOSTUIFLAG_DIALOG = 0x00000001;
constexpr DWORD DOCHOSTUIFLAG_NO3DBORDER = 0x00000004;
constexpr DWORD DOCHOSTUIFLAG_SCROLL_NO = 0x00000008;
constexpr DWORD DOCHOSTUIFLAG_THEME = 0x00040000;
constexpr DWORD DOCHOSTUIFLAG_ENABLE_ACTIVEX_INACTIVATE_MODE = 0x20000000;
constexpr DWORD DOCHOSTUIDBLCLK_DEFAULT = 0;

// The dispatch form of the document host's UI handler. ShowContextMenu, ShowUI and
// TranslateAccelerator give their verdict through `result`, while the returned HRESULT just says
// whether the call itself worked.
struct IDocHostUIHandlerDispatch : IDispatch {
    // In `result`, S_OK means that the host dealt with the menu and the control shows none;
    // S_FALSE asks for the control's own menu.
    virtual HRESULT ShowContextMenu(DWORD menuId, DWORD x, DWORD y, IUnknown* commandTarget, IDispatch* object,
                                    HRESULT* result) = 0;
    virtual HRESULT GetHostInfo(DWORD* flags, DWORD* doubleClick) = 0;
    virtual HRESULT ShowUI(DWORD id, IUnknown* activeObject, IUnknown* commandTarget, IUnknown* frame,
                           IUnknown* document, HRESULT* result) = 0;
    virtual HRESULT HideUI() = 0;
    virtual HRESULT UpdateUI() = 0;
    virtual HRESULT EnableModeless(VARIANT_BOOL enable) = 0;
    virtual HRESULT OnDocWindowActivate(VARIANT_BOOL activate) = 0;
    virtual HRESULT OnFrameWindowActivate(VARIANT_BOOL activate) = 0;
    virtual HRESULT ResizeBorder(LONG left, LONG top, LONG right, LONG bottom, IUnknown* window,
                                 VARIANT_BOOL frameWindow) = 0;
    // The parts of a MSG arrive as separate numbers, with the window handle as an integer, so an
    // implementation casts them back before it uses them.
    virtual HRESULT TranslateAccelerator(DWORD_PTR window, DWORD message, DWORD_PTR wParam, DWORD_PTR lParam,
                                         BSTR commandGroup, DWORD commandId, HRESULT* result) = 0;
    // A string returned in `key` is a BSTR that the caller frees, so it has to come from
    // SysAllocString and not from a literal.
    virtual HRESULT GetOptionKeyPath(BSTR* key, DWORD reserved) = 0;
    virtual HRESULT GetDropTarget(IUnknown* dropTarget, IUnknown** hostDropTarget) = 0;
    virtual HRESULT GetExternal(IDispatch** external) = 0;
    virtual HRESULT TranslateUrl(DWORD translate, BSTR urlIn, BSTR* urlOut) = 0;
    virtual HRESULT FilterDataObject(IUnknown* dataObject, IUnknown** filtered) = 0;

protected:
    ~IDocHostUIHandlerDispatch() = default;
};

struct IStream;

// The ActiveX host behind an "AtlAxWin80" window.
struct IAxWinHostWindow : IUnknown {
    virtual HRESULT CreateControl(LPCOLESTR name, HWND window, IStream* stream) = 0;
    virtual HRESULT QueryControl(REFIID riid, void** object) = 0;
    virtual HRESULT SetExternalDispatch(IDispatch* external) = 0;
    virtual HRESULT SetExternalUIHandler(IDocHostUIHandlerDispatch* handler) = 0;

protected:
    ~IAxWinHostWindow() = default;
};

// The primary template is declared without a body. CComPtr<T>::CoCreateInstance asks for
// IidOf<T>(), so each further interface created that way needs a specialisation like this one, or
// the program does not link.
template <>
inline const IID& IidOf<IInternetSecurityManager>()
{
    return IID_IInternetSecurityManager;
}
