// The map editors' database cycle on a PostgreSQL server of its own, over the operator
// database's table dbo."Clearances" of 2,000 polygons (17 vertices with heights): loading
// the view's rows into the layer, against psql fetching them as WKB plus shapely parsing
// them (the peer's time is psql's and the parsing, without Python's start); saving 100
// modified of the 2,000 (a connection of its own, connected, run and every write's outcome
// read, as Ctrl+S does), against psql running the same UPDATEs in one transaction.
#include "BenchSmoke.h"

#include <Arb/Components/Editors/EditorDatabase.h>

#include <Core/ObjectImpl.h>
#include <Data/ExportsSecurity.h>
#include <Data/String.h>
#include <Platform/Interfaces/IInstance.h>
#include <Tarsel/IModuleInstance.h>
#include <Tarsel/ITarselDatabase.h>
#include <Tarsel/LidarDataSource.h>
#include <Tarsel/PipelineConfiguration.h>
#include <ZR/Api/Spatial/Shape.h>
#include <ZR/Database/Postgres/Spatial/Internal/SpatialPgDatabaseImpl.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZrTesting/BenchSupport.h>
#include <ZrTesting/PostgresServer.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Arb::Components::impl::EditorDatabaseCycle;

constexpr int Rows = 2000;
// Rows / Modified is the step of 20 by which rows are picked, so Rows must stay a multiple of
// Modified for exactly 100 to be picked.
constexpr int Modified = 100;
// The rows lie on a 50 x 40 grid of 100 x 50 m cells inside the view.
const EditorDatabaseCycle::Box2 View{{395000.0, 107000.0}, {400000.0, 109000.0}};

// What the cycle asks of the program: its operator database and its system.
class BenchInstance final : public Core::impl::ObjectImpl<Tarsel::IModuleInstance> {
public:
    // Filled in by Setup once the server runs; GetDatabase returns null until then.
    Core::Ptr<Tarsel::ITarselDatabase> Database;
    // EPSG 3794 is also the SRID of the "Shape" column and of the view's envelope, so the three
    // change together.
    Core::Ptr<ZR::Interfaces::ICrs> Crs = ZR::Spatial::Projection::RequireCrsFromEpsg(3794);

    // The class must override the interface's pure methods to be instantiable. Most give an empty
    // string, a null pointer or zero, and that is what a cycle would get if it came to need one of
    // them.
    std::string GetSystemPath() override { return {}; }
    std::string GetApplicationPath() override { return {}; }
    std::string GetSqlPath() override { return {}; }
    std::string GetModulePath() override { return {}; }
    std::string GetLogPath() override { return {}; }
    std::string GetLogFile() override { return {}; }
    std::string GetDataPath() override { return {}; }
    std::string GetRasterPath() override { return {}; }
    std::string GetShapePath() override { return {}; }
    std::string GetFileStoragePath() override { return {}; }
    std::string GetLidarMetadataPath() override { return {}; }
    std::string GetTempPath() override { return {}; }
    std::string GetApplicationName() override { return "bench"; }
    std::string GetSecurityPackage() override { return {}; }
    std::string NewUniqueName() override { return {}; }
    std::int32_t GetDeploymentTier() override { return 0; }
    bool IsBasicAuthentication() override { return false; }
    bool IsNegotiateAuthentication() override { return false; }
    bool GetReservedFlag() override { return false; }
    Data::Structures::_UUID GetSecondInstanceId() override { return {}; }
    std::optional<Data::Structures::_UUID> GetOptionalId() override { return std::nullopt; }
    Data::Structures::_UUID GetInstanceId() override { return {}; }
    std::string GetDatabaseConnectionString() override { return {}; }
    Core::Ptr<Platform::Interfaces::IConsole> GetHostConsole() override { return {}; }
    Tarsel::CommandLineContext& GetCommandLine() override { return m_commandLine; }
    Core::Ptr<Platform::Interfaces::IAppLogger> GetLogger() override { return {}; }
    Core::Ptr<Platform::Interfaces::IInstance> GetApplicationInstance() override { return {}; }
    void SetProgressMessage(const std::string&) override {}
    Core::Ptr<ZR::Interfaces::ICrs> GetCrs() override { return Crs; }
    std::string Unzip(const std::string&) override { return {}; }
    Core::Ptr<Tarsel::ITarselDatabase> GetDatabase() override { return Database; }
    Core::Ptr<Tarsel::ITarselServices> GetServices() override { return {}; }
    Tarsel::PipelineConfiguration& GetParameters() override { return m_parameters; }
    std::int32_t GetDataAccessMode() override { return 1; }
    Core::Ptr<Data::Interfaces::IJsonDocument> GetIdentityProvidersJson() override { return {}; }
    std::string GetUserId() override { return {}; }
    std::int32_t GetReservedValue() override { return 0; }
    std::string GetReservedText() override { return {}; }
    std::int32_t GetReservedValue2() override { return 0; }
    std::int32_t GetReservedValue3() override { return 0; }
    std::int32_t GetProxyKind() override { return 0; }
    std::vector<Tarsel::LidarDataSource> GetLidarDataSources() override { return {}; }

private:
    Tarsel::CommandLineContext m_commandLine;
    Tarsel::PipelineConfiguration m_parameters;
};

