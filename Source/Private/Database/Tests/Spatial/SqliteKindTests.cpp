/*
 * Checks the SQLite and GeoPackage database kinds on real files, which are made with sqlite3 and
 * ogr2ogr and largely read back with sqlite3 and ogrinfo, so that the code under test is not its
 * own judge. A refresh turns a file into a tree of catalogue, schema, tables and columns, and
 * tests take table nodes from that tree to queue work on a connection. Work posted without a task
 * stays in the queue until RunQueue or a later task-form call starts a run. Errors come back by
 * three ways, which the tests keep apart: thrown by the call, stored as the task's result, or
 * written to the log.
 */
#include "../../Tests/DatabaseTestSupport.h"

#include <ZR/Database/Geopackage/Internal/GeopackageConnectionImpl.h>
#include <ZR/Database/Geopackage/Internal/GeopackageDatabaseImpl.h>
#include <ZR/Database/Spatial/SpatialDatabases.h>
#include <ZR/Database/Spatial/SpatialDialects.h>
#include <ZR/Database/Sqlite/Internal/SqliteConnectionImpl.h>
#include <ZR/Database/Sqlite/Internal/SqliteDatabaseImpl.h>
#include <ZR/Database/Sqlite/Internal/SqliteDbTableImpl.h>
#include <ZR/Database/Sqlite/Internal/SqliteQuery.h>

#include <ZR/Api/Database/DatabaseObject.h>
#include <ZR/Interfaces/IShapeLayerMetadata.h>

#include <ZrTesting/Errors.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <Data/Array.h>
#include <Data/Properties.h>
#include <Platform/Threading/ThreadHelpers.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace {

using namespace DatabaseTesting;
using ZR::Database::impl::GeopackageConnectionImpl;
using ZR::Database::impl::GeopackageDatabaseImpl;
using ZR::Database::impl::SqliteConnectionImpl;
using ZR::Database::impl::SqliteDatabaseImpl;
using ZR::Database::impl::SqliteDbTableImpl;
using ZR::Interfaces::IDatabaseObject;
using Data::Structures::ValueType;

