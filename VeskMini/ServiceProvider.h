// The site of a browser window's control: it answers the Internet security manager service with
// itself, decides about the program's own pages and asks the system's manager about the rest.
#pragma once

#include "platform/com/atl.h"

#include <string>

// Its reference counting counts nothing: the window object owns it.
class CServiceProviderImpl : public IServiceProvider, public IInternetSecurityManager {
public:
    // `pageFolder` is the canonical folder of the program's own pages.
    explicit CServiceProviderImpl(std::wstring pageFolder);
    virtual ~CServiceProviderImpl() = default;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT QueryService(REFGUID service, REFIID riid, void** object) override;

    HRESULT SetSecuritySite(IInternetSecurityMgrSite* site) override;
    HRESULT GetSecuritySite(IInternetSecurityMgrSite** site) override;
    HRESULT MapUrlToZone(LPCWSTR url, DWORD* zone, DWORD flags) override;
    HRESULT GetSecurityId(LPCWSTR url, BYTE* securityId, DWORD* size, DWORD_PTR reserved) override;
    HRESULT ProcessUrlAction(LPCWSTR url, DWORD action, BYTE* policy, DWORD policySize, BYTE* context,
                             DWORD contextSize, DWORD flags, DWORD reserved) override;
    HRESULT QueryCustomPolicy(LPCWSTR url, REFGUID key, BYTE** policy, DWORD* policySize, BYTE* context,
                              DWORD contextSize, DWORD reserved) override;
    HRESULT SetZoneMapping(DWORD zone, LPCWSTR pattern, DWORD flags) override;
    HRESULT GetZoneMappings(DWORD zone, IEnumString** enumerator, DWORD flags) override;

    CComPtr<IInternetSecurityManager> m_spDefaultManager;

private:
    bool IsOwnPage(LPCWSTR url) const;

    const std::wstring m_pageFolder;
};
