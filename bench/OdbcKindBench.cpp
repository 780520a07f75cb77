// The ODBC kind through psqlODBC ("PostgreSQL Unicode") on a PostgreSQL server of its
// own (Testing/Servers/postgres_server.py): 1M rows x 5 columns read into a table
// through our connection, against a bare SQLFetch loop over the same driver and psql's
// "\copy (SELECT ...) TO STDOUT"; the refresh of 2,000 tables x 20 columns (one
// SQLPrimaryKeys per table), against the same catalogue calls in a bare loop. The smoke
// run reads 20,000 rows and refreshes 100 tables.
#include "BenchSmoke.h"
#include "DatabaseBenchSupport.h"

#include <ZR/Database/Odbc/Internal/OdbcConnectionImpl.h>
#include <ZR/Database/Odbc/Internal/OdbcDatabaseImpl.h>
#include <ZR/Database/Odbc/Spatial/Internal/SpatialOdbcDatabaseImpl.h>

#include <Core/ErrorCode.h>
#include <Data/ExportsSecurity.h>
#include <Data/String.h>
#include <Data/Table.h>
#include <Platform/Threading/AlertableEvent.h>
#include <Platform/Threading/ThreadHelpers.h>
#include <ZrTesting/BenchSupport.h>
#include <ZrTesting/OdbcDrivers.h>
#include <ZrTesting/PostgresServer.h>
#include <ZrTesting/TempFolder.h>

#include <benchmark/benchmark.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using Data::Structures::ValueType;
using ZR::Database::impl::OdbcConnectionImpl;
using ZR::Database::impl::SpatialOdbcConnectionImpl;
using ZR::Database::impl::SpatialOdbcDatabaseImpl;

namespace {

using ZrBench::SecureText;

// Setup fills the table with this many rows and both SQLFetch-based and connection-based reads
// compare their row count with it, so the data and the checks change together.
const int ReadRows = ZrBench::Sized(1000000, 20000);
const int CatalogueTables = ZrBench::Sized(2000, 100);
// The count includes the key column c0, so the loop in Setup adds c1 to c19.
constexpr int CatalogueColumns = 20;

// The typed SQLGetData calls in BM_ReadBareSqlFetch address these five columns by position, so a
// change to the select list has to be carried over there. It must also stay on one line, because
// psql ends a \copy command at the line break.
const std::string ReadQuery = "SELECT id, code, height, name, planted FROM public.readings ORDER BY id";

// Braces are ODBC's quoting for a connection string value: the driver name may hold a space and
// the password a semicolon without ending the value early.
std::string OdbcText(const ZrTesting::PostgresDatabase& database) {
    const ZrTesting::PostgresServer& server = database.Server();
    return "Driver={PostgreSQL Unicode};Server=" + server.Host + ";Port=" + server.Port +
           ";Database=" + database.Name() + ";Uid=" + server.User + ";Pwd={" + server.Password + "}";
}

// The server this program starts, with one database for the rows and one for the catalogue.
struct Setup {
    // Members are destroyed in reverse order and after the destructor's body, so the folder,
    // declared first, still holds the state file when the stop command needs it. The path below is
    // also built from it.
    ZrTesting::TempFolder folder;
    std::string stateFile = folder / "postgres.state";
    std::unique_ptr<ZrTesting::PostgresDatabase> rows;
    std::unique_ptr<ZrTesting::PostgresDatabase> catalogue;

