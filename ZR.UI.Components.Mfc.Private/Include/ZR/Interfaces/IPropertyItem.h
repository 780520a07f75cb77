/*
 * Defines a single recursive interface for the rows of the grid: an item can hold further items,
 * reached by name or as a list, and GetParent leads back up. Values and user data travel as
 * variants, written through an out parameter on reading and passed by pointer on writing. State
 * set by methods such as Expand or Enable is read back through the matching Is method. The test
 * program calls these methods across a library boundary, so their order is part of the binary
 * contract.
 */
#pragma once

// One row of the general property grid: a group of rows, a typed value, a colour or a
// secret. Texts are UTF-8; "error" receives the failure of an operation that reports one.

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Structures/Variant.h>

#include <cstdint>

namespace ZR::Interfaces {

// The numbers are written out and the width is fixed because the type is passed between separately
// built modules; renumbering would change its meaning for a caller that wasn't rebuilt.
enum class PropertyItemType : std::int32_t {
    Value = 0,
    Group = 1,
    Color = 2,
    Secret = 3,
};

// Pointers to items that the operations return are borrowed: they carry no reference.
struct ZR_INTERFACE IPropertyItem : Core::IObject {
    virtual const char* GetName() = 0;
    virtual const char* GetDescription() = 0;
    // The return value reports success here and the variant receives the result, unlike the
    // yes-or-no methods below, whose return value is the answer itself.
    virtual bool GetValue(::Data::Structures::_VARIANT* value, Core::IErrorCode** error) = 0;
    virtual bool GetUserData(::Data::Structures::_VARIANT* value, Core::IErrorCode** error) = 0;
    virtual bool GetOptionValue(const char* option, ::Data::Structures::_VARIANT* value, Core::IErrorCode** error) = 0;
    virtual bool HasOption(const char* option, Core::IErrorCode** error) = 0;
    virtual bool GetOptions(::Data::Interfaces::IObjectList** options, Core::IErrorCode** error) = 0;
    // A false from this or the next three can mean "no" or a failure, and only the error parameter
    // can tell them apart.
    virtual bool IsExpanded(Core::IErrorCode** error) = 0;
    virtual bool IsVisible(Core::IErrorCode** error) = 0;
    virtual bool IsEnabled(Core::IErrorCode** error) = 0;
    virtual bool IsAllowEdit(Core::IErrorCode** error) = 0;
    virtual IPropertyItem* SetDescription(const char* description, Core::IErrorCode** error) = 0;
    virtual IPropertyItem* SetValue(const ::Data::Structures::_VARIANT* value, Core::IErrorCode** error) = 0;
    virtual IPropertyItem* SetUserData(const ::Data::Structures::_VARIANT* value, Core::IErrorCode** error) = 0;
    // Options are named variants attached to a row, read back by the same name through
    // GetOptionValue.
    virtual IPropertyItem* AddOption(const char* option, const ::Data::Structures::_VARIANT* value,
                                     Core::IErrorCode** error) = 0;
    virtual PropertyItemType GetType() = 0;
    virtual IPropertyItem* GetParent() = 0;
    virtual IPropertyItem* Remove(Core::IErrorCode** error) = 0;
    virtual IPropertyItem* Expand(bool expand, Core::IErrorCode** error) = 0;
    virtual IPropertyItem* Show(bool show, Core::IErrorCode** error) = 0;
    virtual IPropertyItem* Enable(bool enable, Core::IErrorCode** error) = 0;
    virtual IPropertyItem* AllowEdit(bool allow, Core::IErrorCode** error) = 0;
    // Each item type has its own adding method here, whereas the control's AddItem takes the type
    // as an argument.
    virtual IPropertyItem* AddGroup(const char* name, Core::IErrorCode** error) = 0;
    virtual IPropertyItem* AddItem(const char* name, const ::Data::Structures::_VARIANT* value,
                                   Core::IErrorCode** error) = 0;
    virtual IPropertyItem* AddColorItem(const char* name, std::uint32_t color, Core::IErrorCode** error) = 0;
    virtual IPropertyItem* GetItem(const char* name, Core::IErrorCode** error) = 0;
    virtual bool GetItems(::Data::Interfaces::IObjectList** items, Core::IErrorCode** error) = 0;
    virtual bool HasItem(const char* name, Core::IErrorCode** error) = 0;
    // Item pointers carry no reference, so a caller that wants to use the item after its removal
    // should take its own reference beforehand.
    virtual IPropertyItem* RemoveItem(IPropertyItem* item, Core::IErrorCode** error) = 0;
    virtual IPropertyItem* RemoveItemByName(const char* name, Core::IErrorCode** error) = 0;
    virtual std::uint32_t GetItemCount() = 0;
    virtual IPropertyItem* RemoveAllItems(Core::IErrorCode** error) = 0;
    virtual IPropertyItem* Clear(Core::IErrorCode** error) = 0;
    virtual IPropertyItem* ResetToInitial(Core::IErrorCode** error) = 0;
    // Stands apart from the other adding methods; moving it up beside them would shift the virtual
    // slots of the methods in between.
    virtual IPropertyItem* AddSecretItem(const char* name, const ::Data::Structures::_VARIANT* value,
                                         Core::IErrorCode** error) = 0;
    virtual IPropertyItem* SetName(const char* name, Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces
