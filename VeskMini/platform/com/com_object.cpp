/*
 * Answers QueryInterface from a table: the first equal IID wins and its pointer leaves with a
 * reference for the caller; a miss nulls the output.
 */
#include "platform/com/com_object.h"

HRESULT QueryFromTable(REFIID riid, void** object, std::initializer_list<std::pair<const IID*, IUnknown*>> entries)
{
    if (!object)
        return E_POINTER;
    for (const auto& entry : entries) {
        if (*entry.first == riid) {
            entry.second->AddRef();
            *object = entry.second;
            return S_OK;
        }
    }
    *object = nullptr;
    return E_NOINTERFACE;
}
