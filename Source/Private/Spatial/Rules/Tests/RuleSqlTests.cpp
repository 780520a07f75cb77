#include <ZR/Spatial/Rules/RuleSolver.h>

#include <ZR/Api/Data/Filter.h>
#include <ZR/Data/FilterToSql.h>
#include <ZR/Data/SQLite/SqliteStatements.h>
#include <ZrTesting/CaseFile.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>

using ZR::Spatial::Shape::RuleSolver;

namespace {

using Database = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;

Database GridDatabase() {
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    Database db(raw, &sqlite3_close);
    std::string sql = "CREATE TABLE poles (A REAL, B REAL, C REAL);";
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            for (int c = 0; c < 3; ++c)
                sql += "INSERT INTO poles VALUES (" + std::to_string(a) + "," + std::to_string(b) + "," +
                       std::to_string(c) + ");";
    EXPECT_EQ(sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    return db;
}

int Count(sqlite3* db, const std::string& where) {
    const std::string sql = "SELECT count(*) FROM poles " + where;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        return -1;
    int count = -1;
    if (sqlite3_step(statement) == SQLITE_ROW)
        count = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    return count;
}

} // namespace

// The filter of every rule, written as SQLite's WHERE clause, selects as many rows of
// the same grid as the rule selects shapes.
TEST(RuleSql, FiltersSelectTheSameRowsInSqlite) {
    const Database db = GridDatabase();
    const ZR::Data::SQLite::SqliteStatements dialect;
    for (const auto& c : ZrTesting::ReadCaseFile(ZrTesting::CaseFolder("Rules") / "selections.cases")) {
        const auto filter = RuleSolver(c.Fields[0]).ToFilter();
        const std::string where = ZR::Data::Sql::FilterToSql(dialect, ZR::Api::Data::Filter(filter), "WHERE");
        EXPECT_EQ(Count(db.get(), where), std::stoi(c.Fields[1])) << c.Where() << " " << where;
    }
}

// Field names and values from a rule stay names and values in the SQL text; a rule
// that does not parse is refused before any SQL is written.
TEST(RuleSql, RuleTextsCannotChangeTheStatement) {
    const Database db = GridDatabase();
    const ZR::Data::SQLite::SqliteStatements dialect;
    // The first is refused outright (its left side is not one name); the second
    // compares A with a text.
    EXPECT_THROW(RuleSolver("\"A\"\" ; DROP TABLE poles; --\" = 1").ToFilter(), std::runtime_error);
    for (const char* rule : {"A = \"1' OR 'x'\"", "\"A'; DROP TABLE poles; --\" = 1"}) {
        const auto filter = RuleSolver(rule).ToFilter();
        const std::string where = ZR::Data::Sql::FilterToSql(dialect, ZR::Api::Data::Filter(filter), "WHERE");
        const int count = Count(db.get(), where);
        EXPECT_TRUE(count == 0 || count == -1) << rule << " " << where;
    }
    EXPECT_THROW(RuleSolver("A) OR (1 = 1").ToFilter(), std::runtime_error);
    EXPECT_EQ(Count(db.get(), ""), 27);
}
