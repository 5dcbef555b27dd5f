// The layer's own side of handles: every handle names a live object in one process-wide table, so
// a stale or doubly closed handle is refused instead of touching freed memory.
#pragma once

#include "platform/win32/handles.h"

#include <memory>

class KernelObject {
public:
    virtual ~KernelObject() = default;
    virtual DWORD Wait(DWORD milliseconds);
};

HANDLE RegisterHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> LookupHandleOf(HANDLE handle)
{
    return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}
