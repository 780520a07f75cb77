// The remote kind against the stand-in of the direct database access service, which
// serves SQLite files; what a batch applied is read back with sqlite3.

// First: its interfaces name ::Data as Data, which a later ZR::Data would hide.
#include <ZR/Core/Exports.h>

#include "DatabaseTestSupport.h"

#include <ZR/Database/DatabaseFactory.h>
#include <ZR/Database/Remote/Internal/RemoteDatabaseImpl.h>
#include <ZR/Database/Remote/Internal/RemoteDbTableImpl.h>
#include <ZR/Database/Remote/Internal/RemoteQuery.h>
#include <ZR/Database/Remote/Spatial/Internal/SpatialRemoteDatabaseImpl.h>
#include <ZR/Database/Spatial/SpatialDatabases.h>
#include <ZR/Database/Spatial/SpatialDialects.h>
#include <ZR/Database/Sqlite/Internal/SqliteQuery.h>

#include <Data/Interfaces/IObjectList.h>
#include <ZrTesting/DdaServer.h>
#include <ZrTesting/DdaTestSupport.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using DatabaseTesting::LogCapture;
using DatabaseTesting::SecureText;
using ZR::Database::impl::RemoteConnectionImpl;
using ZR::Database::impl::SpatialRemoteConnectionImpl;
using ZR::Database::impl::SpatialRemoteDatabaseImpl;
using Task = Core::Ptr<Platform::Interfaces::IAsyncTask>;

// The tests count on these rows exactly: three trees with ids 1 to 3, of which only birch has NULL
// props, and one pole of wood. The script runs once for the suite, so what a test changes in
// gis.sqlite is there for the tests after it. spans has no geometry column, which is what makes it
// a plain table beside trees.
constexpr const char* GisSql = R"SQL(
CREATE TABLE trees(id INTEGER PRIMARY KEY, height REAL, name TEXT, geom GEOMETRY, props JSON);
INSERT INTO trees VALUES (1, 12.5, 'oak', NULL, '{"a": 1}'), (2, 3.25, 'birch', NULL, NULL), (3, 20, 'pine', NULL, '[]');
CREATE TABLE poles(pid INTEGER PRIMARY KEY, kind TEXT);
INSERT INTO poles VALUES (10, 'wood');
CREATE TABLE spans(a INTEGER, b INTEGER);
)SQL";

// One table is enough here, as the tests look at this database's name and properties and not at
// its contents.
constexpr const char* ArchiveSql = "CREATE TABLE old(x INTEGER);";

// The order gis, archive is the order in which the refreshed tree is expected to list them.
// schemaOf moves poles into the schema "data", while tables not named there are found under
// "main". The reported type comes from this text: archive is an ordinary SQLite file and is still
// expected to read back as "Geopackage". The key must match the one that Open puts into its
// connection string.
constexpr const char* Manifest = R"({"apiKey": "secret", "databases": [
  {"name": "gis", "file": "gis.sqlite", "type": "SQLite", "isReadOnly": false, "schemaOf": {"poles": "data"}},
  {"name": "archive", "file": "archive.sqlite", "type": "Geopackage", "isReadOnly": true}]})";

// Has the signature of the client factory that the database objects and DatabaseArguments take, so
// the tests pass its address. The argument is the address given as Server in the connection
// string.
RemoteConnectionImpl::Client CreateClient(const std::string& server) {
    RemoteConnectionImpl::Client client;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRCore_CreateDirectDatabaseAccessServiceClient(server.c_str(), client.GetAddressOf(), error);
    });
    return client;
}

// Gives the display names in child order, so comparing the result checks order as well as content.
// Each child is dereferenced without a check, so an index below GetChildCount() has to yield an
// object.
std::vector<std::string> Children(const ZR::Interfaces::IDatabaseObject& object) {
    std::vector<std::string> names;
    for (std::uint64_t i = 0; i < object.GetChildCount(); ++i)
        names.emplace_back(object._abi_GetChild(static_cast<std::int32_t>(i), nullptr)->GetDisplayName());
    return names;
}

std::string Property(const ZR::Interfaces::IDatabaseObject& object, const char* key) {
    const char* value = object._abi_GetProperty(key, nullptr);
    return value != nullptr ? value : "<none>";
}

