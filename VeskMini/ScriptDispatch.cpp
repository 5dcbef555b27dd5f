/*
 * Lets scripts call registered handlers by name through IDispatch. Constructors fill the map,
 * GetIDsOfNames turns a name into its stored DISPID, and Invoke passes that number to
 * InvokeScriptMethod, which finds the handler and runs it on this object.
 */
#include "ScriptDispatch.h"

HRESULT CScriptDispatch::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID_DWebBrowserEvents2) {
        *object = static_cast<DWebBrowserEvents2*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CScriptDispatch::AddRef() { return 1; }

ULONG CScriptDispatch::Release() { return 1; }

HRESULT CScriptDispatch::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }

HRESULT CScriptDispatch::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

HRESULT CScriptDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* dispIds)
{
    if (!names || !names[0] || count == 0 || !dispIds)
        return E_INVALIDARG;
    dispIds[0] = GetScriptDispId(names[0]);
    return dispIds[0] == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK;
}

HRESULT CScriptDispatch::Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                                UINT*)
{
    // The object also answers as DWebBrowserEvents2, whose event numbers lie far below 100000, so
    // this base handles none of them.
    if (member < SCRIPT_DISPID_FIRST)
        return E_NOTIMPL;
    return InvokeScriptMethod(member, params, result);
}

void CScriptDispatch::RegisterHandler(const std::wstring& name, ScriptMethodHandler handler)
{
    // The size before insertion gives the number: 100000, then 100001. A repeated name would not
    // enlarge the map, and the next new name would then share its DISPID.
    const auto dispId = static_cast<DISPID>(SCRIPT_DISPID_FIRST + m_mapScriptMethods.size());
    m_mapScriptMethods[name] = ScriptMethodEntry{dispId, std::move(handler)};
}

DISPID CScriptDispatch::GetScriptDispId(const std::wstring& name) const
{
    auto it = m_mapScriptMethods.find(name);
    return it == m_mapScriptMethods.end() ? DISPID_UNKNOWN : it->second.dispId;
}

HRESULT CScriptDispatch::InvokeScriptMethod(DISPID dispId, DISPPARAMS* params, VARIANT* result)
{
    for (const auto& method : m_mapScriptMethods) {
        if (method.second.dispId != dispId)
            continue;
        if (!params)
            return E_INVALIDARG;
        // The handler returns nothing, so S_OK says only that it ran.
        method.second.handler(*this, params, result);
        return S_OK;
    }
    return E_NOTIMPL;
}
