// The rows of the general property grid.

#include "PropertyItem.h"

#include "ButtonProperty.h"
#include "PropertyValues.h"
#include <UI/InputForm.h>

#include <Core/ErrorCode.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Core/Utf.h>
#include <Data/Exports.h>
#include <Data/ExportsSecurity.h>
#include <Data/ObjectList.h>
#include <Platform/Logger.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace ZR::UI::Components::impl {

using Interfaces::IPropertyItem;
using Interfaces::PropertyItemType;

namespace {

// Where log records of this code say they come from.
constexpr const char* kSource = "ZR.UI.Components.Mfc.Private/Dialogs/PropertyControl";

// Makes this module's MFC state the current one until the end of the scope; needed wherever rows
// or the grid are touched on behalf of a caller from another module.
struct ModuleState {
    AFX_MAINTAIN_STATE2 State{AfxGetStaticModuleState()};
};

CString Wide(const std::string& text) { return CString::FromUtf8(text); }

// The text as code points, for the button row's wide texts.
std::wstring CodePoints(const std::string& text) {
    // UTF-16 stores characters above 0xFFFF as two units, which are joined into one here. The
    // units D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    const std::u16string units = Core::Utf::ToUtf16(text);
    std::wstring out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t unit = units[i];
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            out += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            // Skips the second half of the pair, already used up.
            ++i;
        } else {
            // Ordinary units are copied, and so is half a pair that stands alone; the text is
            // never refused.
            out += static_cast<wchar_t>(unit);
        }
    }
    return out;
}

// Lets AddItem, AddSecretItem and AddOption accept a null value, where SetValue and SetUserData
// refuse one.
Data::Variant VariantOf(const Data::Structures::_VARIANT* value) {
    // A missing value is the all-zero record (Unknown).
    if (value == nullptr) {
        Data::Structures::_VARIANT zero{};
        return Data::Variant(&zero);
    }
    return Data::Variant(value);
}

// Whether a row of this OLE type can show the value: a row keeps its type once it has one.
void CheckRowTakes(const CMFCPropertyGridProperty& row, const COleVariant& value) {
    // A row without a type yet takes anything, and an equal type needs no test. Otherwise a trial
    // conversion decides: a row holding a 32-bit number accepts the text "42" and refuses "abc".
    const VARTYPE held = row.GetValue().vt;
    if (held == VT_EMPTY || held == VT_NULL || held == value.vt)
        return;
    // Only the success of the conversion counts; the converted value is thrown away.
    COleVariant converted;
    if (FAILED(VariantChangeType(&converted, &value, 0, held)))
        throw std::runtime_error("Value does not match the type of the row!");
}

void Wipe(std::string& text) {
    // Writes through a volatile pointer may not be optimised away, whereas plain writes to a
    // string about to be cleared could be. The zeros come before clear, which by itself only has
    // to reset the length.
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        bytes[i] = 0;
    text.clear();
}

} // namespace

// Returns a reference to the pointer stored in the map, which is valid only until that entry is
// erased. A missing name throws instead of adding an empty entry, as operator[] would.
const Core::Ptr<PropertyItemImpl>& ItemAt(const PropertyItemMap& map, const std::string& name) {
    const auto found = map.find(name);
    if (found == map.end())
        throw std::out_of_range("invalid unordered_map<K, T> key");
    return found->second;
}

