#include "script_function.h"

#include "call_window.h"
#include "platform/win32/threads.h"

ScriptFunction* ScriptFunction::Create(HWND ownerWindow, Body body)
{
    return new ScriptFunction(ownerWindow, std::move(body));
}

HRESULT ScriptFunction::QueryInterface(REFIID riid, void** object)
{
    if (riid != IID_IUnknown && riid != IID_IDispatch) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    *object = static_cast<IDispatch*>(this);
    return S_OK;
}

ULONG ScriptFunction::AddRef() { return ++m_references; }

ULONG ScriptFunction::Release()
{
    // The count is kept in a local, since members cannot be read after the delete.
    const ULONG left = --m_references;
    if (left == 0)
        delete this;
    return left;
}

HRESULT ScriptFunction::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }

HRESULT ScriptFunction::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

HRESULT ScriptFunction::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return DISP_E_UNKNOWNNAME; }

HRESULT ScriptFunction::Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO*, UINT*)
{
    if (member != DISPID_VALUE || !(flags & DISPATCH_METHOD) || !params || params->cArgs != 1)
        return DISP_E_MEMBERNOTFOUND;
    // The thread id is 0 when the window does not exist, for example after it was destroyed.
    const DWORD owner = GetWindowThreadProcessId(m_ownerWindow, nullptr);
    if (owner == 0)
        return E_FAIL;
    if (owner == GetCurrentThreadId())
        return Call(params->rgvarg, result);
    // The lambda refers to this call's own variables, so the call must wait until it has run.
    return static_cast<HRESULT>(
        RunOnWindowThread(m_ownerWindow, [&] { return static_cast<LRESULT>(Call(params->rgvarg, result)); }));
}

std::vector<DWORD> ScriptFunction::CallThreads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_callThreads;
}

HRESULT ScriptFunction::Call(VARIANT* argument, VARIANT* result)
{
    {
        // The lock ends before the body starts, so the body may call CallThreads or Invoke again
        // without a deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_callThreads.push_back(GetCurrentThreadId());
    }
    return m_body(argument, result);
}
