#pragma once

#include <cstdint>
#include <string>

namespace ZR::Database {

// The ODBC type table: for an ODBC SQL type code its SQL name ("SQL_INTEGER"), its
// text in display names ("Integer") and the value type (Data::Structures::ValueType
// code) its values are read as. Codes without a name give the code in decimal.
std::string OdbcTypeName(int code);
std::string OdbcTypeText(int code);
std::int32_t OdbcTypeToValueType(int code);

} // namespace ZR::Database
