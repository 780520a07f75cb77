/*
 * Presents the ribbon's height and flags through COM, while the state itself stays with the owning
 * framework. Reads ask the owner directly, SetValue hands it a flag, and Commit calls its
 * CommitFlags.
 */
#include "RibbonView.h"
#include "FrameworkImpl.h"

#include <Outside/Com/OleAuto.h>

namespace Outside::Ribbon {

HRESULT RibbonView::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    // Both base interfaces derive from IUnknown, so a request for it must pick one and keep to it:
    // COM compares IUnknown pointers to tell objects apart.
    if (riid == IID_IUnknown || riid == IID_IUIRibbon)
        *object = static_cast<IUIRibbon*>(this);
    else if (riid == IID_IPropertyStore)
        *object = static_cast<IPropertyStore*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

// References to the view are counted on the owner, so holding the view holds the framework too.
ULONG RibbonView::AddRef() { return m_owner.AddRef(); }
ULONG RibbonView::Release() { return m_owner.Release(); }

HRESULT RibbonView::GetHeight(UINT* height) {
    if (height == nullptr)
        return E_POINTER;
    *height = m_owner.Height();
    return S_OK;
}

HRESULT RibbonView::GetCount(DWORD* count) {
    if (count == nullptr)
        return E_POINTER;
    *count = 2;
    return S_OK;
}

HRESULT RibbonView::GetAt(DWORD index, PROPERTYKEY* key) {
    if (key == nullptr)
        return E_POINTER;
    if (index > 1)
        return E_INVALIDARG;
    *key = index == 0 ? UI_PKEY_Minimized : UI_PKEY_Viewable;
    return S_OK;
}

HRESULT RibbonView::GetValue(REFPROPERTYKEY key, PROPVARIANT* value) {
    if (value == nullptr)
        return E_POINTER;
    if (IsEqualPropertyKey(key, UI_PKEY_Minimized))
        return InitPropVariantFromBoolean(m_owner.Minimized(), value);
    if (IsEqualPropertyKey(key, UI_PKEY_Viewable))
        return InitPropVariantFromBoolean(m_owner.Viewable(), value);
    // An unknown key is not an error: it succeeds with an empty value, as is usual for property
    // stores.
    PropVariantInit(value);
    return S_OK;
}

HRESULT RibbonView::SetValue(REFPROPERTYKEY key, REFPROPVARIANT value) { return m_owner.SetFlag(key, value); }

HRESULT RibbonView::Commit() {
    m_owner.CommitFlags();
    return S_OK;
}

} // namespace Outside::Ribbon
