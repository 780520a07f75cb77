// A 1M-row CSV answer of the database access service turned into a table by the
// client, against the curl command line fetching the same answer and Python's csv
// module reading it. The answer comes from the stand-in service on 127.0.0.1.
#include "BenchSmoke.h"

#include <ZrTesting/DdaTestSupport.h>

#include <Data/Interfaces/ITable.h>
#include <ZR/Core/Exports.h>
#include <ZrTesting/DdaServer.h>
#include <ZrTesting/TempFolder.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// The count is used three times: to write the CSV, to check the client's table and, plus one for
// the header line, in the Python check.
constexpr int Rows = 1000000;
constexpr const char* Query = "SELECT * FROM readings";

// Folder is declared before Server and so destroyed after it: the directory outlives the service
// that answers from it.
struct Setup {
    ZrTesting::TempFolder Folder;
    std::unique_ptr<ZrTesting::DdaServer> Server;
    std::uint64_t Bytes = 0;

    Setup() {
        // id, name, value, flag, note: integers, texts, doubles and quoted texts.
        std::ofstream csv(Folder / "answer.csv", std::ios::binary);
        csv << "id,name,value,flag,note\r\n";
        // Row 1000 reads 1000,sensor-23,-750.5,0,"note, 12". The comma inside the quotes means
        // that a reader cannot simply split at commas.
        for (int i = 0; i < Rows; ++i)
            csv << i << ",sensor-" << (i % 977) << ',' << (i * 0.25 - 1000.5) << ',' << (i % 2) << ",\"note, "
                << (i % 13) << "\"\r\n";
        // Closing flushes the stream; without it file_size and the service could see a file short
        // of its last rows.
        csv.close();
        Bytes = std::filesystem::file_size(Folder / "answer.csv");
        Server = std::make_unique<ZrTesting::DdaServer>(ZR_DDA_SERVER_SCRIPT, Folder.Path());
        Server->WriteManifest(R"({"databases": [], "answers": {"POST /services/dda/databases/bench/query":)"
                              R"( {"bodyFile": "answer.csv", "headers": [["Content-Type", "text/csv"]]}}})");
        if (!Server->Start())
            throw std::runtime_error("the stand-in service did not start");
    }
};

Setup& Shared() {
    // Built on the first call, which both benchmarks make before their timed loop. If the
    // constructor throws, the next call tries again.
    static Setup setup;
    return setup;
}

void BM_ClientQueryIntoTable(benchmark::State& state) {
    Setup& setup = Shared();
    Core::Ptr<ZR::Interfaces::IDirectDatabaseAccessServices> client;
    if (!ZRCore_CreateDirectDatabaseAccessServiceClient(setup.Server->Address().c_str(), client.GetAddressOf(),
                                                        nullptr))
        throw std::runtime_error("no client");
    for (auto _ : state) {
        Core::Ptr<Platform::Interfaces::IAsyncTask> task;
        client->QueryAsync("bench", Query, std::strlen(Query), task.GetAddressOf(), nullptr);
        // outcome must stay in scope while table is used, because table is a plain pointer to the
        // object it holds. An answer that is no table casts to null and ends the run with the
        // error text.
        const DdaTests::Outcome outcome = DdaTests::Await(task.GetRaw());
        auto* table = dynamic_cast<Data::Interfaces::ITable*>(outcome.Result.GetObject());
        if (table == nullptr || table->GetRowCount() != Rows)
            throw std::runtime_error("wrong answer: " + outcome.Error);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * setup.Bytes));
}

void BM_CurlAndPythonCsv(benchmark::State& state) {
    Setup& setup = Shared();
    // The body is a JSON string in single shell quotes, so Query must hold neither kind of quote.
    // The shell returns the status of the last command, Python; a failed curl therefore shows up
    // as a row count other than 1,000,001.
    const std::string command = "/usr/bin/curl -sS --fail -X POST -H 'Content-Type: application/json' --data '\"" +
                                std::string(Query) + "\"' '" + setup.Server->Address() +
                                "/databases/bench/query' | /usr/bin/python3 -c 'import csv, sys\n"
                                "rows = list(csv.reader(sys.stdin))\n"
                                "sys.exit(0 if len(rows) == " +
                                std::to_string(Rows + 1) + " else 1)'";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("curl or python failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * setup.Bytes));
}

} // namespace

// Wall-clock time is needed because the work runs in child processes, whose CPU time is not this
// process's own.
BENCHMARK(BM_CurlAndPythonCsv)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(5))->UseRealTime();
BENCHMARK(BM_ClientQueryIntoTable)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(5))->UseRealTime();
