/*
 * Answers a host's request for a security manager with this object itself, then decides zones and
 * actions for URLs. MapUrlToZone and ProcessUrlAction first ask IsOwnPage; a URL outside the page
 * folder goes on to m_spDefaultManager. That pointer may be empty, so the forwarding methods test
 * it and have a fallback answer of their own.
 */
#include "ServiceProvider.h"

#include "PageFolder.h"

#include <cstring>

CServiceProviderImpl::CServiceProviderImpl(std::wstring pageFolder) : m_pageFolder(std::move(pageFolder)) {}

HRESULT CServiceProviderImpl::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // Both base interfaces derive from IUnknown, so the cast must name one of them. Using
    // IServiceProvider each time gives one IUnknown address, which COM uses as the object's
    // identity.
    if (riid == IID_IUnknown || riid == IID_IServiceProvider) {
        *object = static_cast<IServiceProvider*>(this);
        return S_OK;
    }
    if (riid == IID_IInternetSecurityManager) {
        *object = static_cast<IInternetSecurityManager*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// The constant count means Release never deletes, so a pointer handed out is valid only as long as
// the object itself lives.
ULONG CServiceProviderImpl::AddRef() { return 1; }

ULONG CServiceProviderImpl::Release() { return 1; }

HRESULT CServiceProviderImpl::QueryService(REFGUID service, REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (service == SID_SInternetSecurityManager && riid == IID_IInternetSecurityManager) {
        *object = static_cast<IInternetSecurityManager*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

bool CServiceProviderImpl::IsOwnPage(LPCWSTR url) const { return url && IsPageInFolder(url, m_pageFolder); }

HRESULT CServiceProviderImpl::SetSecuritySite(IInternetSecurityMgrSite* site)
{
    return m_spDefaultManager ? m_spDefaultManager->SetSecuritySite(site) : S_OK;
}

HRESULT CServiceProviderImpl::GetSecuritySite(IInternetSecurityMgrSite** site)
{
    return m_spDefaultManager ? m_spDefaultManager->GetSecuritySite(site) : E_FAIL;
}

HRESULT CServiceProviderImpl::MapUrlToZone(LPCWSTR url, DWORD* zone, DWORD flags)
{
    if (IsOwnPage(url) && zone) {
        *zone = URLZONE_LOCAL_MACHINE;
        return S_OK;
    }
    // INET_E_DEFAULT_ACTION leaves the decision to the caller's built-in handling. An own page
    // also comes here when `zone` is NULL.
    return m_spDefaultManager ? m_spDefaultManager->MapUrlToZone(url, zone, flags) : INET_E_DEFAULT_ACTION;
}

HRESULT CServiceProviderImpl::GetSecurityId(LPCWSTR, BYTE*, DWORD*, DWORD_PTR) { return INET_E_DEFAULT_ACTION; }

HRESULT CServiceProviderImpl::ProcessUrlAction(LPCWSTR url, DWORD action, BYTE* policy, DWORD policySize,
                                               BYTE* context, DWORD contextSize, DWORD flags, DWORD reserved)
{
    const bool own = IsOwnPage(url);
    if (own && policy && policySize >= sizeof(DWORD)) {
        const DWORD allow = URLPOLICY_ALLOW;
        // `policy` is a plain byte buffer with no promised DWORD alignment, hence the byte copy.
        std::memcpy(policy, &allow, sizeof allow);
        return S_OK;
    }
    // An own page gets this far only when its buffer is missing or smaller than a DWORD.
    if (!m_spDefaultManager)
        return own ? E_FAIL : INET_E_DEFAULT_ACTION;
    return m_spDefaultManager->ProcessUrlAction(url, action, policy, policySize, context, contextSize, flags,
                                                reserved);
}

HRESULT CServiceProviderImpl::QueryCustomPolicy(LPCWSTR url, REFGUID key, BYTE** policy, DWORD* policySize,
                                                BYTE* context, DWORD contextSize, DWORD reserved)
{
    if (!m_spDefaultManager)
        return E_FAIL;
    return m_spDefaultManager->QueryCustomPolicy(url, key, policy, policySize, context, contextSize, reserved);
}

HRESULT CServiceProviderImpl::SetZoneMapping(DWORD, LPCWSTR, DWORD) { return S_OK; }

HRESULT CServiceProviderImpl::GetZoneMappings(DWORD, IEnumString** enumerator, DWORD)
{
    if (enumerator)
        *enumerator = nullptr;
    return S_OK;
}