// The order of the members matters: stateFile is built from folder, and folder, destroyed after
// the destructor's body, is still there when the server is stopped by means of the state file.
struct Setup {
    ZrTesting::TempFolder folder;
    std::string stateFile = folder / "postgres.state";
    std::unique_ptr<ZrTesting::PostgresDatabase> database;
    Core::Ptr<BenchInstance> instance;

    Setup() {
        ZrTesting::RunOutput({"/usr/bin/python3", ZR_POSTGRES_SERVER_SCRIPT, "start", stateFile});
        ::setenv("ZR_POSTGRES_STATE", stateFile.c_str(), 1);
        database = ZrTesting::PostgresDatabase::Create("zr_editor_bench");
        // Row g is a circle of radius 20 with four segments per quarter: 16 segments, and 17
        // points with the closing one. Row 1234 has its centre at 395050 + 100 * 34 = 398450 and,
        // by integer division, 107025 + 50 * 24 = 108225, and the height 10 + 4 = 14. The
        // outermost circles end at 399970 and 108995, inside View, so a load of the view must
        // return every row. ANALYZE gives the planner its statistics before the first timed query.
        database->Query(R"(
SET client_min_messages = warning;
CREATE SCHEMA dbo;
CREATE TABLE dbo."Clearances" ("Id" integer PRIMARY KEY, "Uuid" varchar(40), "Name" text,
                               "Offset" double precision, "Shape" geometry(PolygonZ, 3794));
INSERT INTO dbo."Clearances"
SELECT g, 'u' || g, CASE WHEN g % 2 = 0 THEN 'Prirezovanje' ELSE 'Odstranjevanje' END, 0,
       ST_SetSRID(ST_Translate(ST_Force3DZ(ST_Buffer(ST_MakePoint(395050 + 100 * (g % 50),
                                                                  107025 + 50 * (g / 50)), 20, 4)),
                               0, 0, 10 + g % 30), 3794)
FROM generate_series(0, )" +
                        std::to_string(Rows - 1) +
                        R"() g;
CREATE INDEX ON dbo."Clearances" USING gist ("Shape");
ANALYZE;
)");
        ::Data::String text(database->ConnectionString());
        Core::Ptr<::Data::Interfaces::ISecureString> secure;
        Data_CreateSecureString(text.GetRaw(), secure.GetAddressOf(), nullptr);
        instance = Core::MakeObject<BenchInstance>();
        instance->Database =
            Tarsel::CreateTarselDatabase(Core::MakeObject<ZR::Database::impl::SpatialPgDatabaseImpl>("ops", secure));
    }
    // Taken down against the order of creation: first the instance, which holds the operator
    // database object, then the database, then the server they depend on.
    ~Setup() {
        instance = {};
        database.reset();
        ZrTesting::RunCommand({"/usr/bin/python3", ZR_POSTGRES_SERVER_SCRIPT, "stop", stateFile});
    }
    Arb::VegetationModuleInstance Instance() const {
        return Arb::VegetationModuleInstance(Core::Ptr<Tarsel::IModuleInstance>(instance));
    }
};

// The server starts at the first call, before that benchmark's timed loop, and stops when the
// statics are destroyed at exit.
Setup& Shared() {
    static Setup setup;
    return setup;
}