// Counts next up until it differs from the name just used, ignoring case, and is no key of the
// map. With used "property1" and next "Property1" the result is "Property2", or "Property3" if
// "Property2" is taken. A number that cannot be read throws, leaving next at the last complete
// name; both callers catch this.
void AdvanceDefaultName(const std::string& used, std::string& next, const PropertyItemMap& map) {
    while (Core::ToLower(used) == Core::ToLower(next) || map.count(next) != 0) {
        // "Property" has eight characters, so the rest is the number: "Property12" gives "12". A
        // shorter name gives an empty text and fails below.
        const std::string digits = next.size() > 8 ? next.substr(8) : std::string();
        std::size_t at = 0;
        bool negative = false;
        if (at < digits.size() && digits[at] == '-') {
            negative = true;
            ++at;
        }
        long long number = 0;
        const std::size_t first = at;
        // Reads digits up to the first other character and ignores what follows. The cast matters,
        // as isdigit is undefined for negative char values.
        while (at < digits.size() && std::isdigit(static_cast<unsigned char>(digits[at])) != 0) {
            number = number * 10 + (digits[at] - '0');
            // Tested after each digit, long before the 64-bit number could overflow. One more than
            // INT_MAX is let through, since 2147483648 is valid after a minus sign.
            if (number > static_cast<long long>(INT_MAX) + 1)
                throw std::runtime_error("Parsing failed!");
            ++at;
        }
        if (at == first)
            throw std::runtime_error("Parsing failed!");
        if (negative)
            number = -number;
        // Catches the one case the loop let through, 2147483648 without a minus sign.
        if (number > INT_MAX || number < INT_MIN)
            throw std::runtime_error("Parsing failed!");
        char text[32];
        // The addition is done in 64 bits, so INT_MAX gives "Property2147483648" without overflow;
        // a later attempt to count on from that name throws. The longest result fits the 32 bytes
        // easily.
        std::snprintf(text, sizeof text, "%s%lld", "Property", number + 1);
        next = text;
    }
}

// Makes the item together with its row: a row of the kind the type asks for, placed under the
// parent's row or, without a parent, at the grid's top level. The value is kept a second time as
// m_initialValue for ResetToInitial. m_gridProperty is set last, when the row has found its place.
PropertyItemImpl::PropertyItemImpl(std::string name, PropertyItemType type, const Data::Variant& value,
                                   PropertyItemImpl* parent, CMFCPropertyGridCtrl* grid)
    : m_name(std::move(name)), m_value(value), m_initialValue(value), m_parent(parent), m_type(type), m_grid(grid) {
    ModuleState state;
    // Cast to IPropertyItem* first, because that is the type read back from the row and a base
    // class can sit at another address than the object. The row holds the address only and does
    // not keep the item alive.
    const auto data = reinterpret_cast<DWORD_PTR>(static_cast<IPropertyItem*>(this));
    CMFCPropertyGridProperty* row = nullptr;
    switch (type) {
    case PropertyItemType::Value: {
        // Converted before the row is made, so a value that has no OLE form throws with no row to
        // clean up.
        const COleVariant shown = VariantToOleVariant(m_value);
        row = new CMFCPropertyGridProperty(Wide(m_name), shown, u"", data);
        break;
    }
    case PropertyItemType::Group: row = new CMFCPropertyGridProperty(Wide(m_name), data, FALSE); break;
    case PropertyItemType::Color: {
        const COLORREF color = m_value.ToUInt32();
        auto* colorRow = new CMFCPropertyGridColorProperty(Wide(m_name), color, nullptr, u"", data);
        // Adds a button to the colour picker that opens a dialog for colours outside its palette.
        colorRow->EnableOtherButton(u"Other", TRUE, TRUE);
        row = colorRow;
        break;
    }
    case PropertyItemType::Secret: {
        // The row shows a fixed text in place of the value. A click hands back the row's data,
        // which is turned into the item again and opens EditSecret.
        row = new CMFCPropertyGridButtonProperty(CodePoints(m_name), L"<Hidden>", data, [](std::uint64_t rowData) {
            auto* item = reinterpret_cast<IPropertyItem*>(rowData);
            if (auto* secret = dynamic_cast<PropertyItemImpl*>(item))
                secret->EditSecret();
        });
        break;
    }
    default:
        // An unknown type is logged and refused before any row exists.
        Platform::Logger::LogRecord(7, "ZR::UI::Components::impl::PropertyItemImpl::PropertyItemImpl", kSource,
                                    __LINE__, "%s", "Unsupported!");
        Platform::Logger::LogStackTrace(2, 64);
        throw std::runtime_error("Unsupported!");
    }
    if (parent != nullptr) {
        // A row that could not be attached still belongs to this constructor and is deleted here.
        // An attached one belongs to the parent's row.
        if (parent->m_gridProperty == nullptr || !parent->m_gridProperty->AddSubItem(row)) {
            delete row;
            throw std::runtime_error("Failed to create");
        }
        // A row added below another one shows up only once the grid has computed its layout again.
        if (m_grid != nullptr)
            m_grid->AdjustLayout();
    } else if (m_grid != nullptr) {
        m_grid->AddProperty(row, TRUE, TRUE);
    }
    m_gridProperty = row;
}