// One folder and one service process are shared by all tests of the suite. A test that empties or
// alters a table therefore has to put back what the others read: the delete test inserts the trees
// again, while the updated pole may stay changed because no other test reads its kind.
class RemoteKind : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = std::make_unique<ZrTesting::TempFolder>();
        // The first member of each pair becomes both the script's and the database's file name,
        // for example gis.sql and gis.sqlite. The latter has to agree with the "file" entries of
        // the manifest.
        for (const auto& [file, sql] : {std::pair{"gis", GisSql}, std::pair{"archive", ArchiveSql}}) {
            const std::string script = *s_folder / (std::string(file) + ".sql");
            // The stream is a temporary, destroyed at the end of this statement, so the script is
            // flushed and closed before the shell below reads it.
            std::ofstream(script) << sql;
            // The quotes keep a folder path with spaces in one piece. If the tool is missing or
            // the script fails, the setup stops here with s_server still null, and SetUp then
            // fails each test with its message.
            if (std::system(
                    ("/usr/bin/sqlite3 '" + (*s_folder / (std::string(file) + ".sqlite")) + "' < '" + script + "'")
                        .c_str()) != 0)
                return;
        }
        s_server = std::make_unique<ZrTesting::DdaServer>(ZR_DDA_SERVER_SCRIPT, s_folder->Path());
        s_server->WriteManifest(Manifest);
        // A server that did not start is dropped at once, so a non-null s_server means a running
        // service and SetUp needs no other test.
        if (!s_server->Start())
            s_server.reset();
    }
    static void TearDownTestSuite() {
        // The service goes before the folder, because it serves the files that the folder holds.
        s_server.reset();
        s_folder.reset();
    }

    void SetUp() override {
        // A fatal failure in SetUp keeps googletest from running the test body, so the bodies can
        // use s_server without checking it.
        ASSERT_TRUE(s_server) << "the stand-in service did not start (/usr/bin/python3, /usr/bin/sqlite3)";
        ZR::Database::Spatial::RegisterSpatialDialects();
        // The request log belongs to the shared server. Without clearing it, a test that counts
        // requests would also see those of the tests before it.
        s_server->ClearRequests();
    }

    // Only builds the object; the tree of tables stays unread until Refresh. Tests that send plain
    // statements skip the refresh, as a connection can be made without it. An empty database name
    // is allowed and selects all databases, and queryMode decides which path of the service the
    // statements take.
    static Core::Ptr<SpatialRemoteDatabaseImpl> Open(const std::string& database, bool queryMode = false) {
        const std::string text = "Server=" + s_server->Address() + ";Database=" + database + ";ApiKey=secret";
        return Core::MakeObject<SpatialRemoteDatabaseImpl>("remote", SecureText(text), queryMode, &CreateClient);
    }

    // The assertions need a function returning void, and a failed one leaves just this helper: the
    // calling test is marked as failed but runs on with whatever tree there is.
    static void Refresh(SpatialRemoteDatabaseImpl& database) {
        Task task;
        Core::ErrorCode error;
        ASSERT_TRUE(database._abi_RefreshAsync(task.GetAddressOf(), error.GetAddressOf())) << error.GetMessage();
        const DdaTests::Outcome outcome = DdaTests::Await(task.GetRaw());
        ASSERT_TRUE(outcome.Ok()) << outcome.Error;
        ASSERT_TRUE(outcome.Result.ToBool());
    }

    // Queues one item through the interface, runs the queue and waits for the item.
    static DdaTests::Outcome
    Run(ZR::Interfaces::IConnection& connection,
        const std::function<void(Platform::Interfaces::IAsyncTask**, Core::IErrorCode**)>& queue) {
        Task task;
        Core::ErrorCode error;
        queue(task.GetAddressOf(), error.GetAddressOf());
        // An item refused while queueing has no task to wait for. Its error text is returned as a
        // failed outcome, so callers check Ok() for both kinds of failure.
        if (error)
            return DdaTests::Outcome{{}, std::string(error.GetMessage())};
        // The run has a task of its own, but the wait is on the item's task, since that one
        // carries the item's result or error.
        Task run;
        connection._abi_ExecuteAsync(run.GetAddressOf());
        return DdaTests::Await(task.GetRaw());
    }

    // The text is passed as pointer and length. The lambda is called inside Run, while the
    // caller's string is still alive, so capturing by reference is enough.
    static DdaTests::Outcome Sql(ZR::Interfaces::IConnection& connection, const std::string& sql) {
        return Run(connection, [&](Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) {
            connection._abi_QueueAsync(sql.data(), static_cast<std::int32_t>(sql.size()), task, error);
        });
    }

    // The first inner list holds the column names and the data rows follow, so at(1) is the first
    // data row. A result that is not a table gives an empty list instead of a failure here.
    static std::vector<std::vector<std::string>> Texts(const DdaTests::Outcome& outcome) {
        auto* table = dynamic_cast<Data::Interfaces::ITable*>(outcome.Result.GetObject());
        if (table == nullptr)
            return {};
        return DdaTests::TableTexts(Core::Ptr<Data::Interfaces::ITable>(table));
    }

    // Reads the file with a separate process, which sees what was committed to it and nothing of a
    // transaction still open in the service.
    static std::string SqliteCli(const std::string& sql) {
        return ZrTesting::RunSqliteCli(*s_folder / "gis.sqlite", sql).output;
    }

    static std::string RequestsText() {
        std::string text;
        for (const auto& request : s_server->Requests())
            text += request.Method + " " + request.Path + " " + request.Body + "\n";
        return text;
    }

    static inline std::unique_ptr<ZrTesting::TempFolder> s_folder;
    static inline std::unique_ptr<ZrTesting::DdaServer> s_server;
};

