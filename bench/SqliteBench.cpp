// One million rows (50,000 in the smoke run) inserted through prepared statements in one
// transaction and read back into a table: the SQLite layer against the sqlite3 C API called
// directly.
#include "BenchSmoke.h"

#include <ZR/Data/SQLite/Internal/SqliteTransactionImpl.h>
#include <ZR/Data/SQLite/SQLite.h>

#include <Data/Table.h>
#include <Data/Variant.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The inserts, the checks on reading and the items-per-second figures all rest on this one count.
const std::int64_t RowCount = ZrBench::Sized<std::int64_t>(1000000, 50000);
constexpr const char* CreateSql = "CREATE TABLE t(id INTEGER, name TEXT, value REAL)";
constexpr const char* InsertSql = "INSERT INTO t VALUES (?, ?, ?)";
constexpr const char* SelectSql = "SELECT id, name, value FROM t";

// Used by both insert paths, so both store the same text, such as "row 7", and pay the same price
// for making it.
std::string NameOf(std::int64_t i) { return "row " + std::to_string(i); }

ZR::Data::SQLite::SQLite OpenMemory() {
    // Each open of ":memory:" gives a new, empty database that vanishes with its connection, so no
    // run sees the rows of another.
    return ZR::Data::SQLite::SQLite(Core::MakeObject<ZR::Data::SQLite::impl::SQLiteImpl>(":memory:", false));
}

void InsertLayer(const ZR::Data::SQLite::SQLite& db) {
    // scope is never used by name; its lifetime is what counts. Being declared before insert, it
    // is destroyed after it, so the statement is gone when the transaction object ends.
    auto scope = Core::MakeObject<ZR::Data::SQLite::impl::SqliteTransactionImpl>(db.GetConnection());
    auto insert = db.Prepare(InsertSql);
    for (std::int64_t i = 0; i < RowCount; ++i) {
        // Parameters are numbered from 1. The same prepared statement is bound again for each row.
        insert->Bind(1, Data::Variant(i));
        insert->Bind(2, Data::Variant::FromString(NameOf(i)));
        insert->Bind(3, Data::Variant(static_cast<double>(i) * 0.5));
        insert->Execute(nullptr, nullptr);
    }
}

void InsertDirect(sqlite3* db) {
    // Without an explicit transaction SQLite would commit after each insert.
    sqlite3_exec(db, "BEGIN TRANSACTION", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v3(db, InsertSql, -1, 0, &insert, nullptr);
    for (std::int64_t i = 0; i < RowCount; ++i) {
        const std::string name = NameOf(i);
        sqlite3_bind_int64(insert, 1, i);
        // SQLITE_STATIC tells SQLite not to copy the text, so name must stay alive through the
        // step. It does: it lives to the end of the loop body, and the next round binds a new text
        // before stepping again.
        sqlite3_bind_text(insert, 2, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
        sqlite3_bind_double(insert, 3, static_cast<double>(i) * 0.5);
        sqlite3_step(insert);
        // A statement that has been stepped must be reset before it can take new bindings.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

void BM_InsertLayer(benchmark::State& state) {
    for (auto _ : state) {
        // Opening the database and creating the table happen with the clock stopped, so they are
        // not part of the insert time.
        state.PauseTiming();
        ZR::Data::SQLite::SQLite db = OpenMemory();
        db.Prepare(CreateSql)->Execute(nullptr, nullptr);
        state.ResumeTiming();
        InsertLayer(db);
    }
    state.SetItemsProcessed(state.iterations() * RowCount);
}

void BM_InsertDirect(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3* db = nullptr;
        sqlite3_open(":memory:", &db);
        sqlite3_exec(db, CreateSql, nullptr, nullptr, nullptr);
        state.ResumeTiming();
        InsertDirect(db);
        // Closing frees a million rows and is kept out of the measurement. The clock is started
        // again before the iteration ends, so each pause has its match.
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * RowCount);
}

void BM_ReadIntoTableLayer(benchmark::State& state) {
    ZR::Data::SQLite::SQLite db = OpenMemory();
    db.Prepare(CreateSql)->Execute(nullptr, nullptr);
    // Filled once before the loop; the iterations only read.
    InsertLayer(db);
    for (auto _ : state) {
        // Preparing the statement is part of each iteration, here and in the direct version.
        Data::Table table = db.Prepare(SelectSql)->Execute2();
        benchmark::DoNotOptimize(table.GetRowCount());
        // A read that stops early would look fast, so the count is compared on each round.
        if (table.GetRowCount() != RowCount)
            state.SkipWithError("rows are missing");
    }
    state.SetItemsProcessed(state.iterations() * RowCount);
}

// The C API's counterpart of a table: the rows copied into plain vectors.
struct Rows {
    std::vector<std::int64_t> Ids;
    std::vector<std::string> Names;
    std::vector<double> Values;
};

void BM_ReadIntoTableDirect(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, CreateSql, nullptr, nullptr, nullptr);
    InsertDirect(db);
    for (auto _ : state) {
        Rows rows;
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v3(db, SelectSql, -1, 0, &select, nullptr);
        // The loop ends on an error as well as on the last row; the row count checked below tells
        // the two apart.
        while (sqlite3_step(select) == SQLITE_ROW) {
            rows.Ids.push_back(sqlite3_column_int64(select, 0));
            // Result columns count from 0, unlike parameters. The text belongs to SQLite and is
            // valid only until the next step, so it is copied at once. The length is asked for
            // after the text, as SQLite advises, so that it fits the UTF-8 form.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, 1));
            rows.Names.emplace_back(text, static_cast<std::size_t>(sqlite3_column_bytes(select, 1)));
            rows.Values.push_back(sqlite3_column_double(select, 2));
        }
        sqlite3_finalize(select);
        benchmark::DoNotOptimize(rows.Ids.size());
        if (rows.Ids.size() != static_cast<std::size_t>(RowCount))
            state.SkipWithError("rows are missing");
    }
    // The statement was finalized in each round; sqlite3_close refuses to close while one is still
    // open.
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * RowCount);
}

} // namespace

BENCHMARK(BM_InsertLayer)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_InsertDirect)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_ReadIntoTableLayer)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_ReadIntoTableDirect)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));

namespace {
// The same query as BM_ReadIntoTableLayer, but each row goes to a callback and no table is built.
// The difference between the two shows what the table costs.
void BM_ReadRowsOnlyLayer(benchmark::State& state) {
    ZR::Data::SQLite::SQLite db = OpenMemory();
    db.Prepare(CreateSql)->Execute(nullptr, nullptr);
    InsertLayer(db);
    for (auto _ : state) {
        std::int64_t count = 0;
        db.Prepare(SelectSql)->Execute(nullptr,
                                       [&](const auto& row) { count += static_cast<std::int64_t>(row.size()); });
        benchmark::DoNotOptimize(count);
        // Three fields in each row: 1,000,000 rows must give 3,000,000.
        if (count != 3 * RowCount)
            state.SkipWithError("fields are missing");
    }
}
} // namespace
BENCHMARK(BM_ReadRowsOnlyLayer)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));
