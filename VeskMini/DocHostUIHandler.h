// The document-host UI handler of a browser window: the context menu only on controls, the host
// flags, and the page's external dispatch.
#pragma once

#include "platform/com/browser_interfaces.h"
#include "platform/com/com_object.h"

// Default bodies for every method of IDocHostUIHandlerDispatch; the host calls them directly.
template <class T>
class IDocHostUIHandlerDispImpl : public DispatchWithoutTypes<IDocHostUIHandlerDispatch> {
public:
    // Late-bound calls find no member here, whatever the DISPID; only the typed methods below give
    // other answers.
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return DISP_E_MEMBERNOTFOUND;
    }
    // By default the control keeps its own menu everywhere; a class that wants to suppress menus
    // has to override this.
    HRESULT ShowContextMenu(DWORD, DWORD, DWORD, IUnknown*, IDispatch*, HRESULT* result) override
    {
        if (result)
            *result = S_FALSE;
        return S_OK;
    }
    // Leaves both outputs untouched, so the caller keeps whatever values it put there.
    HRESULT GetHostInfo(DWORD*, DWORD*) override { return S_OK; }
    HRESULT ShowUI(DWORD, IUnknown*, IUnknown*, IUnknown*, IUnknown*, HRESULT*) override { return S_OK; }
    HRESULT HideUI() override { return S_OK; }
    HRESULT UpdateUI() override { return S_OK; }
    HRESULT EnableModeless(VARIANT_BOOL) override { return S_OK; }
    HRESULT OnDocWindowActivate(VARIANT_BOOL) override { return S_OK; }
    HRESULT OnFrameWindowActivate(VARIANT_BOOL) override { return S_OK; }
    HRESULT ResizeBorder(LONG, LONG, LONG, LONG, IUnknown*, VARIANT_BOOL) override { return S_OK; }
    HRESULT TranslateAccelerator(DWORD_PTR, DWORD, DWORD_PTR, DWORD_PTR, BSTR, DWORD, HRESULT*) override
    {
        return S_OK;
    }
    HRESULT GetOptionKeyPath(BSTR*, DWORD) override { return S_OK; }
    HRESULT GetDropTarget(IUnknown*, IUnknown**) override { return S_OK; }
    // The output is cleared before the failure is returned, so a caller that overlooks E_NOTIMPL
    // finds null and not a stale pointer.
    HRESULT GetExternal(IDispatch** external) override
    {
        if (external)
            *external = nullptr;
        return E_NOTIMPL;
    }
    HRESULT TranslateUrl(DWORD, BSTR, BSTR*) override { return S_OK; }
    HRESULT FilterDataObject(IUnknown*, IUnknown**) override { return S_OK; }

protected:
    // Protected, so outside code cannot delete a handler through this base; the derived class
    // offers the public destructor.
    ~IDocHostUIHandlerDispImpl() = default;
};

// Its reference counting counts nothing: the window object owns it.
class CDocHostUIHandler : public IDocHostUIHandlerDispImpl<CDocHostUIHandler> {
public:
    virtual ~CDocHostUIHandler() = default;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    // The constant 1 means that a last Release destroys nothing. Whoever keeps a pointer to the
    // handler must drop it before the window object goes.
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT ShowContextMenu(DWORD menuId, DWORD x, DWORD y, IUnknown* commandTarget, IDispatch* object,
                            HRESULT* result) override;
    HRESULT GetHostInfo(DWORD* flags, DWORD* doubleClick) override;
    HRESULT GetExternal(IDispatch** external) override;

    // Borrowed: this class neither adds nor releases a reference, so the code that sets it must
    // keep the object alive for as long as the control may ask for it.
    IDispatch* m_pExternal = nullptr;
};
