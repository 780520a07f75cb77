#pragma once

#include <ZR/Database/Postgres/Internal/PgTypes.h>

#include <Data/Table.h>

#include <string>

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

} // namespace ZR::Database::Helpers
