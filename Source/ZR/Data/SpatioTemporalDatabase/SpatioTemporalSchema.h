#pragma once

#include <Core/Ptr.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Interfaces/IRow.h>
#include <Data/Structures/ValueType.h>
#include <Data/Table.h>
#include <Data/Variant.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ZR::Data::SpatioTemporal::impl {

// The six stored tables, in the order the store loads them.
enum class Entity : std::uint8_t { Objects, Properties, Datastreams, Observations, Locations, ObjectLocations };

inline constexpr std::size_t EntityCount = 6;

struct ColumnSpec {
    const char* Name;
    ::Data::Structures::ValueType Type;
    bool Nullable;
};

struct TableSpec {
    Entity Kind;
    const char* Name;
    const char* Key;
    std::vector<ColumnSpec> Columns;
    // Stored rows removed since the last save are kept for deletion.
    bool KeepsDeletedRows;
    // The text columns read back as date-times and as JSON documents.
    std::vector<const char*> DateTimeColumns;
    const char* JsonColumn;
};

const TableSpec& Spec(Entity entity);

// "CREATE TABLE" of the table with the SQLite type names of its columns.
std::string CreateTableSql(const TableSpec& spec);

// Milliseconds since 1970-01-01T00:00:00Z, finer parts dropped (floored, so times
// before 1970 stay exact).
std::int64_t ToMilliseconds(const ::Data::Interfaces::IDateTime& time);
std::int64_t NowMilliseconds();

// A key or foreign-key cell as a number: a value held inline ("Must be value type!"
// otherwise); Double and Float are truncated; Null is 0.
std::int64_t KeyNumber(const ::Data::Variant& value);

// A cell by column name; Null when the row has no such column.
::Data::Variant CellOf(::Data::Interfaces::IRow& row, const char* name);
void SetCell(::Data::Interfaces::IRow& row, const char* name, const ::Data::Variant& value);

// Column conversions of cells read back as text.
void ConvertColumnToDateTime(const ::Data::Table& table, const char* column);
void ConvertColumnToJson(const ::Data::Table& table, const char* column);

// An empty table with the columns, value types and nullability of the layout.
::Data::Table NewTable(const TableSpec& spec);

// The latest observation of each stream with its object, stream and location, the
// observations first narrowed by the inner filter (a WHERE or GROUP BY clause).
std::string LatestObservationsSql(std::string_view innerFilter);

// Names a result of an observation query, keyed by ObservationId, every row unchanged.
void NameResult(const ::Data::Table& table, const char* name);

} // namespace ZR::Data::SpatioTemporal::impl
