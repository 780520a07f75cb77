#pragma once

#include <ZR/Interfaces/IDatabase.h>

#include <ZR/Data/SQLite/SQLite.h>

#include <string>
#include <vector>

namespace ZR::Database::Helpers {

// One statement of a batch; an empty name keeps no result table.
struct Statement {
    std::string Sql;
    std::string Name;
};

// A new shared in-memory SQLite database "file:<uuid>?mode=memory&cache=shared".
ZR::Data::SQLite::SQLite OpenResultDatabase();

// Runs the statements one after the other on one new connection of the database. The
// result database holds "__RESULTSTATUS" (Index, Succeeded, Error, Name: one row per
// statement) and, for each named statement that succeeded with result columns, a table
// of that name with its rows. A failing statement does not stop the batch; only a
// database that cannot be connected fails ("Failed to connect to the database %s").
ZR::Data::SQLite::SQLite ExecuteStatements(ZR::Interfaces::IDatabase& database,
                                           const std::vector<Statement>& statements);

} // namespace ZR::Database::Helpers
