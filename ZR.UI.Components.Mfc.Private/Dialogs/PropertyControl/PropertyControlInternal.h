/*
 * Keeps the rows of an MFC property grid in step with a map of named items that hold the values
 * behind them. Create comes first and succeeds once per object, since it makes the windows the
 * other calls work on. A user's edit arrives as a window message, goes through OnPropertyChanged
 * and past the handler, and ends in the item. Calls from outside and menu commands take the other
 * way, changing an item or the map and the row with it.
 */
#pragma once

// The property control's implementation, for the library and its tests.

#include "PropertyItem.h"
#include <UI/ContextMenu.h>
#include <UI/DynamicLayout.h>

#include <UI/IFont.h>
#include <ZR/UI/Components/Mfc/PropertyControl.h>

#include <optional>
#include <string>

namespace ZR::UI::Components::impl {

class PropertyControlInternal final : public PropertyControlImpl {
public:
    PropertyControlInternal();
    ~PropertyControlInternal() override;

    void Create(HWND parent, const char16_t* name) override;
    void SetHandler(Interfaces::IPropertyControlHandler* handler) override;
    void EnableDescriptionArea(bool enable) override;
    Interfaces::IPropertyItem* AddItem(const char* name, Interfaces::PropertyItemType type,
                                       Core::IErrorCode** error) override;
    bool RemoveItem(const char* name, Core::IErrorCode** error) override;
    bool RenameItem(const char* oldName, const char* newName, Core::IErrorCode** error) override;
    Interfaces::IPropertyItem* GetItem(const char* name, Core::IErrorCode** error) override;
    bool HasItem(const char* name, Core::IErrorCode** error) override;
    bool GetItems(Data::Interfaces::IObjectList** items, Core::IErrorCode** error) override;
    bool RemoveAllItems(Core::IErrorCode** error) override;
    void Refresh() override;
    void EnableContextMenu(bool enable) override { m_contextMenu = enable; }
    bool IsContextMenuEnabled() override { return m_contextMenu; }

    // The menu the right button shows for a selected row (or none); its commands act on it.
    Core::Ptr<::UI::impl::ContextMenuImpl> BuildContextMenu(CMFCPropertyGridProperty* selected);
    // Borrowed access to the parts; the wrappers are empty before Create.
    CMFCPropertyGridCtrl& GetGrid() { return m_grid; }
    const Core::Ptr<::UI::impl::HwndControlImpl>& GetGridControl() const { return m_gridControl; }
    const Core::Ptr<::UI::impl::HwndControlImpl>& GetScrollBar() const { return m_scrollBar; }
    const Core::Ptr<::UI::impl::HwndControlImpl>& GetInPlaceEdit() const { return m_inPlaceEdit; }
    const Core::Ptr<::UI::IFont>& GetGridFont() const { return m_font; }
    const std::string& GetNextDefaultName() const { return m_nextDefaultName; }
    const Core::Ptr<::UI::impl::StackLayoutImpl>& GetLayout() const { return m_layout; }

private:
    PropertyItemImpl* AddRoot(const char* name, Interfaces::PropertyItemType type, const Data::Variant& value);
    bool OnKey(WPARAM key);
    void OnParentNotify(WPARAM wParam, LPARAM lParam);
    void OnPropertyChanged(CMFCPropertyGridProperty* row);
    void OnContextMenu();
    void NewItem(CMFCPropertyGridProperty* selected, const Data::Variant& value, bool group);
    void Rename(CMFCPropertyGridProperty* selected);
    void Remove(CMFCPropertyGridProperty* selected);
    void RestoreRow(Interfaces::IPropertyItem* item, CMFCPropertyGridProperty* row);

    Core::Ptr<::UI::impl::BasicControlImpl> m_host;
    Core::Ptr<Interfaces::IPropertyControlHandler> m_handler;
    Core::Ptr<::UI::impl::HwndControlImpl> m_inPlaceEdit;
    // Keeps the wrapper of an editor that is being destroyed until the posted release message
    // arrives.
    Core::Ptr<::UI::impl::HwndControlImpl> m_retiredEdit;
    // Owns the top-level items by name. An item's name and its key must change together.
    PropertyItemMap m_rootItems;
    // A member and not a pointer, so the destructor has to destroy its window before the members
    // go.
    CMFCPropertyGridCtrl m_grid;
    Core::Ptr<::UI::IFont> m_font;
    Core::Ptr<::UI::impl::StackLayoutImpl> m_layout;
    Core::Ptr<::UI::impl::HwndControlImpl> m_gridControl;
    Core::Ptr<::UI::impl::HwndControlImpl> m_scrollBar;
    Core::Ptr<::UI::impl::HwndControlImpl> m_parent;
    bool m_contextMenu = false;
    // Name for the next unnamed root item. AdvanceDefaultName reads the number after the eight
    // letters of "Property".
    std::string m_nextDefaultName = "Property1";
};

// An edited value in the item's own type where the row widened it (Byte, SByte, Float,
// and a colour's number); nothing when it does not fit that type.
std::optional<Data::Variant> InItemType(const Data::Variant& edited, const Data::Variant& current,
                                        Interfaces::PropertyItemType type);

} // namespace ZR::UI::Components::impl