// Runs the sqlite3 tool on the file, as a second opinion on what is on disk. A failing command is
// recorded with EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value. The output keeps its final newline, which is why expected texts end in "\n".
std::string Shell(const std::string& file, const std::string& sql) {
    const ZrTesting::CommandResult result = ZrTesting::RunCommand({"sqlite3", file, sql}, true);
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

std::string Property(const IDatabaseObject* object, const char* key) {
    return ZR::Api::Database::DatabaseObject(object).GetProperty(key);
}

// Looks through the children in index order and returns the first with this name, or null if there
// is none. The parent itself must not be null, so in nested calls the outer lookup relies on the
// inner one having found its node.
const IDatabaseObject* Child(const IDatabaseObject* parent, const std::string& name) {
    for (std::uint64_t i = 0; i < parent->GetChildCount(); ++i) {
        const IDatabaseObject* child = parent->_abi_GetChild(static_cast<std::int32_t>(i), nullptr);
        if (child != nullptr && name == child->GetName())
            return child;
    }
    return nullptr;
}

// Keeps the order of the tree, so a comparison with a vector checks the order of the tables as
// well as their names.
std::vector<std::string> ChildNames(const IDatabaseObject* parent) {
    std::vector<std::string> names;
    for (std::uint64_t i = 0; i < parent->GetChildCount(); ++i)
        names.emplace_back(parent->_abi_GetChild(static_cast<std::int32_t>(i), nullptr)->GetName());
    return names;
}

// A template so that it serves both database classes. The alertable wait lets functions posted to
// this thread run while it waits. ASSERT_TRUE leaves only this function, so after a failed refresh
// the calling test is marked as failed but goes on.
template <class Database>
void Refresh(Database& database) {
    Platform::Threading::AsyncTaskWithResultValue<bool> task = database.RefreshAsync();
    task.WaitAlertable(true);
    ASSERT_TRUE(task.GetValue());
}

// The schema object of a refreshed database.
const IDatabaseObject* SchemaOf(const ZR::Interfaces::IDatabase& database) {
    // A refreshed database has one catalogue whose first child is the schema, hence index 0 at
    // both levels.
    const IDatabaseObject* catalog = database._abi_GetObject(0, nullptr);
    return catalog != nullptr ? catalog->_abi_GetChild(0, nullptr) : nullptr;
}

// The last argument is the read-only flag. With false, a path that does not exist yet becomes a
// new, empty database file when it is opened.
Core::Ptr<SqliteDatabaseImpl> SqliteFile(const std::string& name, const std::string& path) {
    return Core::MakeObject<SqliteDatabaseImpl>(name, SecureText(path), false);
}

// Starts the queued items and blocks until the run is over, so locals captured by reference in
// those items can be read straight after it.
void RunQueue(SqliteConnectionImpl& connection) { ASSERT_TRUE(connection.ExecuteAsync().Wait()); }

// Gives an empty text for any result that is not an error code, so comparing with "" is the test
// for success. An error code without an object also gives an empty text.
std::string ErrorText(const Data::Variant& result) {
    if (result.GetType() != ValueType::ErrorCode || result.GetObject() == nullptr)
        return "";
    return std::string(result.ToErrorCode().GetMessage());
}

// Builds an in-memory table with the columns of the "spans" table from SetUp. The name is a
// parameter because the same columns also serve for tables that a test creates itself, such as
// "fresh" and "made".
Data::Table RowsTable(const std::string& name) {
    Data::Table table;
    table.SetName(name);
    table.AddColumn("id", ValueType::Int64);
    table.AddColumn("name", ValueType::String);
    table.AddColumn("data", ValueType::Array);
    table.AddColumn("height", ValueType::Double);
    return table;
}

// Adds the row to the table and fills it by column name, never by position, so it works just as
// well for a table that declares the same four columns in another order. An empty variant stands
// for NULL.
Data::Row AddRow(const Data::Table& table, std::int64_t id, const Data::Variant& name, const Data::Variant& data,
                 const Data::Variant& height) {
    Data::Interfaces::IRow* row = table.GetInterface()->AddRow();
    const Data::Variant key(id);
    row->SetValueByName("id", &key, nullptr);
    row->SetValueByName("name", &name, nullptr);
    row->SetValueByName("data", &data, nullptr);
    row->SetValueByName("height", &height, nullptr);
    return Data::Row(Core::Ptr<Data::Interfaces::IRow>(row));
}

// Makes a value for the "data" column, whose type is Array. The length comes from the list, not
// from a terminator, so zero bytes may occur anywhere in it.
Data::Variant Blob(std::initializer_list<unsigned char> bytes) {
    Data::Array array;
    array.GetInterface()->Assign(std::data(bytes), 1, bytes.size());
    return Data::Variant(array.GetInterface());
}

// Gives a test its own file, the refreshed tree of that file and one open connection. Members are
// destroyed in reverse order of declaration, so Connection and Database are let go before Folder,
// which holds the file.
class SqliteKind : public ::testing::Test {
protected:
    // The log lines of the test, from its start.
    LogCapture Log;

    void SetUp() override {
        ZR::Database::Spatial::RegisterSpatialDialects();
        File = Folder / "net.sqlite";
        // The tables must exist before the refresh, as the tree shows the file as it was then.
        // "shapes" has declared types that are geometry names next to ones that are not, and the
        // view is there to show that views stay out of the tree.
        Shell(File, "CREATE TABLE spans (id INTEGER PRIMARY KEY, name TEXT, data BLOB, height REAL);"
                    "CREATE TABLE shapes (fid INTEGER PRIMARY KEY, geom POINT, area MultiPolygon, other GEOMETRY,"
                    " code VARCHAR(20));"
                    "CREATE VIEW tall AS SELECT * FROM spans WHERE height > 10;");
        Database = SqliteFile("net", File);
        Refresh(*Database);
        // A raw pointer into the tree that Database has just built. It can only be looked up after
        // the refresh, and it does not keep the node alive by itself.
        Spans = Child(SchemaOf(*Database), "spans");
        // A fatal failure in SetUp makes gtest skip the test body, so tests can use Spans without
        // checking it for null.
        ASSERT_NE(Spans, nullptr);
        Connection = Core::PtrCast<SqliteConnectionImpl>(Database->CreateConnection());
        Connection->_abi_Connect();
    }

    // Runs one transaction item and returns its error text (empty on success).
    std::string Transaction(const std::function<void(ZR::Database::impl::DbTableBaseImpl*)>& action,
                            const Data::Table& rows = Data::Table(Core::Ptr<Data::Interfaces::ITable>())) {
        // The item gets its target in one of two ways: by default the rows table wraps a null
        // interface and the Spans node is passed, while a real rows table is passed instead of the
        // node. The two are never given together.
        ZR::Database::impl::TransactionContext context =
            Connection->QueueTransactionAsync(nullptr, rows.GetInterface() ? nullptr : Spans,
                                              rows.GetInterface().GetRaw(), Data::Variant(), nullptr, action);
        // The result exists only once the item has run, so the queue has to be run before the
        // context is read.
        RunQueue(*Connection);
        return ErrorText(context.Context->GetResult());
    }

    ZrTesting::TempFolder Folder;
    std::string File;
    Core::Ptr<SqliteDatabaseImpl> Database;
    const IDatabaseObject* Spans = nullptr;
    Core::Ptr<SqliteConnectionImpl> Connection;
};

// --- Declared types ---------------------------------------------------------------------

TEST(SqliteTypes, DeclaredTypesMapByTheTableThenByAffinity) {
    // Lookup ignores case, outer spaces and a length in brackets: " Text (20)" is found as TEXT.
    // Types without an entry follow SQLite's affinity rules, whose order decides. "FLOATING POINT"
    // contains INT, inside POINT, and that rule comes before the one for FLOA, so it maps to
    // Int64. "GEOMETRY" matches no rule, falls to numeric affinity and maps to Double. An empty
    // declaration has blob affinity and maps to Array.
    const std::vector<std::pair<std::string, ValueType>> cases{{"NUMERIC(10, 2)", ValueType::Double},
                                                               {" Text (20)", ValueType::String},
                                                               {"INT", ValueType::Int64},
                                                               {"BOOLEAN", ValueType::Bool},
                                                               {"tinyint", ValueType::SByte},
                                                               {"smallint", ValueType::Int16},
                                                               {"MEDIUMINT", ValueType::Int32},
                                                               {"float", ValueType::Float},
                                                               {"json", ValueType::JsonDocument},
                                                               {"DATETIME", ValueType::DateTime},
                                                               {"date", ValueType::DateTime},
                                                               {"BLOB", ValueType::Array},
                                                               // Not in the table: SQLite's affinity rules.
                                                               {"VARCHAR(20)", ValueType::String},
                                                               {"double precision", ValueType::Double},
                                                               {"", ValueType::Array},
                                                               {"BIGINT", ValueType::Int64},
                                                               {"CLOB", ValueType::String},
                                                               {"GEOMETRY", ValueType::Double},
                                                               {"FLOATING POINT", ValueType::Int64}};
    for (const auto& [declared, expected] : cases)
        EXPECT_EQ(ZR::Database::impl::SqliteTypeToValueType(declared), static_cast<std::uint16_t>(expected))
            << '"' << declared << '"';
}

// --- Catalogue --------------------------------------------------------------------------

TEST_F(SqliteKind, RefreshBuildsCatalogSchemaTablesAndColumns) {
    const IDatabaseObject* catalog = Database->_abi_GetObject(0, nullptr);
    ASSERT_EQ(Database->GetObjectCount(), 1u);
    EXPECT_STREQ(catalog->GetName(), "net");
    EXPECT_EQ(catalog->GetType(), 2);
    EXPECT_EQ(Property(catalog, "database_type"), "SQLite");
    const IDatabaseObject* schema = SchemaOf(*Database);
    EXPECT_STREQ(schema->GetName(), "net.sqlite");
    EXPECT_EQ(schema->GetType(), 4);
    // The order is that of the CREATE TABLE statements in SetUp.
    EXPECT_EQ(ChildNames(schema), (std::vector<std::string>{"spans", "shapes"})); // views are not tables
    EXPECT_EQ(Property(Spans, "table_data_type"), "None");

    struct Expected {
        const char* Table;
        const char* Column;
        const char* Type;
        const char* UserType;
        const char* Constraint;
    };
    // "type" repeats the declaration word for word, while "user_type" becomes "geometry" for
    // declared shape names such as POINT or MultiPolygon, in either case of letters. The declared
    // name GEOMETRY is not turned into the lower-case mark in this kind, so "other" keeps its own
    // text.
    for (const Expected& e :
         {Expected{"spans", "id", "INTEGER", "INTEGER", "PRIMARY KEY"}, Expected{"spans", "name", "TEXT", "TEXT", ""},
          Expected{"shapes", "geom", "POINT", "geometry", ""},
          Expected{"shapes", "area", "MultiPolygon", "geometry", ""},
          Expected{"shapes", "other", "GEOMETRY", "GEOMETRY", ""},
          Expected{"shapes", "code", "VARCHAR(20)", "VARCHAR(20)", ""}}) {
        const IDatabaseObject* column = Child(Child(schema, e.Table), e.Column);
        ASSERT_NE(column, nullptr) << e.Column;
        EXPECT_EQ(column->GetType(), 7);
        EXPECT_EQ(Property(column, "column_name"), e.Column);
        EXPECT_EQ(Property(column, "type"), e.Type);
        EXPECT_EQ(Property(column, "user_type"), e.UserType);
        EXPECT_EQ(Property(column, "constraint_type"), e.Constraint);
    }
    // The helpers type columns of this kind, also where the table has no entry.
    EXPECT_EQ(ZR::Database::Helpers::ResolveColumnType(
                  ZR::Api::Database::DatabaseObject(Child(schema, "spans")->_abi_GetChild(0, nullptr))),
              static_cast<std::int32_t>(ValueType::Int64));
    // The line comes from the completion posted to this thread, which may run after the task has its result.
    const Platform::Threading::AlertableEvent never;
    // The event is never set; it only gives the thread something alertable to wait on, so that the
    // posted completion can run. The loop ends as soon as the line is logged, and 200 waits of at
    // most 50 ms bound it to about ten seconds.
    for (int pass = 0; pass < 200 && !LogCapture::Has(Platform::Logger::LevelInfo, "", "Info updated. net"); ++pass)
        Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(never, 50, true, false);
    EXPECT_TRUE(LogCapture::Has(Platform::Logger::LevelInfo, "", "Info updated. net"));
}

TEST_F(SqliteKind, RefreshOfAMissingFileCreatesItEmptyAndAFailedConnectKeepsTheTree) {
    const std::string fresh = Folder / "new.sqlite";
    Core::Ptr<SqliteDatabaseImpl> database = SqliteFile("fresh", fresh);
    Refresh(*database);
    // Opening for writing is what creates the file; the refresh then finds a schema without tables
    // and still succeeds.
    EXPECT_TRUE(std::filesystem::exists(fresh));
    EXPECT_EQ(SchemaOf(*database)->GetChildCount(), 0u);

    // A read-only open of a file that is no database fails at connect: the tree stays.
    const std::string junk = Folder / "junk.sqlite";
    std::ofstream(junk) << "not a database at all, not even close to one; padding padding padding padding";
    Core::Ptr<SqliteDatabaseImpl> broken = Core::MakeObject<SqliteDatabaseImpl>("junk", SecureText(junk), true);
    // The error is thrown by RefreshAsync itself and not delivered through a task, because
    // connecting fails before there is any run to wait for. No tree was ever built here, so the
    // object count stays at zero.
    EXPECT_EQ(ZrTesting::ErrorOf([&] { broken->RefreshAsync(); }), "Failed to connect to the database!");
    EXPECT_EQ(broken->GetObjectCount(), 0u);
}

TEST_F(SqliteKind, ARefreshThatFailsLogsTheKindsErrorLine) {
    const std::string junk = Folder / "junk.sqlite";
    std::ofstream(junk) << "not a database at all, not even close to one; padding padding padding padding";
    // The same junk content as in the read-only case, but opened for writing. Here RefreshAsync
    // returns a task and the failure shows up only during the run, so it is looked for in the log
    // and not as an exception.
    Core::Ptr<SqliteDatabaseImpl> database = SqliteFile("junk", junk);
    Platform::Threading::AsyncTaskWithResultValue<bool> task = database->RefreshAsync();
    task.WaitAlertable(true);
    // The error action is posted back to this thread: whatever is posted after it runs later.
    Platform::Threading::AlertableEvent drained;
    // The function captures a local by reference, so the event has to outlive it. The order of
    // posting is what counts: posted any earlier, it could run before the error action.
    Platform::Threading::CreateThreadDispatcher()->PostVoid([&drained] { drained.Set(); });
    Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(
        drained, Platform::Windows::Threading::ThreadHelpers::Infinite, true, false);
    EXPECT_TRUE(
        LogCapture::Has(Platform::Logger::LevelError, "", "Failed to update Sqlite info. Check if file is ok! junk"));
}

// --- Paths ------------------------------------------------------------------------------

TEST(SqlitePaths, OnlyTheSharedMemoryFormIsAnUri) {
    EXPECT_TRUE(
        ZR::Database::impl::IsSharedMemoryPath("file:0f8fad5b-d9cb-469f-a165-70867728950e?mode=memory&cache=shared"));
    // Each path breaks the accepted form in one way: a slash in the name, an additional parameter,
    // no "file:" at the start, an empty name, and no memory query at all.
    for (const char* path : {"file:a/b?mode=memory&cache=shared", "file:x?vfs=unix&mode=memory&cache=shared",
                             "/tmp/x?mode=memory&cache=shared", "file:?mode=memory&cache=shared", "file:x.db"})
        EXPECT_FALSE(ZR::Database::impl::IsSharedMemoryPath(path)) << path;
    // Both kinds of slash separate folders on every platform, so a Windows path is cut correctly
    // elsewhere too. A shared memory path has no file name and is returned whole.
    EXPECT_EQ(SqliteDatabaseImpl::FileNameOf("C:\\data\\net.sqlite"), "net.sqlite");
    EXPECT_EQ(SqliteDatabaseImpl::FileNameOf("/srv/a/net.sqlite"), "net.sqlite");
    EXPECT_EQ(SqliteDatabaseImpl::FileNameOf("file:cache?mode=memory&cache=shared"),
              "file:cache?mode=memory&cache=shared");
}

TEST_F(SqliteKind, OtherFileNamesOpenAsPlainFiles) {
    // Run from the temporary folder: a "file:" name is a file there, never an URI.
    const std::filesystem::path previous = std::filesystem::current_path();
    // The name is relative, so the connection must be opened while this folder is the current one.
    // The current directory belongs to the whole process, which is why it is put back before the
    // checks, and why those build their paths from Folder.
    std::filesystem::current_path(Folder.Path());
    Core::Ptr<SqliteConnectionImpl> connection = Core::MakeObject<SqliteConnectionImpl>("file:plain.db?mode=memory", 0);
    connection->_abi_Connect();
    connection->PostWork(
        [](ZR::Data::SQLite::SQLite sqlite) {
            sqlite.Prepare("CREATE TABLE kept (a)")->Execute(nullptr, nullptr);
            return true;
        },
        nullptr, nullptr, false);
    RunQueue(*connection);
    connection->_abi_Disconnect();
    std::filesystem::current_path(previous);
    // The file carries the query as part of its name. Had the name been read as an URI,
    // mode=memory would have left nothing on disk.
    EXPECT_TRUE(std::filesystem::exists(Folder.Path() / "file:plain.db?mode=memory"));
    // The path given to sqlite3 begins with the folder and not with "file:", so the tool opens it
    // as a plain file as well.
    EXPECT_EQ(Shell(Folder / "file:plain.db?mode=memory", "SELECT name FROM sqlite_master"), "kept\n");
}

TEST(SqliteSharedMemory, TwoConnectionsSeeOneDatabase) {
    ZR::Database::Spatial::RegisterSpatialDialects();
    const std::string path = "file:3c1e8a4e-2b7d-4f39-9a51-6d0c2f7e9b10?mode=memory&cache=shared";
    Core::Ptr<SqliteDatabaseImpl> database = SqliteFile("memory", path);
    // SQLite drops a shared in-memory database when its last connection closes. The database
    // object therefore holds an open connection from its construction on, and the content survives
    // while other connections come and go.
    ASSERT_FALSE(database->GetHeldConnection().IsEmpty());
    EXPECT_TRUE(database->GetHeldConnection()->_abi_IsConnected());
    Core::Ptr<SqliteConnectionImpl> first = Core::PtrCast<SqliteConnectionImpl>(database->CreateConnection());
    Core::Ptr<SqliteConnectionImpl> second = Core::PtrCast<SqliteConnectionImpl>(database->CreateConnection());
    first->_abi_Connect();
    second->_abi_Connect();
    // The table is made through one connection and counted through the other, which works only if
    // both reach the same in-memory database. The first queue is run to its end before the second
    // starts.
    first->PostWork(
        [](ZR::Data::SQLite::SQLite sqlite) {
            sqlite.Prepare("CREATE TABLE shared (a INTEGER)")->Execute(nullptr, nullptr);
            sqlite.Prepare("INSERT INTO shared VALUES (7)")->Execute(nullptr, nullptr);
            return true;
        },
        nullptr, nullptr, false);
    RunQueue(*first);
    std::int64_t seen = 0;
    second->PostWork(
        [&seen](ZR::Data::SQLite::SQLite sqlite) {
            seen = sqlite.CountRows("shared", "*", 0);
            return true;
        },
        nullptr, nullptr, false);
    RunQueue(*second);
    EXPECT_EQ(seen, 1);
    Refresh(*database);
    // There is no file to name the schema after, so it takes the full path text, as FileNameOf
    // returns it.
    EXPECT_STREQ(SchemaOf(*database)->GetName(), path.c_str());
    EXPECT_EQ(ChildNames(SchemaOf(*database)), std::vector<std::string>{"shared"});
}

// --- Connection queue -------------------------------------------------------------------

TEST_F(SqliteKind, ConnectStatesAndRunsBeforeConnecting) {
    Core::Ptr<SqliteConnectionImpl> connection = Core::MakeObject<SqliteConnectionImpl>(File, 0);
    EXPECT_FALSE(connection->_abi_IsConnected());
    // Posting work needs no connection, only running it does. The refused run throws from
    // ExecuteAsync, logs at fatal level and leaves the item in the queue, as the size of 1 shows.
    connection->PostWork([](ZR::Data::SQLite::SQLite) { return true; }, nullptr, nullptr, false);
    EXPECT_EQ(ZrTesting::ErrorOf([&] { connection->ExecuteAsync(); }), "Not connected to the database!");
    EXPECT_EQ(connection->GetQueue().Size(), 1u);
    EXPECT_TRUE(LogCapture::Has(Platform::Logger::LevelFatal, "", "Not connected to the database!"));

    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    connection->_abi_ConnectAsync(task.GetAddressOf());
    EXPECT_EQ(Platform::Threading::AsyncTask(task).GetResult().GetType(), ValueType::Bool);
    EXPECT_TRUE(Platform::Threading::AsyncTask(task).GetResult().ToBool());
    Core::Ptr<Platform::Interfaces::IAsyncTask> again;
    connection->_abi_ConnectAsync(again.GetAddressOf());
    // Connecting a second time is not an error, but its result has another type: Int32 where the
    // first connect gave a Bool. A caller that expects a Bool has to check the type first.
    EXPECT_EQ(Platform::Threading::AsyncTask(again).GetResult().GetType(), ValueType::Int32);
    EXPECT_TRUE(connection->_abi_ClearQueue());
    EXPECT_EQ(connection->GetQueue().Size(), 0u);

    // SQLite creates a file but not the folders above it, so this open fails. The asynchronous
    // connect reports that as a false result and throws nothing, and the connection stays
    // disconnected.
    Core::Ptr<SqliteConnectionImpl> missing =
        Core::MakeObject<SqliteConnectionImpl>((Folder.Path() / "no" / "such" / "folder.db").string(), 1);
    Core::Ptr<Platform::Interfaces::IAsyncTask> failed;
    missing->_abi_ConnectAsync(failed.GetAddressOf());
    EXPECT_FALSE(Platform::Threading::AsyncTask(failed).GetResult().ToBool());
    EXPECT_FALSE(missing->_abi_IsConnected());
    // A connection can also be built over an existing SQLite handle; a null handle is refused in
    // the constructor.
    EXPECT_EQ(ZrTesting::ErrorOf(
                  [] { Core::MakeObject<SqliteConnectionImpl>(Core::Ptr<ZR::Data::SQLite::impl::SQLiteImpl>()); }),
              "Interface is not accessible: struct ZR::Data::SQLite::impl::SQLiteImpl");
}

TEST_F(SqliteKind, ItemsRunInOrderAndAFailureIsLoggedAndReported) {
    std::vector<std::string> steps;
    std::string reported;
    // The lambdas capture locals of the test by reference, which holds because RunQueue waits for
    // the run to finish before the test reads them.
    Connection->PostWork(
        [&](ZR::Data::SQLite::SQLite) {
            steps.push_back("one");
            return true;
        },
        nullptr, nullptr, false);
    // An exception derived from std::exception passes its own text to the item's error function,
    // and the log gets the same text after "Exception: ".
    Connection->PostWork([](ZR::Data::SQLite::SQLite) -> bool { throw std::runtime_error("broken item"); }, nullptr,
                         [&](const std::string& text) { reported = text; }, false);
    // A thrown int carries no text, so a fixed one takes its place. This error function writes to
    // the steps, which shows that it runs in its item's turn: after "one" and before "two".
    Connection->PostWork([](ZR::Data::SQLite::SQLite) -> bool { throw 42; }, nullptr,
                         [&](const std::string& text) { steps.push_back(text); }, false);
    Connection->PostWork(
        [&](ZR::Data::SQLite::SQLite) {
            steps.push_back("two");
            return true;
        },
        nullptr, nullptr, false);
    RunQueue(*Connection);
    EXPECT_EQ(steps, (std::vector<std::string>{"one", "Uncaught exception", "two"}));
    EXPECT_EQ(reported, "broken item");
    EXPECT_TRUE(LogCapture::Has(Platform::Logger::LevelError, "", "Exception: broken item"));
    EXPECT_TRUE(LogCapture::Has(Platform::Logger::LevelError, "", "Exception: Uncaught exception"));
}

// A failed task-form query completes its task with its error, also for a caller that
// waits without running the functions posted to its thread.
TEST_F(SqliteKind, AFailedTaskFormQueryCompletesWithItsError) {
    const std::string bad = "SELECT * FROM no_such_table;";
    const std::string good = "SELECT 1 AS one;";
    // Failing and good queries take turns on one connection, even rounds failing, so a good query
    // always runs right after a failed one and shows that the error does not stick.
    for (int round = 0; round < 20; ++round) {
        const std::string& sql = round % 2 == 0 ? bad : good;
        Core::Ptr<Platform::Interfaces::IAsyncTask> task;
        ASSERT_TRUE(Connection->_abi_QueueAsync(sql.data(), static_cast<std::int32_t>(sql.size()), task.GetAddressOf(),
                                                nullptr));
        // This wait is not alertable, so nothing posted to this thread runs during it. The result
        // has to be in the task by the time the wait ends, without help from this thread.
        ASSERT_TRUE(task->Wait(-1));
        const Data::Variant result = Platform::Threading::AsyncTask(task).GetResult();
        if (round % 2 == 0) {
            ASSERT_EQ(result.GetType(), ValueType::ErrorCode) << round;
            EXPECT_NE(ErrorText(result).find("no such table"), std::string::npos) << ErrorText(result);
        } else {
            EXPECT_EQ(Data::Table::FromVariant(result).GetRowCount(), 1) << round;
        }
    }
}

// The callback is a plain function pointer and cannot capture anything, so its results go through
// these two globals. The count is atomic because the callback may run on another thread; -1 means
// that it has not run.
std::atomic<int> g_callbackRows{-1};
// Points to an event local to the test, so it must be set before the select is queued and the test
// must wait for the event before it returns.
Platform::Threading::AlertableEvent* g_callbackDone = nullptr;

void CountRowsCallback(const Data::Structures::_VARIANT*, const Data::Structures::_VARIANT* result,
                       Core::IErrorCode**) {
    Data::Variant value(result);
    // The count is stored before the event is set, so a test that has seen the event reads the
    // final value.
    g_callbackRows = static_cast<int>(Data::Table::FromVariant(value).GetRowCount());
    g_callbackDone->Set();
}

TEST_F(SqliteKind, SelectPagesCountsAndCompletesCallbacks) {
    std::string inserts;
    // Rows s1 to s25 with heights 1 to 25, so the count and the pages below can be worked out by
    // hand.
    for (int i = 1; i <= 25; ++i)
        inserts += "INSERT INTO spans (name, height) VALUES ('s" + std::to_string(i) + "', " + std::to_string(i) + ");";
    Shell(File, inserts);

    struct Case {
        std::uint64_t Offset;
        std::uint64_t Count;
        std::int64_t Rows;
    };
    // The offset skips rows and the count limits them; a count of 0 means no limit, just like
    // NoLimit. With 25 rows, offset 20 and count 10 leave rows 21 to 25, which is five and not
    // ten.
    for (const Case& c : {Case{0, ZR::Data::Sql::NoLimit, 25}, Case{0, 0, 25}, Case{0, 10, 10}, Case{20, 10, 5}}) {
        Core::Ptr<Platform::Interfaces::IAsyncTask> task;
        ASSERT_TRUE(Connection->_abi_QueueSelectAsync(Spans, nullptr, c.Offset, c.Count, task.GetAddressOf(), nullptr));
        Platform::Threading::AsyncTask(task).Wait();
        const Data::Table rows = Data::Table::FromVariant(Platform::Threading::AsyncTask(task).GetResult());
        EXPECT_EQ(rows.GetRowCount(), c.Rows) << c.Offset << " " << c.Count;
        // Selected rows arrive unmodified. UpdateRows depends on that mark to tell which rows to
        // write.
        EXPECT_FALSE(rows.GetRow(0).GetInterface()->IsModified());
    }
    Core::Ptr<Platform::Interfaces::IAsyncTask> counted;
    ASSERT_TRUE(Connection->_abi_QueueCountAsync(Spans, nullptr, counted.GetAddressOf(), nullptr));
    Platform::Threading::AsyncTask(counted).Wait();
    // The error text is compared first, so that a failed count shows its message and is not
    // converted to a number.
    ASSERT_EQ(ErrorText(Platform::Threading::AsyncTask(counted).GetResult()), "");
    EXPECT_EQ(Platform::Threading::AsyncTask(counted).GetResult().ToInt64(), 25);

    Platform::Threading::AlertableEvent done;
    g_callbackDone = &done;
    // The callback form hands out no task, so the queue is run explicitly here, and the event
    // tells when the callback has been called.
    ASSERT_TRUE(
        Connection->_abi_QueueSelectAsyncWithCallback(Spans, nullptr, 0, 3, nullptr, &CountRowsCallback, nullptr));
    RunQueue(*Connection);
    Wait(done);
    EXPECT_EQ(g_callbackRows.load(), 3);

    // A table whose parent is no schema is refused before anything is queued.
    EXPECT_EQ(ZrTesting::ErrorOf(
                  [&] { Connection->QueueSelectAsync(SchemaOf(*Database), {}, 0, 0, Data::Variant(), nullptr); }),
              "tableObject is not of table type");
}

TEST_F(SqliteKind, PlainAndParameterisedQueriesReturnTables) {
    Shell(File, "INSERT INTO spans (name, height) VALUES ('a', 1.5), ('O''Brien', 2.5);");
    // Sorting by id fixes the row order, so row 1 is surely the O'Brien row. The doubled quote in
    // the insert is SQL's way to write a single one, and the stored name has just one.
    const std::string sql = "SELECT name, height FROM spans ORDER BY id";
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    ASSERT_TRUE(
        Connection->_abi_QueueAsync(sql.c_str(), static_cast<std::int32_t>(sql.size()), task.GetAddressOf(), nullptr));
    Platform::Threading::AsyncTask(task).WaitAlertable(true);
    const Data::Table rows = Data::Table::FromVariant(Platform::Threading::AsyncTask(task).GetResult());
    ASSERT_EQ(rows.GetRowCount(), 2);
    EXPECT_EQ(rows.GetRow(1).GetValue("name").ToString(), "O'Brien");
    EXPECT_EQ(rows.GetColumns()[1]->GetValueType(), static_cast<std::int32_t>(ValueType::Double));

    // The value is bound: a quote in it cannot end the literal.
    Data::Properties parameters;
    // The name registered here is the one between the braces of ${NAME} in the SQL text, where no
    // quotes are put around the placeholder.
    parameters.Register("NAME", Data::Variant::FromString("O'Brien"), "");
    const std::string bound = "SELECT height FROM spans WHERE name = ${NAME}";
    Core::Ptr<Platform::Interfaces::IAsyncTask> boundTask;
    ASSERT_TRUE(Connection->_abi_QueueParameterizedAsync(bound.c_str(), static_cast<std::int32_t>(bound.size()),
                                                         parameters.GetInterface().GetRaw(), boundTask.GetAddressOf(),
                                                         nullptr));
    Platform::Threading::AsyncTask(boundTask).WaitAlertable(true);
    const Data::Table found = Data::Table::FromVariant(Platform::Threading::AsyncTask(boundTask).GetResult());
    ASSERT_EQ(found.GetRowCount(), 1);
    EXPECT_DOUBLE_EQ(found.GetRow(0).GetValue("height").ToDouble(), 2.5);
}

// --- Row writes -------------------------------------------------------------------------

TEST_F(SqliteKind, RowWritesBindByNameAndReadBackInSqlite3) {
    Data::Table rows = RowsTable("spans");
    // The name holds both kinds of quote, a semicolon and a comment start, and the blob holds a
    // zero byte and 0x27, the single quote. Pasted into SQL text these would change the statement;
    // as bound values they have to come back unchanged.
    AddRow(rows, 1, Data::Variant::FromString("it's \"quoted\"; DROP TABLE spans; --"), Blob({0, 1, 0xFF, 0x27}),
           Data::Variant(12.5));
    // Only the id is set; the three empty variants have to be stored as NULL.
    AddRow(rows, 2, Data::Variant(), Data::Variant(), Data::Variant());
    // A table whose columns come in another order binds by name all the same.
    Data::Table shuffled;
    shuffled.SetName("spans");
    shuffled.AddColumn("height", ValueType::Double);
    shuffled.AddColumn("name", ValueType::String);
    shuffled.AddColumn("id", ValueType::Int64);
    shuffled.AddColumn("data", ValueType::Array);
    Data::Row third = AddRow(shuffled, 3, Data::Variant::FromString("third"), Blob({9}), Data::Variant(3.0));

    EXPECT_EQ(Transaction([&](ZR::Database::impl::DbTableBaseImpl* table) {
                  // One call takes rows from two tables with different column orders, so the
                  // binding must look up the columns of the row at hand and not reuse the
                  // positions of the first row.
                  table->InsertRows({rows.GetRow(0), rows.GetRow(1), third});
              }),
              "");
    // quote() tells NULL apart from an empty text, while hex() of NULL gives an empty string,
    // hence "2|NULL||NULL". The height 3.0 keeps its decimal point because it was stored as a real
    // number.
    EXPECT_EQ(Shell(File, "SELECT id, quote(name), hex(data), quote(height) FROM spans ORDER BY id"),
              "1|'it''s \"quoted\"; DROP TABLE spans; --'|0001FF27|12.5\n2|NULL||NULL\n3|'third'|09|3.0\n");
}

TEST_F(SqliteKind, DeleteAllAndInsertsRunInCallOrder) {
    Shell(File, "INSERT INTO spans (name) VALUES ('a'), ('b'), ('c'), ('d'), ('e');");
    Data::Table rows = RowsTable("spans");
    for (std::int64_t id : {10, 11, 12})
        AddRow(rows, id, Data::Variant::FromString("n" + std::to_string(id)), Data::Variant(), Data::Variant(1.0));
    EXPECT_EQ(Transaction([&](ZR::Database::impl::DbTableBaseImpl* table) {
                  // With the two calls in the other order the table would end up empty. That only
                  // the ids 10 to 12 are left shows that the deletion ran first and took the five
                  // earlier rows with it.
                  table->DeleteAllRows();
                  table->InsertRows({rows.GetRow(0), rows.GetRow(1), rows.GetRow(2)});
              }),
              "");
    EXPECT_EQ(Shell(File, "SELECT group_concat(id) FROM spans"), "10,11,12\n");
}

TEST_F(SqliteKind, CreateTableThenInsertInOneTransaction) {
    Data::Table rows = RowsTable("fresh");
    // Names the key column of the table that CreateTable is about to make from these columns.
    rows.GetInterface()->SetKeyColumnName("id", nullptr);
    AddRow(rows, 1, Data::Variant::FromString("x"), Data::Variant(), Data::Variant(2.0));
    // The table does not exist yet and so has no node in the tree. The schema node is passed in
    // its place, and the rows table supplies the name "fresh" and the columns.
    ZR::Database::impl::TransactionContext context =
        Connection->QueueTransactionAsync(SchemaOf(*Database), nullptr, rows.GetInterface().GetRaw(), Data::Variant(),
                                          nullptr, [&](ZR::Database::impl::DbTableBaseImpl* table) {
                                              EXPECT_EQ(table->GetInfo().SchemaName, "net.sqlite");
                                              // Both steps belong to one transaction, and the
                                              // insert needs the table that the step before it
                                              // creates.
                                              table->CreateTable();
                                              table->InsertAllRows();
                                          });
    RunQueue(*Connection);
    EXPECT_EQ(ErrorText(context.Context->GetResult()), "");
    EXPECT_EQ(Shell(File, "SELECT id, name, height FROM fresh"), "1|x|2.0\n");
}

TEST_F(SqliteKind, AFailedTransactionRollsBackAndTheNextItemStartsAfresh) {
    Shell(File, "INSERT INTO spans (id, name) VALUES (1, 'kept');");
    Data::Table rows = RowsTable("spans");
    AddRow(rows, 2, Data::Variant::FromString("new"), Data::Variant(), Data::Variant());
    AddRow(rows, 1, Data::Variant::FromString("clash"), Data::Variant(), Data::Variant());
    AddRow(rows, 3, Data::Variant::FromString("later"), Data::Variant(), Data::Variant());
    // The file holds id 1. Deleting id 2 matches no row and is no error, inserting id 2 works, and
    // inserting id 1 breaks the primary key. The action has thus already written a row when it
    // fails.
    const std::string failure = Transaction([&](ZR::Database::impl::DbTableBaseImpl* table) {
        table->DeleteRows({rows.GetRow(0)});
        table->InsertRows({rows.GetRow(0), rows.GetRow(1)});
    });
    EXPECT_NE(failure.find("SQLite constraint error"), std::string::npos) << failure;
    // Row 2 is gone again although its own insert succeeded, so the transaction was undone as a
    // whole.
    EXPECT_EQ(Shell(File, "SELECT group_concat(id || ':' || name) FROM spans"), "1:kept\n");

    // The next item opens its own transaction, and what it commits is on disk.
    EXPECT_EQ(Transaction([&](ZR::Database::impl::DbTableBaseImpl* table) { table->InsertRows({rows.GetRow(2)}); }),
              "");
    EXPECT_EQ(Shell(File, "SELECT group_concat(id || ':' || name) FROM spans"), "1:kept,3:later\n");
    // An empty action fails the item the same way.
    EXPECT_EQ(Transaction(nullptr), "bad_function_call");
}

TEST_F(SqliteKind, UpdatesWriteChangedRowsOnly) {
    Shell(File, "INSERT INTO spans (id, name, height) VALUES (1, 'a', 1), (2, 'b', 2), (3, 'c', 3);");
    std::string failure = Transaction([&](ZR::Database::impl::DbTableBaseImpl* table) {
        // Loads the rows into the table object, so that the rows changed below are the ones it
        // holds, with their ids.
        table->SelectAll();
        const Data::Table held = table->GetTable();
        std::vector<Data::Row> rows{held.GetRow(0), held.GetRow(1), held.GetRow(2)};
        const Data::Variant changed = Data::Variant::FromString("changed");
        const Data::Variant silent = Data::Variant::FromString("silent");
        // Setting a value marks the row as modified, so rows 0 and 2 are to be written.
        for (int i : {0, 2})
            rows[static_cast<std::size_t>(i)].GetInterface()->SetValueByName("name", &changed, nullptr);
        rows[1].GetInterface()->SetValueByName("name", &silent, nullptr);
        // Row 1 has a new value in memory but its mark is cleared. UpdateRows goes by the mark and
        // does not compare values, so "b" stays on disk.
        rows[1].GetInterface()->SetModified(false);
        table->UpdateRows(rows);
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(Shell(File, "SELECT group_concat(name) FROM spans"), "changed,b,changed\n");

    // DeleteRow deletes whatever the mark; a row that lacks a held column is refused.
    failure = Transaction([&](ZR::Database::impl::DbTableBaseImpl* table) {
        table->SelectAll();
        // This row was only selected and never changed, so it carries no modified mark, and it is
        // deleted all the same.
        table->DeleteRow(table->GetTable().GetRow(1));
        Data::Table partial;
        // The row has an id but no name, data or height column. The update looks these up by name
        // and throws at the first one it cannot find.
        partial.AddColumn("id", ValueType::Int64);
        Data::Interfaces::IRow* row = partial.GetInterface()->AddRow();
        const Data::Variant one(std::int64_t{1});
        row->SetValueByName("id", &one, nullptr);
        table->UpdateRow(Data::Row(Core::Ptr<Data::Interfaces::IRow>(row)));
    });
    EXPECT_EQ(failure, "Interface is not accessible: struct Data::Interfaces::IColumn");
    // All three rows are still there: the failed update also undid the deletion that came before
    // it in the same transaction.
    EXPECT_EQ(Shell(File, "SELECT count(*) FROM spans"), "3\n");
}

TEST_F(SqliteKind, TheBatchRunsStatementByStatement) {
    // Declared outside the item so that the batch can be read again once the run is over.
    Core::Ptr<SqliteDbTableImpl> table;
    std::string batchBefore;
    Connection->PostWork(
        [&](ZR::Data::SQLite::SQLite sqlite) {
            Data::Table rows = RowsTable("made");
            table = Core::MakeObject<SqliteDbTableImpl>(rows, sqlite, true);
            table->CreateTable();
            table->CreateIndex("name");
            // CreateIndex only adds its statement to the batch text, so the text has to be copied
            // before ExecuteBatch, which leaves the batch empty.
            batchBefore = table->GetBatch();
            table->ExecuteBatch();
            return true;
        },
        nullptr, nullptr, false);
    RunQueue(*Connection);
    EXPECT_NE(batchBefore.find("CREATE INDEX"), std::string::npos);
    EXPECT_EQ(table->GetBatch(), "");
    // SQLite prepares just the first statement of a text at a time. Finding the index as well as
    // the table shows that the batch was run to its end. "table" sorts before "index" because the
    // order is descending.
    EXPECT_EQ(Shell(File, "SELECT type, tbl_name FROM sqlite_master WHERE tbl_name = 'made' ORDER BY type DESC"),
              "table|made\nindex|made\n");
}

// --- GeoPackage -------------------------------------------------------------------------

class GeopackageKind : public ::testing::Test {
protected:
    // The log lines of the test, from its start.
    LogCapture Log;

    // Builds one GeoPackage for the whole suite, as the ogr2ogr runs need doing only once. The
    // tests share the file, so they open it read-only or work on a copy.
    static void SetUpTestSuite() {
        Folder = new ZrTesting::TempFolder();
        File = *Folder / "roads.gpkg";
        // The two layers are close to each other on purpose of the lookup by name: in an SQL LIKE
        // pattern the underscore of road_1 also matches the X of roadX1. Besides, road_1 has an
        // attribute called "other", which is the name of roadX1's geometry column.
        std::ofstream(*Folder / "road_1.geojson")
            << R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"other":"x","name":"a"},)"
               R"("geometry":{"type":"LineString","coordinates":[[0,0],[1,1]]}}]})";
        std::ofstream(*Folder / "roadX1.geojson")
            << R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"lanes":2},)"
               R"("geometry":{"type":"Point","coordinates":[5,5]}}]})";
        // A table without geometry, for which ogrinfo reports no geometry column.
        std::ofstream(*Folder / "plain.csv") << "code,label\n1,one\n";
        // ASSERT_EQ returns only from this lambda, so a failed command marks the suite as failed
        // without stopping the commands after it.
        const auto run = [](std::vector<std::string> arguments) {
            const ZrTesting::CommandResult result = ZrTesting::RunCommand(arguments, true);
            ASSERT_EQ(result.status, 0) << result.output;
        };
        // This run creates the file; the two after it use -update to add their layers to it, so it
        // has to come first.
        run({"ogr2ogr", "-f", "GPKG", File, *Folder / "road_1.geojson", "-nln", "road_1", "-lco",
             "GEOMETRY_NAME=shape"});
        run({"ogr2ogr", "-update", File, *Folder / "roadX1.geojson", "-nln", "roadX1", "-lco", "GEOMETRY_NAME=other"});
        run({"ogr2ogr", "-update", File, *Folder / "plain.csv", "-nln", "plain"});
    }
    static void TearDownTestSuite() { delete Folder; }

    void SetUp() override { ZR::Database::Spatial::RegisterSpatialDialects(); }

    // ogrinfo's geometry column of each layer ("" for none).
    static std::map<std::string, std::string> OgrGeometryColumns() {
        // Opened with -ro so that asking for the expected values does not change the file that the
        // tests share.
        const ZrTesting::CommandResult result = ZrTesting::RunCommand({"ogrinfo", "-so", "-al", "-ro", File}, true);
        EXPECT_EQ(result.status, 0) << result.output;
        std::map<std::string, std::string> columns;
        std::istringstream lines(result.output);
        std::string line;
        std::string layer;
        while (std::getline(lines, line)) {
            // The prefixes are 12 and 18 characters long, and the rest of the line is the name. A
            // layer starts with an empty geometry column, which a later "Geometry Column = " line
            // replaces: road_1 gets "shape", while "plain" stays empty. The layer line always has
            // to come before its geometry line.
            if (line.rfind("Layer name: ", 0) == 0)
                columns[layer = line.substr(12)] = "";
            else if (line.rfind("Geometry Column = ", 0) == 0)
                columns[layer] = line.substr(18);
        }
        return columns;
    }

    static void ExpectTreeMatchesOgrinfo(const ZR::Interfaces::IDatabase& database) {
        const IDatabaseObject* schema = SchemaOf(database);
        const std::map<std::string, std::string> expected = OgrGeometryColumns();
        std::map<std::string, std::string> seen;
        for (const std::string& name : ChildNames(schema)) {
            const IDatabaseObject* table = Child(schema, name);
            // In a GeoPackage every table of the tree is marked as spatial, also "plain", which
            // has no geometry column.
            EXPECT_EQ(Property(table, "table_data_type"), "Spatial");
            std::string geometry;
            for (std::uint64_t i = 0; i < table->GetChildCount(); ++i) {
                const IDatabaseObject* column = table->_abi_GetChild(static_cast<std::int32_t>(i), nullptr);
                // Names are appended, not assigned, so a second column wrongly taken for geometry
                // would show. If road_1's "other" were marked too, the text would hold both names
                // and differ from ogrinfo's "shape".
                if (Property(column, "user_type") == "geometry")
                    geometry += column->GetName();
            }
            seen[name] = geometry;
        }
        // Comparing whole maps fails for a table too many as well as for one too few.
        EXPECT_EQ(seen, expected);
    }

    // Static because the suite's set-up and tear-down have no fixture object; the folder is
    // deleted after the last test of the suite.
    static inline ZrTesting::TempFolder* Folder = nullptr;
    static inline std::string File;
};