// The row is left alone here: it belongs to the grid or to the parent's row.
PropertyItemImpl::~PropertyItemImpl() { ReleaseChildren(); }

void PropertyItemImpl::ReleaseChildren() {
    // A child can outlive its group if someone else holds it. Its parent pointer is a bare one and
    // would otherwise lead to a destroyed group.
    for (auto& [name, child] : m_children)
        child->m_parent = nullptr;
    m_children.clear();
}

// Both pointers become null once the row has gone. Methods that need the row call this first, so
// an item held after its removal answers with an error and does not touch a deleted row.
void PropertyItemImpl::CheckStorage() const {
    if (m_gridProperty == nullptr)
        throw std::runtime_error("Pointer of " + Core::TypeName<CMFCPropertyGridProperty>() +
                                 " must not be null! Underlying property storage is already destroyed!");
    if (m_grid == nullptr)
        throw std::runtime_error("Pointer of " + Core::TypeName<CMFCPropertyGridCtrl>() +
                                 " must not be null! Underlying property storage is already destroyed!");
}

void PropertyItemImpl::CheckGroup() const {
    if (m_type != PropertyItemType::Group)
        throw std::runtime_error("Item type must be group!");
}

// Makes no storage check: value, user data and options live in the item and can still be read
// after its row has gone.
bool PropertyItemImpl::GetValue(Data::Structures::_VARIANT* value, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(value);
        m_value.CopyTo(value);
        return true;
    });
}

bool PropertyItemImpl::GetUserData(Data::Structures::_VARIANT* value, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(value);
        m_userData.CopyTo(value);
        return true;
    });
}

bool PropertyItemImpl::GetOptionValue(const char* option, Data::Structures::_VARIANT* value, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(option);
        Core::CheckNotNull(value);
        // An unknown option throws, so callers who are not sure ask HasOption first.
        const auto found = m_options.find(option);
        if (found == m_options.end())
            throw std::out_of_range("invalid unordered_map<K, T> key");
        found->second.CopyTo(value);
        return true;
    });
}

bool PropertyItemImpl::HasOption(const char* option, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(option);
        return m_options.count(option) != 0;
    });
}

// Gives the texts only; the value behind a text comes from GetOptionValue.
bool PropertyItemImpl::GetOptions(Data::Interfaces::IObjectList** options, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(options);
        std::vector<std::string> texts;
        for (const auto& [text, value] : m_options)
            texts.push_back(text);
        // The wrapper lets go of its list at the end of the scope, so the caller is given a
        // reference of its own.
        Data::ObjectList list = Data::ObjectList::FromStrings(texts);
        *options = Core::Ptr<Data::Interfaces::IObjectList>(list.GetInterface()).Detach();
        return true;
    });
}

// Asks the row and keeps no copy, as the user can open and close groups in the grid without the
// item being told.
bool PropertyItemImpl::IsExpanded(Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        CheckStorage();
        return m_gridProperty->IsExpanded() != FALSE;
    });
}

bool PropertyItemImpl::IsVisible(Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        CheckStorage();
        return m_gridProperty->IsVisible() != FALSE;
    });
}

bool PropertyItemImpl::IsEnabled(Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        CheckStorage();
        return m_gridProperty->IsEnabled() != FALSE;
    });
}

bool PropertyItemImpl::IsAllowEdit(Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        CheckStorage();
        return m_gridProperty->IsAllowEdit() != FALSE;
    });
}

// The storage check comes before the text is kept, so a removed item's description stays
// unchanged.
IPropertyItem* PropertyItemImpl::SetDescription(const char* description, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> IPropertyItem* {
        Core::CheckNotNull(description);
        CheckStorage();
        ModuleState state;
        m_description = description;
        m_gridProperty->SetDescription(Wide(m_description));
        return this;
    });
}

