// The database kinds built by name and the kinds their connections tell, through the
// public faces only (DatabaseFactory.h, SqliteDatabase.h and the interfaces).

#include "DatabaseTestSupport.h"

#include <ZR/Database/DatabaseFactory.h>
#include <ZR/Database/RevealedText.h>
#include <ZR/Database/Sqlite/SqliteDatabase.h>

#include <ZrTesting/Errors.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <Platform/Threading/AsyncTask.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace DatabaseTesting;
using ZR::Database::DatabaseArguments;
using ZR::Database::DatabaseKind;

// Fills only the name and the connection string; a test sets further fields, such as ReadOnly or
// ServiceClient, on the returned value.
DatabaseArguments Arguments(const std::string& name, const std::string& text) {
    DatabaseArguments arguments;
    arguments.Name = name;
    arguments.ConnectionString = SecureText(text);
    return arguments;
}

// A failure is reported through the return value and the error object. The check here does not
// stop the test, so the result can be empty, and a caller that needs the connection checks it
// first.
Core::Ptr<ZR::Interfaces::IConnection> ConnectionOf(ZR::Interfaces::IDatabase& database) {
    Core::Ptr<ZR::Interfaces::IConnection> connection;
    Core::ErrorCode error;
    EXPECT_TRUE(database._abi_CreateConnection(connection.GetAddressOf(), error.GetAddressOf())) << error.GetMessage();
    return connection;
}

// A cast of a null pointer gives null as well, so null and a connection without the second
// interface both end in the placeholder text, which then shows up in the failed comparison.
std::string KindNameOf(ZR::Interfaces::IConnection* connection) {
    auto* described = dynamic_cast<ZR::Interfaces::IConnection2*>(connection);
    return described != nullptr ? described->GetKindName() : "<no IConnection2>";
}

// A failed ASSERT leaves only this function, not the calling test, which then goes on with a
// database that was not refreshed.
void Refresh(ZR::Interfaces::IDatabase& database) {
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    Core::ErrorCode error;
    ASSERT_TRUE(database._abi_RefreshAsync(task.GetAddressOf(), error.GetAddressOf())) << error.GetMessage();
    const Platform::Threading::AsyncTask refresh(task.GetRaw());
    // The result may be read only once the task has ended.
    ASSERT_TRUE(refresh.WaitAlertable(true));
    EXPECT_TRUE(refresh.GetResult().ToBool());
}

// A SQLite file with one table of three rows, written by sqlite3.
std::string SqliteFile(const ZrTesting::TempFolder& folder) {
    // The file is made by the sqlite3 command and not by the code under test, so that program has
    // to be installed. The path is returned even when the command fails.
    const std::string file = folder / "net.sqlite";
    const ZrTesting::CommandResult result = ZrTesting::RunCommand(
        {"sqlite3", file, "CREATE TABLE spans (id INTEGER PRIMARY KEY); INSERT INTO spans VALUES (1), (2), (3);"},
        true);
    EXPECT_EQ(result.status, 0) << result.output;
    return file;
}

TEST(DatabaseFactory, KindNamesAreExactAndReadBack) {
    // A new kind has to be added to this list by hand to be covered.
    for (const DatabaseKind kind : {DatabaseKind::Sqlite, DatabaseKind::Geopackage, DatabaseKind::Postgres,
                                    DatabaseKind::Odbc, DatabaseKind::Remote})
        EXPECT_EQ(ZR::Database::ParseDatabaseKind(ZR::Database::DatabaseKindName(kind)), kind);
    // The loop above would accept any set of distinct names; this line pins one actual spelling.
    EXPECT_EQ(ZR::Database::DatabaseKindName(DatabaseKind::Odbc), "Odbc");
    // The catalogue's database types are no kind names, and no name matches without its case.
    for (const char* other : {"", "sqlite", "SQLite", "Postgres ", "MSSQL", "DDA", "Geopackage\n"})
        EXPECT_FALSE(ZR::Database::ParseDatabaseKind(other).has_value()) << other;
}

