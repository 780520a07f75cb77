/*
 * Opens a database, runs statements and collects typed rows for the dialect tests, all through the
 * project's own SQLite classes. Exec passes no row callback, while Query binds parameters and
 * copies each row into a vector.
 */
#pragma once

#include <ZR/Data/SQLite/SQLite.h>
#include <ZR/Data/SQLite/SqliteStatements.h>

#include <Core/Ptr.h>
#include <Data/Variant.h>

#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace DialectTests {

using ::Data::Variant;
using Rows = std::vector<std::vector<Variant>>;

inline ZR::Data::SQLite::SQLite Open(const std::string& path) {
    return ZR::Data::SQLite::SQLite(Core::MakeObject<ZR::Data::SQLite::impl::SQLiteImpl>(path, false));
}

// Runs one statement through the SQLite module.
inline void Exec(const ZR::Data::SQLite::SQLite& db, const std::string& sql) {
    db.Prepare(sql)->Execute(nullptr, nullptr);
}

// The rows of a query, cells typed by the declared column types.
inline Rows Query(const ZR::Data::SQLite::SQLite& db, const std::string& sql,
                  const std::vector<Variant>& parameters = {}) {
    auto statement = Core::MakeObject<ZR::Data::SQLite::impl::SQLiteStatementImpl>(db.GetConnection(), sql, true);
    // SQLite numbers parameters from 1, so parameters[0] goes to the first placeholder.
    for (std::size_t i = 0; i < parameters.size(); ++i)
        statement->Bind(static_cast<std::int32_t>(i + 1), parameters[i]);
    Rows rows;
    statement->Execute(nullptr, [&rows](const std::vector<ZR::Data::SQLite::SQLiteColumnValuePair>& row) {
        std::vector<Variant> cells;
        for (const auto& cell : row)
            cells.push_back(cell.Value);
        rows.push_back(std::move(cells));
    });
    return rows;
}

// The shell exits with a nonzero status when sqlite3 is missing, so callers can leave out the
// command line part.
inline bool HasSqliteCli() { return std::system("sqlite3 -version >/dev/null 2>&1") == 0; }

using ZrTesting::RunSqliteCli;

} // namespace DialectTests
