/*
 * Answers a browser control's questions about its host: which interfaces it offers, whether a
 * context menu appears, which flags apply and which object page scripts see as the external one.
 * The answers are fixed or follow from the arguments, except the external object, which is read
 * from m_pExternal.
 */
#include "DocHostUIHandler.h"

HRESULT CDocHostUIHandler::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IDocHostUIHandlerDispatch) {
        *object = static_cast<IDocHostUIHandlerDispatch*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CDocHostUIHandler::AddRef() { return 1; }

ULONG CDocHostUIHandler::Release() { return 1; }

// S_FALSE lets the control show its standard menu, only on controls such as text fields.
HRESULT CDocHostUIHandler::ShowContextMenu(DWORD menuId, DWORD, DWORD, IUnknown*, IDispatch*, HRESULT* result)
{
    // S_OK tells the control that the host has dealt with the menu, so none appears.
    if (result)
        *result = menuId == CONTEXT_MENU_CONTROL ? S_FALSE : S_OK;
    return S_OK;
}

HRESULT CDocHostUIHandler::GetHostInfo(DWORD* flags, DWORD* doubleClick)
{
    if (flags)
        *flags = DOCHOSTUIFLAG_DIALOG | DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO | DOCHOSTUIFLAG_THEME |
                 DOCHOSTUIFLAG_ENABLE_ACTIVEX_INACTIVATE_MODE;
    if (doubleClick)
        *doubleClick = DOCHOSTUIDBLCLK_DEFAULT;
    return S_OK;
}

// The stored pointer goes out as it is, also while it is still null.
HRESULT CDocHostUIHandler::GetExternal(IDispatch** external)
{
    if (!external)
        return E_POINTER;
    *external = m_pExternal;
    return S_OK;
}