TEST_F(GeopackageKind, TablesAndGeometryColumnsAreThoseOgrinfoReports) {
    Core::Ptr<GeopackageDatabaseImpl> database =
        Core::MakeObject<GeopackageDatabaseImpl>("roads", SecureText(File), true);
    Refresh(*database);
    EXPECT_EQ(Property(database->_abi_GetObject(0, nullptr), "database_type"), "Geopackage");
    EXPECT_STREQ(SchemaOf(*database)->GetName(), "roads.gpkg");
    ExpectTreeMatchesOgrinfo(*database);
    // road_1's attribute "other" stays an attribute although roadX1's geometry has its name.
    const IDatabaseObject* other = Child(Child(SchemaOf(*database), "road_1"), "other");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(Property(other, "user_type"), "TEXT");
    // The temporary pointer lives until the end of the full expression, so the raw pointer is
    // still valid during the cast.
    EXPECT_NE(dynamic_cast<GeopackageConnectionImpl*>(database->CreateConnection().GetRaw()), nullptr);
}

// The metadata of a table as a layer: its count, type and CRS, delivered to the task
// after the items queued before it; the table is checked on the calling thread.
TEST_F(GeopackageKind, TableMetadataComesAfterEarlierItems) {
    Core::Ptr<GeopackageDatabaseImpl> database =
        Core::MakeObject<GeopackageDatabaseImpl>("roads", SecureText(File), true);
    Refresh(*database);
    Core::Ptr<ZR::Interfaces::IConnection> made = database->CreateConnection();
    // A borrowed view of the connection that "made" owns, so "made" has to stay in scope as long
    // as it is used.
    auto* connection = dynamic_cast<GeopackageConnectionImpl*>(made.GetRaw());
    ASSERT_NE(connection, nullptr);
    connection->_abi_Connect();
    const IDatabaseObject* road = Child(SchemaOf(*database), "road_1");
    std::vector<std::string> order;
    // This item is only queued and nothing runs it yet. The metadata request behind it starts the
    // run, so one wait on its task covers both.
    connection->PostWork(
        [&](ZR::Data::SQLite::SQLite) {
            order.push_back("earlier");
            return true;
        },
        nullptr, nullptr, false);
    Platform::Threading::AsyncTask task = connection->GetSpatialTableMetadataAsync(road);
    ASSERT_TRUE(task.Wait());
    EXPECT_EQ(order, std::vector<std::string>{"earlier"});
    auto* metadata = dynamic_cast<ZR::Interfaces::IShapeLayerMetadata*>(task.GetResult().GetObject());
    ASSERT_NE(metadata, nullptr) << ErrorText(task.GetResult());
    EXPECT_EQ(metadata->GetFeatureCount(), 1);
    EXPECT_EQ(metadata->GetBaseGeometryType(), 2);
    EXPECT_EQ(ZrTesting::ErrorOf([&] { connection->GetSpatialTableMetadataAsync(nullptr); }),
              "tableObject is not of table type");
}

