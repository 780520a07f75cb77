#pragma once

// The general property-grid control of ZR.UI.Components.Mfc.Private: an MFC property grid
// in a framework window whose top-level rows are property items, with a context menu to
// add, rename and remove them. Made by the library's exported factory.

#include <UI/HwndControl.h>

#include <Core/IErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/IObjectList.h>
#include <ZR/Interfaces/IPropertyControlHandler.h>
#include <ZR/Interfaces/IPropertyItem.h>

namespace ZR::UI::Components::impl {

class ZR_INTERFACE PropertyControlImpl : public ::UI::impl::HwndControlImpl {
public:
    // A new control holding one reference, without a window yet.
    static Core::Ptr<PropertyControlImpl> CreateInstance();

    // Builds the host window over the parent's client area and the grid in it; throws.
    virtual void Create(HWND parent, const char16_t* name) = 0;
    virtual void SetHandler(Interfaces::IPropertyControlHandler* handler) = 0;
    virtual void EnableDescriptionArea(bool enable) = 0;
    virtual Interfaces::IPropertyItem* AddItem(const char* name, Interfaces::PropertyItemType type,
                                               Core::IErrorCode** error) = 0;
    virtual bool RemoveItem(const char* name, Core::IErrorCode** error) = 0;
    virtual bool RenameItem(const char* oldName, const char* newName, Core::IErrorCode** error) = 0;
    virtual Interfaces::IPropertyItem* GetItem(const char* name, Core::IErrorCode** error) = 0;
    virtual bool HasItem(const char* name, Core::IErrorCode** error) = 0;
    virtual bool GetItems(::Data::Interfaces::IObjectList** items, Core::IErrorCode** error) = 0;
    virtual bool RemoveAllItems(Core::IErrorCode** error) = 0;
    virtual void Refresh() = 0;
    virtual void EnableContextMenu(bool enable) = 0;
    virtual bool IsContextMenuEnabled() = 0;

protected:
    // The control's id is its grid's.
    PropertyControlImpl() : ::UI::impl::HwndControlImpl(nullptr, 1234) {}
    ~PropertyControlImpl() override;
};

} // namespace ZR::UI::Components::impl
