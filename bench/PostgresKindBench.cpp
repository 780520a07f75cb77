// The PostgreSQL kind on a server of its own (Testing/Servers/postgres_server.py):
// 1M rows x 5 columns read into a table through our connection, against psql's
// "\copy (SELECT ...) TO STDOUT" and a bare libpqxx loop; 100k rows written in one
// transaction, against psql's "\copy" from CSV and libpqxx's stream_to; the refresh of
// 2,000 tables x 20 columns, against psql running the same catalogue queries.
// The reads count the CPU time of every thread of the program (ours converts on
// several): run them with --benchmark_enable_random_interleaving=true for alternate rounds.
// The smoke run reads 20,000 rows, writes 10,000 and refreshes 100 tables.
#include "BenchSmoke.h"
#include "DatabaseBenchSupport.h"

#include <ZR/Database/Postgres/Internal/PgConnectionImpl.h>
#include <ZR/Database/Postgres/Internal/PgDatabaseImpl.h>
#include <ZR/Database/Postgres/Internal/PgTypes.h>
#include <ZR/Database/Postgres/Spatial/Internal/SpatialPgDatabaseImpl.h>

#include <Core/ErrorCode.h>
#include <Data/ExportsSecurity.h>
#include <Data/String.h>
#include <Data/Table.h>
#include <Platform/Threading/AlertableEvent.h>
#include <Platform/Threading/ThreadHelpers.h>
#include <ZrTesting/BenchSupport.h>
#include <ZrTesting/PostgresServer.h>
#include <ZrTesting/TempFolder.h>

#include <benchmark/benchmark.h>
#include <pqxx/pqxx>
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

using Data::Structures::ValueType;
using ZR::Database::impl::PgConnectionImpl;
using ZR::Database::impl::PgObjectImpl;
using ZR::Database::impl::SpatialPgConnectionImpl;
using ZR::Database::impl::SpatialPgDatabaseImpl;

namespace {

using ZrBench::SecureText;

// In both sizes WriteRows is smaller than ReadRows, which the write benchmarks need because their
// rows are the first ones of the read table.
const int ReadRows = ZrBench::Sized(1000000, 20000);
const int WriteRows = ZrBench::Sized(100000, 10000);
const int CatalogueTables = ZrBench::Sized(2000, 100);
constexpr int CatalogueColumns = 20;

// Readers address the fields by position, and the CSV and WrittenTable use the same column order,
// so a change here has to be made there too. The write benchmarks append " LIMIT n", so the text
// must end with the ORDER BY and without a semicolon.
const std::string ReadQuery = "SELECT id, code, height, name, planted FROM public.readings ORDER BY id";

// The server this program starts, with one database for the rows and one for the catalogue.
struct Setup {
    // First in the struct because the state file and the CSV are placed in it, and so destroyed
    // after the databases.
    ZrTesting::TempFolder folder;
    std::string stateFile = folder / "postgres.state";
    std::string csv = folder / "trees.csv";
    std::unique_ptr<ZrTesting::PostgresDatabase> rows;
    std::unique_ptr<ZrTesting::PostgresDatabase> catalogue;
    ZR::Database::PgTypes types;

