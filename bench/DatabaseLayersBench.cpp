// The database layers at volume: a Load of 1M GeoPackage features through the GeoPackage
// layer against "ogr2ogr -f Memory" of the same file, and 100k polygons written into
// PostGIS through a spatial transaction of the PostgreSQL connection against
// "ogr2ogr -f PostgreSQL" of the same shapes, and the same GeoPackage copied into PostGIS
// with its GiST index by both. The GeoPackage is written once by ogr2ogr
// and kept in $TMPDIR/zr-database-layers; the benchmark starts its own PostgreSQL server
// (Testing/Servers/postgres_server.py) and stops it at the end. The smoke run loads 20,000
// features and writes 5,000 polygons.
#include "BenchSmoke.h"
#include "DatabaseBenchSupport.h"

#include <ZR/Database/Geopackage/Internal/GpkgDbLayerImpl.h>
#include <ZR/Database/Postgres/Spatial/Internal/SpatialPgDatabaseImpl.h>
#include <ZR/Database/Spatial/SpatialDialects.h>

#include <ZR/Data/SQLite/SQLiteImpl.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/Backends/Geopackage/GeopackageBackend.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <Core/ErrorCode.h>
#include <Data/ExportsSecurity.h>
#include <Data/Interfaces/ISecureString.h>
#include <Data/String.h>
#include <Data/Structures/ValueType.h>
#include <Data/Variant.h>
#include <Platform/Threading/Threading.h>
#include <ZrTesting/BenchSupport.h>
#include <ZrTesting/PostgresServer.h>
#include <ZrTesting/TempFolder.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <span>
#include <stdexcept>
#include <string>

using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;

namespace {

using ZrBench::SecureText;
using ZrBench::Child;

// Both counts also serve as the expected totals in the checks after the runs, so generated data
// and checks change together.
const int FeatureCount = ZrBench::Sized(1000000, 20000);
const int ShapeCount = ZrBench::Sized(100000, 5000);

// 1M points with a name and a number, written by ogr2ogr from CSV once, named by their count.
std::string Features() {
    // The count in the file name keeps smoke and full runs apart: features20000.gpkg and
    // features1000000.gpkg can lie side by side in the kept folder.
    const std::filesystem::path folder = ZrTesting::BenchFolder("zr-database-layers");
    const std::string gpkg = folder / ("features" + std::to_string(FeatureCount) + ".gpkg");
    // A file under the final name is taken as complete and reused as it is. A change to the
    // generator below therefore has no effect until the kept file is deleted or the name changes.
    if (std::filesystem::exists(gpkg))
        return gpkg;
    const std::string csv = folder / "features.csv";
    {
        // The stream lives in its own block so that it is flushed and closed before ogr2ogr opens
        // the CSV.
        std::ofstream out(csv);
        out << "name,height,WKT\n";
        // The fixed seed repeats the same points whenever the file has to be rebuilt. Heights
        // cycle through 0 to 96, so f98 gets 1. The stream's default precision keeps six
        // significant digits: an easting of 412345.678 is written as 412346.
        std::mt19937 random(5);
        std::uniform_real_distribution<double> position(0.0, 100000.0);
        for (int i = 0; i < FeatureCount; ++i)
            out << "f" << i << "," << i % 97 << ",\"POINT (" << 400000 + position(random) << " "
                << 50000 + position(random) << ")\"\n";
    }
    // GEOM_POSSIBLE_NAMES makes the WKT column the geometry, and KEEP_GEOM_COLUMNS=NO stops it
    // from also being kept as a text attribute. The layer name "features" is the one both load
    // benchmarks ask for.
    ZrTesting::RunOutput({"ogr2ogr", "-f", "GPKG", gpkg + ".part", csv, "-oo", "GEOM_POSSIBLE_NAMES=WKT", "-oo",
                          "KEEP_GEOM_COLUMNS=NO", "-a_srs", "EPSG:3794", "-nln", "features", "-nlt", "POINT"});
    // The final name appears only once the conversion call has returned. An interrupted run leaves
    // a .part file, which the existence check above does not look at.
    std::filesystem::rename(gpkg + ".part", gpkg);
    std::filesystem::remove(csv);
    return gpkg;
}

void BM_GeopackageLoadOurs(benchmark::State& state) {
    // Called ahead of the loop, so building the file on a first run stays out of the timing.
    const std::string gpkg = Features();
    std::int64_t loaded = 0;
    for (auto _ : state) {
        // Database and layer are made anew in each iteration, so opening the file is part of the
        // measured time, as it is for the ogr2ogr process.
        auto database = Core::MakeObject<ZR::Data::SQLite::impl::SQLiteImpl>(gpkg, true);
        // These names must match the file ogr2ogr wrote: the table from -nln, and "geom" and
        // "fid", the GeoPackage driver's default column names.
        ZR::Data::Sql::TableDescriptor table{"features", "", "geom", "fid"};
        auto layer = Core::MakeObject<ZR::Database::impl::GpkgDbLayerImpl>(table, database);
        // Cleared before Load, so that the count taken afterwards reflects what Load brought in.
        layer->GetShapeLayer()->ClearShapeObjects();
        layer->Load();
        loaded = layer->GetShapeLayer()->GetShapeObjectCount();
    }
    // Checked outside the timed loop, against the count of the last iteration.
    if (loaded != FeatureCount)
        state.SkipWithError("features are missing");
}

// The peer is timed as a whole process, start-up included. Its Memory dataset vanishes when the
// process exits, so nothing has to be cleaned up between iterations.
void BM_GeopackageLoadOgr2ogrMemory(benchmark::State& state) {
    const std::string gpkg = Features();
    for (auto _ : state)
        ZrTesting::RunOutput({"ogr2ogr", "-f", "Memory", "memory", gpkg, "features"});
}

// The server, its database with one refreshed catalogue, and the shapes both peers write.
struct Postgis {
    // Must stay the first member: the initialisers of stateFile and geopackage read it, and as
    // members are destroyed in reverse order the folder outlasts the destructor body, which still
    // passes the state file to the stop command.
    ZrTesting::TempFolder folder;
    std::string stateFile = folder / "postgres.state";
    std::unique_ptr<ZrTesting::PostgresDatabase> database;
    // The shapes exist twice: in this layer for BM_PostgisInsertOurs, and in the GeoPackage for
    // the other three PostGIS benchmarks.
    Core::Ptr<ShapeLayerImpl> layer;
    std::string geopackage = folder / "parcels.gpkg";