std::string Envelope() {
    std::ostringstream text;
    // Seventeen significant digits carry a double through text unchanged. The view comes out as
    // ST_MakeEnvelope(395000, 107000, 400000, 109000, 3794).
    text.precision(17);
    text << "ST_MakeEnvelope(" << View.min.x << ", " << View.min.y << ", " << View.max.x << ", " << View.max.y
         << ", 3794)";
    return text.str();
}

void BM_LoadOurs(benchmark::State& state) {
    Setup& setup = Shared();
    EditorDatabaseCycle cycle(setup.Instance(), &Tarsel::ITarselDatabase::GetClearancesTable);
    std::int32_t read = 0;
    for (auto _ : state) {
        // Initialize runs untimed ahead of each load, so the time is that of Reload and of asking
        // for the count.
        state.PauseTiming();
        cycle.Initialize();
        state.ResumeTiming();
        cycle.Reload(View);
        read = cycle.GetLayer()->GetShapeObjectCount();
    }
    if (read != Rows)
        state.SkipWithError(("read " + std::to_string(read)).c_str());
    state.counters["shapes"] = read;
}
BENCHMARK(BM_LoadOurs)->Unit(benchmark::kMillisecond);

// psql's output read and every row's WKB parsed by shapely, timed inside Python.
void BM_LoadPsqlShapely(benchmark::State& state) {
    Setup& setup = Shared();
    // Hex keeps the binary polygon on one text line. The limit is a literal equal to Rows; were
    // Rows raised alone, the row count check below would fail.
    const std::string sql = R"(SELECT "Id", "Uuid", "Name", "Offset", encode(ST_AsBinary("Shape"), 'hex') )"
                            R"(FROM dbo."Clearances" WHERE "Shape" && )" +
                            Envelope() + " LIMIT 2000;";
    // The arguments are the database name, the SQL and the number of repeats, of which the fastest
    // is printed. The -A and -t switches leave out padding and headers, so each line is one row.
    // Splitting at "|" into five fields works because none of the selected values contains that
    // character.
    const std::string script = R"(
import subprocess, sys, time
from shapely import wkb
best, count = None, 0
for _ in range(int(sys.argv[3])):
    start = time.perf_counter()
    out = subprocess.run(["psql", "-X", "-q", "-A", "-t", "-d", sys.argv[1], "-c", sys.argv[2]],
                         check=True, capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        ident, uuid, name, offset, shape = line.split("|")
        rows.append((int(ident), uuid, name, float(offset), wkb.loads(shape, hex=True)))
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
    count = len(rows)
print("seconds %.6f" % best)
print("rows %d" % count)
)";
    for (auto _ : state) {
        const auto run = ZrTesting::RunPython(script, {setup.database->Name(), sql, "5"});
        std::istringstream words(run.output);
        std::string word;
        // seconds starts negative so that output without a "seconds" line is told apart from a
        // measured time and rejected below.
        double seconds = -1.0, rows = 0.0;
        while (words >> word) {
            if (word == "seconds")
                words >> seconds;
            else if (word == "rows")
                words >> rows;
        }
        if (run.status != 0 || seconds < 0.0 || rows != Rows) {
            state.SkipWithError(("the peer failed: " + run.output).c_str());
            break;
        }
        // One iteration counts as the best of the script's five repeats, not as the time this
        // process waited for Python.
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_LoadPsqlShapely)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(ZrBench::Runs(3));

// Moves one vertex of every 20th polygon (100 of 2,000) to a new height.
void ModifySome(EditorDatabaseCycle::ShapeLayer& layer, double z) {
    // i takes 0, 20, 40 and so on up to 1980. Point 2 is neither the first nor the last of the 17,
    // which coincide, so the ring stays closed. AfterPointsMoved is given the same part and point
    // that were changed, and BM_SaveOurs later checks that the modified flag has been cleared.
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); i += Rows / Modified) {
        EditorDatabaseCycle::ShapeObject* shape = layer.GetShapeObjectAt(static_cast<std::uint64_t>(i));
        shape->Parts[0].Points[2].z = z;
        shape->AfterPointsMoved(0, 2);
        shape->SetModified(true);
    }
}