TEST(DatabaseFactory, EachKindIsBuiltByItsNameAndItsConnectionsTellIt) {
    ZrTesting::TempFolder folder;
    // Nothing connects before a refresh or a connection, so the server kinds need no server.
    const std::vector<std::pair<std::string, std::string>> kinds = {
        {"Sqlite", folder / "new.sqlite"},
        {"Postgres", "host=127.0.0.1 port=1 dbname=none"},
        {"Odbc", "Driver={No Such Driver};Server=127.0.0.1;Database=none"}};
    // The name and connection string go in once and must come back unchanged from the built
    // database, whichever kind it is.
    for (const auto& [kind, text] : kinds) {
        SCOPED_TRACE(kind);
        Core::Ptr<ZR::Interfaces::IDatabase> database = ZR::Database::CreateDatabase(kind, Arguments("db", text));
        ASSERT_FALSE(database.IsEmpty());
        EXPECT_STREQ(database->GetName(), "db");
        // The database hands out its connection string in protected form, so it has to be revealed
        // before it can be compared.
        EXPECT_EQ(ZR::Database::RevealedText(database->GetConnectionString()).View(), text);
        Core::Ptr<ZR::Interfaces::IConnection> connection = ConnectionOf(*database);
        ASSERT_FALSE(connection.IsEmpty());
        EXPECT_EQ(KindNameOf(connection.GetRaw()), kind);
        // KindOf and the parser must agree: the value found from the connection equals the one
        // parsed from the name that built it.
        EXPECT_EQ(ZR::Database::KindOf(connection.GetRaw()), ZR::Database::ParseDatabaseKind(kind));
        // Creating a connection does not open it; that takes a separate connect call.
        EXPECT_FALSE(connection->_abi_IsConnected());
    }
    // A connection of no kind the factories build.
    EXPECT_FALSE(ZR::Database::KindOf(nullptr).has_value());
    // A real connection object of an unlisted kind gives an empty optional, just as null does, and
    // no exception.
    auto test = Core::MakeObject<TestConnectionImpl>();
    EXPECT_FALSE(ZR::Database::KindOf(test.GetRaw()).has_value());
}

TEST(DatabaseFactory, ASqliteDatabaseFromAPathOrOverAHandleReadsTheFile) {
    ZrTesting::TempFolder folder;
    const std::string file = SqliteFile(folder);
    DatabaseArguments fromPath = Arguments("path", file);
    fromPath.ReadOnly = true;
    // No connection string is set here: an open handle is enough for the SQLite kind.
    DatabaseArguments overHandle;
    overHandle.Name = "handle";
    overHandle.Handle = Core::MakeObject<ZR::Data::SQLite::impl::SQLiteImpl>(file, true);
    for (const DatabaseArguments* arguments : {&fromPath, &overHandle}) {
        SCOPED_TRACE(arguments->Name);
        Core::Ptr<ZR::Interfaces::IDatabase> database = ZR::Database::CreateDatabase("Sqlite", *arguments);
        Refresh(*database);
        // The search follows the refresh because that is what reads the tables from the file. The
        // wildcards leave the names of the two upper levels open.
        EXPECT_NE(database->_abi_FindObject("*::*::spans", true, nullptr), nullptr);
        // The temporary connection lives until the end of the whole expression, so the raw pointer
        // stays valid during the call.
        EXPECT_EQ(KindNameOf(ConnectionOf(*database).GetRaw()), "Sqlite");
    }
}