    // The order matters: the driver is installed and the server started before the first database
    // is created on it, and both databases exist before they are filled.
    Setup() {
        ZrTesting::OdbcDrivers::Install();
        ZrTesting::RunOutput({"/usr/bin/python3", ZR_POSTGRES_SERVER_SCRIPT, "start", stateFile});
        ::setenv("ZR_POSTGRES_STATE", stateFile.c_str(), 1);
        rows = ZrTesting::PostgresDatabase::Create("zr_odbckind_rows");
        catalogue = ZrTesting::PostgresDatabase::Create("zr_odbckind_cat");
        // Row i = 4 gets code 4, height 1.0, name 'tree 4' and a time four seconds after the base;
        // code wraps to 0 at i = 977. CREATE TABLE AS carries over no constraints, so the primary
        // key is added by a second statement, which also gives ORDER BY id an index.
        rows->Query("CREATE TABLE public.readings AS SELECT i::int8 AS id, (i % 977)::int4 AS code, "
                    "(i * 0.25)::float8 AS height, 'tree ' || i AS name, "
                    "timestamptz '2024-03-05 10:20:30Z' + i * interval '1 second' AS planted "
                    "FROM generate_series(1, " +
                    std::to_string(ReadRows) + ") AS i; ALTER TABLE public.readings ADD PRIMARY KEY (id);");
        // The statements for all tables are gathered in one string and sent with a single Query
        // call, which spares a round trip per table.
        std::string tables;
        for (int t = 0; t < CatalogueTables; ++t) {
            tables += "CREATE TABLE public.t" + std::to_string(t) + " (c0 int8 PRIMARY KEY";
            // Starts at 1 because c0 is already written as the key. The types repeat in threes: c1
            // is int4, c2 float8, c3 text, c4 int4 again.
            for (int c = 1; c < CatalogueColumns; ++c)
                tables += std::string(", c") + std::to_string(c) +
                          (c % 3 == 0   ? " text"
                           : c % 3 == 1 ? " int4"
                                        : " float8");
            tables += ");\n";
        }
        catalogue->Query(tables);
    }
    // Both database objects are released while the server still runs; only then is it stopped
    // through the same state file that started it.
    ~Setup() {
        rows.reset();
        catalogue.reset();
        ZrTesting::RunCommand({"/usr/bin/python3", ZR_POSTGRES_SERVER_SCRIPT, "stop", stateFile});
    }
};

// The static is built on the first call and destroyed at program exit, so the benchmarks share one
// server and one set of tables. Each benchmark calls this before its loop, which keeps starting
// and filling the server out of the measured time.
Setup& Shared() {
    static Setup setup;
    return setup;
}

// Hands the outcome from OnResult to BM_ReadOurs. It is written before the event is set and read
// only after the wait, and that order is what keeps the two from touching it at once.
Data::Variant g_result;
// Not owned: it points to the event of the current iteration and has to be set before the query is
// started, since OnResult dereferences it unchecked.
Platform::Threading::AlertableEvent* g_done = nullptr;

// The callback is a plain function without captured state, so it reaches the waiting benchmark
// through the two globals. The result is stored first and the event set last; the other way round,
// the waiter could read the previous value.
void OnResult(const Data::Structures::_VARIANT*, const Data::Structures::_VARIANT* result, Core::IErrorCode**) {
    g_result = Data::Variant(result);
    g_done->Set();
}

std::string ErrorText(const Data::Variant& result) {
    return result.GetType() == ValueType::ErrorCode ? std::string(result.ToErrorCode().GetMessage()) : "";
}

// The bare driver manager: one environment and connection, released at the end.
class BareOdbc {
public:
    // The ODBC version has to be set on the environment before a connection is allocated from it,
    // or the driver manager refuses the allocation. A failed connect throws, so a constructed
    // object is a connected one.
    explicit BareOdbc(const std::string& text) {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env);
        SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc);
        // A named, writable copy, because SQLDriverConnectW takes a non-const pointer; SQL_NTS
        // makes it read up to the terminating zero.
        std::u16string wide = Data::ToUtf16(text);
        if (!SQL_SUCCEEDED(SQLDriverConnectW(m_dbc, nullptr, reinterpret_cast<SQLWCHAR*>(wide.data()), SQL_NTS, nullptr,
                                             0, nullptr, SQL_DRIVER_NOPROMPT)))
            throw std::runtime_error("bare connect failed");
    }
    // Reverse order of creation: a connection handle can be freed only once disconnected, and an
    // environment only once its connections are gone.
    ~BareOdbc() {
        SQLDisconnect(m_dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, m_env);
    }
    // The caller frees the handle, and does so before the BareOdbc object it came from is
    // destroyed.
    SQLHSTMT Statement() {
        SQLHSTMT statement = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &statement);
        return statement;
    }

private:
    SQLHENV m_env = SQL_NULL_HENV;
    SQLHDBC m_dbc = SQL_NULL_HDBC;
};

// Reads the fields of every row of an executed statement as texts (UTF-16), the way the
// catalogue and a plain reader take them; the count of rows.
std::size_t FetchTexts(SQLHSTMT statement, std::initializer_list<SQLUSMALLINT> columns) {
    std::size_t rows = 0;
    // Holds 511 characters and the terminator. A longer text is cut to that, and its remainder is
    // not asked for.
    std::array<SQLWCHAR, 512> buffer{};
    while (SQL_SUCCEEDED(SQLFetch(statement))) {
        // Callers list the columns in ascending order, as SQLGetData demands of drivers that don't
        // offer reading in any order.
        for (const SQLUSMALLINT column : columns) {
            SQLLEN indicator = 0;
            SQLGetData(statement, column, SQL_C_WCHAR, buffer.data(), sizeof buffer, &indicator);
            benchmark::DoNotOptimize(indicator);
        }
        ++rows;
    }
    // Closes the cursor but keeps the handle, so the next catalogue call can run on the same
    // statement; with the cursor still open that call would fail.
    SQLFreeStmt(statement, SQL_CLOSE);
    return rows;
}