// A cancel while a select runs on the GeoPackage interrupts it (sqlite3_interrupt): the run
// ends at once with SQLite's "interrupted", and the connection serves the next select.
TEST_F(GeopackageKind, ACancelledSelectIsInterrupted) {
    Core::Ptr<GeopackageDatabaseImpl> database =
        Core::MakeObject<GeopackageDatabaseImpl>("roads", SecureText(File), true);
    Refresh(*database);
    Core::Ptr<ZR::Interfaces::IConnection> made = database->CreateConnection();
    auto* connection = dynamic_cast<GeopackageConnectionImpl*>(made.GetRaw());
    ASSERT_NE(connection, nullptr);
    connection->_abi_Connect();
    // Minutes of counting, unless interrupted.
    const std::string slow = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000000000) "
                             "SELECT count(*) AS n FROM c;";
    Core::Ptr<Platform::Interfaces::IAsyncTask> handed;
    ASSERT_TRUE(connection->_abi_QueueAsync(slow.data(), static_cast<std::int32_t>(slow.size()), handed.GetAddressOf(),
                                            nullptr));
    const Platform::Threading::AsyncTask run(handed);
    // Gives the worker time to enter the select, so that the cancel meets a running statement and
    // not one still waiting in the queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto asked = std::chrono::steady_clock::now();
    run.Cancel();
    ASSERT_TRUE(run.Wait());
    // The worker has left the select once a run posted after it ends.
    const std::string next = "SELECT count(*) AS n FROM road_1;";
    Core::Ptr<Platform::Interfaces::IAsyncTask> after;
    ASSERT_TRUE(connection->_abi_QueueAsync(next.data(), static_cast<std::int32_t>(next.size()), after.GetAddressOf(),
                                            nullptr));
    ASSERT_TRUE(Platform::Threading::AsyncTask(after).Wait());
    // The time runs from the cancel to the end of the next query, so it also covers the worker's
    // way out of the slow select. Five seconds is far below what the uninterrupted count would
    // take.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    EXPECT_EQ(ErrorText(run.GetResult()), "SQLite error: interrupted");
    // One road and no error: the interrupt ended only the statement that was running.
    EXPECT_EQ(Platform::Threading::AsyncTask(after).GetResult().ToTable().GetRow(0).GetValue("n").ToInt64(), 1);
}

