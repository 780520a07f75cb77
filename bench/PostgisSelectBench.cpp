// A spatial select of 100k PostGIS points through the PostgreSQL database layer (EWKT
// parsed into shapes) against "ogr2ogr -spat" of the same box into GDAL's memory driver
// (WKB) and psql fetching ST_AsEWKT of the same rows. The benchmark starts its own
// server (Testing/Servers/postgres_server.py) and stops it at the end.
#include "BenchSmoke.h"

#include <ZR/Database/Postgres/Spatial/Internal/PgDbLayerImpl.h>
#include <ZR/Database/Spatial/Internal/SpatialSelect.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <ZR/Interfaces/IShapeLayer.h>

#include <Platform/Threading/Threading.h>
#include <ZrTesting/BenchSupport.h>
#include <ZrTesting/PostgresServer.h>
#include <ZrTesting/TempFolder.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Both the number of rows generated in the table and the number BM_SelectOurs must load, which
// holds as long as the box below contains all points.
constexpr int FeatureCount = 100000;
// The box holds every point: x 400000-600000, y 30000-190000 in EPSG:3794.
constexpr double MinX = 399000, MinY = 29000, MaxX = 601000, MaxY = 191000;

// Owns the server and the one table all three benchmarks read. The folder is declared first, so
// the state file's path can be built from it and it is removed last.
struct Setup {
    ZrTesting::TempFolder folder;
    std::string stateFile = folder / "postgres.state";
    std::unique_ptr<ZrTesting::PostgresDatabase> database;

    Setup() {
        ZrTesting::RunOutput({"/usr/bin/python3", ZR_POSTGRES_SERVER_SCRIPT, "start", stateFile});
        ::setenv("ZR_POSTGRES_STATE", stateFile.c_str(), 1);
        database = ZrTesting::PostgresDatabase::Create("zr_select_bench");
        // setseed comes first so that random() yields the same points on each run. The index is
        // built after the rows are in, and ANALYZE comes last so that the planner has statistics
        // for the full table.
        database->Query("SELECT setseed(0.5); CREATE TABLE trees(gid serial primary key, name text, height float8, "
                        "geom geometry(Point,3794)); INSERT INTO trees(name, height, geom) SELECT 'tree ' || i, "
                        "random() * 30, ST_SetSRID(ST_MakePoint(400000 + random() * 200000, 30000 + random() * "
                        "160000), 3794) FROM generate_series(1, " +
                        std::to_string(FeatureCount) + ") i; CREATE INDEX ON trees USING gist(geom); ANALYZE trees;");
    }
    ~Setup() {
        // Releases the database while its server is still running; left to member destruction,
        // this would happen after the stop below.
        database.reset();
        ZrTesting::RunCommand({"/usr/bin/python3", ZR_POSTGRES_SERVER_SCRIPT, "stop", stateFile});
    }
    std::string OgrConnection() const { return "PG:" + database->ConnectionString(); }
};

// The server starts on the first call and stops when the static object is destroyed at exit. The
// benchmarks call this ahead of their loops to keep the start out of the time.
Setup& Shared() {
    static Setup setup;
    return setup;
}

void BM_SelectOurs(benchmark::State& state) {
    Setup& setup = Shared();
    pqxx::connection connection(setup.database->ConnectionString());
    ZR::Database::PgTypes types;
    {
        // libpqxx allows one open transaction per connection, so this one sits in its own scope
        // and ends before the loop opens another. Connecting and reading the type names are
        // therefore not timed.
        pqxx::nontransaction work(connection);
        for (const pqxx::row& row : work.exec("SELECT oid, typname FROM pg_type;"))
            types.SetTypeName(row[0].as<std::uint32_t>(), row[1].as<std::string>());
    }
    const Core::Ptr<ZR::Interfaces::ICrs> crs = ZR::Spatial::Projection::CrsFromEpsg(3794);
    std::int32_t loaded = 0;
    for (auto _ : state) {
        // Declared before the layer, which is given its address, so the layer is released first at
        // the end of each iteration.
        pqxx::work work(connection);
        auto layer = Core::MakeObject<ZR::Database::impl::PgDbLayerImpl>(
            types, ZR::Data::Sql::TableDescriptor{"trees", "public", "geom", "gid"}, &connection, &work, nullptr);
        auto task = Core::MakeObject<Platform::Threading::impl::TaskContextImpl>();
        // Fills the layer with the rows inside the box; the default filter and NoLimit leave the
        // box as the one restriction asked for.
        ZR::Database::Helpers::SelectSpatial(layer.GetRaw(), "bench", task.GetRaw(), {{{MinX, MinY}, {MaxX, MaxY}}},
                                             crs, ZR::Api::Data::Filter(), 0, ZR::Data::Sql::NoLimit);
        loaded = layer->GetShapeLayer()->GetShapeObjectCount();
        work.commit();
    }
    // Looks at the count from the last iteration, and a single missing or extra shape fails the
    // benchmark.
    if (loaded != FeatureCount)
        state.SkipWithError(("loaded " + std::to_string(loaded)).c_str());
}

// -spat takes its limits as xmin, ymin, xmax, ymax. The time includes starting the process and
// connecting, which BM_SelectOurs does once before its loop.
void BM_SelectOgr2ogrMemory(benchmark::State& state) {
    Setup& setup = Shared();
    for (auto _ : state)
        ZrTesting::RunOutput({"ogr2ogr", "-f", "Memory", "mem", setup.OgrConnection(), "trees", "-spat",
                              std::to_string(MinX), std::to_string(MinY), std::to_string(MaxX), std::to_string(MaxY)});
}

void BM_SelectPsqlEwkt(benchmark::State& state) {
    Setup& setup = Shared();
    std::size_t bytes = 0;
    // The rows are collected as text and not parsed into shapes. The envelope needs SRID 3794 like
    // the column, because PostGIS rejects a comparison of mixed SRIDs.
    for (auto _ : state)
        bytes = setup.database
                    ->Query("SELECT name, height, ST_AsEWKT(geom) FROM trees WHERE ST_Intersects(geom, "
                            "ST_MakeEnvelope(" +
                            std::to_string(MinX) + ", " + std::to_string(MinY) + ", " + std::to_string(MaxX) + ", " +
                            std::to_string(MaxY) + ", 3794));")
                    .size();
    state.counters["output_MiB"] = static_cast<double>(bytes) / (1 << 20);
}

} // namespace

// Wall time is used because much of the work is done by the server and by child processes, outside
// this program's CPU time.
BENCHMARK(BM_SelectOurs)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(1))
    ->Repetitions(ZrBench::Runs(3))
    ->UseRealTime();
BENCHMARK(BM_SelectOgr2ogrMemory)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(1))
    ->Repetitions(ZrBench::Runs(3))
    ->UseRealTime();
BENCHMARK(BM_SelectPsqlEwkt)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(1))
    ->Repetitions(ZrBench::Runs(3))
    ->UseRealTime();