TEST_F(RemoteKind, RefreshKeepsTheNamedDatabaseWithSchemasInAnswerOrder) {
    auto database = Open("gis");
    Refresh(*database);
    // The manifest has two databases; the name in the connection string leaves one.
    ASSERT_EQ(database->GetObjectCount(), 1u);
    const ZR::Interfaces::IDatabaseObject& catalog = *database->_abi_GetObject(0, nullptr);
    EXPECT_STREQ(catalog.GetName(), "gis");
    EXPECT_EQ(catalog.GetType(), 2);
    EXPECT_EQ(Property(catalog, "database_type"), "SQLite");
    EXPECT_EQ(Property(catalog, "database_is_readonly"), "false");
    // The stand-in lists poles, spans, trees: "data" comes first with poles.
    EXPECT_EQ(Children(catalog), (std::vector<std::string>{"data", "main"}));
    // Tables are looked up by database, schema and name joined with "::".
    const ZR::Interfaces::IDatabaseObject* trees = database->_abi_FindObject("gis::main::trees", true, nullptr);
    ASSERT_NE(trees, nullptr);
    EXPECT_EQ(Children(*trees->GetParent()), (std::vector<std::string>{"spans", "trees"}));
    // The display name is the column, its type in brackets, a space and then the constraint.
    // Columns without a constraint therefore end in a space, which the expected texts must keep.
    EXPECT_EQ(Children(*trees), (std::vector<std::string>{"id (INTEGER) PRIMARY KEY", "height (REAL) ", "name (TEXT) ",
                                                          "geom (GEOMETRY) ", "props (JSON) "}));
    // The column of type GEOMETRY makes the table "Spatial"; spans, which has none, is expected as
    // "Table" below.
    EXPECT_EQ(Property(*trees, "table_data_type"), "Spatial");
    const auto* id = trees->_abi_GetChild(0, nullptr);
    const auto* geom = trees->_abi_GetChild(3, nullptr);
    const auto* props = trees->_abi_GetChild(4, nullptr);
    EXPECT_EQ(Property(*id, "constraint_type"), "PRIMARY KEY");
    EXPECT_EQ(Property(*id, "user_type"), "INTEGER");
    EXPECT_EQ(Property(*geom, "constraint_type"), "");
    // Geometry and JSON columns get a lower-case user_type of their own, while an ordinary type
    // such as INTEGER keeps the spelling of the table definition.
    EXPECT_EQ(Property(*geom, "user_type"), "geometry");
    EXPECT_EQ(Property(*props, "user_type"), "json");
    EXPECT_EQ(Property(*props, "column_name"), "props");
    const auto* spans = database->_abi_FindObject("gis::main::spans", true, nullptr);
    ASSERT_NE(spans, nullptr);
    EXPECT_EQ(Property(*spans, "table_data_type"), "Table");
    // The index key joins the parts with dots, unlike the "::" of FindObject, and uses the schema
    // "data" that the manifest gives to poles.
    EXPECT_EQ(database->GetTableIndex().count("gis.data.poles"), 1u);
    // Every request carried the key.
    for (const auto& request : s_server->Requests())
        EXPECT_NE(std::find(request.Headers.begin(), request.Headers.end(),
                            std::pair<std::string, std::string>("x-api-key", "secret")),
                  request.Headers.end());
}

