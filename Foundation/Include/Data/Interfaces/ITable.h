/*
 * Declares how callers build a table, read and write its cells, search it by value and derive new
 * tables from it. Columns come first, since a table without them cannot create rows; a cell is
 * then addressed by row position plus column. Single objects come back as return values, lists and
 * derived tables through out-parameters, and that difference decides who owns them.
 */
#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Structures/Variant.h>

#include <cstdint>

namespace Data::Interfaces {

// Only pointers to these types appear below, so declarations are enough; code that calls through
// them needs their own headers.
struct IColumn;
struct IObjectList;
struct IRow;
struct ITableHeader;
struct IValue;
struct IVariantList;

// In-memory table: a header of columns, an ordered list of rows, cached cell views
// and optional hash indexes on columns. Objects it returns are borrowed unless an
// out-parameter receives them.
struct ZR_INTERFACE ITable : Core::IObject {
    // An existing column of that name is returned unchanged.
    virtual IColumn* AddColumn(const char* name) = 0;
    // Throws on a position outside [0, count].
    virtual IColumn* InsertColumn(const char* name, std::int32_t position) = 0;
    virtual bool RemoveColumn(const char* name, Core::IErrorCode** error) = 0;
    virtual IColumn* GetColumnAt(std::int32_t position, Core::IErrorCode** error) = 0;
    virtual IColumn* GetColumn(const char* name, Core::IErrorCode** error) = 0;
    virtual std::int64_t GetColumnCount() = 0;
    virtual std::int32_t GetColumns(IObjectList** out) = 0;
    virtual bool HasColumn(const char* name) = 0;
    // Row creation throws when the table has no columns.
    virtual IRow* AddRowFrom(IRow* source) = 0;
    virtual IRow* AddRowWithValues(IVariantList* values) = 0;
    virtual IRow* AddRow() = 0;
    virtual IRow* GetRow(std::int64_t position, Core::IErrorCode** error) = 0;
    virtual bool RemoveRow(std::int64_t position, Core::IErrorCode** error) = 0;
    virtual std::int64_t GetRowCount() = 0;
    virtual std::int64_t GetRows(IObjectList** out) = 0;
    virtual bool SetValue(std::int64_t row, IColumn* column, const Structures::_VARIANT* value,
                          Core::IErrorCode** error) = 0;
    // The view forwards to its row, so setting a value through it changes the table and marks the
    // row modified.
    virtual IValue* GetValue(std::int64_t row, IColumn* column, Core::IErrorCode** error) = 0;
    // A literal 0 as column selects this overload, being an exact match for an integer; nullptr
    // selects the one above.
    virtual IValue* GetValue(std::int64_t row, std::int32_t column, Core::IErrorCode** error) = 0;
    virtual bool GetValue(std::int64_t row, IColumn* column, Structures::_VARIANT* out, Core::IErrorCode** error) = 0;
    virtual bool CreateIndex(IColumn* column, Core::IErrorCode** error) = 0;
    // Yields a single row; where several rows may hold the value, FindRows gathers them in a list.
    virtual IRow* FindRow(IColumn* column, const Structures::_VARIANT* value, Core::IErrorCode** error) = 0;
    virtual bool FindRows(IColumn* column, const Structures::_VARIANT* value, IObjectList** out,
                          Core::IErrorCode** error) = 0;
    virtual void Clear() = 0;
    virtual void ClearRows() = 0;
    virtual void ClearCaches() = 0;
    virtual bool Clone(bool withRows, ITable** out, Core::IErrorCode** error) = 0;
    virtual bool SetName(const char* name, Core::IErrorCode** error) = 0;
    virtual const char* GetName() = 0;
    virtual void SetKeyColumnName(const char* name, Core::IErrorCode** error) = 0;
    virtual const char* GetKeyColumnName() = 0;
    // Reordering changes which row a position names, so positions kept from before the call must
    // be looked up again.
    virtual bool Sort(const char* columnName, bool descending, Core::IErrorCode** error) = 0;
    virtual bool Join(const char* leftKey, const char* rightKey, ITable* right, std::int32_t mode, ITable** out,
                      Core::IErrorCode** error) = 0;
    virtual ITableHeader* GetHeader() = 0;
};

// Deriving from ITable leaves the base's virtual methods in their slots, so callers holding an
// ITable pointer are unaffected.
struct ZR_INTERFACE ITable1 : ITable {
    virtual bool HasIndex(IColumn* column, Core::IErrorCode** error) = 0;
    virtual bool DropIndex(IColumn* column, Core::IErrorCode** error) = 0;
};

} // namespace Data::Interfaces
