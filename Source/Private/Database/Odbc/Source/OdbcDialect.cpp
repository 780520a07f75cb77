#include <ZR/Database/Odbc/OdbcDialect.h>

#include <ZR/Database/Odbc/MSSQLStatements.h>
#include <ZR/Database/Postgres/PostgresStatements.h>

#include <stdexcept>

namespace ZR::Database {

std::optional<OdbcDialect> OdbcDialectOf(std::string_view dbmsName) {
    if (dbmsName == "Microsoft SQL Server")
        return OdbcDialect::SqlServer;
    if (dbmsName == "PostgreSQL")
        return OdbcDialect::Postgres;
    return std::nullopt;
}

OdbcDialect RequireOdbcDialect(nanodbc::connection& connection, std::string_view refusal) {
    const std::string name = connection.source().dbms_name();
    const std::optional<OdbcDialect> dialect = OdbcDialectOf(name);
    if (!dialect)
        throw std::runtime_error(std::string(refusal) + ": " + (name.empty() ? std::string("(unnamed)") : name));
    return *dialect;
}

void StartOdbcSession(nanodbc::connection& connection, OdbcDialect dialect) {
    if (dialect != OdbcDialect::Postgres)
        return;
    nanodbc::execute(connection,
                     u"SET TimeZone = 'UTC'; SET DateStyle = 'ISO, YMD'; SET standard_conforming_strings = on;")
        .drain();
}

std::unique_ptr<ZR::Data::Sql::SqlStatements> NewOdbcStatements(OdbcDialect dialect) {
    if (dialect == OdbcDialect::Postgres)
        return std::make_unique<PostgresStatements>();
    return std::make_unique<MSSQLStatements>();
}

} // namespace ZR::Database