TEST_F(RemoteKind, RefreshWithoutNameKeepsEveryDatabaseAndUnknownNamesNone) {
    auto all = Open("");
    Refresh(*all);
    ASSERT_EQ(all->GetObjectCount(), 2u);
    EXPECT_STREQ(all->_abi_GetObject(0, nullptr)->GetName(), "gis");
    EXPECT_STREQ(all->_abi_GetObject(1, nullptr)->GetName(), "archive");
    EXPECT_EQ(Property(*all->_abi_GetObject(1, nullptr), "database_type"), "Geopackage");
    EXPECT_EQ(Property(*all->_abi_GetObject(1, nullptr), "database_is_readonly"), "true");
    // A second refresh rebuilds the tree, it does not add to it.
    Refresh(*all);
    EXPECT_EQ(all->GetObjectCount(), 2u);

    // Names are compared with regard to case, so "GIS" does not match "gis". The refresh still
    // succeeds, as the helper asserts, and an unknown name shows only in the empty tree.
    auto other = Open("GIS");
    Refresh(*other);
    EXPECT_EQ(other->GetObjectCount(), 0u);
}

TEST_F(RemoteKind, RefreshOfAFailedRequestFailsTheTaskWithAnEmptyTree) {
    const std::string text = "Server=" + s_server->Address() + ";Database=gis;ApiKey=wrong";
    auto database = Core::MakeObject<SpatialRemoteDatabaseImpl>("remote", SecureText(text), false, &CreateClient);
    Task task;
    // Starting the refresh succeeds even with a wrong key, because the service is asked later. The
    // refusal arrives through the task, with the HTTP status 401 in its text.
    ASSERT_TRUE(database->_abi_RefreshAsync(task.GetAddressOf(), nullptr));
    const DdaTests::Outcome outcome = DdaTests::Await(task.GetRaw());
    EXPECT_NE(outcome.Error.find("401"), std::string::npos) << outcome.Error;
    EXPECT_EQ(database->GetObjectCount(), 0u);
}

TEST_F(RemoteKind, ConnectionsAreTheSpatialOnesAndConnectedAtOnce) {
    auto database = Open("gis");
    Core::Ptr<ZR::Interfaces::IConnection> connection;
    ASSERT_TRUE(database->_abi_CreateConnection(connection.GetAddressOf(), nullptr));
    EXPECT_NE(dynamic_cast<SpatialRemoteConnectionImpl*>(connection.GetRaw()), nullptr);
    EXPECT_TRUE(connection->_abi_IsConnected());
    // The caller may pass no task pointer when it does not want to wait. With a pointer, as below,
    // it gets a task that ends in true although the connection already counted as connected.
    connection->_abi_ConnectAsync(nullptr);
    Task connected;
    connection->_abi_ConnectAsync(connected.GetAddressOf());
    ASSERT_TRUE(connected);
    EXPECT_TRUE(DdaTests::Await(connected.GetRaw()).Result.ToBool());
}

