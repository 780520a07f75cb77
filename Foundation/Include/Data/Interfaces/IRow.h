#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Structures/Variant.h>

#include <cstddef>
#include <cstdint>

namespace Data::Interfaces {

struct IColumn;
struct IObjectList;
struct ITable;
struct ITableHeader;
struct IVariantList;

// A row of an in-memory table: one cell and one tag per column, in column order.
// Out-parameters of type _VARIANT* receive a copy written over the caller's record.
struct ZR_INTERFACE IRow : Core::IObject {
    virtual bool GetValueByName(const char* name, Structures::_VARIANT* out, Core::IErrorCode** error) = 0;
    // As GetValueByName, but an unknown name gives Null.
    virtual bool TryGetValue(const char* name, Structures::_VARIANT* out, Core::IErrorCode** error) = 0;
    virtual bool GetValueAt(std::int32_t index, Structures::_VARIANT* out, Core::IErrorCode** error) = 0;
    // A column of another table addresses the cell of the same name here.
    virtual bool GetValue(IColumn* column, Structures::_VARIANT* out, Core::IErrorCode** error) = 0;
    virtual std::int32_t GetCellTag(IColumn* column, Core::IErrorCode** error) = 0;
    // Equality of the column's cell (first operand) with the value.
    virtual bool ValueEquals(IColumn* column, const Structures::_VARIANT* value) = 0;
    virtual bool SetValueByName(const char* name, const Structures::_VARIANT* value, Core::IErrorCode** error) = 0;
    virtual bool SetValueAt(std::int32_t index, const Structures::_VARIANT* value, Core::IErrorCode** error) = 0;
    virtual bool SetValue(IColumn* column, const Structures::_VARIANT* value, Core::IErrorCode** error) = 0;
    virtual bool SetCellTag(IColumn* column, std::int32_t tag, Core::IErrorCode** error) = 0;
    virtual std::int32_t GetIndex() = 0;
    virtual std::int32_t GetCount() = 0;
    virtual std::size_t GetSelectedValues(IObjectList* columns, IVariantList** out) = 0;
    virtual std::size_t GetValues(IVariantList** out) = 0;
    // Borrowed neighbours in the table, or null.
    virtual IRow* GetNext() = 0;
    virtual IRow* GetPrevious() = 0;
    virtual bool IsModified() = 0;
    virtual void SetModified(bool modified) = 0;
    virtual std::int32_t GetColumns(IObjectList** out) = 0;
    // Borrowed; fails once the row has left its table or the table is gone.
    virtual ITable* GetTable(Core::IErrorCode** error) = 0;
    // The cell's storage, unchecked; valid until the row's cells change.
    virtual Structures::_VARIANT* GetCell(std::int32_t index) = 0;
    virtual ITableHeader* GetHeader() = 0;
};

} // namespace Data::Interfaces
