#include <ZR/Database/ConnectionBaseImpl.h>
#include <ZR/Database/DatabaseType.h>
#include <ZR/Database/Odbc/MSSQLStatements.h>
#include <ZR/Database/Postgres/PostgresStatements.h>

#include <array>
#include <atomic>
#include <stdexcept>

namespace ZR::Database {

namespace {

// One factory per kind. Each deliverable installs the dialects it carries, so that
// a deliverable without the shape library (whose SQLite dialect writes shapes) does
// not link it through this table.
ZR::Data::Sql::SqlStatements* NewPostgresStatements() { return new PostgresStatements(); }
ZR::Data::Sql::SqlStatements* NewMSSQLStatements() { return new MSSQLStatements(); }

// The server dialects read shapes through their interfaces only and are always there.
std::array<std::atomic<SqlStatementsFactory>, 6>& Factories() {
    static std::array<std::atomic<SqlStatementsFactory>, 6> factories{};
    static const bool installed = [] {
        factories[static_cast<std::size_t>(DatabaseType::Postgres)].store(&NewPostgresStatements);
        factories[static_cast<std::size_t>(DatabaseType::MSSQL)].store(&NewMSSQLStatements);
        return true;
    }();
    (void)installed;
    return factories;
}

} // namespace

void RegisterSqlStatements(std::int32_t databaseType, SqlStatementsFactory factory) {
    if (databaseType < 0 || static_cast<std::size_t>(databaseType) >= Factories().size())
        throw std::runtime_error("Database type is not supported!");
    Factories()[static_cast<std::size_t>(databaseType)].store(factory);
}

ZR::Data::Sql::SqlStatements* CreateSqlStatements(std::int32_t databaseType) {
    const bool hasDialect = databaseType == static_cast<std::int32_t>(DatabaseType::Postgres) ||
                            databaseType == static_cast<std::int32_t>(DatabaseType::MSSQL) ||
                            databaseType == static_cast<std::int32_t>(DatabaseType::SQLite) ||
                            databaseType == static_cast<std::int32_t>(DatabaseType::Geopackage);
    if (!hasDialect)
        throw std::runtime_error("Database type is not supported!");
    // SQLite and GeoPackage share one dialect.
    const std::int32_t kind = databaseType == static_cast<std::int32_t>(DatabaseType::Geopackage)
                                  ? static_cast<std::int32_t>(DatabaseType::SQLite)
                                  : databaseType;
    const SqlStatementsFactory factory = Factories()[static_cast<std::size_t>(kind)].load();
    if (factory == nullptr)
        throw std::runtime_error("Database type is not supported!");
    return factory();
}

} // namespace ZR::Database