TEST_F(GeopackageKind, ADeserializedGeopackageUsesItsHeldHandle) {
    std::ifstream in(File, std::ios::binary);
    // The additional brackets around the first iterator keep the line from being read as a
    // function declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto handle = Core::MakeObject<ZR::Data::SQLite::impl::SQLiteImpl>(bytes.data(), bytes.size(), false);
    const std::filesystem::path previous = std::filesystem::current_path();
    // With the GeoPackage's folder as the current one, a database that took its name for a path
    // would leave a file called "blobbed" there, and the check below would find it.
    std::filesystem::current_path(Folder->Path());
    Core::Ptr<GeopackageDatabaseImpl> database = Core::MakeObject<GeopackageDatabaseImpl>("blobbed", handle);
    Refresh(*database);
    std::filesystem::current_path(previous);
    EXPECT_FALSE(std::filesystem::exists(Folder->Path() / "blobbed"));
    // The content lives in this one handle, so CreateConnection returns the held connection and
    // does not make a new one as for a file. Whoever changes its state changes it for the other
    // users too.
    EXPECT_EQ(database->CreateConnection().GetRaw(), database->GetHeldConnection().GetRaw());
    EXPECT_NE(dynamic_cast<GeopackageConnectionImpl*>(database->CreateConnection().GetRaw()), nullptr);
    // There is no path to take a file name from, so the schema has an empty name.
    EXPECT_STREQ(SchemaOf(*database)->GetName(), "");
    ExpectTreeMatchesOgrinfo(*database);

    Core::Ptr<Platform::Interfaces::IAsyncTask> counted;
    // No connect call is needed before queueing, because the handle is already open.
    Core::Ptr<SqliteConnectionImpl> connection = Core::PtrCast<SqliteConnectionImpl>(database->CreateConnection());
    ASSERT_TRUE(connection->_abi_QueueCountAsync(Child(SchemaOf(*database), "road_1"), nullptr, counted.GetAddressOf(),
                                                 nullptr));
    Platform::Threading::AsyncTask(counted).Wait();
    EXPECT_EQ(Platform::Threading::AsyncTask(counted).GetResult().ToInt64(), 1);
    EXPECT_EQ(ZrTesting::ErrorOf([] {
                  Core::MakeObject<GeopackageDatabaseImpl>("none", Core::Ptr<ZR::Data::SQLite::impl::SQLiteImpl>());
              }),
              "Interface is not accessible: struct ZR::Data::SQLite::impl::SQLiteImpl");
}

