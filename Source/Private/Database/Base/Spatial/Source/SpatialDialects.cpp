/*
 * Registers the SQL statements of SQLite under the number of its database type, as a function that
 * makes a new SqliteStatements on each call.
 */
#include <ZR/Database/Spatial/SpatialDialects.h>

#include <ZR/Database/ConnectionBaseImpl.h>
#include <ZR/Database/DatabaseType.h>

#include <ZR/Data/SQLite/SqliteStatements.h>

namespace ZR::Database::Spatial {

namespace {
ZR::Data::Sql::SqlStatements* NewSqliteStatements() { return new ZR::Data::SQLite::SqliteStatements(); }
} // namespace

void RegisterSpatialDialects() {
    RegisterSqlStatements(static_cast<std::int32_t>(DatabaseType::SQLite), &NewSqliteStatements);
}

} // namespace ZR::Database::Spatial
