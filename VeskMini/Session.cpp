/*
 * Keeps VARIANT copies under text keys and guards the map with m_csItems, so that threads of
 * different windows can use it together. An operation takes the lock, looks up its key and only
 * then copies, replaces or erases. The map holds raw VARIANTs, which have no destructor: whoever
 * drops an entry must call VariantClear first, or its string or object leaks.
 */
#include "Session.h"

#include "LogWriter.h"
#include "ResultCode.h"

namespace {

// Writes the optional out-value and returns success, so `value` tells the outcome and the return
// code does not.
template <class T>
LONG Answer(T* out, T value)
{
    if (out)
        *out = value;
    return RESULT_CODE_OK;
}

}  // namespace

Session::Session() { InitializeCriticalSection(&m_csItems); }

Session::~Session()
{
    for (auto& item : m_mapItems)
        VariantClear(&item.second);
    DeleteCriticalSection(&m_csItems);
}

LONG Session::AddItem(BSTR bstrKey, VARIANT value, LONG* result)
{
    if (bstrKey) {
        CScopedLock lock(m_csItems);
        auto it = m_mapItems.find(bstrKey);
        if (it == m_mapItems.end()) {
            // VariantCopy clears its target before copying, so a new entry must start as a valid
            // empty VARIANT and not as random bytes.
            VARIANT empty;
            VariantInit(&empty);
            it = m_mapItems.emplace(bstrKey, empty).first;
            VESK_LOG(LOG_LEVEL_INFO, L"Session:Add session item key:%s", bstrKey);
        } else {
            VESK_LOG(LOG_LEVEL_INFO, L"Session:add an old session item key:%s", bstrKey);
        }
        VariantCopy(&it->second, &value);
    }
    return Answer(result, RESULT_CODE_OK);
}

LONG Session::RemoveItem(BSTR bstrKey, LONG* result)
{
    if (bstrKey) {
        CScopedLock lock(m_csItems);
        auto it = m_mapItems.find(bstrKey);
        if (it != m_mapItems.end()) {
            VariantClear(&it->second);
            m_mapItems.erase(it);
            VESK_LOG(LOG_LEVEL_INFO, L"Session:Session item[bstrKey=%s] is removed.", bstrKey);
        } else {
            VESK_LOG(LOG_LEVEL_INFO, L"Session:Session item[bstrKey=%s] is not exsiting.", bstrKey);
        }
    }
    return Answer(result, RESULT_CODE_OK);
}

LONG Session::UpdateItem(BSTR bstrKey, VARIANT value, BOOL* existed)
{
    if (!bstrKey)
        return RESULT_CODE_OK;
    CScopedLock lock(m_csItems);
    auto it = m_mapItems.find(bstrKey);
    // An absent key is still a success; only `existed` shows that nothing was stored.
    if (it == m_mapItems.end())
        return Answer(existed, FALSE);
    VariantCopy(&it->second, &value);
    VESK_LOG(LOG_LEVEL_INFO, L"Session:Session item key:%s is existing,update it.", bstrKey);
    return Answer(existed, TRUE);
}

LONG Session::GetItem(BSTR bstrKey, VARIANT* out)
{
    if (!bstrKey || !out)
        return RESULT_CODE_OK;
    CScopedLock lock(m_csItems);
    // `out` may be uninitialised memory, so it is set without being cleared. The null BSTR also
    // gives VariantCopy a valid target to clear.
    out->vt = VT_BSTR;
    out->bstrVal = nullptr;
    // Stays E_FAIL for a missing key, which leads to the error return below.
    HRESULT hr = E_FAIL;
    auto it = m_mapItems.find(bstrKey);
    if (it != m_mapItems.end()) {
        hr = VariantCopy(out, &it->second);
        // A stored empty value is handed out as an allocated empty string, so the caller always
        // gets a text here.
        if (out->vt == VT_EMPTY) {
            out->vt = VT_BSTR;
            out->bstrVal = SysAllocString(L"");
        }
    } else {
        VESK_LOG(LOG_LEVEL_INFO, L"Session:Session item[bstrKey=%s] was not found.", bstrKey);
    }
    if (FAILED(hr)) {
        VESK_LOG(LOG_LEVEL_ERROR, L"Session:Get session item[bstrKey=%s] with error: 0x%08X", bstrKey, hr);
        return ResultCode(hr);
    }
    return RESULT_CODE_OK;
}

LONG Session::ItemCount(ULONG* count)
{
    CScopedLock lock(m_csItems);
    return Answer(count, static_cast<ULONG>(m_mapItems.size()));
}

LONG Session::ClearItem(LONG* result)
{
    {
        CScopedLock lock(m_csItems);
        if (!m_mapItems.empty())
            VESK_LOG(LOG_LEVEL_INFO, L"Session:ClearItem remove all item.");
        for (auto it = m_mapItems.begin(); it != m_mapItems.end();) {
            VariantClear(&it->second);
            // erase returns the next entry, which keeps the loop valid while the map shrinks.
            it = m_mapItems.erase(it);
        }
    }
    return Answer(result, RESULT_CODE_OK);
}