void BM_SaveOurs(benchmark::State& state) {
    Setup& setup = Shared();
    EditorDatabaseCycle cycle(setup.Instance(), &Tarsel::ITarselDatabase::GetClearancesTable);
    cycle.Initialize();
    cycle.Reload(View);
    EditorDatabaseCycle::ShapeLayer& layer = *cycle.GetLayer();
    // The created polygons have heights from 10 to 39, so a height of 50 or more tells a saved
    // vertex from an original one.
    double z = 50.0;
    std::size_t failures = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ModifySome(layer, z);
        // A new height for each pass: after three passes 50, 51 and 52 are written and z is 53,
        // which is why the check below looks for z - 1.
        z += 1.0;
        state.ResumeTiming();
        // Opening the connection is timed too, as each save opens its own. The two synchronization
        // calls come before Run, whose result's size is added up as the number of failures.
        const EditorDatabaseCycle::Connection connection = cycle.OpenConnection();
        cycle.GetSynchronization()->PostInsert(connection);
        cycle.GetSynchronization()->UploadModified(connection);
        failures += cycle.Run(connection).size();
    }
    std::int32_t left = 0;
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i)
        left += layer.GetShapeObjectAt(static_cast<std::uint64_t>(i))->IsModified() ? 1 : 0;
    // ST_PointN counts from 1, so 3 is the vertex that ModifySome reaches as Points[2]. The
    // query's text ends with a newline, hence the newline in the comparison.
    const std::string written = setup.database->Query(
        R"(SELECT count(*) FROM dbo."Clearances" WHERE ST_Z(ST_PointN(ST_ExteriorRing("Shape"), 3)) = )" +
        std::to_string(z - 1.0) + ";");
    if (failures != 0 || left != 0 || written != std::to_string(Modified) + "\n")
        state.SkipWithError(("failures " + std::to_string(failures) + ", still modified " + std::to_string(left) +
                             ", rows written " + written)
                                .c_str());
}
BENCHMARK(BM_SaveOurs)->Unit(benchmark::kMillisecond);

// The same 100 rows updated in one transaction: every column, the polygon as EWKT.
void BM_SavePsql(benchmark::State& state) {
    Setup& setup = Shared();
    // The cycle serves here to read the rows' current values; the saving itself is left to psql.
    EditorDatabaseCycle cycle(setup.Instance(), &Tarsel::ITarselDatabase::GetClearancesTable);
    cycle.Initialize();
    cycle.Reload(View);
    EditorDatabaseCycle::ShapeLayer& layer = *cycle.GetLayer();
    const std::string script = setup.folder / "updates.sql";
    {
        // The end of the block destroys the stream, which flushes and closes the file before psql
        // reads it.
        std::ofstream out(script);
        out.precision(17);
        out << "BEGIN;\n";
        for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); i += Rows / Modified) {
            EditorDatabaseCycle::ShapeObject* shape = layer.GetShapeObjectAt(static_cast<std::uint64_t>(i));
            const ZR::Spatial::Shape::ShapeObject wrapped(static_cast<ZR::Interfaces::IShapeObject*>(shape));
            const auto value = [&](const char* name) { return wrapped.GetAttribute(name).ToVariant().ToString(); };
            out << R"(UPDATE dbo."Clearances" SET "Uuid" = ')" << value("Uuid") << R"(', "Name" = ')" << value("Name")
                << R"(', "Offset" = )" << value("Offset") << R"(, "Shape" = ST_GeomFromEWKT('SRID=3794;POLYGON Z (()";
            const auto& points = shape->Parts[0].Points;
            // The separator goes before each point but the first. Raising the points by the same
            // 1.0 keeps first and last equal, as a polygon ring requires.
            for (std::size_t k = 0; k < points.size(); ++k)
                out << (k ? ", " : "") << points[k].x << ' ' << points[k].y << ' ' << points[k].z + 1.0;
            // The rows' "Uuid" is "u" and the "Id".
            out << R"())') WHERE "Id" = )" << value("Uuid").substr(1) << ";\n";
        }
        out << "COMMIT;\n";
    }
    // ON_ERROR_STOP makes psql end with an error at the first failed statement instead of going
    // on. Each pass sends the same values again, and PostgreSQL still writes new row versions for
    // them. The start of psql and its connection are part of a pass.
    for (auto _ : state)
        ZrTesting::RunOutput({"psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", setup.database->Name(), "-f", script});
}
BENCHMARK(BM_SavePsql)->Unit(benchmark::kMillisecond);

} // namespace
