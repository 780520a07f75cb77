// The SQLite and GeoPackage database kinds: 100k row inserts in one transaction item
// against Python's sqlite3 executemany on the same schema, and the catalogue refresh of
// a GeoPackage of 500 tables against "ogrinfo -so".
#include "BenchSmoke.h"

#include <ZR/Database/Geopackage/Internal/GeopackageDatabaseImpl.h>
#include <ZR/Database/Spatial/SpatialDialects.h>
#include <ZR/Database/Sqlite/Internal/SqliteConnectionImpl.h>
#include <ZR/Database/Sqlite/Internal/SqliteDatabaseImpl.h>

#include <ZrTesting/BenchSupport.h>
#include <ZrTesting/RunCommand.h>

#include <Data/ExportsSecurity.h>
#include <Data/String.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

constexpr int RowCount = 100000;
// Includes t0, the table that ogr2ogr writes; the other 499 are copies.
constexpr int TableCount = 500;

// The text goes through a Data::String, because the call takes its raw pointer; plain only has to
// live until the call returns. The caller owns the result.
Core::Ptr<Data::Interfaces::ISecureString> Secure(const std::string& text) {
    Data::String plain(text);
    Core::Ptr<Data::Interfaces::ISecureString> secure;
    Data_CreateSecureString(plain.GetRaw(), secure.GetAddressOf(), nullptr);
    return secure;
}

// Both insert benchmarks use this schema. The column names must agree with those of the
// Data::Table and of the Python script below.
const std::string Schema = "CREATE TABLE spans (id INTEGER PRIMARY KEY, name TEXT, height REAL);";

// Removes the old file and has the sqlite3 command line tool create the empty table, so that tool
// must be installed. The two callers pass different names and do not touch each other's file.
std::string FreshFile(const char* name) {
    const std::filesystem::path file = ZrTesting::BenchFolder("zr-sqlite-kind") / name;
    std::filesystem::remove(file);
    ZrTesting::RunOutput({"sqlite3", file.string(), Schema});
    return file.string();
}

void BM_InsertRowsInOneItem(benchmark::State& state) {
    // Done before the connection is created.
    ZR::Database::Spatial::RegisterSpatialDialects();
    const std::string file = FreshFile("insert.sqlite");
    Data::Table rows;
    rows.SetName("spans");
    rows.AddColumn("id", Data::Structures::ValueType::Int64);
    rows.AddColumn("name", Data::Structures::ValueType::String);
    rows.AddColumn("height", Data::Structures::ValueType::Double);
    // The rows are made once, before the clock starts, and the same list is inserted in each
    // iteration.
    std::vector<Data::Row> list;
    list.reserve(RowCount);
    for (int i = 0; i < RowCount; ++i) {
        Data::Interfaces::IRow* row = rows.GetInterface()->AddRow();
        // Ids start at 1 while names and heights start at 0: the first row is 1, "span 0", 0.0 and
        // the third is 3, "span 2", 1.0. The Python script builds the same values.
        const Data::Variant id(std::int64_t{i + 1});
        const Data::Variant name = Data::Variant::FromString("span " + std::to_string(i));
        const Data::Variant height(i * 0.5);
        row->SetValueAt(0, &id, nullptr);
        row->SetValueAt(1, &name, nullptr);
        row->SetValueAt(2, &height, nullptr);
        list.emplace_back(Core::Ptr<Data::Interfaces::IRow>(row));
    }
    auto connection = Core::MakeObject<ZR::Database::impl::SqliteConnectionImpl>(file, 0);
    connection->_abi_Connect();
    for (auto _ : state) {
        // The work is only queued here. The callback holds list by reference, which is sound
        // because the wait below ends before list goes out of scope.
        connection->QueueTransactionAsync(nullptr, nullptr, rows.GetInterface().GetRaw(), Data::Variant(), nullptr,
                                          [&list](ZR::Database::impl::DbTableBaseImpl* table) {
                                              // The ids are primary keys, so a second iteration
                                              // would clash with the rows of the first if they
                                              // were not deleted. The Python script deletes inside
                                              // its timed part too.
                                              table->DeleteAllRows();
                                              table->InsertRows(list);
                                          });
        // Waiting inside the loop makes the iteration last as long as the work; without it only
        // the start would be timed.
        connection->ExecuteAsync().Wait();
    }
    state.SetItemsProcessed(state.iterations() * RowCount);
}
BENCHMARK(BM_InsertRowsInOneItem)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(5));