// Both factories build the kind by its name over the service: the database layer's plain
// one, whose connections refuse the spatial operations, and the spatial share's, whose
// connections queue them.
TEST_F(RemoteKind, BothFactoriesBuildTheKindByNameOverTheService) {
    LogCapture log;
    ZR::Database::DatabaseArguments arguments;
    arguments.Name = "remote";
    arguments.ConnectionString = SecureText("Server=" + s_server->Address() + ";Database=gis;ApiKey=secret");
    arguments.ServiceClient = &CreateClient;
    for (const bool spatial : {false, true}) {
        SCOPED_TRACE(spatial ? "spatial" : "plain");
        Core::Ptr<ZR::Interfaces::IDatabase> database = spatial
                                                            ? ZR::Database::Spatial::CreateDatabase("Remote", arguments)
                                                            : ZR::Database::CreateDatabase("Remote", arguments);
        Task refreshed;
        ASSERT_TRUE(database->_abi_RefreshAsync(refreshed.GetAddressOf(), nullptr));
        ASSERT_TRUE(DdaTests::Await(refreshed.GetRaw()).Ok());
        // The table object belongs to this round's database, so it is looked up again for each
        // factory after that database's own refresh.
        const ZR::Interfaces::IDatabaseObject* trees = database->_abi_FindObject("gis::main::trees", true, nullptr);
        ASSERT_NE(trees, nullptr);
        Core::Ptr<ZR::Interfaces::IConnection> connection;
        ASSERT_TRUE(database->_abi_CreateConnection(connection.GetAddressOf(), nullptr));
        EXPECT_EQ(ZR::Database::KindOf(connection.GetRaw()), ZR::Database::DatabaseKind::Remote);
        EXPECT_TRUE(connection->_abi_IsConnected());
        // Both kinds of connection implement this interface, so a successful cast does not tell
        // whether the spatial operations are supported. The return value of the call below does:
        // false from the plain connection, true from the spatial one.
        auto* layers = dynamic_cast<ZR::Interfaces::IConnection1*>(connection.GetRaw());
        ASSERT_NE(layers, nullptr);
        Task metadata;
        Core::ErrorCode error;
        const bool queued =
            layers->_abi_GetSpatialTableMetadataAsync(trees, metadata.GetAddressOf(), error.GetAddressOf());
        EXPECT_EQ(queued, spatial) << error.GetMessage();
        // (The stand-in's SQLite has no spatial functions to answer it; the item only runs out.)
        if (queued)
            DdaTests::Await(metadata.GetRaw());
    }
}

TEST_F(RemoteKind, StatementsGoThroughReadOrWriteByQueryMode) {
    for (const bool queryMode : {false, true}) {
        SCOPED_TRACE(queryMode);
        s_server->ClearRequests();
        // The mode is fixed when the database is built, and its connections take it over, so each
        // round opens a new one.
        auto database = Open("gis", queryMode);
        Core::Ptr<ZR::Interfaces::IConnection> connection = database->CreateConnection();
        const DdaTests::Outcome outcome = Sql(*connection, "SELECT name, height FROM trees ORDER BY id");
        ASSERT_TRUE(outcome.Ok()) << outcome.Error;
        EXPECT_EQ(Texts(outcome),
                  (std::vector<std::vector<std::string>>{
                      {"name", "height"}, {"oak", "12.500000"}, {"birch", "3.250000"}, {"pine", "20.000000"}}));
        const auto requests = s_server->Requests();
        // A single request also shows that making a connection sends nothing by itself.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].Path,
                  queryMode ? "/services/dda/databases/gis/multi/query" : "/services/dda/databases/gis/multi/exec");
        // A batch is a JSON array with one object for each statement. ResultName is the name under
        // which the rows come back, here "Result".
        EXPECT_EQ(requests[0].Body,
                  R"([{"Query":"SELECT name, height FROM trees ORDER BY id","ResultName":"Result"}])");
    }
}

