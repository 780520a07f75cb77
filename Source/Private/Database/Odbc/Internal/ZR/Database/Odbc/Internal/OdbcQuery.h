#pragma once

#include <Data/Table.h>

#include <Outside/Odbc/Odbc.h>

namespace ZR::Database::Helpers {

// Executes the prepared statement once and returns the rows of its first result as a
// new table, cells typed by the columns' ODBC SQL types, every row unchanged. Every
// later result of the batch is read too, so that its error is thrown here.
::Data::Table ExecuteQuery(nanodbc::statement& statement);

// The rows of the current result set as a new table (the conversion of ExecuteQuery).
::Data::Table ResultToTable(nanodbc::result& result);

} // namespace ZR::Database::Helpers