// --- Reading 1M rows -------------------------------------------------------------------

void BM_ReadOurs(benchmark::State& state) {
    Setup& setup = Shared();
    // The connection is made once, ahead of the loop, so connecting is not part of the read time;
    // the bare loop does the same.
    const Core::Ptr<OdbcConnectionImpl> connection =
        Core::MakeObject<SpatialOdbcConnectionImpl>(SecureText(OdbcText(*setup.rows)));
    connection->_abi_Connect();
    for (auto _ : state) {
        // A new event for each iteration, so a signal from an earlier query cannot end this wait.
        auto done = std::make_unique<Platform::Threading::AlertableEvent>();
        g_done = done.get();
        connection->QueueAsync("", ReadQuery, {}, &OnResult);
        connection->ExecuteAsync();
        Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(
            *done, Platform::Windows::Threading::ThreadHelpers::Infinite, true, false);
        // Checked before ToTable, since an error arrives through the same variant as a table
        // would.
        if (g_result.GetType() == ValueType::ErrorCode) {
            state.SkipWithError(("query failed: " + ErrorText(g_result)).c_str());
            break;
        }
        if (g_result.ToTable().GetRowCount() != ReadRows)
            state.SkipWithError("rows are missing");
        // Lets go of the table before the next query, so the global does not hold the old result
        // while a new one is read. This happens inside the loop and counts towards the time.
        g_result = Data::Variant();
    }
    connection->_abi_Disconnect();
}

// Each field read as its C type, the name and the time stamp as UTF-16 text.
void BM_ReadBareSqlFetch(benchmark::State& state) {
    Setup& setup = Shared();
    BareOdbc odbc(OdbcText(*setup.rows));
    const std::u16string query = Data::ToUtf16(ReadQuery);
    for (auto _ : state) {
        SQLHSTMT statement = odbc.Statement();
        // The cast only satisfies the non-const signature. The return value needs no check of its
        // own: after a failed execution SQLFetch fails too, and the row count below reports it.
        SQLExecDirectW(statement, reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(query.c_str())), SQL_NTS);
        std::size_t rows = 0;
        std::int64_t sum = 0;
        std::array<SQLWCHAR, 256> text{};
        while (SQL_SUCCEEDED(SQLFetch(statement))) {
            SQLBIGINT id = 0;
            SQLINTEGER code = 0;
            double height = 0;
            SQLLEN indicator = 0;
            // Five calls per row, so 5 million for the full table.
            SQLGetData(statement, 1, SQL_C_SBIGINT, &id, sizeof id, &indicator);
            SQLGetData(statement, 2, SQL_C_SLONG, &code, sizeof code, &indicator);
            SQLGetData(statement, 3, SQL_C_DOUBLE, &height, sizeof height, &indicator);
            SQLGetData(statement, 4, SQL_C_WCHAR, text.data(), sizeof text, &indicator);
            SQLGetData(statement, 5, SQL_C_WCHAR, text.data(), sizeof text, &indicator);
            // Uses every numeric value, and the length of the time stamp text, so that with
            // DoNotOptimize below the reads have a visible result.
            sum += id + code + static_cast<std::int64_t>(height) + indicator;
            ++rows;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
        benchmark::DoNotOptimize(sum);
        if (rows != static_cast<std::size_t>(ReadRows))
            state.SkipWithError("rows are missing");
    }
}

// The measured time covers the whole psql process, including its start and connection. -X keeps a
// user's psqlrc out of the run, and -o sends the copied rows to /dev/null.
void BM_ReadPsqlCopy(benchmark::State& state) {
    Setup& setup = Shared();
    for (auto _ : state)
        ZrTesting::RunOutput({"psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", setup.rows->Name(), "-o", "/dev/null",
                              "-c", "\\copy (" + ReadQuery + ") TO STDOUT"});
}

// --- Refreshing 2,000 tables x 20 columns ----------------------------------------------

