#include "EventCenter.h"

#include "LogWriter.h"
#include "ResultCode.h"
#include "platform/win32/threads.h"

#include <utility>
#include <vector>

namespace {

bool IsEmptyName(BSTR name) { return !name || !*name; }

// Object owners are kept whole: on this platform a reference does not fit 32 bits.
uintptr_t OwnerKey(const VARIANT& owner)
{
    // Both object types keep their pointer in the same place of the union, so punkVal reads
    // either. Other types use the unsigned 32-bit number: a VT_I4 of -1 becomes 4294967295.
    if (owner.vt == VT_DISPATCH || owner.vt == VT_UNKNOWN)
        return reinterpret_cast<uintptr_t>(owner.punkVal);
    return owner.ulVal;
}

// Cuts the key to 32 bits for the %d formats, so two different owners can look the same in the
// log.
int Shown(uintptr_t ownerKey) { return static_cast<int>(ownerKey); }

int ThreadShown() { return static_cast<int>(GetCurrentThreadId()); }

// References are let go after the lock is released: a function object may call its own thread when
// it goes.
void ReleaseAll(const std::vector<IDispatch*>& functions)
{
    for (IDispatch* function : functions)
        function->Release();
}

// LogInit sets the level to LOG_LEVEL_INFO (4), so these LOG_LEVEL_DETAIL (5) lines are dropped
// while that level stands.
void LogValueType(const VARIANT& value)
{
    switch (value.vt) {
    case VT_EMPTY:
        VESK_LOG(LOG_LEVEL_DETAIL, L"VT:VT_EMPTY");
        break;
    case VT_I4:
    case VT_INT:
        VESK_LOG(LOG_LEVEL_DETAIL, L"VT:VT_INT Value:%d", value.lVal);
        break;
    case VT_UI4:
    case VT_UINT:
        VESK_LOG(LOG_LEVEL_DETAIL, L"VT:VT_UINT Value:%u", value.ulVal);
        break;
    case VT_I8:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
        VESK_LOG(LOG_LEVEL_DETAIL, L"VT:VT_I8 Value:%d", value.lVal);
        break;
    case VT_UI8:
        VESK_LOG(LOG_LEVEL_DETAIL, L"VT:VT_UI8 Value:%u", value.ulVal);
        break;
    // VARIANT_TRUE is -1, so a true value is logged as -1.
    case VT_BOOL:
        VESK_LOG(LOG_LEVEL_DETAIL, L"VT:VT_BOOL Value:%d", static_cast<int>(value.boolVal));
        break;
    case VT_BSTR:
        VESK_LOG(LOG_LEVEL_DETAIL, L"VT:VT_BSTR Value:%s", value.bstrVal);
        break;
    case VT_DISPATCH:
        VESK_LOG(LOG_LEVEL_DETAIL, L"VT:VT_DISPATCH Value:%d", Shown(reinterpret_cast<uintptr_t>(value.pdispVal)));
        break;
    case VT_UNKNOWN:
        VESK_LOG(LOG_LEVEL_DETAIL, L"VT:VT_UNKNOWN Value:%d", Shown(reinterpret_cast<uintptr_t>(value.punkVal)));
        break;
    default:
        break;
    }
}

}  // namespace

EventCenter::EventCenter() { InitializeCriticalSection(&m_csEvents); }

EventCenter::~EventCenter()
{
    // No lock is taken, so no other thread may still be using the object. Flagged entries hold no
    // function and need no Release.
    for (auto& event : m_mapEvents) {
        if (event.second.function)
            event.second.function->Release();
    }
    DeleteCriticalSection(&m_csEvents);
}

