// The shape layer synchronisation against psql on a server of its own: Update (a count
// and one page of 2,000 rows of a 5,000-row table) against psql reading the same page as
// WKB, and UploadAll of 10,000 shapes against the same UPDATEs in one psql transaction.
#include <ZR/Database/Postgres/Spatial/Internal/SpatialPgDatabaseImpl.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/DatabaseSync.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Data/ExportsSecurity.h>
#include <Data/String.h>
#include <Platform/Threading/ThreadHelpers.h>
#include <Platform/Threading/Threading.h>
#include <ZrTesting/BenchSupport.h>
#include <ZrTesting/PostgresServer.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

using ZR::Database::impl::ShapeLayerSynchronizationObjectImpl;

constexpr int GridRows = 5000;
// BM_UploadAllOurs passes this as its row limit too, so its layer holds the whole table instead of
// one page.
constexpr int UploadRows = 10000;

// The order of the members matters: stateFile is built from folder, so folder has to come first.
// Members are destroyed after the destructor's body, so the folder is still there when the stop
// command needs the state file.
struct Setup {
    ZrTesting::TempFolder folder;
    std::string stateFile = folder / "postgres.state";
    std::unique_ptr<ZrTesting::PostgresDatabase> database;
    Core::Ptr<ZR::Database::impl::SpatialPgDatabaseImpl> db;

    Setup() {
        // The same state file goes to the start command, into the environment and, in the
        // destructor, to the stop command, so all of them refer to one server.
        ZrTesting::RunOutput({"/usr/bin/python3", ZR_POSTGRES_SERVER_SCRIPT, "start", stateFile});
        ::setenv("ZR_POSTGRES_STATE", stateFile.c_str(), 1);
        database = ZrTesting::PostgresDatabase::Create("zr_sync_bench");
        // The points form a grid 100 wide by integer division: row 250 lies at (50, 2). No two
        // rows share a point. ANALYZE comes last so that the planner has statistics for both
        // filled tables before anything is timed.
        database->Query("CREATE TABLE grid (id integer PRIMARY KEY, name text, geom geometry(Point,3794));"
                        "INSERT INTO grid SELECT g, 'p' || g, ST_SetSRID(ST_MakePoint(g % 100, g / 100), 3794) "
                        "FROM generate_series(1, " +
                        std::to_string(GridRows) +
                        ") g; CREATE TABLE uploads (id integer PRIMARY KEY, name text, geom geometry(Point,3794));"
                        "INSERT INTO uploads SELECT g, 'p' || g, ST_SetSRID(ST_MakePoint(g % 100, g / 100), 3794) "
                        "FROM generate_series(1, " +
                        std::to_string(UploadRows) + ") g; ANALYZE;");
        ::Data::String text(database->ConnectionString());
        Core::Ptr<::Data::Interfaces::ISecureString> secure;
        Data_CreateSecureString(text.GetRaw(), secure.GetAddressOf(), nullptr);
        db = Core::MakeObject<ZR::Database::impl::SpatialPgDatabaseImpl>("bench", secure);
        // Table() walks the objects of db, so the refresh is waited for here, before a benchmark
        // can ask for a table.
        auto refreshed = db->RefreshAsync();
        refreshed.WaitProcessingMessages();
    }
    // Both connections to the server are let go before it is told to stop. Left to the implicit
    // member destruction, they would go after the body, when the server is already down.
    ~Setup() {
        db = {};
        database.reset();
        ZrTesting::RunCommand({"/usr/bin/python3", ZR_POSTGRES_SERVER_SCRIPT, "stop", stateFile});
    }
    // Takes object 0 as the catalog and goes down two levels, schemas and then tables, considering
    // the schema "public" alone. Names are compared exactly, case included. If nothing matches,
    // the result is an empty object, not an error.
    ZR::Api::Database::DatabaseObject Table(const std::string& name) const {
        const ZR::Interfaces::IDatabaseObject* catalog = db->_abi_GetObject(0, nullptr);
        for (std::uint64_t i = 0; i < catalog->GetChildCount(); ++i) {
            const ZR::Interfaces::IDatabaseObject* schema =
                catalog->_abi_GetChild(static_cast<std::int32_t>(i), nullptr);
            if (std::string(schema->GetName()) != "public")
                continue;
            for (std::uint64_t j = 0; j < schema->GetChildCount(); ++j) {
                const ZR::Interfaces::IDatabaseObject* table =
                    schema->_abi_GetChild(static_cast<std::int32_t>(j), nullptr);
                if (name == table->GetName())
                    return ZR::Api::Database::DatabaseObject(table);
            }
        }
        return {};
    }
};