    Postgis() {
        // The server has to run before a database can be created on it. The state file given here
        // is the same one the destructor hands to "stop".
        ZrTesting::RunOutput({"/usr/bin/python3", ZR_POSTGRES_SERVER_SCRIPT, "start", stateFile});
        ::setenv("ZR_POSTGRES_STATE", stateFile.c_str(), 1);
        database = ZrTesting::PostgresDatabase::Create("zr_layers_bench");
        // Done here because both benchmarks that make a SpatialPgDatabaseImpl call SharedPostgis()
        // first, so the dialects are registered by then.
        ZR::Database::Spatial::RegisterSpatialDialects();
        layer = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
        // This name is also the table name: BM_PostgisInsertOurs drops and counts public.parcels,
        // and BM_GpkgToPostgisOurs opens the table "parcels" in the saved file.
        layer->SetName("parcels");
        layer->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw());
        // The headers come before the shapes because the loop below sets the values by these
        // names.
        layer->AddAttributeHeader("name", static_cast<std::int32_t>(Data::Structures::ValueType::String), nullptr);
        layer->AddAttributeHeader("area", static_cast<std::int32_t>(Data::Structures::ValueType::Double), nullptr);
        std::mt19937 random(7);
        std::uniform_real_distribution<double> position(400000.0, 600000.0), size(1.0, 30.0);
        layer->BeginShapeInsertion();
        for (int i = 0; i < ShapeCount; ++i) {
            // The three draws happen in the order x, y, s, so reordering them changes the data
            // set. Subtracting 300000 moves y from 400000..600000 to 100000..300000: a draw of
            // 450000 becomes 150000.
            const double x = position(random), y = position(random) - 300000.0, s = size(random);
            // An axis-parallel square whose fifth point repeats the first to close the ring. Its
            // area is s * s, the value stored in "area": a side of 10 gives 100.
            const ShapeLayerImpl::Point ring[] = {
                {x, y, 0}, {x + s, y, 0}, {x + s, y + s, 0}, {x, y + s, 0}, {x, y, 0}};
            ShapeObjectImpl* shape = layer->InsertShapeObject(std::span<const ShapeLayerImpl::Point>(ring));
            const Data::Variant name = Data::Variant::FromString("parcel " + std::to_string(i)), area(s * s);
            shape->SetAttributeValueByNameOrAlias("name", &name, nullptr);
            shape->SetAttributeValueByNameOrAlias("area", &area, nullptr);
        }
        layer->EndShapeInsertion();
        // Saved after the insertion has ended, so the file holds the same shapes as the layer. A
        // false result stops the set-up, since the other PostGIS benchmarks read this file.
        if (!ZR::Spatial::Shape::Backends::CreateGeopackageIO()->Save(geopackage, *layer))
            throw std::runtime_error("cannot write the GeoPackage");
    }
    ~Postgis() {
        // Released by hand while the server still runs. Left to the automatic member destruction,
        // the database would go only after the stop command below.
        database.reset();
        ZrTesting::RunCommand({"/usr/bin/python3", ZR_POSTGRES_SERVER_SCRIPT, "stop", stateFile});
    }
    std::string OgrConnection() const {
        // A libpq keyword string behind OGR's "PG:" prefix. The values are put in unquoted, so
        // none of them may contain a space.
        const ZrTesting::PostgresServer& server = database->Server();
        return "PG:host=" + server.Host + " port=" + server.Port + " user=" + server.User +
               " password=" + server.Password + " dbname=" + database->Name();
    }
    void CheckRows(benchmark::State& state, const std::string& table) const {
        // Query returns text ending in a newline, so a smoke run has to give exactly "5000\n". The
        // table is named with its schema here.
        if (database->Query("SELECT count(*) FROM " + table + ";") != std::to_string(ShapeCount) + "\n")
            state.SkipWithError("rows are missing");
    }
};

