// ECQL: parses of a three-condition text, and 1M point shapes (50,000 in the smoke run)
// filtered by "height > 2 AND name = 'x'" against sqlite3 scanning a table of the same values.
#include "BenchSmoke.h"

#include <ZR/Spatial/Shape/Ecql/Internal/EcqlTree.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZrTesting/TempFolder.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>

namespace {

using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using Point = ShapeLayerImpl::Point;

const int ShapeCount = ZrBench::Sized(1'000'000, 50'000);
// Drawn evenly, so about a quarter of the names are 'x'. With height above 2 in half the rows,
// about one in eight matches: some 125,000 of 1,000,000.
const char* const Names[] = {"x", "y", "z", "w"};

struct Fixture {
    Core::Ptr<ShapeLayerImpl> Layer = ZR::Spatial::Shape::impl::CreateShapeLayer(1);
    ZrTesting::TempFolder Folder;
    sqlite3* Database = nullptr;

    Fixture() {
        Layer->AddHeaderObject("height", static_cast<std::int32_t>(::Data::Structures::ValueType::Double));
        Layer->AddHeaderObject("name", static_cast<std::int32_t>(::Data::Structures::ValueType::String));
        auto& table = Layer->Information().Attributes;
        const std::string path = (Folder.Path() / "features.sqlite").string();
        if (sqlite3_open(path.c_str(), &Database) != SQLITE_OK)
            throw std::runtime_error("cannot open the SQLite file");
        Exec("CREATE TABLE features (fid INTEGER PRIMARY KEY, x REAL, y REAL, height REAL, name TEXT)");
        // One transaction around the inserts; otherwise SQLite would commit each row by itself, at
        // the cost of a file sync.
        Exec("BEGIN");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(Database, "INSERT INTO features VALUES (?, ?, ?, ?, ?)", -1, &insert, nullptr);
        // The fixed seed gives the same sequence on each run, so match counts can be compared
        // between runs.
        std::mt19937 random(7);
        std::uniform_real_distribution<double> position(0, 100000), height(0, 4);
        {
            ZR::Spatial::Shape::impl::ShapeInsertionScope insertion(*Layer);
            // Each value is drawn once and given to both stores, so both filters should find the
            // same number of matches.
            for (int i = 0; i < ShapeCount; ++i) {
                const Point point{position(random), position(random), 0};
                const double h = height(random);
                const char* name = Names[random() % 4];
                auto* shape = Layer->InsertShapeObject(std::span<const Point>(&point, 1));
                shape->SetAttributeValue(table.FindAttribute("height"), ::Data::Variant(h), false);
                shape->SetAttributeValue(table.FindAttribute("name"), ::Data::Variant::FromString(name), false);
                sqlite3_bind_int(insert, 1, i);
                sqlite3_bind_double(insert, 2, point.x);
                sqlite3_bind_double(insert, 3, point.y);
                sqlite3_bind_double(insert, 4, h);
                // With SQLITE_STATIC the text is not copied; that holds here because name points
                // to a literal in Names, which outlives the statement.
                sqlite3_bind_text(insert, 5, name, -1, SQLITE_STATIC);
                sqlite3_step(insert);
                // A stepped statement has to be reset before new values can be bound to it.
                sqlite3_reset(insert);
            }
        }
        // Finalized before the connection is closed, since sqlite3_close refuses while a statement
        // is open.
        sqlite3_finalize(insert);
        Exec("COMMIT");
    }
    // This body runs before the members are destroyed, so the file is closed before Folder goes.
    ~Fixture() { sqlite3_close(Database); }

    void Exec(const char* sql) {
        if (sqlite3_exec(Database, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(Database));
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void ParseThreeConditions(benchmark::State& state) {
    const std::string text = "height > 2 AND name = 'x' OR kind IN (1, 2, 3)";
    for (auto _ : state) {
        // A new tree for each pass, so its construction and destruction are part of the measured
        // time. kind is no attribute of the fixture, as the text is parsed here and not evaluated.
        ZR::Spatial::Shape::Ecql::SequenceOfSearchConditions tree;
        if (!ZR::Spatial::Shape::Ecql::ParseEcql(text, tree))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(tree);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ParseThreeConditions);

void FilterShapeLayer(benchmark::State& state) {
    Fixture& fixture = Shared();
    std::size_t matches = 0;
    // The filter text is handed over on each pass, while the SQLite side prepares its statement
    // once, ahead of the loop.
    for (auto _ : state)
        matches = ZR::Spatial::Shape::Ecql::FilterShapeLayer(*fixture.Layer, "height > 2 AND name = 'x'").shapes.size();
    if (matches == 0)
        state.SkipWithError("nothing matched");
    state.counters["matches"] = static_cast<double>(matches);
    state.SetItemsProcessed(state.iterations() * ShapeCount);
}
BENCHMARK(FilterShapeLayer)->Unit(benchmark::kMillisecond);

void SqliteScan(benchmark::State& state) {
    Fixture& fixture = Shared();
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(fixture.Database, "SELECT fid FROM features WHERE height > 2 AND name = 'x'", -1, &select,
                       nullptr);
    std::size_t matches = 0;
    for (auto _ : state) {
        // Zeroed on each pass, so the counter shows one scan's matches and not the sum.
        matches = 0;
        while (sqlite3_step(select) == SQLITE_ROW)
            ++matches;
        // Rewinds the statement so that the next pass scans from the first row again.
        sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    if (matches == 0)
        state.SkipWithError("nothing matched");
    state.counters["matches"] = static_cast<double>(matches);
    // Counts rows examined, not rows found; the table has no index on height or name, so each pass
    // reads it whole.
    state.SetItemsProcessed(state.iterations() * ShapeCount);
}
BENCHMARK(SqliteScan)->Unit(benchmark::kMillisecond);

} // namespace