void BM_RefreshOurs(benchmark::State& state) {
    Setup& setup = Shared();
    std::size_t tables = 0;
    for (auto _ : state) {
        // A new database object per iteration, so no refresh can build on what the previous one
        // loaded.
        const Core::Ptr<SpatialOdbcDatabaseImpl> database =
            Core::MakeObject<SpatialOdbcDatabaseImpl>("bench", SecureText(OdbcText(*setup.catalogue)));
        Platform::Threading::AsyncTaskWithResultValue<bool> task = database->RefreshAsync();
        task.WaitProcessingMessages();
        // IsFailed comes first, so GetValue is not called on a failed task; a task that ends with
        // false counts as a failure as well.
        if (task.IsFailed() || !task.GetValue()) {
            state.SkipWithError("the refresh failed");
            break;
        }
        const ZR::Interfaces::IDatabaseObject* catalog = database->_abi_GetObject(0, nullptr);
        // The catalog's children are searched by name, because public need not be its only schema.
        for (std::uint64_t i = 0; i < catalog->GetChildCount(); ++i) {
            const ZR::Interfaces::IDatabaseObject* schema =
                catalog->_abi_GetChild(static_cast<std::int32_t>(i), nullptr);
            if (std::string(schema->GetName()) == "public")
                tables = schema->GetChildCount();
        }
        // A lower bound rather than an exact match, because other objects in public are counted
        // too.
        if (tables < static_cast<std::size_t>(CatalogueTables))
            state.SkipWithError("tables are missing");
    }
    state.counters["public_objects"] = static_cast<double>(tables);
}

// The same calls: catalogs, tables, columns (the six fields the refresh reads) and one
// key listing per table, without building anything.
void BM_RefreshBareCalls(benchmark::State& state) {
    Setup& setup = Shared();
    for (auto _ : state) {
        // Connecting is inside the loop here, unlike in the read benchmarks, because
        // BM_RefreshOurs also starts each iteration from a connection string alone.
        BareOdbc odbc(OdbcText(*setup.catalogue));
        SQLWCHAR all[] = {u'%', 0};
        SQLWCHAR none[] = {0};
        SQLHSTMT statement = odbc.Statement();
        // ODBC treats "%" as catalog with empty schema, table and type strings as a request for
        // the list of catalogs. Empty strings are required: null would mean no restriction, as in
        // the second call.
        SQLTablesW(statement, all, SQL_NTS, none, 0, none, 0, none, 0);
        FetchTexts(statement, {1});
        SQLTablesW(statement, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
        std::vector<std::array<std::u16string, 3>> names;
        std::array<SQLWCHAR, 256> buffer{};
        // The names are collected completely before the key listings start, because those reuse
        // this statement and it can hold only one open result.
        while (SQL_SUCCEEDED(SQLFetch(statement))) {
            std::array<std::u16string, 3> name;
            for (SQLUSMALLINT column = 1; column <= 3; ++column) {
                SQLLEN indicator = 0;
                SQLGetData(statement, column, SQL_C_WCHAR, buffer.data(), sizeof buffer, &indicator);
                // The indicator is a length in bytes, hence the division: "public" reports 12 and
                // gives 6 units. For NULL it is negative and the name stays empty.
                if (indicator > 0)
                    name[column - 1].assign(reinterpret_cast<const char16_t*>(buffer.data()),
                                            static_cast<std::size_t>(indicator) / 2);
            }
            names.push_back(name);
        }
        SQLFreeStmt(statement, SQL_CLOSE);
        SQLColumnsW(statement, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
        // By ODBC's numbering these are catalog, schema, table, column name, column size and SQL
        // data type.
        FetchTexts(statement, {1, 2, 3, 4, 7, 14});
        for (std::array<std::u16string, 3>& name : names) {
            // One call per listed table, so the number of round trips grows with the catalogue.
            // The strings are zero-terminated, as SQL_NTS needs.
            SQLPrimaryKeysW(statement, reinterpret_cast<SQLWCHAR*>(name[0].data()), SQL_NTS,
                            reinterpret_cast<SQLWCHAR*>(name[1].data()), SQL_NTS,
                            reinterpret_cast<SQLWCHAR*>(name[2].data()), SQL_NTS);
            FetchTexts(statement, {4});
        }
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
        if (names.size() < static_cast<std::size_t>(CatalogueTables))
            state.SkipWithError("tables are missing");
        state.counters["tables"] = static_cast<double>(names.size());
    }
}

} // namespace

// Wall time is used for all five because much of the work runs in the server, in a child process
// or on other threads, which the CPU time of the benchmark thread would leave out.
BENCHMARK(BM_ReadOurs)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(1))->UseRealTime();
BENCHMARK(BM_ReadBareSqlFetch)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(1))->UseRealTime();
BENCHMARK(BM_ReadPsqlCopy)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(1))->UseRealTime();
BENCHMARK(BM_RefreshOurs)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(1))->UseRealTime();
BENCHMARK(BM_RefreshBareCalls)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(1))->UseRealTime();