Postgis& SharedPostgis() {
    // Built on the first call and kept until the program exits, so the four PostGIS benchmarks
    // share one server. Each calls this before its loop, which keeps the set-up untimed, and a run
    // filtered to the GeoPackage loads starts no server.
    static Postgis postgis;
    return postgis;
}

// A new table of the layer in schema public, every shape inserted, in one spatial transaction.
void BM_PostgisInsertOurs(benchmark::State& state) {
    Postgis& postgis = SharedPostgis();
    auto db = Core::MakeObject<ZR::Database::impl::SpatialPgDatabaseImpl>(
        "bench", SecureText(postgis.database->ConnectionString()));
    // The catalogue is read and waited for before the schema is looked up, as Child searches only
    // the children the catalogue holds.
    Platform::Threading::AsyncTaskWithResultValue<bool> refreshed = db->RefreshAsync();
    refreshed.WaitProcessingMessages();
    // A plain pointer with no reference taken here; db stays in scope for as long as the loop uses
    // it.
    const ZR::Interfaces::IDatabaseObject* schema = Child(db->_abi_GetObject(0, nullptr), "public");
    Core::Ptr<ZR::Interfaces::IConnection> made = db->CreateConnection();
    // QueueSpatialTransactionAsync is called on the concrete class, hence the cast. The reference
    // is held by "made"; this is only a view of it.
    auto* connection = dynamic_cast<ZR::Database::impl::SpatialPgConnectionImpl*>(made.GetRaw());
    connection->_abi_Connect();
    for (auto _ : state) {
        // Each iteration creates the table again, so the one left by an earlier iteration or
        // repetition has to go first. The drop is within the measured time.
        postgis.database->Query("DROP TABLE IF EXISTS public.parcels;");
        auto context = connection->QueueSpatialTransactionAsync(
            schema, nullptr, postgis.layer.GetRaw(), Data::Variant(), nullptr,
            [](ZR::Database::impl::DbLayerBaseImpl* layer) {
                // The target system is the one the layer already has as its source, EPSG:3794. It
                // is set before the table is created and filled.
                layer->SetInsertGeometryTransform(ZR::Spatial::Projection::CrsFromEpsg(3794));
                layer->Create();
                layer->InsertAll();
            });
        // The transaction is only queued above. This starts the run and blocks until it is over,
        // after which the result can be read.
        connection->ExecuteAsync().Wait();
        // An object in the result is treated as a failure; a result without one counts as success.
        if (context.Context->GetResult().GetObject() != nullptr)
            state.SkipWithError("the transaction failed");
    }
    postgis.CheckRows(state, "public.parcels");
}

// The table's GiST index on its geometry column, as pg_indexes gives its method and column.
void CheckSpatialIndex(benchmark::State& state, const Postgis& postgis, const std::string& table) {
    // Exactly one matching index is expected, on a column named geom; a second would give "2\n"
    // and be reported too. pg_indexes holds the bare table name, so callers leave out the schema,
    // unlike with CheckRows.
    if (postgis.database->Query("SELECT count(*) FROM pg_indexes WHERE tablename = '" + table +
                                "' AND indexdef LIKE '%USING gist (geom)%';") != "1\n")
        state.SkipWithError("the spatial index is missing");
}