TEST_F(RemoteKind, AStatementWithoutRowsGivesAnEmptyResultAndFailuresTheBatchError) {
    auto database = Open("gis");
    Core::Ptr<ZR::Interfaces::IConnection> connection = database->CreateConnection();
    const DdaTests::Outcome applied = Sql(*connection, "UPDATE poles SET kind = 'steel' WHERE pid = 10");
    ASSERT_TRUE(applied.Ok()) << applied.Error;
    // A statement that returns no rows still gives a table, named "Result" and with no rows, so
    // callers need not handle a null result.
    auto* table = dynamic_cast<Data::Interfaces::ITable*>(applied.Result.GetObject());
    ASSERT_NE(table, nullptr);
    EXPECT_STREQ(table->GetName(), "Result");
    EXPECT_EQ(table->GetRowCount(), 0);
    EXPECT_EQ(SqliteCli("SELECT kind FROM poles;"), "steel\n");

    LogCapture log;
    const DdaTests::Outcome failed = Sql(*connection, "INSERT INTO nowhere VALUES (1)");
    // The error that reaches the caller holds just the number of failed statements. The row, the
    // message of SQLite and the statement itself go to the log, labelled with the database name.
    EXPECT_EQ(failed.Error, "Query execution failed for 1 queries. Check log for more details.");
    EXPECT_TRUE(LogCapture::Contains("QUERY FAILED (gis): Row: 0, Message: no such table: nowhere, "
                                     "Statement: INSERT INTO nowhere VALUES (1)"));
    // The next item runs as usual.
    EXPECT_TRUE(Sql(*connection, "SELECT 1 AS one").Ok());
    Platform::Logger::SetLogHook(nullptr);
}

TEST_F(RemoteKind, SelectCountAndTransactionsRunAsBatches) {
    auto database = Open("gis");
    Refresh(*database);
    Core::Ptr<ZR::Interfaces::IConnection> connection = database->CreateConnection();
    const ZR::Interfaces::IDatabaseObject* trees = database->_abi_FindObject("gis::main::trees", true, nullptr);
    ASSERT_NE(trees, nullptr);

    const DdaTests::Outcome all = Run(*connection, [&](auto** task, auto** error) {
        // The two numbers are the rows to skip and the rows to take; the largest 64-bit value
        // stands for no limit.
        connection->_abi_QueueSelectAsync(trees, nullptr, 0, ~std::uint64_t{0}, task, error);
    });
    ASSERT_TRUE(all.Ok()) << all.Error;
    // A plain pointer to the table held by the outcome above. It is used again for the insert
    // further down, so that outcome has to live until then.
    auto* selected = dynamic_cast<Data::Interfaces::ITable*>(all.Result.GetObject());
    ASSERT_NE(selected, nullptr);
    ASSERT_EQ(selected->GetRowCount(), 3);

    const DdaTests::Outcome page = Run(*connection, [&](auto** task, auto** error) {
        connection->_abi_QueueSelectAsync(trees, nullptr, 1, 1, task, error);
    });
    ASSERT_TRUE(page.Ok()) << page.Error;
    // Skipping one row and taking one leaves birch: row 0 of the texts is the header, row 1 the
    // data, and column 2 is name after id and height.
    EXPECT_EQ(Texts(page).at(1).at(2), "birch");

    const DdaTests::Outcome count = Run(
        *connection, [&](auto** task, auto** error) { connection->_abi_QueueCountAsync(trees, nullptr, task, error); });
    ASSERT_TRUE(count.Ok()) << count.Error;
    EXPECT_EQ(count.Result.ToInt64(), 3);

    // Delete all, then insert the selected rows again: two batches framed for SQLite.
    s_server->ClearRequests();
    const DdaTests::Outcome deleted = Run(
        *connection, [&](auto** task, auto** error) { connection->_abi_QueueDeleteAllRowsAsync(trees, task, error); });
    ASSERT_TRUE(deleted.Ok()) << deleted.Error;
    EXPECT_EQ(SqliteCli("SELECT count(*) FROM trees;"), "0\n");
    // Kept in a local because body below refers into it.
    const auto requests = s_server->Requests();
    ASSERT_FALSE(requests.empty());
    const std::string& body = requests.back().Body;
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // batch begins with the opening statement. The closing bracket in the next check likewise pins
    // COMMIT to the end.
    EXPECT_EQ(body.rfind(R"([{"Query":"BEGIN TRANSACTION;","ResultName":""},)", 0), 0u) << body;
    EXPECT_NE(body.find(R"({"Query":"COMMIT;","ResultName":""}])"), std::string::npos) << body;

    Core::Ptr<Data::Interfaces::IObjectList> rows;
    ASSERT_TRUE(Data_CreateObjectList(rows.GetAddressOf()));
    for (std::int64_t i = 0; i < selected->GetRowCount(); ++i)
        rows->Add(Data::Table(Core::Ptr<Data::Interfaces::ITable>(selected)).GetRow(i).GetInterface().GetRaw());
    const DdaTests::Outcome inserted = Run(*connection, [&](auto** task, auto** error) {
        connection->_abi_QueueInsertRowsAsync(trees, rows.GetRaw(), task, error);
    });
    ASSERT_TRUE(inserted.Ok()) << inserted.Error;
    // The rows come back with their ids and values: 20 reads as 20.0 from the REAL column, and the
    // NULL props of birch stay NULL, shown as an empty field. This also restores the table for the
    // other tests.
    EXPECT_EQ(SqliteCli("SELECT id, height, name, props FROM trees ORDER BY id;"),
              "1|12.5|oak|{\"a\": 1}\n2|3.25|birch|\n3|20.0|pine|[]\n");
}

