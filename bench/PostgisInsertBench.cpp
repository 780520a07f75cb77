// Writing 100k polygons with 10 attributes into PostGIS: the PostgreSQL dialect's SQL
// (one INSERT of all rows, sent with psql) against "ogr2ogr -f PostgreSQL" of the same
// shapes as a GeoPackage and "psql \copy" of the same rows as CSV. The benchmark starts
// its own server (Testing/Servers/postgres_server.py) and stops it at the end.
#include "BenchSmoke.h"

#include <ZR/Database/Postgres/PostgresStatements.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/Backends/Geopackage/GeopackageBackend.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <Data/Structures/ValueType.h>
#include <Data/Variant.h>
#include <ZrTesting/BenchSupport.h>
#include <ZrTesting/PostgresServer.h>
#include <ZrTesting/TempFolder.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

using ZR::Data::Sql::SqlStatements;
using ZR::Data::Sql::TableDescriptor;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;

namespace {

// The layer is filled with this many squares and CheckRows expects the same number in the tables.
constexpr int ShapeCount = 100000;
// Names the table, schema, geometry column and identifier for the dialect. The literal
// "public.trees" in the checks and in the CSV export has to follow any change here.
const TableDescriptor Table{"trees", "public", "geom", "id"};

// The server this program starts, its database, and the files both peers read.
struct Setup {
    // Declared first because the paths below are built from it; members are destroyed in reverse
    // order, so the folder also outlives everything that uses it.
    ZrTesting::TempFolder folder;
    std::string stateFile = folder / "postgres.state";
    std::unique_ptr<ZrTesting::PostgresDatabase> database;
    Core::Ptr<ShapeLayerImpl> layer;
    // Kept in the order of the attribute list in MakeLayer, which both the filling loop and the
    // SQL rendering depend on.
    std::vector<SqlStatements::AttributeHeaderPtr> headers;
    std::string geopackage = folder / "trees.gpkg";
    std::string csv = folder / "trees.csv";

    // The script gets the same state file here and in the destructor, which ties the stop to the
    // server started here. The layer must be filled before the GeoPackage is saved from it.
    Setup() {
        ZrTesting::RunOutput({"/usr/bin/python3", ZR_POSTGRES_SERVER_SCRIPT, "start", stateFile});
        ::setenv("ZR_POSTGRES_STATE", stateFile.c_str(), 1);
        database = ZrTesting::PostgresDatabase::Create("zr_insert_bench");
        MakeLayer();
        auto io = ZR::Spatial::Shape::Backends::CreateGeopackageIO();
        if (!io->Save(geopackage, *layer))
            throw std::runtime_error("cannot write the GeoPackage");
    }
    ~Setup() {
        // Members are destroyed after the destructor's body, so without this reset the database
        // object would be released when its server had already stopped.
        database.reset();
        ZrTesting::RunCommand({"/usr/bin/python3", ZR_POSTGRES_SERVER_SCRIPT, "stop", stateFile});
    }