// GeoPackage to PostGIS as a user copies a layer: the GeoPackage layer loaded through the
// GeoPackage database layer, then a new table of it in one spatial transaction, its GiST
// index built; against ogr2ogr of the same file building its index.
void BM_GpkgToPostgisOurs(benchmark::State& state) {
    Postgis& postgis = SharedPostgis();
    auto db = Core::MakeObject<ZR::Database::impl::SpatialPgDatabaseImpl>(
        "bench", SecureText(postgis.database->ConnectionString()));
    Platform::Threading::AsyncTaskWithResultValue<bool> refreshed = db->RefreshAsync();
    refreshed.WaitProcessingMessages();
    const ZR::Interfaces::IDatabaseObject* schema = Child(db->_abi_GetObject(0, nullptr), "public");
    Core::Ptr<ZR::Interfaces::IConnection> made = db->CreateConnection();
    auto* connection = dynamic_cast<ZR::Database::impl::SpatialPgConnectionImpl*>(made.GetRaw());
    connection->_abi_Connect();
    for (auto _ : state) {
        postgis.database->Query("DROP TABLE IF EXISTS public.gpkg_parcels;");
        auto file = Core::MakeObject<ZR::Data::SQLite::impl::SQLiteImpl>(postgis.geopackage, true);
        // The geometry column is "geometry" in this file, written by CreateGeopackageIO, while the
        // file from ogr2ogr has "geom".
        ZR::Data::Sql::TableDescriptor table{"parcels", "", "geometry", "fid"};
        auto source = Core::MakeObject<ZR::Database::impl::GpkgDbLayerImpl>(table, file);
        Core::Ptr<ZR::Interfaces::IShapeLayer> shapes = source->GetShapeLayer();
        shapes->ClearShapeObjects();
        // Reading the GeoPackage is part of the measured time, since the peer reads the same file
        // too.
        source->Load();
        // The layer's name decides the new table, so it is changed to the one dropped above and
        // checked below, apart from the "parcels" table of BM_PostgisInsertOurs.
        dynamic_cast<ShapeLayerImpl&>(*shapes).SetName("gpkg_parcels");
        auto context = connection->QueueSpatialTransactionAsync(
            schema, nullptr, shapes.GetRaw(), Data::Variant(), nullptr, [](ZR::Database::impl::DbLayerBaseImpl* layer) {
                layer->SetInsertGeometryTransform(ZR::Spatial::Projection::CrsFromEpsg(3794));
                layer->Create();
                layer->InsertAll();
            });
        connection->ExecuteAsync().Wait();
        if (context.Context->GetResult().GetObject() != nullptr)
            state.SkipWithError("the transaction failed");
    }
    postgis.CheckRows(state, "public.gpkg_parcels");
    CheckSpatialIndex(state, postgis, "gpkg_parcels");
}

void BM_GpkgToPostgisOgr2ogr(benchmark::State& state) {
    Postgis& postgis = SharedPostgis();
    // With no SPATIAL_INDEX option the PostgreSQL driver builds its default GiST index.
    // GEOMETRY_NAME=geom gives the column the name CheckSpatialIndex searches for.
    for (auto _ : state)
        ZrTesting::RunOutput({"ogr2ogr", "-f", "PostgreSQL", postgis.OgrConnection(), postgis.geopackage, "-nln",
                              "ogr_indexed", "-overwrite", "-lco", "GEOMETRY_NAME=geom"});
    postgis.CheckRows(state, "public.ogr_indexed");
    CheckSpatialIndex(state, postgis, "ogr_indexed");
}

void BM_PostgisInsertOgr2ogr(benchmark::State& state) {
    Postgis& postgis = SharedPostgis();
    // SPATIAL_INDEX=NONE leaves out the index that BM_GpkgToPostgisOgr2ogr builds, and -overwrite
    // replaces the table of an earlier run.
    for (auto _ : state)
        ZrTesting::RunOutput({"ogr2ogr", "-f", "PostgreSQL", postgis.OgrConnection(), postgis.geopackage, "-nln",
                              "ogr_parcels", "-overwrite", "-lco", "SPATIAL_INDEX=NONE", "-lco", "GEOMETRY_NAME=geom"});
    postgis.CheckRows(state, "public.ogr_parcels");
}

} // namespace

// One iteration is a whole load or copy, so spread is judged over repetitions. Real time is needed
// because much of the work happens in child processes, the server or other threads, which the
// benchmark thread's CPU time leaves out.
BENCHMARK(BM_GeopackageLoadOurs)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(1))
    ->Repetitions(ZrBench::Runs(3))
    ->UseRealTime();
BENCHMARK(BM_GeopackageLoadOgr2ogrMemory)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(1))
    ->Repetitions(ZrBench::Runs(3))
    ->UseRealTime();
BENCHMARK(BM_PostgisInsertOurs)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(1))
    ->Repetitions(ZrBench::Runs(3))
    ->UseRealTime();
BENCHMARK(BM_PostgisInsertOgr2ogr)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(1))
    ->Repetitions(ZrBench::Runs(3))
    ->UseRealTime();
BENCHMARK(BM_GpkgToPostgisOurs)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(1))
    ->Repetitions(ZrBench::Runs(5))
    ->UseRealTime();
BENCHMARK(BM_GpkgToPostgisOgr2ogr)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(1))
    ->Repetitions(ZrBench::Runs(5))
    ->UseRealTime();
