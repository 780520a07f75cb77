/*
 * Declares a view object that joins two COM interfaces, the ribbon and a property store for its
 * flags. It forwards reference counting, height and flags to the framework and has no state
 * besides the reference to it.
 */
#pragma once

#include "Objects.h"

namespace Outside::Ribbon {

class FrameworkImpl;

// The ribbon view (view 0): its height and its two flags.
class RibbonView final : public IUIRibbon, public IPropertyStore {
public:
    explicit RibbonView(FrameworkImpl& owner) : m_owner(owner) {}
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetHeight(UINT* height) override;
    HRESULT LoadSettingsFromStream(IStream*) override { return E_NOTIMPL; }
    HRESULT SaveSettingsToStream(IStream*) override { return E_NOTIMPL; }
    HRESULT GetCount(DWORD* count) override;
    HRESULT GetAt(DWORD index, PROPERTYKEY* key) override;
    HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override;
    HRESULT SetValue(REFPROPERTYKEY key, REFPROPVARIANT value) override;
    HRESULT Commit() override;

private:
    // Not counted, so the owner must outlive the view.
    FrameworkImpl& m_owner;
};

} // namespace Outside::Ribbon