// Python's own clock around its executemany and commit, so that its start-up is not counted.
void BM_PythonExecutemany(benchmark::State& state) {
    const std::string file = FreshFile("python.sqlite");
    // With -c, the first argument after the script is sys.argv[1], the file. The rows are built
    // before the clock starts, as on our side, so what is timed is the delete, the inserts and the
    // commit.
    const std::string script = "import sqlite3, sys, time\n"
                               "db = sqlite3.connect(sys.argv[1])\n"
                               "rows = [(i + 1, 'span %d' % i, i * 0.5) for i in range(" +
                               std::to_string(RowCount) +
                               ")]\n"
                               "start = time.perf_counter()\n"
                               "db.execute('DELETE FROM spans')\n"
                               "db.executemany('INSERT INTO spans (id, name, height) VALUES (?, ?, ?)', rows)\n"
                               "db.commit()\n"
                               "print(time.perf_counter() - start)\n";
    // The script prints seconds, the unit SetIterationTime expects. std::stod throws if the output
    // does not start with a number.
    for (auto _ : state)
        state.SetIterationTime(std::stod(ZrTesting::RunOutput({"/usr/bin/python3", "-c", script, file})));
    state.SetItemsProcessed(state.iterations() * RowCount);
}
// UseManualTime makes the library report the times set in the loop instead of its own, which would
// include starting Python.
BENCHMARK(BM_PythonExecutemany)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(ZrBench::Runs(5));

// One feature layer written by ogr2ogr, copied into 500 registered tables.
std::string ManyTablesGeopackage() {
    const std::filesystem::path folder = ZrTesting::BenchFolder("zr-sqlite-kind");
    const std::filesystem::path file = folder / "tables500.gpkg";
    // Building the file is slow, so an existing one is reused by both benchmarks. Only its
    // presence is tested: a change to TableCount or to the SQL takes effect once the old file is
    // deleted.
    if (std::filesystem::exists(file))
        return file.string();
    const std::filesystem::path source = folder / "one.geojson";
    // The shell is needed for the redirection. The single quotes keep it from touching the double
    // quotes in the JSON.
    ZrTesting::RunOutput({"sh", "-c",
                          "printf '%s' '{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\","
                          "\"properties\":{\"name\":\"a\",\"lanes\":2},\"geometry\":{\"type\":\"LineString\","
                          "\"coordinates\":[[0,0],[1,1]]}}]}' > " +
                              source.string()});
    // -nln names the layer t0, the name the copies below select from. ogr2ogr also creates the
    // gpkg_ tables that the SQL fills.
    ZrTesting::RunOutput({"ogr2ogr", "-f", "GPKG", file.string(), source.string(), "-nln", "t0"});
    // One transaction around all the statements saves a commit for each of them.
    std::string sql = "BEGIN;";
    // Starts at 1, since t0 exists already: t1 to t499 are added.
    for (int i = 1; i < TableCount; ++i) {
        const std::string name = "t" + std::to_string(i);
        sql += "CREATE TABLE " + name + " AS SELECT * FROM t0;";
        // A table counts as a feature layer only when it is listed in gpkg_contents and its
        // geometry column in gpkg_geometry_columns. The contents row comes first because the other
        // refers to it. 4326 is the reference system of GeoJSON coordinates.
        sql += "INSERT INTO gpkg_contents (table_name, data_type, identifier, srs_id) VALUES ('" + name +
               "', 'features', '" + name + "', 4326);";
        sql += "INSERT INTO gpkg_geometry_columns VALUES ('" + name + "', 'geom', 'LINESTRING', 4326, 0, 0);";
    }
    sql += "COMMIT;";
    ZrTesting::RunOutput({"sqlite3", file.string(), sql});
    return file.string();
}

void BM_RefreshGeopackage500Tables(benchmark::State& state) {
    ZR::Database::Spatial::RegisterSpatialDialects();
    const std::string file = ManyTablesGeopackage();
    // One database object serves all the iterations, so creating it is not timed; each iteration
    // refreshes it again.
    auto database = Core::MakeObject<ZR::Database::impl::GeopackageDatabaseImpl>("many", Secure(file), true);
    for (auto _ : state) {
        auto task = database->RefreshAsync();
        // The refresh runs as a task, so the iteration has to wait for it before its result can be
        // read.
        task.WaitAlertable(true);
        benchmark::DoNotOptimize(task.GetValue());
    }
    // Read once after the loop, so that the report shows how many children the refreshed catalogue
    // holds.
    state.counters["tables"] =
        static_cast<double>(database->_abi_GetObject(0, nullptr)->_abi_GetChild(0, nullptr)->GetChildCount());
}
BENCHMARK(BM_RefreshGeopackage500Tables)->Unit(benchmark::kMillisecond);

// Reads the same file as the refresh benchmark: all layers (-al), summaries only (-so), opened
// read-only (-ro). Starting the ogrinfo process is part of the measured time.
void BM_OgrinfoSummary500Tables(benchmark::State& state) {
    const std::string file = ManyTablesGeopackage();
    for (auto _ : state)
        benchmark::DoNotOptimize(ZrTesting::RunOutput({"ogrinfo", "-so", "-al", "-ro", file}));
}
BENCHMARK(BM_OgrinfoSummary500Tables)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));

} // namespace