// Does the work of SetValue, which user edits and EditSecret go through as well. In each case the
// steps that may refuse the value come before m_value is assigned. m_initialValue stays, so the
// change can be taken back by ResetToInitial.
void PropertyItemImpl::Store(const Data::Variant& value) {
    CheckStorage();
    ModuleState state;
    // The row's form first: a value the row cannot show is refused and nothing changes.
    switch (m_type) {
    case PropertyItemType::Color: {
        // Colour rows have a setter of their own and take a number, so the value is read as 32
        // bits unsigned first.
        const COLORREF color = value.ToUInt32();
        m_value = value;
        static_cast<CMFCPropertyGridColorProperty*>(m_gridProperty)->SetColor(color);
        break;
    }
    case PropertyItemType::Secret: {
        // The row says that there is a new secret and never what it is.
        const COleVariant changed = VariantToOleVariant(Data::Variant::FromString("<Changed>"));
        m_value = value;
        m_gridProperty->SetValue(changed);
        break;
    }
    default: {
        const COleVariant shown = VariantToOleVariant(value);
        // Tested before m_value is written, as otherwise the item could hold a value its row
        // cannot show.
        CheckRowTakes(*m_gridProperty, shown);
        m_value = value;
        m_gridProperty->SetValue(shown);
        break;
    }
    }
}

IPropertyItem* PropertyItemImpl::SetValue(const Data::Structures::_VARIANT* value, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> IPropertyItem* {
        Core::CheckNotNull(value);
        Store(Data::Variant(value));
        return this;
    });
}

// Only kept for the caller; it never reaches the row, so it works without one.
IPropertyItem* PropertyItemImpl::SetUserData(const Data::Structures::_VARIANT* value, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> IPropertyItem* {
        Core::CheckNotNull(value);
        m_userData = Data::Variant(value);
        return this;
    });
}

IPropertyItem* PropertyItemImpl::AddOption(const char* option, const Data::Structures::_VARIANT* value,
                                           Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> IPropertyItem* {
        Core::CheckNotNull(option);
        CheckStorage();
        ModuleState state;
        // Converted first, so a text that fails to convert leaves the options unchanged.
        const CString text = Wide(option);
        // Adding the same text again replaces its value. The TRUE in the next call keeps the row's
        // list from showing that text twice.
        m_options.insert_or_assign(option, VariantOf(value));
        m_gridProperty->AddOption(text, TRUE);
        return this;
    });
}

// Works in two ways. An item in a group is taken out by its parent, which is returned; a root item
// deletes its row itself, leaves the control's map and returns null.
IPropertyItem* PropertyItemImpl::Remove(Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> IPropertyItem* {
        CheckStorage();
        ModuleState state;
        // The caller's reference keeps this item alive while its group lets it go.
        Core::Ptr<PropertyItemImpl> self(this);
        if (PropertyItemImpl* parent = m_parent) {
            // RemoveItem compares name and address and then drops the map entry, the row and the
            // links. The two steps after it repeat part of that and change nothing more.
            Core::CallChecked([&](Core::IErrorCode** inner) { return parent->RemoveItem(this, inner); });
            ForgetRows();
            m_parent = nullptr;
            return parent;
        }
        // Both pointers are copied, because ForgetRows clears the members before the grid deletes
        // the row.
        CMFCPropertyGridProperty* row = m_gridProperty;
        CMFCPropertyGridCtrl* grid = m_grid;
        ForgetRows();
        grid->DeleteProperty(row, TRUE, TRUE);
        if (m_rootMap != nullptr) {
            // The control's map lets the item go too; the caller's reference keeps it.
            PropertyItemMap* map = m_rootMap;
            // Cleared together with the row pointers: an item outside the map must not change it
            // through a later SetName.
            m_rootMap = nullptr;
            // Compared by address as well as by name, so an entry that meanwhile leads to another
            // item is left alone.
            const auto found = map->find(m_name);
            if (found != map->end() && found->second.GetRaw() == this)
                map->erase(found);
        }
        ReleaseChildren();
        return nullptr;
    });
}

// Only groups have rows below them to show or hide, so other types are refused.
IPropertyItem* PropertyItemImpl::Expand(bool expand, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> IPropertyItem* {
        CheckGroup();
        CheckStorage();
        ModuleState state;
        m_gridProperty->Expand(expand ? TRUE : FALSE);
        return this;
    });
}

