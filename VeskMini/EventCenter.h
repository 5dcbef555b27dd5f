// Named events between the pages of all windows: pages register script functions under a name and an
// owner, and any page fires the name with one value.
#pragma once

#include "Singleton.h"
#include "platform/win32/critical_section.h"
#include "platform/com/ole_auto.h"

#include <map>
#include <string>

struct EventEntry {
    // The owner argument's value: its object reference for an object, else its 32-bit number.
    uintptr_t ownerKey;
    // Holds one reference; NULL once the registration has been dropped.
    IDispatch* function;
    // 1 when dropped while its event was being fired; erased later.
    LONG removed;
};

// Every operation answers 200 or a failure's masked HRESULT (ResultCode.h).
class EventCenter : public CSingletonT<EventCenter> {
public:
    EventCenter();
    ~EventCenter();
    EventCenter(const EventCenter&) = delete;
    EventCenter& operator=(const EventCenter&) = delete;

    // `function` must hold a script function object (VT_DISPATCH); `ok` may be NULL.
    virtual LONG RegUserEvent(BSTR name, VARIANT* function, VARIANT owner, VARIANT_BOOL* ok);
    virtual LONG UnRegUserEvent(VARIANT owner);
    virtual LONG UnRegUserEventEx(BSTR name, VARIANT owner);
    // Calls the name's functions in the order of registration and hands the last one's return value
    // to `result` (may be NULL). No lock is held while a function runs.
    virtual LONG FireUserEvent(BSTR name, VARIANT* value, VARIANT* result);

    // Calls the function's default member with the value as its one argument.
    static HRESULT InvokeCallback(IDispatch* function, VARIANT* value, VARIANT* result);

private:
    bool HasLiveEntry(const std::wstring& name, uintptr_t ownerKey, IDispatch* function);

    std::wstring m_strFiringEvent;
    std::multimap<std::wstring, EventEntry> m_mapEvents;
    CRITICAL_SECTION m_csEvents;
};
