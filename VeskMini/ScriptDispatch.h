// The script object of a window (`window.external`): an IDispatch whose methods are handlers that the
// window classes register by name. The n-th name registered gets DISPID 100000 + n.
#pragma once

#include "platform/com/web_browser_events.h"

#include <functional>
#include <map>
#include <string>
#include <type_traits>

class CScriptDispatch;

constexpr DISPID SCRIPT_DISPID_FIRST = 100000;

// Calls a method of the registering class on the script object; `result` is NULL when the caller
// wants none, and the arguments come last first.
typedef std::function<void(CScriptDispatch& self, DISPPARAMS* params, VARIANT* result)> ScriptMethodHandler;

struct ScriptMethodEntry {
    DISPID dispId;
    ScriptMethodHandler handler;
};

// Its reference counting counts nothing: the window object that derives from it owns it.
class CScriptDispatch : public DWebBrowserEvents2 {
public:
    CScriptDispatch() = default;
    CScriptDispatch(const CScriptDispatch&) = delete;
    CScriptDispatch& operator=(const CScriptDispatch&) = delete;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** typeInfo) override;
    // A name that no method registered gives DISPID_UNKNOWN and DISP_E_UNKNOWNNAME.
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* dispIds) override;
    // Runs the method whatever the flags say (call, property read or write) and answers S_OK;
    // E_NOTIMPL for a DISPID below 100000 or one that no method has.
    HRESULT Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError) override;

    // DISPID_UNKNOWN for a name that no method registered (names are case-sensitive).
    DISPID GetScriptDispId(const std::wstring& name) const;
    // Runs the handler of the DISPID: S_OK after it ran, E_NOTIMPL when no method has the DISPID.
    HRESULT InvokeScriptMethod(DISPID dispId, DISPPARAMS* params, VARIANT* result);

protected:
    ~CScriptDispatch() = default;

    // Called from constructors only, each name once; `handler` is a member of the registering class.
    template <class Owner>
    void RegisterScriptMethod(const std::wstring& name, void (Owner::*handler)(DISPPARAMS*, VARIANT*))
    {
        static_assert(std::is_base_of<CScriptDispatch, Owner>::value, "a handler belongs to a script object");
        // The cast to the registering class finds its object wherever the script object lies in it.
        RegisterHandler(name, [handler](CScriptDispatch& self, DISPPARAMS* params, VARIANT* result) {
            (static_cast<Owner&>(self).*handler)(params, result);
        });
    }

private:
    void RegisterHandler(const std::wstring& name, ScriptMethodHandler handler);

    std::map<std::wstring, ScriptMethodEntry> m_mapScriptMethods;
};