IPropertyItem* PropertyItemImpl::Show(bool show, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> IPropertyItem* {
        CheckStorage();
        ModuleState state;
        // The second argument has the grid compute its layout again, so the rows below move up or
        // down at once.
        m_gridProperty->Show(show ? TRUE : FALSE, TRUE);
        return this;
    });
}

IPropertyItem* PropertyItemImpl::Enable(bool enable, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> IPropertyItem* {
        CheckStorage();
        ModuleState state;
        m_gridProperty->Enable(enable ? TRUE : FALSE);
        return this;
    });
}

IPropertyItem* PropertyItemImpl::AllowEdit(bool allow, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> IPropertyItem* {
        CheckStorage();
        m_gridProperty->AllowEdit(allow ? TRUE : FALSE);
        return this;
    });
}

// The counterpart of AddRoot inside a group, with default names counted per group. Type, name and
// storage are all checked before the child is made, so a refused call leaves no row behind. The
// pointer returned is borrowed from m_children.
IPropertyItem* PropertyItemImpl::AddChild(const char* name, PropertyItemType type, const Data::Variant& value) {
    const std::string childName = (name != nullptr && *name != '\0') ? std::string(name) : m_nextDefaultName;
    CheckGroup();
    if (m_children.count(childName) != 0)
        throw std::runtime_error("Item with same name already exists!");
    CheckStorage();
    ModuleState state;
    std::string next = m_nextDefaultName;
    // The constructor hangs the new row below this item's row, so this row has to exist, which
    // CheckStorage has just made sure of.
    auto child = Core::MakeObject<PropertyItemImpl>(childName, type, value, this, m_grid);
    // Taken before the move empties the smart pointer.
    PropertyItemImpl* raw = child.GetRaw();
    m_children.emplace(childName, std::move(child));
    try {
        AdvanceDefaultName(childName, next, m_children);
    } catch (...) {
        // An unreadable default name keeps the child: it is made and shown.
    }
    // Kept even if the advance failed: next then still holds the last complete name.
    m_nextDefaultName = next;
    return raw;
}

IPropertyItem* PropertyItemImpl::AddGroup(const char* name, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] { return AddChild(name, PropertyItemType::Group, Data::Variant()); });
}

IPropertyItem* PropertyItemImpl::AddItem(const char* name, const Data::Structures::_VARIANT* value,
                                         Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] { return AddChild(name, PropertyItemType::Value, VariantOf(value)); });
}

// The number is a COLORREF with red in the lowest byte, so 0x0000FF is pure red.
IPropertyItem* PropertyItemImpl::AddColorItem(const char* name, std::uint32_t color, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] { return AddChild(name, PropertyItemType::Color, Data::Variant(color)); });
}

// The value can be of any type, but a click on the row opens the change form only for one that
// holds a secure string.
IPropertyItem* PropertyItemImpl::AddSecretItem(const char* name, const Data::Structures::_VARIANT* value,
                                               Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] { return AddChild(name, PropertyItemType::Secret, VariantOf(value)); });
}

// Looks at direct children only. The pointer returned has no reference of its own.
IPropertyItem* PropertyItemImpl::GetItem(const char* name, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> IPropertyItem* {
        Core::CheckNotNull(name);
        const auto found = m_children.find(name);
        if (found == m_children.end())
            throw std::runtime_error("Item does not belong into the current group!");
        return found->second.GetRaw();
    });
}

bool PropertyItemImpl::GetItems(Data::Interfaces::IObjectList** items, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(items);
        Core::Ptr<Data::Interfaces::IObjectList> list;
        if (!Data_CreateObjectList(list.GetAddressOf()))
            throw std::runtime_error("Failed to create");
        // Direct children only; what lies deeper is reached through each child's own GetItems.
        for (const auto& [name, child] : m_children)
            list->Add(static_cast<Core::IObject*>(child.GetRaw()));
        *items = list.Detach();
        return true;
    });
}

bool PropertyItemImpl::HasItem(const char* name, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        return m_children.count(name) != 0;
    });
}