    // Prepares all the read-only data once: the table of readings, the CSV of its first rows, the
    // type names and the catalogue tables. The export must follow the creation of the table it
    // selects from.
    Setup() {
        ZrTesting::RunOutput({"/usr/bin/python3", ZR_POSTGRES_SERVER_SCRIPT, "start", stateFile});
        ::setenv("ZR_POSTGRES_STATE", stateFile.c_str(), 1);
        rows = ZrTesting::PostgresDatabase::Create("zr_pgkind_rows");
        catalogue = ZrTesting::PostgresDatabase::Create("zr_pgkind_cat");
        // Each value follows from the row number. Row 1000 has code 23, height 250, name "tree
        // 1000" and a time 1000 seconds after the start, 10:37:10Z.
        rows->Query("CREATE TABLE public.readings AS SELECT i::int8 AS id, (i % 977)::int4 AS code, "
                    "(i * 0.25)::float8 AS height, 'tree ' || i AS name, "
                    "timestamptz '2024-03-05 10:20:30Z' + i * interval '1 second' AS planted "
                    "FROM generate_series(1, " +
                    std::to_string(ReadRows) + ") AS i; ALTER TABLE public.readings ADD PRIMARY KEY (id);");
        // The ids run from 1 without gaps, so the condition yields exactly WriteRows rows. The
        // closing newline ends the \copy command.
        rows->Query("\\copy (SELECT id, code, height, name, planted FROM public.readings WHERE id <= " +
                    std::to_string(WriteRows) + " ORDER BY id) TO '" + csv + "' WITH (FORMAT csv)\n");
        // The type names the catalogue refresh reads.
        std::istringstream lines(rows->Query("SELECT oid, typname FROM pg_type;"));
        // Each line is an oid and a name parted by a bar: "23|int4" is stored as 23 and "int4".
        // Lines without a bar are passed over.
        for (std::string line; std::getline(lines, line);) {
            const std::size_t bar = line.find('|');
            if (bar != std::string::npos)
                types.SetTypeName(static_cast<std::uint32_t>(std::stoul(line.substr(0, bar))), line.substr(bar + 1));
        }
        std::string tables;
        // The primary key is c0, and the other 19 columns cycle through int4, float8 and text: c1
        // is int4, c2 float8, c3 text, up to c19 as int4.
        for (int t = 0; t < CatalogueTables; ++t) {
            tables += "CREATE TABLE public.t" + std::to_string(t) + " (c0 int8 PRIMARY KEY";
            for (int c = 1; c < CatalogueColumns; ++c)
                tables += std::string(", c") + std::to_string(c) +
                          (c % 3 == 0   ? " text"
                           : c % 3 == 1 ? " int4"
                                        : " float8");
            tables += ");\n";
        }
        // The statements are gathered first and sent together, which spares one psql call per
        // table.
        catalogue->Query(tables);
    }
    // Both databases must go while the server still answers, hence the explicit resets before the
    // stop.
    ~Setup() {
        rows.reset();
        catalogue.reset();
        ZrTesting::RunCommand({"/usr/bin/python3", ZR_POSTGRES_SERVER_SCRIPT, "stop", stateFile});
    }

