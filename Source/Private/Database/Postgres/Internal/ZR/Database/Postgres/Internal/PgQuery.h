#pragma once

#include <ZR/Database/Postgres/Internal/PgTypes.h>

#include <ZR/Data/Sql/SqlStatements.h>

#include <Data/Table.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace pqxx {
class transaction_base;
class result;
} // namespace pqxx

namespace ZR::Database::Helpers {

// Runs the text in the transaction (a pqxx::nontransaction or a read-committed
// read-write pqxx::transaction, else "Work item not specified!") and returns its rows
// as a new table, cells typed through the type table, every row unchanged.
::Data::Table ExecuteQuery(const std::string& sql, const PgTypes& types, pqxx::transaction_base* transaction);

// The rows of a result as a new table (the conversion of ExecuteQuery); a result
// without rows still gives its columns.
::Data::Table ResultToTable(const pqxx::result& result, const PgTypes& types);

// The bytes of a cell PostgreSQL writes in hexadecimal: bytea's "\\x" form or the bare digits
// of geometry and patches. An odd number of digits or any other character throws.
::Data::Variant HexBytes(std::string_view text);

// The text with its "?" marks outside quoted literals and identifiers numbered $1, $2, ...;
// fails unless there are exactly expected marks.
std::string NumberParameterMarks(const std::string& sql, std::size_t expected);

// Runs the text, whose "?" marks stand for the values in order, with the values as bound
// parameters (NULL for a Null value, else its text, read by the server in the type the
// statement gives the parameter); the statement logs at DEBUG with its $n marks.
pqxx::result ExecuteBound(const std::string& sql, const ZR::Data::Sql::SqlParameters& values,
                          pqxx::transaction_base* transaction, const char* function);

} // namespace ZR::Database::Helpers