// The common end of both ways to remove a child. The removed item loses its row, grid and parent
// but keeps its value and its own children, so whoever still holds it can read them.
void PropertyItemImpl::RemoveChild(const Core::Ptr<PropertyItemImpl>& child) {
    ModuleState state;
    // The argument may be a reference to the very pointer in m_children that the last line erases,
    // so an own copy holds the item until the end.
    Core::Ptr<PropertyItemImpl> held(child);
    // Read before ForgetRows sets it to null. The rows are forgotten first, so no item points to a
    // row while it is being deleted.
    CMFCPropertyGridProperty* row = held->m_gridProperty;
    held->ForgetRows();
    if (row != nullptr)
        m_gridProperty->RemoveSubItem(row, TRUE);
    m_grid->AdjustLayout();
    held->m_parent = nullptr;
    m_children.erase(held->m_name);
}

IPropertyItem* PropertyItemImpl::RemoveItem(IPropertyItem* item, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> IPropertyItem* {
        Core::CheckNotNull(item);
        // The name finds the entry and the address confirms it: an item of another group that has
        // the same name is refused.
        const Core::Ptr<PropertyItemImpl>& stored = ItemAt(m_children, item->GetName());
        if (static_cast<IPropertyItem*>(stored.GetRaw()) != item)
            throw std::runtime_error("Item does not belong into the current group!");
        CheckStorage();
        RemoveChild(stored);
        return this;
    });
}

IPropertyItem* PropertyItemImpl::RemoveItemByName(const char* name, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> IPropertyItem* {
        Core::CheckNotNull(name);
        const auto found = m_children.find(name);
        if (found == m_children.end())
            throw std::runtime_error("Item does not belong into the current group!");
        CheckStorage();
        RemoveChild(found->second);
        return this;
    });
}

IPropertyItem* PropertyItemImpl::RemoveAllItems(Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> IPropertyItem* {
        CheckStorage();
        ModuleState state;
        // The children stay in the map during the loop, which walks over it, and are let go
        // together afterwards.
        for (auto& [name, child] : m_children) {
            CMFCPropertyGridProperty* row = child->m_gridProperty;
            child->ForgetRows();
            if (row != nullptr)
                m_gridProperty->RemoveSubItem(row, TRUE);
        }
        // Once for all rows, not after each one.
        m_grid->AdjustLayout();
        ReleaseChildren();
        return this;
    });
}

// m_initialValue is not cleared, so ResetToInitial can still bring the first value back.
IPropertyItem* PropertyItemImpl::Clear(Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> IPropertyItem* {
        CheckStorage();
        ModuleState state;
        m_value = Data::Variant();
        m_userData = Data::Variant();
        m_options.clear();
        m_gridProperty->RemoveAllOptions();
        return this;
    });
}

// Goes down through all levels. An item without a row has just its value set back.
void PropertyItemImpl::ResetSubtree() {
    m_value = m_initialValue;
    if (m_gridProperty != nullptr) {
        // The row goes back to what it was created with. This matches m_initialValue for ordinary
        // rows and is "<Hidden>" again for a secret.
        m_gridProperty->ResetOriginalValue();
        if (m_type == PropertyItemType::Color)
            static_cast<CMFCPropertyGridColorProperty*>(m_gridProperty)->SetColor(m_initialValue.ToUInt32());
    }
    for (auto& [name, child] : m_children)
        child->ResetSubtree();
}

IPropertyItem* PropertyItemImpl::ResetToInitial(Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> IPropertyItem* {
        CheckStorage();
        ModuleState state;
        ResetSubtree();
        return this;
    });
}

// The name is also the item's key in its map, so both change together: the group's map for a
// child, the control's for a root item, and none for an item that is in neither.
IPropertyItem* PropertyItemImpl::SetName(const char* name, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> IPropertyItem* {
        Core::CheckNotNull(name);
        CheckStorage();
        ModuleState state;
        // An own copy, because the argument may point into m_name itself, which is overwritten
        // below.
        const std::string next(name);
        // Ends here for an unchanged name, which would otherwise be refused as taken by the item
        // itself.
        if (next == m_name)
            return this;
        PropertyItemMap* map = m_parent != nullptr ? &m_parent->m_children : m_rootMap;
        if (map != nullptr) {
            if (map->count(next) != 0)
                throw std::runtime_error("Item with same name already exists!");
            const auto found = map->find(m_name);
            if (found != map->end() && found->second.GetRaw() == this) {
                // The map may hold the only reference. Moving it out first keeps the item alive
                // between the erase and the new entry.
                Core::Ptr<PropertyItemImpl> held = std::move(found->second);
                map->erase(found);
                map->emplace(next, std::move(held));
            }
        }
        // Changed only after the map, as the search above still needs the old name.
        m_name = next;
        m_gridProperty->SetName(Wide(m_name), TRUE);
        return this;
    });
}

