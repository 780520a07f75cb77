// A select of 100k rows through the remote kind: one statement sent to the stand-in of
// the direct database access service, its answer image opened and read into a table;
// against the curl command line fetching the same answer image and the sqlite3 command
// line reading its rows. The stand-in answers from a canned image on 127.0.0.1.
#include "BenchSmoke.h"

#include <ZR/Core/Exports.h>

#include <ZrTesting/DdaServer.h>
#include <ZrTesting/DdaTestSupport.h>
#include <ZrTesting/TempFolder.h>

#include <Data/Interfaces/ITable.h>
#include <ZR/Interfaces/IConnection.h>
#include <ZR/Spatial/Database/Exports.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Used to build the answer, to check the row count and to report rows per second, so these stay in
// step.
constexpr int Rows = 100000;
constexpr const char* Query = "SELECT * FROM readings";

// Server is declared after Folder and so is destroyed first, while the folder with its manifest
// and image still exists.
struct Setup {
    ZrTesting::TempFolder Folder;
    std::unique_ptr<ZrTesting::DdaServer> Server;

    Setup() {
        const std::string image = Folder / "answer.sqlite";
        // The counter runs from 0 to Rows - 1, which gives exactly Rows rows. Row 978 is named
        // sensor-1 (978 % 977), with value 978 * 0.25 - 1000.5 = -756 and flag 0. The second table
        // holds one status row that names Result as succeeded.
        const std::string sql =
            "CREATE TABLE Result AS WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < " +
            std::to_string(Rows - 1) +
            ") SELECT i AS id, 'sensor-' || (i % 977) AS name, i * 0.25 - 1000.5 AS value, i % 2 AS flag FROM c;"
            "CREATE TABLE __RESULTSTATUS (\"Index\" INTEGER, Succeeded INTEGER, Error TEXT, Name TEXT);"
            "INSERT INTO __RESULTSTATUS VALUES (0, 1, NULL, 'Result');";
        if (ZrTesting::RunSqliteCli(image, sql).status != 0)
            throw std::runtime_error("sqlite3 failed");
        Server = std::make_unique<ZrTesting::DdaServer>(ZR_DDA_SERVER_SCRIPT, Folder.Path());
        // The image and the manifest are both in place before the server starts. The path has the
        // database name bench in it, which the connection text and the curl command must use too.
        Server->WriteManifest(
            R"({"databases": [], "answers": {"POST /services/dda/databases/bench/multi/exec":)"
            R"( {"bodyFile": "answer.sqlite", "headers": [["Content-Type", "application/octet-stream"]]}}})");
        if (!Server->Start())
            throw std::runtime_error("the stand-in service did not start");
    }
};

// Both benchmarks share one server and one image, built by whichever runs first and before its
// timed loop.
Setup& Shared() {
    static Setup setup;
    return setup;
}

void BM_RemoteSelectIntoTable(benchmark::State& state) {
    Setup& setup = Shared();
    const auto text = DdaTests::MakeKey("Server=" + setup.Server->Address() + ";Database=bench");
    Core::Ptr<ZR::Interfaces::IDatabase> database;
    Core::ErrorCode error;
    if (!ZRSpatialDatabase_OpenRemoteDatabase("bench", text.GetRaw(), false, database.GetAddressOf(),
                                              error.GetAddressOf()))
        throw std::runtime_error(std::string(error.GetMessage()));
    Core::Ptr<ZR::Interfaces::IConnection> connection;
    if (!database->_abi_CreateConnection(connection.GetAddressOf(), nullptr))
        throw std::runtime_error("no connection");
    const std::string sql = Query;
    for (auto _ : state) {
        Core::Ptr<Platform::Interfaces::IAsyncTask> task;
        // Queuing and executing are separate steps with a task each. The one awaited below is the
        // statement's own, as it carries the table.
        connection->_abi_QueueAsync(sql.data(), static_cast<std::int32_t>(sql.size()), task.GetAddressOf(), nullptr);
        Core::Ptr<Platform::Interfaces::IAsyncTask> run;
        connection->_abi_ExecuteAsync(run.GetAddressOf());
        const DdaTests::Outcome outcome = DdaTests::Await(task.GetRaw());
        // The cast gives null for a missing result or another type, so a failed statement and a
        // wrong row count end in the same error.
        auto* table = dynamic_cast<Data::Interfaces::ITable*>(outcome.Result.GetObject());
        if (table == nullptr || table->GetRowCount() != Rows)
            throw std::runtime_error("wrong answer: " + outcome.Error);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * Rows);
}

void BM_CurlAndSqlite3(benchmark::State& state) {
    Setup& setup = Shared();
    const std::string fetched = setup.Folder / "fetched.sqlite";
    // --fail turns an HTTP error status into a failing exit code, and && keeps sqlite3 from
    // reading a file that was not fetched. The rows are formatted as text but discarded.
    const std::string command =
        "/usr/bin/curl -sS --fail -X POST -H 'Content-Type: application/json' --data '[]' -o '" + fetched + "' '" +
        setup.Server->Address() + "/databases/bench/multi/exec' && /usr/bin/sqlite3 -readonly '" + fetched +
        "' 'SELECT * FROM Result' > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("curl or sqlite3 failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * Rows);
}

} // namespace

// Wall time, since the work here happens in child processes and would hardly show in this
// process's CPU time.
BENCHMARK(BM_CurlAndSqlite3)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(10))->UseRealTime();
BENCHMARK(BM_RemoteSelectIntoTable)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(10))->UseRealTime();