TEST_F(RemoteKind, AFailedBatchKeepsItsStatements) {
    Core::Ptr<RemoteConnectionImpl> connection =
        Core::MakeObject<RemoteConnectionImpl>(CreateClient(s_server->Address()), "gis", false);
    // There is no connection string here from which the key could be taken, so it is set on the
    // client directly.
    connection->GetClient()->SetApiKey(SecureText("secret").GetRaw(), nullptr);
    ZR::Data::Sql::TableDescriptor info;
    info.TableName = "spans";
    info.SchemaName = "main";
    info.IdColumn = "a";
    info.GeometryColumn = "geom";
    std::string failure;
    std::size_t kept = 0;
    Platform::Threading::AlertableEvent done;
    // The three functions are the work, what follows success and what follows failure. Both of the
    // latter set the event, so the wait below ends either way, and the captured locals outlive the
    // work because of that wait.
    connection->PostWork(
        [&](ZR::Api::Services::DirectDatabaseAccessServices client) {
            auto table = Core::MakeObject<ZR::Database::impl::RemoteDbTableImpl>(ZR::Database::DatabaseType::SQLite,
                                                                                 info, client, "gis");
            // Adds one statement to the table's list without sending it. With the failing insert
            // pushed after it, the list holds two when the batch runs.
            table->DeleteAllRows();
            table->GetStatements().push_back({"INSERT INTO nowhere VALUES (1);", ""});
            // The exception is caught within the work, while the table still exists, so that its
            // statements can be counted after the failure.
            try {
                table->ExecuteBatch();
            } catch (const std::exception& e) {
                failure = e.what();
            }
            kept = table->GetStatements().size();
            return true;
        },
        [&] { done.Set(); }, [&](std::string) { done.Set(); });
    connection->ExecuteAsync();
    DatabaseTesting::Wait(done);
    EXPECT_EQ(failure, "Query execution failed for 1 queries. Check log for more details.");
    EXPECT_EQ(kept, 2u);
}

TEST_F(RemoteKind, AWorkItemThatThrowsReportsItsTextAndTheQueueGoesOn) {
    Core::Ptr<RemoteConnectionImpl> connection =
        Core::MakeObject<RemoteConnectionImpl>(CreateClient(s_server->Address()), false);
    std::vector<std::string> steps;
    Platform::Threading::AlertableEvent done;
    // The return type is written out because a body that only throws would be deduced as void. If
    // the success function ran after the throw, "success 1" would appear among the steps.
    connection->PostWork([&](auto) -> bool { throw std::runtime_error("first failed"); },
                         [&] { steps.push_back("success 1"); }, [&](std::string text) { steps.push_back(text); });
    // The comma expression records the step and then returns true, which leads to the success
    // function. No failure function is given for this item.
    connection->PostWork([&](auto) { return steps.push_back("work 2"), true; }, [&] { done.Set(); }, nullptr);
    connection->ExecuteAsync();
    DatabaseTesting::Wait(done);
    EXPECT_EQ(steps, (std::vector<std::string>{"first failed", "work 2"}));
}

