// Helpers for the layer's own COM objects: reference counting that deletes the object with its
// last reference, QueryInterface from a table, and IDispatch without type information.
#pragma once

#include "platform/com/com.h"

#include <atomic>
#include <initializer_list>
#include <utility>

class CountedObject {
protected:
    virtual ~CountedObject() = default;
    ULONG AddReference() { return ++m_references; }
    ULONG DropReference()
    {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<ULONG> m_references{1};
};

// Gives the pointer of the first entry whose IID matches, with a reference added.
HRESULT QueryFromTable(REFIID riid, void** object, std::initializer_list<std::pair<const IID*, IUnknown*>> entries);

template <class Interface>
class DispatchWithoutTypes : public Interface {
public:
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        if (count)
            *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* dispIds) override
    {
        if (dispIds)
            dispIds[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }

protected:
    ~DispatchWithoutTypes() = default;
};
