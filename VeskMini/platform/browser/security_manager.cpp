// The system's Internet security manager of the layer. WebKit gives no page a zone of its own, so
// every URL is in the Internet zone and every decision is the default one; the program's own
// manager decides about its pages and asks this one about everything else.
#include "platform/com/browser_interfaces.h"
#include "platform/com/com_object.h"

namespace {

class SystemSecurityManager final : public IInternetSecurityManager, private CountedObject {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        return QueryFromTable(riid, object, {{&IID_IUnknown, this}, {&IID_IInternetSecurityManager, this}});
    }
    ULONG AddRef() override { return AddReference(); }
    ULONG Release() override { return DropReference(); }
    HRESULT SetSecuritySite(IInternetSecurityMgrSite*) override { return S_OK; }
    HRESULT GetSecuritySite(IInternetSecurityMgrSite** site) override
    {
        if (site)
            *site = nullptr;
        return E_FAIL;
    }
    HRESULT MapUrlToZone(LPCWSTR url, DWORD* zone, DWORD) override
    {
        if (!url || !zone)
            return E_INVALIDARG;
        *zone = URLZONE_INTERNET;
        return S_OK;
    }
    HRESULT GetSecurityId(LPCWSTR, BYTE*, DWORD*, DWORD_PTR) override { return INET_E_DEFAULT_ACTION; }
    HRESULT ProcessUrlAction(LPCWSTR, DWORD, BYTE*, DWORD, BYTE*, DWORD, DWORD, DWORD) override
    {
        return INET_E_DEFAULT_ACTION;
    }
    HRESULT QueryCustomPolicy(LPCWSTR, REFGUID, BYTE** policy, DWORD* size, BYTE*, DWORD, DWORD) override
    {
        if (policy)
            *policy = nullptr;
        if (size)
            *size = 0;
        return INET_E_DEFAULT_ACTION;
    }
    HRESULT SetZoneMapping(DWORD, LPCWSTR, DWORD) override { return INET_E_DEFAULT_ACTION; }
    HRESULT GetZoneMappings(DWORD, IEnumString** enumerator, DWORD) override
    {
        if (enumerator)
            *enumerator = nullptr;
        return INET_E_DEFAULT_ACTION;
    }

private:
    ~SystemSecurityManager() override = default;
};

}  // namespace

HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    if (classId != CLSID_InternetSecurityManager || !(context & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    auto* manager = new SystemSecurityManager;
    const HRESULT hr = manager->QueryInterface(riid, object);
    manager->Release();
    return hr;
}