// The spatial share's factory, through the interfaces: a GeoPackage from a path or over a
// handle reads the tables ogrinfo lists, and its connections read layers' metadata.
TEST_F(GeopackageKind, TheSpatialFactoryBuildsEachKindByName) {
    ZR::Database::DatabaseArguments fromPath;
    fromPath.Name = "roads";
    fromPath.ConnectionString = SecureText(File);
    fromPath.ReadOnly = true;
    std::ifstream in(File, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ZR::Database::DatabaseArguments overHandle;
    overHandle.Name = "blobbed";
    overHandle.Handle = Core::MakeObject<ZR::Data::SQLite::impl::SQLiteImpl>(bytes.data(), bytes.size(), true);
    // The same checks run for both ways of building the database, and the trace names the one that
    // failed.
    for (const ZR::Database::DatabaseArguments* arguments : {&fromPath, &overHandle}) {
        SCOPED_TRACE(arguments->Name);
        Core::Ptr<ZR::Interfaces::IDatabase> database = ZR::Database::Spatial::CreateDatabase("Geopackage", *arguments);
        Core::Ptr<Platform::Interfaces::IAsyncTask> refreshed;
        ASSERT_TRUE(database->_abi_RefreshAsync(refreshed.GetAddressOf(), nullptr));
        ASSERT_TRUE(Platform::Threading::AsyncTask(refreshed).WaitAlertable(true));
        ExpectTreeMatchesOgrinfo(*database);
        Core::Ptr<ZR::Interfaces::IConnection> connection;
        ASSERT_TRUE(database->_abi_CreateConnection(connection.GetAddressOf(), nullptr));
        EXPECT_EQ(ZR::Database::KindOf(connection.GetRaw()), ZR::Database::DatabaseKind::Geopackage);
        connection->_abi_Connect();
        // Spatial metadata is offered by a separate interface, so a caller that holds a plain
        // IConnection has to cast and check for null.
        auto* spatial = dynamic_cast<ZR::Interfaces::IConnection1*>(connection.GetRaw());
        ASSERT_NE(spatial, nullptr);
        Core::Ptr<Platform::Interfaces::IAsyncTask> read;
        ASSERT_TRUE(spatial->_abi_GetSpatialTableMetadataAsync(Child(SchemaOf(*database), "road_1"),
                                                               read.GetAddressOf(), nullptr));
        ASSERT_TRUE(Platform::Threading::AsyncTask(read).Wait());
        auto* metadata = dynamic_cast<ZR::Interfaces::IShapeLayerMetadata*>(
            Platform::Threading::AsyncTask(read).GetResult().GetObject());
        ASSERT_NE(metadata, nullptr);
        EXPECT_EQ(metadata->GetFeatureCount(), 1);
    }

    // The server kinds and the plain SQLite kind by name; nothing connects yet.
    const std::vector<std::pair<std::string, std::string>> others = {
        {"Postgres", "host=127.0.0.1 port=1"}, {"Odbc", "Driver={No Such Driver}"}, {"Sqlite", File}};
    for (const auto& [kind, text] : others) {
        ZR::Database::DatabaseArguments arguments;
        arguments.Name = kind;
        arguments.ConnectionString = SecureText(text);
        arguments.ReadOnly = true;
        Core::Ptr<ZR::Interfaces::IDatabase> database = ZR::Database::Spatial::CreateDatabase(kind, arguments);
        Core::Ptr<ZR::Interfaces::IConnection> connection;
        ASSERT_TRUE(database->_abi_CreateConnection(connection.GetAddressOf(), nullptr));
        EXPECT_EQ(ZR::Database::KindOf(connection.GetRaw()), ZR::Database::ParseDatabaseKind(kind)) << kind;
    }
    // Kind names are matched by exact case: "Geopackage" is known, "GeoPackage" with a capital P
    // is not.
    EXPECT_EQ(ZrTesting::ErrorOf([&] { ZR::Database::Spatial::CreateDatabase("GeoPackage", fromPath); }),
              "Unknown database kind \"GeoPackage\"");
    // Empty arguments have neither a handle nor a connection string, and the error names the
    // connection string as what must not be null.
    EXPECT_EQ(ZrTesting::ErrorOf([] { ZR::Database::Spatial::CreateDatabase("Geopackage", {}); }),
              "Pointer of struct Data::Interfaces::ISecureString must not be null!");
}

TEST_F(GeopackageKind, RowsWrittenHereKeepTheGeopackageValid) {
    const std::string copy = *Folder / "copy.gpkg";
    // Works on a copy, since this test writes and the other tests of the suite read the shared
    // file.
    std::filesystem::copy_file(File, copy, std::filesystem::copy_options::overwrite_existing);
    Core::Ptr<GeopackageDatabaseImpl> database =
        Core::MakeObject<GeopackageDatabaseImpl>("copy", SecureText(copy), false);
    Refresh(*database);
    Core::Ptr<SqliteConnectionImpl> connection = Core::PtrCast<SqliteConnectionImpl>(database->CreateConnection());
    connection->_abi_Connect();
    const IDatabaseObject* plain = Child(SchemaOf(*database), "plain");
    ZR::Database::impl::TransactionContext context = connection->QueueTransactionAsync(
        nullptr, plain, nullptr, Data::Variant(), nullptr, [](ZR::Database::impl::DbTableBaseImpl* table) {
            // Selecting first gives the held table its columns, which the new row then shares.
            // Only the new row is handed to InsertRows, so the selected one is not written twice.
            table->SelectAll();
            Data::Table held = table->GetTable();
            Data::Interfaces::IRow* row = held.GetInterface()->AddRow();
            // The key is not set in the new row; SQLite assigns a value to an INTEGER PRIMARY KEY
            // that is left NULL.
            const Data::Variant code = Data::Variant::FromString("2");
            const Data::Variant label = Data::Variant::FromString("two's");
            row->SetValueByName("code", &code, nullptr);
            row->SetValueByName("label", &label, nullptr);
            table->InsertRows({Data::Row(Core::Ptr<Data::Interfaces::IRow>(row))});
        });
    RunQueue(*connection);
    EXPECT_EQ(ErrorText(context.Context->GetResult()), "");
    // Closes the connection before other programs open the file.
    connection->_abi_Disconnect();
    const ZrTesting::CommandResult info =
        ZrTesting::RunCommand({"ogrinfo", "-ro", "-q", copy, "-sql", "SELECT label FROM plain ORDER BY fid"}, true);
    EXPECT_NE(info.output.find("label (String) = two's"), std::string::npos) << info.output;
    const char* validator = "/usr/lib/python3/dist-packages/osgeo_utils/samples/validate_gpkg.py";
    // The validator is present only where its package is installed. Elsewhere this step is skipped
    // and the test rests on the ogrinfo check alone.
    if (std::filesystem::exists(validator)) {
        const ZrTesting::CommandResult valid = ZrTesting::RunCommand({"/usr/bin/python3", validator, copy}, true);
        EXPECT_EQ(valid.status, 0) << valid.output;
    }
}

} // namespace
