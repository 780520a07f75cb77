#pragma once

// SQLite's R*Tree module as the benchmarks' peer: an in-memory table boxes(id, minX, maxX,
// minY, maxY), bulk-filled in one transaction, and window queries on it.

#include <sqlite3.h>

#include <array>
#include <cstddef>
#include <memory>
#include <stdexcept>

namespace ZrTesting {

struct RTreeDatabase {
    sqlite3* db = nullptr;
    ~RTreeDatabase() { sqlite3_close(db); }
};

inline void ExecuteSql(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// Row i of count holds the box boxOf(i) gives as {minX, maxX, minY, maxY}.
template <class BoxOf>
std::unique_ptr<RTreeDatabase> BuildRTreeDatabase(std::size_t count, BoxOf&& boxOf) {
    auto database = std::make_unique<RTreeDatabase>();
    if (sqlite3_open(":memory:", &database->db) != SQLITE_OK)
        throw std::runtime_error("cannot open an in-memory database");
    ExecuteSql(database->db, "CREATE VIRTUAL TABLE boxes USING rtree(id, minX, maxX, minY, maxY)");
    ExecuteSql(database->db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(database->db, "INSERT INTO boxes VALUES (?1, ?2, ?3, ?4, ?5)", -1, &insert, nullptr);
    for (std::size_t i = 0; i < count; ++i) {
        const std::array<double, 4> box = boxOf(i);
        sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(i));
        for (int column = 0; column < 4; ++column)
            sqlite3_bind_double(insert, column + 2, box[column]);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    ExecuteSql(database->db, "COMMIT");
    return database;
}

// Every query (with low[0..1] and high[0..1]) against the table; hit(id) for each row found.
template <class Queries, class Hit>
void QueryRTreeDatabase(sqlite3* db, const Queries& queries, Hit&& hit) {
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT id FROM boxes WHERE maxX >= ?1 AND minX <= ?2 AND maxY >= ?3 AND minY <= ?4", -1,
                       &select, nullptr);
    for (const auto& query : queries) {
        sqlite3_bind_double(select, 1, query.low[0]);
        sqlite3_bind_double(select, 2, query.high[0]);
        sqlite3_bind_double(select, 3, query.low[1]);
        sqlite3_bind_double(select, 4, query.high[1]);
        while (sqlite3_step(select) == SQLITE_ROW)
            hit(sqlite3_column_int64(select, 0));
        sqlite3_reset(select);
    }
    sqlite3_finalize(select);
}

} // namespace ZrTesting
