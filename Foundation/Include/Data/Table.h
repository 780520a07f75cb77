#pragma once

#include <Core/Ptr.h>
#include <Data/Column.h>
#include <Data/Interfaces/IColumn.h>
#include <Data/Interfaces/IRow.h>
#include <Data/Interfaces/ITable.h>
#include <Data/Row.h>
#include <Data/Structures/ValueType.h>
#include <Data/Variant.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Data {

// Value wrapper of an in-memory table; copies share the table object. Failures
// reported by the table are thrown as runtime errors with the table's message.
class Table {
public:
    // A new empty table.
    Table();
    explicit Table(Core::Ptr<Interfaces::ITable> table) noexcept : m_table(std::move(table)) {}

    // The table held by a value: Null or an empty reference give a new empty table;
    // an inline value or a non-empty uncounted pointer throw.
    static Table FromVariant(const Variant& value);

    const Core::Ptr<Interfaces::ITable>& GetInterface() const noexcept { return m_table; }

    // An existing column of that name is returned, with the new value type.
    Column AddColumn(const std::string& name, Structures::ValueType type) const;
    std::vector<Core::Ptr<Interfaces::IColumn>> GetColumns() const;
    std::vector<Core::Ptr<Interfaces::IRow>> GetRows() const;
    Row GetRow(std::int64_t index) const;
    Row GetFirstRow() const { return GetRow(0); }
    std::int64_t GetRowCount() const;
    std::vector<Core::Ptr<Interfaces::IRow>> FindRows(const Column& column, const Variant& value) const;
    // A new row of the values in column order; more values than columns are refused.
    Row AddRow(const std::vector<Variant>& values) const;
    // New rows of this table copied by column name from rows of any table.
    std::vector<Core::Ptr<Interfaces::IRow>> AddRows(const std::vector<Core::Ptr<Interfaces::IRow>>& rows) const;
    // The row must be one of this table's rows.
    void RemoveRow(const Row& row) const;
    Table Clone(bool withRows = false) const;
    void SetName(const std::string& name) const;
    std::string GetName() const;

private:
    Core::Ptr<Interfaces::ITable> m_table;
};

} // namespace Data