// Cuts the item off from grid, map, parent and children and hands the row to the caller, who
// decides whether to delete it. The result is null if the row had gone before.
CMFCPropertyGridProperty* PropertyItemImpl::DetachStorage() {
    CMFCPropertyGridProperty* row = m_gridProperty;
    ForgetRows();
    m_grid = nullptr;
    m_rootMap = nullptr;
    m_parent = nullptr;
    ReleaseChildren();
    return row;
}

// Goes through all levels, since deleting a row deletes the rows below it too. Without this a held
// item two levels down would keep a pointer to a deleted row.
void PropertyItemImpl::ForgetRows() {
    m_gridProperty = nullptr;
    m_grid = nullptr;
    for (auto& [name, child] : m_children)
        child->ForgetRows();
}

// Runs when the button of a secret's row is clicked. It asks for the new text, turns it into a
// secure string, stores that through SetValue and then raises the grid's change notice.
void PropertyItemImpl::EditSecret() {
    // Any other value, including an empty one, makes the click do nothing.
    if (m_value.GetKind() != Data::Structures::ValueKind::Reference ||
        dynamic_cast<Data::Interfaces::ISecureString*>(m_value.GetObject()) == nullptr)
        return;
    char title[512];
    std::snprintf(title, sizeof title, "Change %s", m_name.c_str());
    auto form = Core::MakeObject<::UI::impl::InputFormImpl>();
    form->Create(Core::Utf::ToUtf16(title), 400, 0);
    // The field starts empty: the current secret is never shown, and empty keeps it.
    form->AddPasswordField("pw", m_name, "");
    if (form->ShowModal(true) != ::UI::Ok) {
        // Whatever was typed before cancelling is wiped as well.
        form->WipeValues();
        return;
    }
    // A reference and not a copy, so wiping it further down clears the form's own text.
    std::string& typed = form->Values().at("pw");
    if (typed.empty()) {
        form->WipeValues();
        return;
    }
    Core::Ptr<Data::Interfaces::IString> text;
    Data_CreateString(text.GetAddressOf());
    if (!text) {
        form->WipeValues();
        throw std::runtime_error("Failed to create");
    }
    text->SetUtf8(typed.data(), typed.size());
    Core::Ptr<Data::Interfaces::ISecureString> secret;
    Core::Ptr<Core::IErrorCode> failure;
    const bool made = Data_CreateSecureString(text.GetRaw(), secret.GetAddressOf(), failure.GetAddressOf());
    // The plain text goes as soon as the protected copy exists (or failed).
    std::string blank(typed.size(), '\0');
    // Zeros of the same length replace the text before Clear: 12 typed bytes are followed by 12
    // zero bytes.
    text->SetUtf8(blank.data(), blank.size());
    text->Clear();
    Wipe(typed);
    form->WipeValues();
    // Looked at only after the wiping, so the exception cannot skip it.
    if (!made)
        throw std::runtime_error(failure ? std::string(failure->GetMessage(), failure->GetLength())
                                         : std::string("Failed to create"));
    Data::Variant value = Data::Variant::FromObject(Core::Ptr<Core::IObject>(secret.GetRaw()));
    // Store keeps the secure string as the item's value and sets the row's text to "<Changed>".
    Core::CallChecked([&](Core::IErrorCode** inner) { return SetValue(&value, inner); });
    // The grid tells its owner, as for every change of a row.
    if (m_grid != nullptr && m_gridProperty != nullptr)
        m_grid->OnPropertyChanged(m_gridProperty);
}

} // namespace ZR::UI::Components::impl