LONG EventCenter::RegUserEvent(BSTR name, VARIANT* function, VARIANT owner, VARIANT_BOOL* ok)
{
    if (ok)
        *ok = VARIANT_TRUE;
    const uintptr_t ownerKey = OwnerKey(owner);
    // An empty name or a zero owner stores nothing, yet counts as success, and `ok` stays
    // VARIANT_TRUE.
    if (IsEmptyName(name) || ownerKey == 0)
        return RESULT_CODE_OK;
    VESK_LOG(LOG_LEVEL_INFO, L"EventCenter::RegUserEvent in thread:[%d],document:[%d],event name:[%s]", ThreadShown(),
             Shown(ownerKey), name);

    if (function && function->vt == VT_DISPATCH && function->pdispVal) {
        // The reference is taken before the entry becomes visible to other threads, which could
        // otherwise release it first. Nothing looks for duplicates: a function registered twice is
        // called twice per firing.
        function->pdispVal->AddRef();
        CScopedLock lock(m_csEvents);
        m_mapEvents.emplace(name, EventEntry{ownerKey, function->pdispVal, 0});
        return RESULT_CODE_OK;
    }
    if (function && function->vt == VT_BSTR && function->bstrVal)
        VESK_LOG(LOG_LEVEL_ERROR, L"EventCenter::RegUserEvent,Please do not RegUserEvent with function name,%s.",
                 function->bstrVal);
    VESK_LOG(LOG_LEVEL_ERROR, L"EventCenter::RegUserEvent exit with error 0x%08X", E_FAIL);
    if (ok)
        *ok = VARIANT_FALSE;
    return ResultCode(E_FAIL);
}

LONG EventCenter::UnRegUserEvent(VARIANT owner)
{
    const uintptr_t ownerKey = OwnerKey(owner);
    VESK_LOG(LOG_LEVEL_INFO, L"EventCenter::UnRegUserEvent in thread:[%d],document:[%d]", ThreadShown(), Shown(ownerKey));
    if (ownerKey == 0)
        return RESULT_CODE_OK;

    std::vector<IDispatch*> dropped;
    {
        CScopedLock lock(m_csEvents);
        // Only a completely empty map is an error. When entries exist but none belongs to this
        // owner, the answer is still 200.
        if (m_mapEvents.empty()) {
            VESK_LOG(LOG_LEVEL_ERROR, L"EventCenter::UnRegUserEvent, Js Not Reg UserEvent.");
            VESK_LOG(LOG_LEVEL_ERROR, L"EventCenter::UnRegUserEvent exit with error 0x%08X", E_FAIL);
            return ResultCode(E_FAIL);
        }
        for (auto it = m_mapEvents.begin(); it != m_mapEvents.end();) {
            EventEntry& entry = it->second;
            if (entry.ownerKey != ownerKey) {
                ++it;
                continue;
            }
            // Taking the pointer out of the entry means it is released exactly once: a later pass
            // over the same flagged entry finds null.
            if (entry.function)
                dropped.push_back(std::exchange(entry.function, nullptr));
            // An entry of the event being fired stays in the map with its flag, and HasLiveEntry
            // then rejects it, so a call still waiting in the snapshot is skipped.
            if (it->first == m_strFiringEvent) {
                entry.removed = 1;
                ++it;
            } else {
                it = m_mapEvents.erase(it);
            }
        }
    }
    ReleaseAll(dropped);
    return RESULT_CODE_OK;
}

LONG EventCenter::UnRegUserEventEx(BSTR name, VARIANT owner)
{
    const uintptr_t ownerKey = OwnerKey(owner);
    VESK_LOG(LOG_LEVEL_INFO, L"EventCenter::UnRegUserEventEx in thread:[%d],eventname:[%s],document:[%d]", ThreadShown(),
             name, Shown(ownerKey));
    if (IsEmptyName(name) || ownerKey == 0)
        return RESULT_CODE_OK;

    bool found = false;
    std::vector<IDispatch*> dropped;
    {
        CScopedLock lock(m_csEvents);
        // One test serves the whole loop: the lock keeps the marker from changing, and all entries
        // in the range carry this name.
        const bool firing = m_strFiringEvent == name;
        auto range = m_mapEvents.equal_range(name);
        for (auto it = range.first; it != range.second;) {
            EventEntry& entry = it->second;
            if (entry.ownerKey != ownerKey) {
                ++it;
                continue;
            }
            // An entry that was flagged earlier but not yet erased also counts as found.
            found = true;
            if (entry.function)
                dropped.push_back(std::exchange(entry.function, nullptr));
            if (firing) {
                entry.removed = 1;
                ++it;
            } else {
                it = m_mapEvents.erase(it);
            }
        }
    }
    ReleaseAll(dropped);
    if (!found) {
        VESK_LOG(LOG_LEVEL_ERROR, L"EventCenter::UnRegUserEventEx, Not have the event %s.", name);
        VESK_LOG(LOG_LEVEL_ERROR, L"EventCenter::UnRegUserEventEx exit with error 0x%08X", E_FAIL);
        return ResultCode(E_FAIL);
    }
    return RESULT_CODE_OK;
}