TEST(DatabaseFactory, NamesOfNoKindAndMissingArgumentsAreRefusedWithAClearError) {
    // The same arguments serve every refused name, since the name alone decides the outcome.
    const DatabaseArguments arguments = Arguments("db", "host=127.0.0.1");
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"Oracle", "Unknown database kind \"Oracle\""},
        {"", "Unknown database kind \"\""},
        {"postgres", "Unknown database kind \"postgres\""},
        {"MSSQL", "Unknown database kind \"MSSQL\""},
        // The spatial share builds it.
        {"Geopackage", "The database kind \"Geopackage\" is not built here"}};
    // The message repeats the name exactly as given, so an empty name appears as a pair of quotes.
    for (const auto& [kind, message] : refused)
        EXPECT_EQ(ZrTesting::ErrorOf([&] { ZR::Database::CreateDatabase(kind, arguments); }), message) << kind;

    // Neither a connection string nor a handle is set, so SQLite is refused here as well, with the
    // same message as the server kinds.
    const DatabaseArguments none;
    for (const char* kind : {"Sqlite", "Postgres", "Odbc", "Remote"})
        EXPECT_EQ(ZrTesting::ErrorOf([&] { ZR::Database::CreateDatabase(kind, none); }),
                  "Pointer of struct Data::Interfaces::ISecureString must not be null!")
            << kind;

    // The remote kind checks its address before it asks for a client, and passes the
    // client factory's failure on.
    DatabaseArguments remote = Arguments("remote", "Server=http://example.com;Database=gis");
    // Throws so that the test can tell whether it was called: with the http address the address
    // error appears, and not "no service".
    remote.ServiceClient = [](const std::string&) -> ZR::Database::ServiceClient {
        throw std::runtime_error("no service");
    };
    EXPECT_EQ(ZrTesting::ErrorOf([&] { ZR::Database::CreateDatabase("Remote", remote); }),
              "Server must be https (http only to a loopback host): http://example.com");
    // With https the address passes the check, the callback runs, and its exception reaches the
    // caller unchanged.
    remote.ConnectionString = SecureText("Server=https://example.com;Database=gis");
    EXPECT_EQ(ZrTesting::ErrorOf([&] { ZR::Database::CreateDatabase("Remote", remote); }), "no service");
}

TEST(DatabaseFactory, SqliteWorkRunsOnlyOnAConnectedConnectionOfTheSqliteKind) {
    ZrTesting::TempFolder folder;
    Core::Ptr<ZR::Interfaces::IDatabase> database =
        ZR::Database::CreateDatabase("Sqlite", Arguments("net", SqliteFile(folder)));
    Core::Ptr<ZR::Interfaces::IConnection> connection = ConnectionOf(*database);

    // The callbacks write into this object by reference, so it has to outlive the work. Failure
    // and Tables are read only after Done was waited for.
    struct Outcome {
        Platform::Threading::AlertableEvent Done;
        std::vector<std::string> Tables;
        std::string Failure;
    };
    // Returns whether the work was accepted. Either callback sets Done, so one wait covers success
    // and failure.
    const auto run = [](ZR::Interfaces::IConnection* on, Outcome& outcome, bool fail) {
        return ZR::Database::RunSqliteWork(
            on,
            [&outcome, fail](ZR::Data::SQLite::SQLite handle) {
                // An exception leaving the work is turned into a call of the failure callback with
                // its text.
                if (fail)
                    throw std::runtime_error("the work failed");
                outcome.Tables = handle.GetConnection()->GetTables();
                return true;
            },
            [&outcome] { outcome.Done.Set(); },
            [&outcome](const std::string& failure) {
                outcome.Failure = failure;
                outcome.Done.Set();
            });
    };

    Outcome early;
    // Refused work is reported by the return value alone, so there is nothing to wait for.
    EXPECT_FALSE(run(connection.GetRaw(), early, false)) << "not connected yet";
    connection->_abi_Connect();
    Outcome read;
    // Has to be an ASSERT: if the work were refused, nothing would set Done for the wait that
    // follows.
    ASSERT_TRUE(run(connection.GetRaw(), read, false));
    Wait(read.Done);
    // An empty text shows that it was the success callback that set Done.
    EXPECT_EQ(read.Failure, "");
    EXPECT_EQ(read.Tables, std::vector<std::string>{"spans"});
    Outcome failed;
    ASSERT_TRUE(run(connection.GetRaw(), failed, true));
    Wait(failed.Done);
    EXPECT_EQ(failed.Failure, "the work failed");

    // Connections of other kinds, connected or not, run nothing.
    Core::Ptr<ZR::Interfaces::IDatabase> server =
        ZR::Database::CreateDatabase("Postgres", Arguments("pg", "host=127.0.0.1 port=1"));
    // One outcome can serve all three calls because refused work never touches it.
    Outcome other;
    EXPECT_FALSE(run(ConnectionOf(*server).GetRaw(), other, false));
    auto test = Core::MakeObject<TestConnectionImpl>();
    // Connected on purpose: the refusal then comes from the kind and not from the missing
    // connection.
    test->_abi_Connect();
    EXPECT_FALSE(run(test.GetRaw(), other, false));
    EXPECT_FALSE(run(nullptr, other, false));
}

} // namespace
