// The key/value store that the pages of all windows share. Keys are case-sensitive texts (an empty
// key is a key); values are deep copies of VARIANTs.
#pragma once

#include "Singleton.h"
#include "platform/win32/critical_section.h"
#include "platform/com/ole_auto.h"

#include <map>
#include <string>

// Every operation answers 200 or a failure's masked HRESULT (ResultCode.h) and writes an
// out-parameter only when it is not NULL. A NULL key changes nothing.
class Session : public CSingletonT<Session> {
public:
    Session();
    virtual ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The caller keeps its value; the store keeps a copy.
    virtual LONG AddItem(BSTR bstrKey, VARIANT value, LONG* result);
    virtual LONG RemoveItem(BSTR bstrKey, LONG* result);
    // Replaces the value of a present key only; `existed` tells whether it was present.
    virtual LONG UpdateItem(BSTR bstrKey, VARIANT value, BOOL* existed);
    // Overwrites `out` without clearing it; what it receives belongs to the caller. A missing key
    // leaves a VT_BSTR without text.
    virtual LONG GetItem(BSTR bstrKey, VARIANT* out);
    virtual LONG ItemCount(ULONG* count);
    virtual LONG ClearItem(LONG* result);

private:
    std::map<std::wstring, VARIANT> m_mapItems;
    CRITICAL_SECTION m_csItems;
};