    // Squares in EPSG:3794 with three integer, three real and three text attributes
    // beside the identifier.
    void MakeLayer() {
        using Data::Structures::ValueType;
        layer = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
        layer->SetName("trees");
        layer->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw());
        // The order is that of the values array below: entry a of this list, of headers and of
        // values all describe the same attribute.
        const std::vector<std::pair<const char*, ValueType>> attributes{
            {"id", ValueType::Int64},    {"code", ValueType::Int32},    {"count", ValueType::Int64},
            {"class", ValueType::Int32}, {"height", ValueType::Double}, {"width", ValueType::Double},
            {"area", ValueType::Double}, {"name", ValueType::String},   {"species", ValueType::String},
            {"owner", ValueType::String}};
        for (const auto& [name, type] : attributes)
            headers.emplace_back(layer->AddAttributeHeader(name, static_cast<std::int32_t>(type), nullptr));
        layer->SetIdentifierName("id");
        const char* species[] = {"Quercus robur", "Fagus sylvatica", "Picea abies", "Betula pendula"};
        // The fixed seed gives the same squares on each run.
        std::mt19937 random(11);
        std::uniform_real_distribution<double> position(400000.0, 600000.0), size(1.0, 30.0);
        layer->BeginShapeInsertion();
        for (int i = 0; i < ShapeCount; ++i) {
            // x falls between 400000 and 600000 and y, after the shift, between 100000 and 300000.
            // The three draws happen in the order written, so reordering them changes the data.
            const double x = position(random), y = position(random) - 300000.0, s = size(random);
            // The first corner is repeated as the fifth point to close the ring.
            const ShapeLayerImpl::Point ring[] = {
                {x, y, 0}, {x + s, y, 0}, {x + s, y + s, 0}, {x, y + s, 0}, {x, y, 0}};
            ShapeObjectImpl* shape = layer->InsertShapeObject(std::span<const ShapeLayerImpl::Point>(ring));
            // The casts choose variant types that match the declared attribute types. For i = 10
            // the row is id 11, code 10, count 310, class 3, "tree 10", "Picea abies" and
            // "O'Brien". Every tenth owner contains an apostrophe, so the rendered SQL has to
            // escape quotes.
            const Data::Variant values[] = {Data::Variant(static_cast<std::int64_t>(i + 1)),
                                            Data::Variant(static_cast<std::int32_t>(i % 977)),
                                            Data::Variant(static_cast<std::int64_t>(i) * 31),
                                            Data::Variant(static_cast<std::int32_t>(i % 7)),
                                            Data::Variant(s * 0.8),
                                            Data::Variant(s),
                                            Data::Variant(s * s),
                                            Data::Variant::FromString("tree " + std::to_string(i)),
                                            Data::Variant::FromString(species[i % 4]),
                                            Data::Variant::FromString(i % 10 == 0 ? "O'Brien" : "Municipality")};
            for (std::size_t a = 0; a < headers.size(); ++a)
                shape->SetAttributeValueByNameOrAlias(attributes[a].first, &values[a], nullptr);
        }
        layer->EndShapeInsertion();
    }

    // The form GDAL's PostgreSQL driver takes: the PG: prefix, then keyword=value pairs separated
    // by spaces.
    std::string ConnectionString() const {
        const ZrTesting::PostgresServer& server = database->Server();
        return "PG:host=" + server.Host + " port=" + server.Port + " user=" + server.User +
               " password=" + server.Password + " dbname=" + database->Name();
    }
};

// The first benchmark to call this pays for starting the server and filling the layer, which is
// why each one calls it before its timed loop. The static object is destroyed at program exit, and
// that stops the server.
Setup& Shared() {
    static Setup setup;
    return setup;
}

// The dialect's table and one INSERT of every shape.
std::string RenderSql(const Setup& setup) {
    const ZR::Database::PostgresStatements dialect;
    const SqlStatements::LayerPtr layer(setup.layer.GetRaw());
    // Dropping and creating the table in the same script lets each iteration start from an empty
    // table. The column list comes from the dialect, and the values rendered below must follow the
    // same order.
    std::string sql = dialect.DropTableSql(Table) + dialect.CreateTableSql(layer, Table, nullptr) + "INSERT INTO " +
                      dialect.QuoteIdentifier(Table.SchemaName) + "." + dialect.QuoteIdentifier(Table.TableName) +
                      " (" + dialect.InsertShapeSql_Columns(layer, Table) + ") VALUES ";
    const std::size_t count = setup.layer->GetShapeObjectCount();
    for (std::size_t i = 0; i < count; ++i) {
        // The comma goes before each row but the first, giving "(...),(...)". The layer must hold
        // at least one shape, as VALUES with no rows is not valid SQL.
        sql += i == 0 ? "(" : ",(";
        sql +=
            dialect.InsertShapeSql_Values(SqlStatements::ShapePtr(setup.layer->GetShapeObject(i)), setup.headers, {});
        sql += ")";
    }
    return sql + ";";
}

// Compares the text of psql's answer, which ends in a newline, so the expected string is
// "100000\n". Callers run it after their loops, outside the measured time.
void CheckRows(benchmark::State& state, const std::string& table) {
    if (Shared().database->Query("SELECT count(*) FROM " + table + ";") != std::to_string(ShapeCount) + "\n")
        state.SkipWithError("rows are missing");
}