HRESULT EventCenter::InvokeCallback(IDispatch* function, VARIANT* value, VARIANT* result)
{
    // Prepared first, so that the caller can clear `result` even when the call fails without
    // writing to it.
    VariantInit(result);
    DISPPARAMS params{value, nullptr, 1, 0};
    UINT argumentError = 0;
    const HRESULT hr = function->Invoke(DISPID_VALUE, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &params, result,
                                        nullptr, &argumentError);
    if (FAILED(hr))
        VESK_LOG(LOG_LEVEL_ERROR, L"Invoke anonymous JS function with error:0x%008X", hr);
    return hr;
}

// Compares owner and function together. FireUserEvent holds its own reference to the function
// meanwhile, so the address cannot have passed to a new object.
bool EventCenter::HasLiveEntry(const std::wstring& name, uintptr_t ownerKey, IDispatch* function)
{
    CScopedLock lock(m_csEvents);
    auto range = m_mapEvents.equal_range(name);
    for (auto it = range.first; it != range.second; ++it) {
        const EventEntry& entry = it->second;
        if (!entry.removed && entry.ownerKey == ownerKey && entry.function == function)
            return true;
    }
    return false;
}

LONG EventCenter::FireUserEvent(BSTR name, VARIANT* value, VARIANT* result)
{
    // E_FAIL stands until a function has been called, so a name without live functions or a
    // missing value gives 16389. Afterwards the last call decides, and its success hides an
    // earlier failure.
    HRESULT hr = E_FAIL;
    VARIANT returned;
    VariantInit(&returned);

    if (!IsEmptyName(name) && value) {
        VESK_LOG(LOG_LEVEL_INFO, L"EventCenter::FireUserEvent in thread:[%d],the event name is %s.", ThreadShown(), name);
        const std::wstring event = name;
        std::vector<std::pair<uintptr_t, IDispatch*>> calls;
        bool registered = false;
        {
            CScopedLock lock(m_csEvents);
            m_strFiringEvent = event;
            auto range = m_mapEvents.equal_range(event);
            registered = range.first != range.second;
            for (auto it = range.first; it != range.second;) {
                if (it->second.removed) {
                    it = m_mapEvents.erase(it);
                    continue;
                }
                if (it->second.function) {
                    // The snapshot's own reference keeps the function alive if it is unregistered
                    // while the calls run.
                    it->second.function->AddRef();
                    calls.emplace_back(it->second.ownerKey, it->second.function);
                }
                ++it;
            }
        }
        // `registered` was set before flagged entries were erased, so a name that had only those
        // is not reported as missing.
        if (!registered)
            VESK_LOG(LOG_LEVEL_ERROR, L"EventCenter::FireUserEvent, Not have the event %s.", name);

        for (const auto& call : calls) {
            // Checked before each call because an earlier function may have unregistered this one:
            // if A drops B's owner, B is not called.
            if (!HasLiveEntry(event, call.first, call.second))
                continue;
            VARIANT callResult;
            hr = InvokeCallback(call.second, value, &callResult);
            // Frees the previous function's value, then takes over the new one by plain copy;
            // callResult must not be cleared as well.
            VariantClear(&returned);
            returned = callResult;
            LogValueType(*value);
        }
        for (const auto& call : calls)
            call.second->Release();
    }

    {
        CScopedLock lock(m_csEvents);
        m_strFiringEvent.clear();
    }
    if (FAILED(hr))
        VESK_LOG(LOG_LEVEL_ERROR, L"EventCenter::FireUserEvent exit with error 0x%08X", hr);
    // Ownership of the value moves to the caller, who has to clear it. Whatever `result` held
    // before is overwritten without being freed.
    if (result)
        *result = returned;
    else
        VariantClear(&returned);
    return ResultCode(hr);
}
