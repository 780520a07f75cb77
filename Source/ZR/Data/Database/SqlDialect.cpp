/*
 * Builds the SQL fragments that differ between SQLite, Postgres and SQL Server. Of picks the kind
 * from a connection, and the other methods branch on it, with SQLite as the case after the switch.
 * BlobRange and Binary paste their column in as given, so it must have gone through Quote first.
 */
#include "SqlDialect.h"

#include <ZR/Database/DatabaseFactory.h>
#include <ZR/Database/Odbc/MSSQLStatements.h>
#include <ZR/Database/Postgres/PostgresStatements.h>

#include <ZR/Data/Sql/SqlLiteral.h>

namespace ZR::Data::impl {

SqlDialect SqlDialect::Of(ZR::Interfaces::IConnection* connection) {
    // A connection whose kind is not known counts as SQLite, as does a kind without its own case
    // below.
    switch (ZR::Database::KindOf(connection).value_or(ZR::Database::DatabaseKind::Sqlite)) {
    case ZR::Database::DatabaseKind::Postgres: return SqlDialect(Kind::Postgres);
    case ZR::Database::DatabaseKind::Odbc: return SqlDialect(Kind::MSSQL);
    default: return SqlDialect(Kind::SQLite);
    }
}

std::string SqlDialect::Quote(std::string_view name) const {
    switch (m_kind) {
    case Kind::Postgres: {
        // Always quoted: a configured name keeps its exact spelling.
        std::string quoted = "\"";
        for (const char c : name) {
            if (c == '\0')
                throw std::runtime_error("Identifier must not contain a zero byte");
            quoted += c;
            // An inner quote is doubled so that it does not end the identifier: a"b becomes
            // "a""b".
            if (c == '"')
                quoted += '"';
        }
        return quoted + "\"";
    }
    case Kind::MSSQL: return ZR::Database::MSSQLStatements().QuoteIdentifier(name);
    case Kind::SQLite: break;
    }
    return ZR::Data::Sql::QuoteIdentifier(name);
}

std::string SqlDialect::BlobRange(const std::string& quotedColumn, std::string_view startVariable,
                                  std::string_view countVariable) const {
    const std::string start = "${" + std::string(startVariable) + "}";
    const std::string count = "${" + std::string(countVariable) + "}";
    switch (m_kind) {
    case Kind::Postgres:
        // The casts are needed because Postgres takes integer positions for substring on bytea,
        // while the stream registers START and COUNT as 64-bit values.
        return "substring(" + quotedColumn + " from CAST(" + start + " AS integer) for CAST(" + count + " AS integer))";
    case Kind::MSSQL: return "SUBSTRING(" + quotedColumn + ", " + start + ", " + count + ")";
    case Kind::SQLite: break;
    }
    // substr counts characters in a text value but bytes in a blob, so the cast makes the range a
    // byte range for text cells too.
    return "substr(CAST(" + quotedColumn + " AS BLOB), " + start + ", " + count + ")";
}

std::string SqlDialect::CreateColumns(std::string_view key, std::string_view size, std::string_view lastModified,
                                      std::string_view data) const {
    const std::string k = Quote(key), s = Quote(size), m = Quote(lastModified), d = Quote(data);
    switch (m_kind) {
    case Kind::Postgres:
        return k + " text COLLATE \"C\" NOT NULL PRIMARY KEY, " + s + " int8 NOT NULL, " + m + " int8 NOT NULL, " + d +
               " bytea NULL";
    case Kind::MSSQL:
        // 450 nvarchar characters take 900 bytes, the most that SQL Server allows in a clustered
        // index key.
        return k + " nvarchar(450) COLLATE Latin1_General_BIN2 NOT NULL PRIMARY KEY, " + s + " bigint NOT NULL, " + m +
               " bigint NOT NULL, " + d + " varbinary(max) NULL";
    case Kind::SQLite: break;
    }
    // Needs no COLLATE clause, since SQLite compares text with BINARY by default.
    return k + " TEXT NOT NULL PRIMARY KEY, " + s + " INTEGER NOT NULL, " + m + " INTEGER NOT NULL, " + d +
           " BLOB NULL";
}

std::string SqlDialect::Binary(const std::string& quotedColumn) const {
    switch (m_kind) {
    case Kind::Postgres: return quotedColumn + " COLLATE \"C\"";
    case Kind::MSSQL: return quotedColumn + " COLLATE Latin1_General_BIN2";
    case Kind::SQLite: break;
    }
    return quotedColumn + " COLLATE BINARY";
}

} // namespace ZR::Data::impl