TEST_F(RemoteKind, HandleErrorsLogsTheStatementCutShortAtErrorAndWholeAtDebug) {
    auto image = Core::MakeObject<ZR::Data::SQLite::impl::SQLiteImpl>("file::memory:?mode=memory", false);
    const ZR::Data::SQLite::SQLite sqlite(image);
    sqlite
        .Prepare("CREATE TABLE __RESULTSTATUS (\"Index\" INTEGER NOT NULL, Succeeded INTEGER NOT NULL, "
                 "Error TEXT NULL, Name TEXT NULL)")
        ->Execute(nullptr, nullptr);
    // Row 0 succeeded; rows 1 and 2 failed. The first column is the position in the batch, and
    // position 2 lies past the two statements passed below, which brings out the text for an index
    // out of bounds.
    sqlite
        .Prepare("INSERT INTO __RESULTSTATUS VALUES (0, 1, NULL, ''), (1, 0, 'syntax error', ''), "
                 "(2, 0, 'gone', '')")
        ->Execute(nullptr, nullptr);
    // The statement has 309 characters: 8 before the x's, 300 of them and the closing quote. The
    // error entry is expected to hold the first 200 and "...", the debug entry all of it.
    const std::string longText = "SELECT '" + std::string(300, 'x') + "'";
    const std::vector<ZR::Api::Services::DdaStatement> statements{{"SELECT 1", ""}, {longText, ""}};
    LogCapture log;
    ZR_EXPECT_THROW_MESSAGE(ZR::Database::Helpers::HandleErrors("trees", sqlite, statements),
                            "Query execution failed for 2 queries. Check log for more details.");
    EXPECT_TRUE(LogCapture::Has(
        Platform::Logger::LevelError, "ZR::Database::Helpers::HandleErrors",
        "QUERY FAILED (trees): Row: 1, Message: syntax error, Statement: " + longText.substr(0, 200) + "..."));
    EXPECT_TRUE(LogCapture::Has(Platform::Logger::LevelDebug, "ZR::Database::Helpers::HandleErrors",
                                "QUERY FAILED (trees): Row: 1, Statement: " + longText));
    EXPECT_TRUE(
        LogCapture::Has(Platform::Logger::LevelError, "ZR::Database::Helpers::HandleErrors",
                        "QUERY FAILED (trees): Row: 2, Message: gone, Statement: [Statement index out of bounds]"));
    EXPECT_TRUE(LogCapture::Has(Platform::Logger::LevelFatal, "ZR::Database::Helpers::HandleErrors",
                                "Query execution failed for 2 queries. Check log for more details."));
    Platform::Logger::SetLogHook(nullptr);

    // Without failed rows nothing is logged or thrown.
    sqlite.Prepare("DELETE FROM __RESULTSTATUS WHERE Succeeded = 0")->Execute(nullptr, nullptr);
    EXPECT_NO_THROW(ZR::Database::Helpers::HandleErrors("trees", sqlite, statements));
}

// The answer image opens read-only over the answer's bytes: a statement cannot change them.
TEST(RemoteAnswerImage, OpensReadOnlyInPlace) {
    auto source = Core::MakeObject<ZR::Data::SQLite::impl::SQLiteImpl>("file::memory:?mode=memory", false);
    ZR::Data::SQLite::SQLite(source).Prepare("CREATE TABLE Result(x INTEGER)")->Execute(nullptr, nullptr);
    Core::Ptr<Data::Interfaces::IArray> bytes = source->Serialize();
    // Copied before the image opens, as the image works on the array itself and the comparison
    // needs bytes it cannot reach.
    const std::vector<unsigned char> before(static_cast<const unsigned char*>(bytes->GetData()),
                                            static_cast<const unsigned char*>(bytes->GetData()) + bytes->GetSize());
    {
        // The block ends the image's life before the bytes are compared, so a change made on
        // closing would be noticed too.
        const ZR::Database::impl::AnswerImage image(bytes);
        EXPECT_ANY_THROW(image.GetHandle().Prepare("INSERT INTO Result VALUES (1)")->Execute(nullptr, nullptr));
        // Reading still works after the refused insert, and the count of 0 shows that the insert
        // left no row.
        EXPECT_EQ(ZR::Database::Helpers::ExecuteQuery("SELECT * FROM Result", image.GetHandle(), true).GetRowCount(),
                  0);
    }
    EXPECT_TRUE(std::equal(before.begin(), before.end(), static_cast<const unsigned char*>(bytes->GetData())));
}

} // namespace
