#pragma once

// The rows of the general property grid: each item keeps its own data and mirrors it into
// one grid property of the grid it lives in.

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Variant.h>
#include <Outside/Mfc/AfxPropertyGridCtrl.h>
#include <ZR/Interfaces/IPropertyItem.h>

#include <string>
#include <unordered_map>

namespace ZR::UI::Components::impl {

class PropertyItemImpl;
using PropertyItemMap = std::unordered_map<std::string, Core::Ptr<PropertyItemImpl>>;

// The map's entry, or the standard library's out-of-range error in the system's words.
const Core::Ptr<PropertyItemImpl>& ItemAt(const PropertyItemMap& map, const std::string& name);

// Moves the next default name ("Property" and a number) past the name just used and past
// every name the map already holds.
void AdvanceDefaultName(const std::string& used, std::string& next, const PropertyItemMap& map);

class PropertyItemImpl final : public Core::impl::ObjectImpl<Interfaces::IPropertyItem> {
public:
    // Builds the item's row and attaches it below the parent's row, or to the grid.
    PropertyItemImpl(std::string name, Interfaces::PropertyItemType type, const Data::Variant& value,
                     PropertyItemImpl* parent, CMFCPropertyGridCtrl* grid);
    ~PropertyItemImpl() override;

    const char* GetName() override { return m_name.c_str(); }
    const char* GetDescription() override { return m_description.c_str(); }
    bool GetValue(Data::Structures::_VARIANT* value, Core::IErrorCode** error) override;
    bool GetUserData(Data::Structures::_VARIANT* value, Core::IErrorCode** error) override;
    bool GetOptionValue(const char* option, Data::Structures::_VARIANT* value, Core::IErrorCode** error) override;
    bool HasOption(const char* option, Core::IErrorCode** error) override;
    bool GetOptions(Data::Interfaces::IObjectList** options, Core::IErrorCode** error) override;
    bool IsExpanded(Core::IErrorCode** error) override;
    bool IsVisible(Core::IErrorCode** error) override;
    bool IsEnabled(Core::IErrorCode** error) override;
    bool IsAllowEdit(Core::IErrorCode** error) override;
    IPropertyItem* SetDescription(const char* description, Core::IErrorCode** error) override;
    IPropertyItem* SetValue(const Data::Structures::_VARIANT* value, Core::IErrorCode** error) override;
    IPropertyItem* SetUserData(const Data::Structures::_VARIANT* value, Core::IErrorCode** error) override;
    IPropertyItem* AddOption(const char* option, const Data::Structures::_VARIANT* value,
                             Core::IErrorCode** error) override;
    Interfaces::PropertyItemType GetType() override { return m_type; }
    IPropertyItem* GetParent() override { return m_parent; }
    IPropertyItem* Remove(Core::IErrorCode** error) override;
    IPropertyItem* Expand(bool expand, Core::IErrorCode** error) override;
    IPropertyItem* Show(bool show, Core::IErrorCode** error) override;
    IPropertyItem* Enable(bool enable, Core::IErrorCode** error) override;
    IPropertyItem* AllowEdit(bool allow, Core::IErrorCode** error) override;
    IPropertyItem* AddGroup(const char* name, Core::IErrorCode** error) override;
    IPropertyItem* AddItem(const char* name, const Data::Structures::_VARIANT* value,
                           Core::IErrorCode** error) override;
    IPropertyItem* AddColorItem(const char* name, std::uint32_t color, Core::IErrorCode** error) override;
    IPropertyItem* GetItem(const char* name, Core::IErrorCode** error) override;
    bool GetItems(Data::Interfaces::IObjectList** items, Core::IErrorCode** error) override;
    bool HasItem(const char* name, Core::IErrorCode** error) override;
    IPropertyItem* RemoveItem(IPropertyItem* item, Core::IErrorCode** error) override;
    IPropertyItem* RemoveItemByName(const char* name, Core::IErrorCode** error) override;
    std::uint32_t GetItemCount() override { return static_cast<std::uint32_t>(m_children.size()); }
    IPropertyItem* RemoveAllItems(Core::IErrorCode** error) override;
    IPropertyItem* Clear(Core::IErrorCode** error) override;
    IPropertyItem* ResetToInitial(Core::IErrorCode** error) override;
    IPropertyItem* AddSecretItem(const char* name, const Data::Structures::_VARIANT* value,
                                 Core::IErrorCode** error) override;
    IPropertyItem* SetName(const char* name, Core::IErrorCode** error) override;

    // Gives the row and forgets it, the grid, the children and the parent link; the caller
    // deletes the row.
    CMFCPropertyGridProperty* DetachStorage();
    // A root item is kept in its control's map under its name: renames move its entry.
    void SetRootMap(PropertyItemMap* map) { m_rootMap = map; }
    CMFCPropertyGridProperty* GetGridProperty() const { return m_gridProperty; }
    const Data::Variant& Value() const { return m_value; }
    // The value that the secret row's button asks for; empty text keeps the secret.
    void EditSecret();

private:
    void CheckStorage() const;
    void CheckGroup() const;
    IPropertyItem* AddChild(const char* name, Interfaces::PropertyItemType type, const Data::Variant& value);
    void Store(const Data::Variant& value);
    void RemoveChild(const Core::Ptr<PropertyItemImpl>& child);
    // The rows of this item and of every item below it are gone: all of them detach.
    void ForgetRows();
    void ResetSubtree();
    void ReleaseChildren();

    std::string m_name;
    std::string m_description;
    Data::Variant m_value;
    Data::Variant m_initialValue;
    Data::Variant m_userData;
    std::unordered_map<std::string, Data::Variant> m_options;
    PropertyItemImpl* m_parent = nullptr;
    PropertyItemMap m_children;
    Interfaces::PropertyItemType m_type;
    CMFCPropertyGridCtrl* m_grid = nullptr;
    CMFCPropertyGridProperty* m_gridProperty = nullptr;
    std::string m_nextDefaultName = "Property1";
    PropertyItemMap* m_rootMap = nullptr;
};

} // namespace ZR::UI::Components::impl