    // Opens a new connection to the rows database using the type names read in the constructor.
    // The callers connect before their timed loops and disconnect themselves when done.
    Core::Ptr<PgConnectionImpl> Connect() const {
        Core::Ptr<PgConnectionImpl> connection =
            Core::MakeObject<SpatialPgConnectionImpl>(SecureText(rows->ConnectionString()));
        connection->SetTypes(types);
        connection->_abi_Connect();
        return connection;
    }
};

// Created on the first call, which starts the server and fills both databases, and destroyed at
// exit, which stops the server. Benchmarks call it before they begin to measure.
Setup& Shared() {
    static Setup setup;
    return setup;
}

// The result the connection delivered, with the event it set.
Data::Variant g_result;
// Points at the event of the RunOne call in progress and is null otherwise. OnResult reaches its
// waiter through this and g_result, so one request at a time can be outstanding.
Platform::Threading::AlertableEvent* g_done = nullptr;

// The result is stored before the event is set; the other way round, the waiter could wake and
// read an empty value.
void OnResult(const Data::Structures::_VARIANT*, const Data::Structures::_VARIANT* result, Core::IErrorCode**) {
    g_result = Data::Variant(result);
    g_done->Set();
}

// Queues one item with the callback, runs the queue and waits for the delivery.
template <class Queue>
Data::Variant RunOne(PgConnectionImpl& connection, Queue&& queue) {
    auto done = std::make_unique<Platform::Threading::AlertableEvent>();
    // The event must be in place and the old result cleared before anything is queued, since the
    // callback uses both as soon as the queue runs.
    g_done = done.get();
    g_result = Data::Variant();
    queue(&OnResult);
    connection.ExecuteAsync();
    // There is no time limit, so a request whose callback does not come would hold the program
    // here.
    Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(
        *done, Platform::Windows::Threading::ThreadHelpers::Infinite, true, false);
    // Cleared before the event is destroyed on return, so the global is not left pointing at freed
    // memory.
    g_done = nullptr;
    return g_result;
}

// An empty string stands for success, which is how BM_WriteOurs tests its outcome.
std::string ErrorText(const Data::Variant& result) {
    return result.GetType() == ValueType::ErrorCode ? std::string(result.ToErrorCode().GetMessage()) : "";
}

// CPU time of the program's threads, user and system, in milliseconds.
double ProgramCpuMs() {
    // RUSAGE_SELF covers all threads of this process but not its children, so work done by psql or
    // by the server is not in the figure.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Seconds and microseconds are joined: 2 s and 500000 us make 2500 ms.
    const auto ms = [](const timeval& time) { return time.tv_sec * 1e3 + time.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The program's CPU time per iteration as a counter, from a start taken before the loop.
void CountProgramCpu(benchmark::State& state, double start) {
    // Must be called after the loop, when the iteration count is final. The start value has to be
    // taken after connecting, or the connection's cost is counted as well.
    state.counters["program_cpu_ms"] =
        benchmark::Counter((ProgramCpuMs() - start) / static_cast<double>(state.iterations()));
}

// psql's answer ends in a newline, so the expected text is the number followed by one. Called
// after the loops, so the counting is not timed.
void CountRows(benchmark::State& state, const std::string& table, int expected) {
    if (Shared().rows->Query("SELECT count(*) FROM " + table + ";") != std::to_string(expected) + "\n")
        state.SkipWithError("rows are missing");
}

// --- Reading 1M rows -------------------------------------------------------------------

void BM_ReadOurs(benchmark::State& state) {
    Setup& setup = Shared();
    const Core::Ptr<PgConnectionImpl> connection = setup.Connect();
    const double start = ProgramCpuMs();
    for (auto _ : state) {
        // RunOne returns when the result has been delivered, so an iteration covers the query, the
        // transfer and the conversion into a table.
        const Data::Variant result = RunOne(*connection, [&](ZR::Interfaces::ResultCallback callback) {
            connection->QueueAsync("", ReadQuery, {}, callback);
        });
        // Leaving the loop here keeps ToTable from being called on an error value.
        if (result.GetType() == ValueType::ErrorCode) {
            state.SkipWithError(("query failed: " + ErrorText(result)).c_str());
            break;
        }
        if (result.ToTable().GetRowCount() != ReadRows)
            state.SkipWithError("rows are missing");
    }
    CountProgramCpu(state, start);
    // Comes after the CPU counter is taken, so closing the connection is not charged to the reads.
    connection->_abi_Disconnect();
}

void BM_ReadPsqlCopy(benchmark::State& state) {
    // The rows are written to /dev/null, so the time includes psql's start-up, the transfer and
    // the formatting but no disk output. ON_ERROR_STOP makes psql report a failed statement in its
    // exit status, and -X keeps a user's psqlrc from altering the run.
    Setup& setup = Shared();
    for (auto _ : state)
        ZrTesting::RunOutput({"psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", setup.rows->Name(), "-o", "/dev/null",
                              "-c", "\\copy (" + ReadQuery + ") TO STDOUT"});
}

// Each field converted to its C++ type; the time stamp kept as its text.
void BM_ReadLibpqxxLoop(benchmark::State& state) {
    Setup& setup = Shared();
    pqxx::connection connection(setup.rows->ConnectionString());
    const double start = ProgramCpuMs();
    for (auto _ : state) {
        pqxx::work work(connection);
        // exec returns with the complete result in memory, so the loop below walks rows that have
        // already arrived.
        const pqxx::result result = work.exec(ReadQuery);
        std::int64_t sum = 0;
        std::size_t bytes = 0;
        for (const pqxx::row& row : result) {
            // The fields are folded into two totals that DoNotOptimize then uses, so the compiler
            // cannot drop the conversions. The ids of a million rows add up to about 5 * 10^11,
            // far within 64 bits.
            sum +=
                row[0].as<std::int64_t>() + row[1].as<std::int32_t>() + static_cast<std::int64_t>(row[2].as<double>());
            bytes += row[3].as<std::string>().size() + std::string(row[4].c_str()).size();
        }
        work.commit();
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(bytes);
        if (result.size() != static_cast<std::size_t>(ReadRows))
            state.SkipWithError("rows are missing");
    }
    CountProgramCpu(state, start);
}

// --- Writing 100k rows -----------------------------------------------------------------

// The first rows of the read table, read through our connection once.
const Data::Table& WriteSource() {
    // The static is filled by the first caller and reused. If the read throws, the static stays
    // uninitialised and the next call tries again.
    static const Data::Table table = [] {
        const Core::Ptr<PgConnectionImpl> connection = Shared().Connect();
        const Data::Variant result = RunOne(*connection, [&](ZR::Interfaces::ResultCallback callback) {
            // The limit follows the query's ORDER BY id, so these are the same rows as in the CSV.
            connection->QueueAsync("", ReadQuery + " LIMIT " + std::to_string(WriteRows), {}, callback);
        });
        connection->_abi_Disconnect();
        if (result.GetType() == ValueType::ErrorCode)
            throw std::runtime_error("cannot read the rows to write: " + ErrorText(result));
        Data::Table rows = result.ToTable();
        // The name matters: the table is created from this object, and the row count afterwards
        // looks in public.written.
        rows.SetName("written");
        return rows;
    }();
    return table;
}

// Shared by the psql and stream_to writers. BM_WriteOurs does not use it, as its table is created
// from the source table.
const char* const WrittenTable =
    "CREATE TABLE public.written (id int8 PRIMARY KEY, code int4, height float8, name text, planted timestamptz);";

void BM_WriteOurs(benchmark::State& state) {
    Setup& setup = Shared();
    // Fetched before the loop, so reading the rows is not part of the time for writing them.
    const Data::Table& source = WriteSource();
    const Core::Ptr<PgConnectionImpl> connection = setup.Connect();
    // The catalog and schema objects are built by hand, which spares a refresh of the database
    // just to have a parent for the new table. The schema is given its catalog and is also added
    // to it as a child, so the link exists in both directions.
    const Core::Ptr<PgObjectImpl> catalog =
        Core::MakeObject<PgObjectImpl>(nullptr, setup.rows->Name(), setup.rows->Name(), 2);
    const Core::Ptr<PgObjectImpl> schema = Core::MakeObject<PgObjectImpl>(catalog.GetRaw(), "public", "public", 4);
    catalog->AddChild(schema);
    for (auto _ : state) {
        // Dropping the old table is kept out of the time here, while the psql and stream_to
        // writers drop it inside their timed loops.
        state.PauseTiming();
        setup.rows->Query("DROP TABLE IF EXISTS public.written;");
        state.ResumeTiming();
        const Data::Variant result = RunOne(*connection, [&](ZR::Interfaces::ResultCallback callback) {
            // The function passed last creates the table and then inserts the rows, in that order,
            // as part of the queued transaction. The result comes through the same callback as a
            // query's.
            connection->QueueTransactionAsync(schema.GetRaw(), nullptr, source.GetInterface().GetRaw(), {}, callback,
                                              [](ZR::Database::impl::DbTableBaseImpl* table) {
                                                  table->CreateTable();
                                                  table->InsertAllRows();
                                              });
        });
        if (!ErrorText(result).empty())
            state.SkipWithError(("transaction failed: " + ErrorText(result)).c_str());
    }
    connection->_abi_Disconnect();
    // Counts what the server holds after the last iteration, so an incomplete write is noticed
    // even if no error was reported.
    CountRows(state, "public.written", WriteRows);
}

void BM_WritePsqlCopy(benchmark::State& state) {
    Setup& setup = Shared();
    // The drop and create let the script run repeatedly. \copy begins on a new line because psql
    // takes the rest of the line as its arguments; the CSV is the one exported in Setup.
    const std::string script = std::string("DROP TABLE IF EXISTS public.written;") + WrittenTable +
                               "\n\\copy public.written FROM '" + setup.csv + "' WITH (FORMAT csv)\n";
    for (auto _ : state)
        setup.rows->Query(script);
    CountRows(state, "public.written", WriteRows);
}

void BM_WriteStreamTo(benchmark::State& state) {
    Setup& setup = Shared();
    // The values as C++ values, taken out of the table before the clock runs.
    std::vector<std::tuple<std::int64_t, std::int32_t, double, std::string, std::string>> values;
    {
        // This connection and its transaction live in a scope of their own, so both are closed
        // before the writing connection opens. The time stamp is kept as text and sent back in
        // that form.
        pqxx::connection connection(setup.rows->ConnectionString());
        pqxx::work work(connection);
        for (const pqxx::row& row : work.exec(ReadQuery + " LIMIT " + std::to_string(WriteRows)))
            values.emplace_back(row[0].as<std::int64_t>(), row[1].as<std::int32_t>(), row[2].as<double>(),
                                row[3].as<std::string>(), row[4].as<std::string>());
    }
    pqxx::connection connection(setup.rows->ConnectionString());
    for (auto _ : state) {
        pqxx::work work(connection);
        // Drop, create and copy share one transaction, so the new table becomes visible to others
        // at the commit.
        work.exec(std::string("DROP TABLE IF EXISTS public.written;") + WrittenTable);
        pqxx::stream_to stream(work, "written");
        for (const auto& row : values)
            stream << row;
        // The COPY occupies the connection until it is completed, so this has to come before the
        // commit; it also reports errors that the stream had not raised yet.
        stream.complete();
        work.commit();
    }
    CountRows(state, "public.written", WriteRows);
}

// --- Refreshing 2,000 tables x 20 columns ----------------------------------------------

void BM_RefreshOurs(benchmark::State& state) {
    Setup& setup = Shared();
    std::size_t tables = 0;
    for (auto _ : state) {
        // A new object for each iteration means that every refresh starts with nothing loaded;
        // connecting is in the time as well.
        const Core::Ptr<SpatialPgDatabaseImpl> database =
            Core::MakeObject<SpatialPgDatabaseImpl>("bench", SecureText(setup.catalogue->ConnectionString()));
        Platform::Threading::AsyncTaskWithResultValue<bool> task = database->RefreshAsync();
        // The refresh is asynchronous, and its result is read only after this wait.
        task.WaitProcessingMessages();
        if (!task.GetValue()) {
            state.SkipWithError("the refresh failed");
            break;
        }
        // The catalog and schema are raw pointers into the database object's tree, used only while
        // it is alive in this iteration.
        const ZR::Interfaces::IDatabaseObject* catalog = database->_abi_GetObject(0, nullptr);
        for (std::uint64_t i = 0; i < catalog->GetChildCount(); ++i) {
            const ZR::Interfaces::IDatabaseObject* schema =
                catalog->_abi_GetChild(static_cast<std::int32_t>(i), nullptr);
            if (std::string(schema->GetName()) == "public")
                tables = schema->GetChildCount();
        }
        // A lower bound is tested, not equality, since the public schema holds more objects than
        // the benchmark created.
        if (tables < static_cast<std::size_t>(CatalogueTables))
            state.SkipWithError("tables are missing");
    }
    // The PostGIS view and table come on top of the benchmark's own.
    state.counters["public_objects"] = static_cast<double>(tables);
}

void BM_RefreshPsql(benchmark::State& state) {
    Setup& setup = Shared();
    using ZR::Database::impl::PgDatabaseImpl;
    // Runs the four query texts of PgDatabaseImpl itself, so a change to them reaches both sides
    // of the comparison. The types query gets its semicolon here, the other three are followed by
    // a newline alone.
    const std::string script = std::string(PgDatabaseImpl::TypesQuery) + ";\n" + PgDatabaseImpl::SchemasQuery + "\n" +
                               PgDatabaseImpl::TablesQuery + "\n" + PgDatabaseImpl::ColumnsQuery + "\n";
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes = setup.catalogue->Query(script).size();
    // Checks merely that something came back; the number of tables is checked in BM_RefreshOurs.
    if (bytes == 0)
        state.SkipWithError("the catalogue queries gave nothing");
    state.counters["output_MiB"] = static_cast<double>(bytes) / (1 << 20);
}

} // namespace

// This and the libpqxx loop have the same number of repetitions, which lets random interleaving
// spread the rounds of both over the run. Wall time is reported because the server's share is
// outside this process.
BENCHMARK(BM_ReadOurs)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(1))
    ->Repetitions(ZrBench::Runs(5))
    ->UseRealTime();
BENCHMARK(BM_ReadPsqlCopy)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(1))->UseRealTime();
BENCHMARK(BM_ReadLibpqxxLoop)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(1))
    ->Repetitions(ZrBench::Runs(5))
    ->UseRealTime();
BENCHMARK(BM_RefreshOurs)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(1))->UseRealTime();
BENCHMARK(BM_RefreshPsql)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(1))->UseRealTime();
// The three writers use the same table but each drops it first, so they can run in any order or
// alone.
BENCHMARK(BM_WriteOurs)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(1))->UseRealTime();
BENCHMARK(BM_WritePsqlCopy)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(1))->UseRealTime();
BENCHMARK(BM_WriteStreamTo)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(1))->UseRealTime();
