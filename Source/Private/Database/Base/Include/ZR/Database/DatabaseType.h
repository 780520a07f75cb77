#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ZR::Database {

// The database kinds; the names are the catalogue's "database_type" values and the
// numbers select the SQL dialect.
enum class DatabaseType : std::int32_t { Unknown = 0, Postgres = 1, MSSQL = 2, SQLite = 3, Geopackage = 4, DDA = 5 };

// The kind's name; the empty text for a number above 5 (or below 0).
std::string DatabaseTypeName(std::int32_t type);

// The kind of an exact, case-sensitive name; none for any other text.
std::optional<DatabaseType> ParseDatabaseType(std::string_view name);

// Object kinds of the catalogue tree.
inline constexpr std::int32_t ObjectKindCatalog = 2;
inline constexpr std::int32_t ObjectKindSchema = 4;
inline constexpr std::int32_t ObjectKindTable = 5;
inline constexpr std::int32_t ObjectKindColumn = 7;

// Catalogue property keys that several parts of the database layer read.
inline constexpr const char* PropertyDatabaseType = "database_type";
inline constexpr const char* PropertyTableDataType = "table_data_type";
inline constexpr const char* PropertyColumnName = "column_name";
inline constexpr const char* PropertyType = "type";
inline constexpr const char* PropertyUserType = "user_type";
inline constexpr const char* PropertyConstraintType = "constraint_type";

} // namespace ZR::Database
