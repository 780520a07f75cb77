#pragma once

// The SQL an ODBC connection speaks, by the database system its driver names
// (SQLGetInfo SQL_DBMS_NAME): SQL Server's T-SQL, or PostgreSQL's with PostGIS
// (psqlODBC). The one place that tells the two apart, for the ODBC kind and for the
// operator database's own tables.

#include <ZR/Data/Sql/SqlStatements.h>

#include <Outside/Odbc/Odbc.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ZR::Database {

enum class OdbcDialect { SqlServer, Postgres };

// The dialect of a system name; none for a system without one.
std::optional<OdbcDialect> OdbcDialectOf(std::string_view dbmsName);

// The dialect of the connection's system; a system without one throws
// "<refusal>: <its name>".
OdbcDialect RequireOdbcDialect(nanodbc::connection& connection,
                               std::string_view refusal = "Unsupported database system");

// Opens a session of the dialect: PostgreSQL's sessions read and write times in UTC,
// dates as ISO and strings with standard quoting, as the PostgreSQL kind's do.
void StartOdbcSession(nanodbc::connection& connection, OdbcDialect dialect);

// The statements of the dialect: MSSQLStatements or PostgresStatements.
std::unique_ptr<ZR::Data::Sql::SqlStatements> NewOdbcStatements(OdbcDialect dialect);

} // namespace ZR::Database