void BM_RenderSql(benchmark::State& state) {
    Setup& setup = Shared();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string sql = RenderSql(setup);
        // Storing the size lets the counter below report the script's length after the loop; the
        // string itself is gone by then.
        bytes = sql.size();
        benchmark::DoNotOptimize(sql.data());
    }
    state.counters["sql_MiB"] = static_cast<double>(bytes) / (1 << 20);
}

// Rendering the SQL and running it; "render_share" is the part spent rendering.
void BM_InsertOurs(benchmark::State& state) {
    // Fetched before the loop so that server start-up stays out of the first iteration.
    Setup& setup = Shared();
    double rendering = 0;
    double total = 0;
    for (auto _ : state) {
        // The loop keeps its own clock because the benchmark library reports one time per
        // iteration, and the share needs rendering and total apart.
        const auto start = std::chrono::steady_clock::now();
        const std::string sql = RenderSql(setup);
        const auto rendered = std::chrono::steady_clock::now();
        const auto result = setup.database->Run(sql);
        rendering += std::chrono::duration<double>(rendered - start).count();
        // Includes the psql run but is read before the status check, so handling an error does not
        // count.
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result.status != 0)
            state.SkipWithError(("psql failed: " + result.output).c_str());
    }
    CheckRows(state, "public.trees");
    // The ratio is taken over the sums of all iterations: 0.5 s of rendering in 2 s gives 0.25.
    // The test avoids dividing by zero when nothing was timed.
    state.counters["render_share"] = total > 0 ? rendering / total : 0;
}

// ogr2ogr of the GeoPackage into a new table, without a spatial index like ours.
void BM_InsertOgr2ogr(benchmark::State& state) {
    // The table has its own name, so public.trees is left alone, and -overwrite lets repetitions
    // run against the table left by the one before.
    Setup& setup = Shared();
    for (auto _ : state)
        ZrTesting::RunOutput({"ogr2ogr", "-f", "PostgreSQL", setup.ConnectionString(), setup.geopackage, "-nln",
                              "ogr_trees", "-overwrite", "-lco", "SPATIAL_INDEX=NONE", "-lco", "GEOMETRY_NAME=geom"});
    CheckRows(state, "public.ogr_trees");
}

// The same rows, read back from our table once as CSV, copied into a table of the
// dialect's definition with psql's \copy.
void BM_InsertPsqlCopy(benchmark::State& state) {
    Setup& setup = Shared();
    const ZR::Database::PostgresStatements dialect;
    const SqlStatements::LayerPtr layer(setup.layer.GetRaw());
    const std::string columns = dialect.InsertShapeSql_Columns(layer, Table);
    // Fills public.trees and exports it before the timed loop, so this benchmark does not depend
    // on another having run. The newlines matter: psql reads a backslash command to the end of its
    // line, so \copy needs a line to itself.
    setup.database->Query(RenderSql(setup) + "\n\\copy (SELECT " + columns + " FROM public.trees ORDER BY id) TO '" +
                          setup.csv + "' WITH (FORMAT csv)\n");
    // This script drops the table the CSV was exported from, so it can run only after the export.
    // Using the same column string in both directions keeps the CSV fields and the table's columns
    // aligned.
    const std::string script = dialect.DropTableSql(Table) + dialect.CreateTableSql(layer, Table, nullptr) +
                               "\n\\copy public.trees (" + columns + ") FROM '" + setup.csv + "' WITH (FORMAT csv)\n";
    for (auto _ : state)
        setup.database->Query(script);
    CheckRows(state, "public.trees");
}

} // namespace

// Rendering starts no child process, so it goes without UseRealTime; the other three wait for psql
// or ogr2ogr, whose work is missing from this program's CPU time.
BENCHMARK(BM_RenderSql)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(1))->Repetitions(ZrBench::Runs(3));
BENCHMARK(BM_InsertOurs)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(1))
    ->Repetitions(ZrBench::Runs(3))
    ->UseRealTime();
BENCHMARK(BM_InsertOgr2ogr)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(1))
    ->Repetitions(ZrBench::Runs(3))
    ->UseRealTime();
BENCHMARK(BM_InsertPsqlCopy)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(1))
    ->Repetitions(ZrBench::Runs(3))
    ->UseRealTime();
