// A script function as the window layer's will be: it belongs to the thread of a call window, runs
// there whichever thread calls it, and the caller waits for it.
#pragma once

#include "platform/win32/messages.h"
#include "platform/com/ole_auto.h"
#include "test_variants.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

class ScriptFunction final : public IDispatch {
public:
    // Gets the call's one argument and its result slot.
    using Body = std::function<HRESULT(VARIANT* argument, VARIANT* result)>;

    // The caller holds the one reference.
    static ScriptFunction* Create(HWND ownerWindow, Body body);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** typeInfo) override;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* dispIds) override;
    HRESULT Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError) override;

    ULONG References() const { return m_references; }
    // The threads that its calls ran on, in order.
    std::vector<DWORD> CallThreads() const;

private:
    ScriptFunction(HWND ownerWindow, Body body) : m_ownerWindow(ownerWindow), m_body(std::move(body)) {}

    HRESULT Call(VARIANT* argument, VARIANT* result);

    const HWND m_ownerWindow;
    const Body m_body;
    std::atomic<ULONG> m_references{1};
    mutable std::mutex m_mutex;
    std::vector<DWORD> m_callThreads;
};
