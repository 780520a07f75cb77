#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Structures/Variant.h>

#include <cstddef>
#include <cstdint>

namespace Data::Interfaces {

struct ITable;
struct ITableHeader;
struct IVariantList;

// A column of an in-memory table: name, position, recorded value type and flags.
// The values live in the rows; the column reads them through its table.
struct ZR_INTERFACE IColumn : Core::IObject {
    // Valid until the column is renamed or destroyed.
    virtual const char* GetName() = 0;
    virtual bool SetName(const char* name, Core::IErrorCode** error) = 0;
    // A new list with this column's value of every row, in row order; its length.
    virtual std::size_t GetValues(IVariantList** out) = 0;
    virtual bool GetValue(std::int64_t rowIndex, Structures::_VARIANT* out, Core::IErrorCode** error) = 0;
    virtual std::int32_t GetIndex() = 0;
    virtual void SetIntTag1(std::int32_t tag) = 0;
    virtual void SetIntTag2(std::int32_t tag) = 0;
    virtual std::int32_t GetIntTag1() = 0;
    virtual std::int32_t GetIntTag2() = 0;
    // Borrowed neighbours in the header's list, or null at either end.
    virtual IColumn* GetNextColumn() = 0;
    virtual IColumn* GetPreviousColumn() = 0;
    // The recorded type; while it is Null, the type of row 0's value.
    virtual std::int32_t GetValueType() = 0;
    virtual void SetValueType(std::int32_t type) = 0;
    virtual void SetNullable(bool nullable) = 0;
    virtual bool IsNullable() = 0;
    virtual bool HasNullValues() = 0;
    // Borrowed; fails once the column has left its table or the table is gone.
    virtual ITable* GetTable(Core::IErrorCode** error) = 0;
    virtual bool BelongsToTable(ITable* table) = 0;
    virtual ITableHeader* GetHeader(Core::IErrorCode** error) = 0;
    virtual void SetMarked(bool marked) = 0;
    virtual bool IsMarked() = 0;
};

} // namespace Data::Interfaces
