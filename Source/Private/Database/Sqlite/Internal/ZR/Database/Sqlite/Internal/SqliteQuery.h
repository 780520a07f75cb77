#pragma once

#include <ZR/Data/SQLite/SQLite.h>

#include <Data/Table.h>

#include <cstdint>
#include <string>

namespace ZR::Database {

namespace impl {
// The value type (Data::Structures::ValueType code) of an SQLite declared column type.
// Names of the type table first; any other declaration by SQLite's affinity rules
// (INT: Int64; CHAR, CLOB, TEXT: String; BLOB or none: Array; REAL, FLOA, DOUB or
// anything else: Double).
std::uint16_t SqliteTypeToValueType(const std::string& declaredType);
} // namespace impl

namespace Helpers {
// Runs the text on the handle into a new table: the first result's columns with their
// value types, one row per result row, every row unchanged. With typedValues the
// cells follow the declared column types.
::Data::Table ExecuteQuery(const std::string& sql, const ZR::Data::SQLite::SQLite& sqlite, bool typedValues);
} // namespace Helpers

} // namespace ZR::Database