// The server starts on the first call and is shared by the benchmarks that follow; the static's
// destructor stops it at process exit. Each benchmark calls this before its timed loop, so the
// start is in no figure.
Setup& Shared() {
    static Setup setup;
    return setup;
}

void BM_UpdateOurs(benchmark::State& state) {
    Setup& setup = Shared();
    std::int32_t read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new object for each iteration makes Update start from an unfilled layer. Creating it
        // and looking up the table happen while the clock is paused.
        auto sync = Core::MakeObject<ShapeLayerSynchronizationObjectImpl>(setup.Table("grid"));
        sync->SetTransformation({});
        state.ResumeTiming();
        sync->Update(ZR::Database::Helpers::Box::Empty(), {});
        read = sync->GetShapeLayer()->GetShapeObjectCount();
    }
    // A fast time for a short page would mean nothing, so any count but a full page marks the run
    // as failed. The count is that of the last iteration.
    if (read != 2000)
        state.SkipWithError(("read " + std::to_string(read)).c_str());
}
BENCHMARK(BM_UpdateOurs)->Unit(benchmark::kMillisecond);

void BM_UpdatePsql(benchmark::State& state) {
    Setup& setup = Shared();
    for (auto _ : state)
        setup.database->Query("SELECT count(*) FROM grid; SELECT id, name, ST_AsBinary(geom) FROM grid LIMIT 2000;");
}
BENCHMARK(BM_UpdatePsql)->Unit(benchmark::kMillisecond);

void BM_UploadAllOurs(benchmark::State& state) {
    Setup& setup = Shared();
    auto sync = Core::MakeObject<ShapeLayerSynchronizationObjectImpl>(setup.Table("uploads"));
    sync->SetTransformation({});
    // Every row, in pages of the sync's own size.
    auto all = ZR::Database::Helpers::DownloadGeometryAsync(setup.Table("uploads"), sync->GetShapeLayer(),
                                                            ZR::Database::Helpers::Box::Empty(), {}, {}, 0, UploadRows);
    all.WaitProcessingMessages();
    Core::Ptr<ZR::Interfaces::IConnection> made;
    setup.db->_abi_CreateConnection(made.GetAddressOf(), nullptr);
    ZR::Api::Database::Connection connection(made);
    connection.Connect();
    // SetModified is called through the concrete layer class, hence the cast. On a null result the
    // marking loop is skipped.
    auto* shapes = dynamic_cast<ZR::Spatial::Shape::impl::ShapeLayerImpl*>(sync->GetShapeLayer().operator->());
    for (auto _ : state) {
        // Every row changed, as the psql script changes every row: UploadAll writes changed rows only.
        state.PauseTiming();
        for (std::int32_t i = 0; shapes != nullptr && i < shapes->GetShapeObjectCount(); ++i)
            shapes->GetShapeObjectAt(static_cast<std::uint64_t>(i))->SetModified(true);
        state.ResumeTiming();
        sync->UploadAll(connection);
        connection.ExecuteAsync().WaitProcessingMessages();
        // This event is not set by anything here; it just gives the thread something to wait on in
        // short steps. The iteration ends when no write is pending, so finished writes are timed
        // and not merely issued ones.
        Platform::Threading::AlertableEvent never;
        while (sync->GetPendingWrites() > 0)
            Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(never, 1, true, false);
    }
    state.counters["shapes"] = sync->GetShapeLayer()->GetShapeObjectCount();
}
BENCHMARK(BM_UploadAllOurs)->Unit(benchmark::kMillisecond);

// The script is written once, ahead of the timing. It sets the values the rows were created with,
// POINT(50 2) for row 250, so repeated runs leave the same data behind.
void BM_UploadAllPsql(benchmark::State& state) {
    Setup& setup = Shared();
    const std::string script = setup.folder / "updates.sql";
    {
        // The inner block closes the stream, which flushes the script to disk before psql opens
        // it.
        std::ofstream out(script);
        out << "BEGIN;\n";
        for (int i = 1; i <= UploadRows; ++i)
            out << "UPDATE uploads SET name = 'p" << i << "', geom = ST_GeomFromEWKT('SRID=3794;POINT(" << i % 100
                << " " << i / 100 << ")') WHERE id = " << i << ";\n";
        out << "COMMIT;\n";
    }
    // Each iteration starts a psql process of its own, so its start and connection are part of the
    // figure. -X keeps a user's psqlrc from affecting the run.
    for (auto _ : state)
        ZrTesting::RunOutput({"psql", "-X", "-q", "-d", setup.database->Name(), "-f", script});
}
BENCHMARK(BM_UploadAllPsql)->Unit(benchmark::kMillisecond);

} // namespace
