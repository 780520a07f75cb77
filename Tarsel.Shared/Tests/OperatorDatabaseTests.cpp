// The operator database: its table accessors, the users table's roles and types, and the
// Windows account built from them; over the scripted ODBC driver (SQL Server's statements) and
// over psqlODBC on the fixture's PostgreSQL server.

#include "Modules/Authorization/DatabaseConnector.h"
#include "TarselFakes.h"
#include "TarselServicesImpl.h"

#include <Core/ObjectImpl.h>
#include <Data/Exports.h>
#include <Platform/AppResult.h>
#include <Platform/Logger.h>
#include <Platform/Threading/AsyncTask.h>
#include <Platform/Threading/Threading.h>
#include <Tarsel/ITarselDatabase.h>
#include <Tarsel/Modules/Authorization/Database.h>
#include <Tarsel/Modules/Authorization/Windows.h>
#include <ZR/Database/Helpers.h>
#include <ZR/Database/Odbc/Spatial/Internal/SpatialOdbcDatabaseImpl.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/OdbcDrivers.h>
#include <ZrTesting/OdbcFake.h>
#include <ZrTesting/PostgresSuite.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace Db = Tarsel::Modules::Authorization::Database;
namespace Windows = Tarsel::Modules::Authorization::Windows;
using OdbcTesting::FakeScript;
using OdbcTesting::FakeSet;
using Tarsel::UserRole;
using Tarsel::UserType;

// A database whose refresh ends as told and whose connection string is given.
class DatabaseFake final : public Core::impl::ObjectImpl<ZR::Interfaces::IDatabase> {
public:
    // An empty refreshError means that the refresh succeeds; other text becomes the message of its
    // failure.
    DatabaseFake(std::string connectionString, std::string refreshError = {})
        : m_secret(Tarsel::impl::MakeSecureString(connectionString)), m_refreshError(std::move(refreshError)) {}
    // The task is already finished when it is handed out, so waiting for it needs no other thread.
    // The call itself returns true in both cases: a failed refresh travels in the task, not in the
    // return value.
    bool _abi_RefreshAsync(Platform::Interfaces::IAsyncTask** task, Core::IErrorCode**) override {
        // Adopt takes over the reference that new created, without adding one, and Detach below
        // passes it to the caller, who then owns the task.
        auto made = Core::Ptr<Platform::Interfaces::IAsyncTask>::Adopt(new Platform::Threading::impl::AsyncTaskImpl());
        if (m_refreshError.empty())
            Platform::Threading::Complete(made, Data::Variant(true));
        else
            Platform::Threading::Fail(made, Platform::Logger::AppResult(Platform::Logger::LevelError, "refresh", "", 0,
                                                                        "%s", m_refreshError.c_str()));
        *task = made.Detach();
        return true;
    }
    // The object list and the connections are refused without an error being filled in; the tests
    // over this fake get by on the refresh, the connection string and the lookups.
    bool _abi_GetObjects(::Data::Interfaces::IObjectList**, Core::IErrorCode**) override { return false; }
    bool _abi_CreateConnection(ZR::Interfaces::IConnection**, Core::IErrorCode**) override { return false; }
    void SetName(const char*) override {}
    const char* GetName() const override { return "fake"; }
    ::Data::Interfaces::ISecureString* GetConnectionString() const override { return m_secret.GetRaw(); }
    // No name is ever found, which is why the wrapper over this fake has null tables.
    const ZR::Interfaces::IDatabaseObject* _abi_FindObject(const char*, bool, Core::IErrorCode**) const override {
        return nullptr;
    }
    const ZR::Interfaces::IDatabaseObject* _abi_GetObject(std::uint64_t, Core::IErrorCode**) const override {
        return nullptr;
    }
    std::uint64_t GetObjectCount() const override { return 0; }

private:
    // GetConnectionString lends this pointer without passing on a reference, so it is valid as
    // long as the fake lives.
    Core::Ptr<::Data::Interfaces::ISecureString> m_secret;
    std::string m_refreshError;
};

TEST(TarselOperatorDatabase, ServerNameKeepsItsCaseAndTheLastOneWins) {
    struct Case {
        const char* connectionString;
        const char* server;
    };
    // The key is matched whole and without regard to case, while the value keeps its case:
    // "Servers" does not count, and neither does the "SQL Server" inside the driver's name. Of two
    // servers the last is taken. No server gives "Unknown", but a server with an empty value gives
    // an empty name. The empty part between two semicolons is passed over.
    const Case cases[] = {
        {"Driver={ODBC Driver 17 for SQL Server};SERVER=Db1\\Inst;Database=Ops", "Db1\\Inst"},
        {"server=first;Database=Ops;Server=second", "second"},
        {"Driver={ODBC Driver 17 for SQL Server};;Database=Ops;", "Unknown"},
        {"SERVER=;", ""},
        {"Servers=x;Address=y", "Unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connectionString);
        // A fresh wrapper per case, so that no name can be carried over from the case before.
        const auto wrapper = Tarsel::CreateTarselDatabase(Core::MakeObject<DatabaseFake>(c.connectionString));
        EXPECT_STREQ(wrapper->GetServerName(), c.server);
        EXPECT_EQ(wrapper->GetRestrictionsTable(), nullptr);
    }
    // Creating the wrapper waits for the refresh, so a failed refresh comes out of the factory
    // with its own message and no half-filled wrapper is returned.
    ZR_EXPECT_THROW_MESSAGE(Tarsel::CreateTarselDatabase(Core::MakeObject<DatabaseFake>("SERVER=a", "refused")),
                            "refused");
    // Only the start of the message is compared; what follows the colon is left open.
    EXPECT_THAT(ZrTesting::ErrorOf([] { Tarsel::CreateTarselDatabase({}); }),
                ::testing::StartsWith("Null pointer exception! Interface is not accessible: "));
}

class TarselUsersScripted : public ::testing::Test {
protected:
    void SetUp() override { Platform::Logger::InstallLogFrontEnd(); }
    // Shared by the test and the connectors made from it, so a test can change the answers or read
    // the log after a connector has been handed over. googletest makes a new fixture object for
    // each test, and with it an empty script.
    std::shared_ptr<FakeScript> Script = std::make_shared<FakeScript>();
    // Adapts the driver's connector, which takes UTF-16, to the UTF-8 text the users' functions
    // pass. It is captured by value, since the returned function outlives this call.
    Db::Connector Connector() {
        auto connect = OdbcTesting::FakeConnector(Script);
        return [connect](const std::string& text) { return connect(nanodbc::to_utf16(text)); };
    }
    // The values of a row must come in the order of these three columns. Without rows the set
    // still has its columns, which is how a user who does not exist is answered.
    static FakeSet Users(const std::vector<std::vector<OdbcTesting::FakeValue>>& rows) {
        FakeSet set;
        set.Column("UserId", -9).Column("UserRole", -9).Column("UserType", -9);
        for (const auto& row : rows)
            set.Row(row);
        return set;
    }
};

TEST_F(TarselUsersScripted, ReadsTheTableWithItsOwnStatement) {
    // One row for each way of reading: "a" is valid twice, "b" has a role in the wrong case, "c"
    // an unknown type and "d" a null type.
    Script->Answer = [](const std::string&) {
        return std::vector<FakeSet>{Users({{std::string("a"), std::string("Admin"), std::string("User")},
                                           {std::string("b"), std::string("admin"), std::string("User")},
                                           {std::string("c"), std::string("View"), std::string("Robot")},
                                           {std::string("d"), std::string("View"), {}},
                                           {std::string("a"), std::string("Modify"), std::string("Service")}})};
    };
    // Must exist before the table is read, as it collects what is logged from here on.
    ZrTesting::LogCapture log;
    const Db::RoleAndTypeMap map = Db::GetUserRoleAndTypeMap("DSN=ops", Connector());
    EXPECT_EQ(Script->Copy(),
              (std::vector<std::string>{"connect", "execute: SELECT UserId, UserRole, UserType FROM [dbo].[Users];"}));
    // Bad rows are left out and do not stop the reading. Of the two rows for "a" the later one,
    // Modify and Service, replaces Admin and User and gives the pair (2, 2).
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at("a"), std::make_pair(2, 2));
    // Each row left out is reported with its user, in the order of the rows.
    EXPECT_EQ(log.Messages(Platform::Logger::LevelError, std::vector<std::string>{"Invalid", "User row"}),
              (std::vector<std::string>{"Invalid user role for user b: admin", "Invalid user type for user c: Robot",
                                        "User row with a NULL value skipped (UserId: d)"}));
    // For a user in the map the stored role wins over the default of 1. "b" was left out because
    // of its role and "zz" was never in the table; both get the default.
    EXPECT_EQ(Db::GetRoleOrDefault(map, "a", 1), 2);
    EXPECT_EQ(Db::GetRoleOrDefault(map, "b", 1), 1);
    EXPECT_EQ(Db::GetTypeOrDefault(map, "zz", 3), 3);
}

TEST_F(TarselUsersScripted, InsertsAndUpdatesWithTheStatementsWordForWord) {
    // Lets one answer function play both states: while false, the SELECT finds nobody; once true,
    // it finds "u1".
    bool exists = false;
    Script->Answer = [&](const std::string& sql) {
        // rfind with position 0 looks at the start of the text alone, so this asks whether the
        // statement begins with SELECT.
        if (sql.rfind("SELECT", 0) == 0 && exists)
            return std::vector<FakeSet>{Users({{std::string("u1"), std::string("View"), std::string("User")}})};
        return std::vector<FakeSet>{Users({})};
    };
    EXPECT_TRUE(Db::InsertUserIfNotExists("DSN=ops", Connector(), "u1", UserRole::Admin, UserType::Service));
    // The order matters: the transaction is made serializable before the SELECT, so that the
    // look-up and the INSERT count as one step against other connections. The values are bound and
    // never stand in the statement's text. Autocommit is restored after the commit.
    EXPECT_EQ(Script->Copy(),
              (std::vector<std::string>{
                  "connect", "autocommit off", "direct: SET TRANSACTION ISOLATION LEVEL SERIALIZABLE",
                  "execute: SELECT UserId, UserRole, UserType FROM [dbo].[Users] WHERE UserId = ?;", "bind: 'u1'",
                  "execute: INSERT INTO [dbo].[Users] (UserId, UserRole, UserType) VALUES(?, ?, ?)",
                  "bind: 'u1' 'Admin' 'Service'", "commit", "autocommit on"}));

    // An existing id: the role alone changes.
    exists = true;
    // Clears the log of the insert above, so that the entries read next come from the role change
    // alone.
    Script->Clear();
    Db::SetUserRole("DSN=ops", Connector(), "u1", UserRole::Modify);
    std::vector<std::string> log = Script->Copy();
    // Guards the step back of three entries below, which would otherwise leave the vector when the
    // log is short.
    ASSERT_GE(log.size(), 3u);
    // Only the end of the log is compared: the update runs on a connection opened for it, and
    // binds the new role first and the id second, as the statement's marks require.
    EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
              (std::vector<std::string>{"connect", "execute: UPDATE [dbo].[Users] SET UserRole = ? WHERE UserId = ?;",
                                        "bind: 'Modify' 'u1'"}));
    Script->Clear();
    Db::SetUserType("DSN=ops", Connector(), "u1", UserType::Application);
    log = Script->Copy();
    // The same for the type: the UPDATE names UserType alone, so a user's role is untouched by it.
    EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()),
              (std::vector<std::string>{"execute: UPDATE [dbo].[Users] SET UserType = ? WHERE UserId = ?;",
                                        "bind: 'Application' 'u1'"}));

    // A role or type without a name is never written; nothing is opened for it.
    Script->Clear();
    ZR_EXPECT_THROW_MESSAGE(
        Db::InsertUserIfNotExists("DSN=ops", Connector(), "u2", static_cast<UserRole>(5), UserType::User),
        "Invalid user role: 5");
    ZR_EXPECT_THROW_MESSAGE(Db::SetUserType("DSN=ops", Connector(), "u2", static_cast<UserType>(9)),
                            "Invalid user type: 9");
    // The empty log, without even a "connect", shows that the value is checked before the database
    // is approached.
    EXPECT_TRUE(Script->Copy().empty());
}

TEST_F(TarselUsersScripted, ASerializationFailureIsTriedAgainAndOtherSystemsAreRefused) {
    int inserts = 0;
    Script->Answer = [&](const std::string& sql) {
        // Only the first INSERT fails: the count rises for INSERT statements alone, because the
        // right side of && is not evaluated for others. 40001 is the SQLSTATE of a serialization
        // failure, the one error after which a transaction may simply be run again.
        if (sql.rfind("INSERT", 0) == 0 && ++inserts == 1)
            throw nanodbc::database_error("40001 (1205): deadlock victim", "40001", 1205);
        return std::vector<FakeSet>{Users({})};
    };
    EXPECT_TRUE(Db::InsertUserIfNotExists("DSN=ops", Connector(), "u1", UserRole::View, UserType::User));
    // The first INSERT failed and the second went through, so the caller sees true and no
    // exception.
    EXPECT_EQ(inserts, 2);
    const std::vector<std::string> log = Script->Copy();
    // One rollback and one commit: the failed attempt is undone in full before the next begins,
    // instead of being continued.
    EXPECT_EQ(std::count(log.begin(), log.end(), "rollback"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "commit"), 1);

    // Other failures pass unchanged.
    Script->Answer = [](const std::string&) -> std::vector<FakeSet> {
        // 42S02, a missing table, would fail the same way each time, so it has to reach the caller
        // with its message unchanged.
        throw nanodbc::database_error("42S02 (208): Invalid object name 'dbo.Users'.", "42S02");
    };
    ZR_EXPECT_THROW_MESSAGE(Db::GetUserRoleAndTypeMap("DSN=ops", Connector()),
                            "42S02 (208): Invalid object name 'dbo.Users'.");
    // The script still answers every statement with the 42S02 error, so getting the other message
    // shows that the database system is checked before a statement is run.
    Script->DbmsName = "Oracle";
    ZR_EXPECT_THROW_MESSAGE(Db::GetUserRoleAndTypeMap("DSN=ops", Connector()),
                            "Unsupported database system for the users table: Oracle");
}

class TarselOperatorPostgres : public ZrTesting::PostgresSuite<> {
protected:
    // Prepares the tables that the tests leave as they are. If the database could not be opened,
    // the rest is left out, since there is no server to query.
    static void SetUpTestSuite() {
        Platform::Logger::InstallLogFrontEnd();
        if (!OpenDatabase("zr_tarsel_ops"))
            return;
        ZrTesting::OdbcDrivers::Install();
        std::string sql = "CREATE SCHEMA dbo;";
        // These fourteen, with Users below and Restrictions from SetUpWithDatabase, make the
        // sixteen tables. The names are quoted because PostgreSQL turns unquoted ones into lower
        // case, and the look-up goes by exact names.
        for (const char* table :
             {"Basemaps", "Databases", "Configuration", "Lidar", "Clearances", "SpanClearances", "Dtm", "Chm",
              "Sources", "Tasks", "WorkOrders", "LAYERS", "Activities", "ActivityLink"})
            sql += std::string("CREATE TABLE dbo.\"") + table + "\" (id int4 PRIMARY KEY);";
        // There is no key and no constraint on purpose of the tests' data: null ids, null roles
        // and repeated ids can be stored, and a double insert would show as two rows.
        sql += "CREATE TABLE dbo.\"Users\" (\"UserId\" text, \"UserRole\" text, \"UserType\" text);";
        Server->Query(sql);
    }
    void SetUpWithDatabase() override {
        // Restrictions is made anew for each test, as one of them renames its column and then
        // drops it. IF EXISTS covers the first test and the one that follows the drop.
        Server->Query("DELETE FROM dbo.\"Users\"; DROP TABLE IF EXISTS dbo.\"Restrictions\";"
                      "CREATE TABLE dbo.\"Restrictions\" (id int4 PRIMARY KEY, \"Validity\" text, \"Metadata\" text);");
        Module = Core::MakeObject<TarselTests::ModuleInstanceFake>();
        // The local development setting is cleared right after this, because a test that set it
        // and stopped early would pass it on to the next.
        Module->DatabaseConnectionString = ConnectionString();
        ::unsetenv("TARSEL_LOCAL_DEVELOPMENT");
    }
    // The password stands in braces so that a character such as a semicolon in it does not end the
    // value.
    static std::string ConnectionString() {
        const ZrTesting::PostgresServer& server = Server->Server();
        return "Driver={PostgreSQL Unicode};Server=" + server.Host + ";Port=" + server.Port +
               ";Database=" + Server->Name() + ";Uid=" + server.User + ";Pwd={" + server.Password + "}";
    }
    // Each call builds a new database object and has it refreshed, so a wrapper made after an
    // ALTER or DROP sees the tables as they are then.
    static Core::Ptr<Tarsel::ITarselDatabase> Wrap() {
        return Tarsel::CreateTarselDatabase(Core::MakeObject<ZR::Database::impl::SpatialOdbcDatabaseImpl>(
            "ops", Tarsel::impl::MakeSecureString(ConnectionString())));
    }

    Core::Ptr<TarselTests::ModuleInstanceFake> Module;
};

TEST_F(TarselOperatorPostgres, NamesTheSixteenTablesAndMarksTheJsonColumns) {
    const auto wrapper = Wrap();
    using Getter = const ZR::Interfaces::IDatabaseObject* (Tarsel::ITarselDatabase::*)();
    // Each getter is paired with its table's name, so one that returns a neighbour's table fails
    // on the name even though its result is not null.
    const std::pair<Getter, const char*> tables[] = {
        {&Tarsel::ITarselDatabase::GetBasemapsTable, "Basemaps"},
        {&Tarsel::ITarselDatabase::GetDatabasesTable, "Databases"},
        {&Tarsel::ITarselDatabase::GetConfigurationTable, "Configuration"},
        {&Tarsel::ITarselDatabase::GetLidarTable, "Lidar"},
        {&Tarsel::ITarselDatabase::GetRestrictionsTable, "Restrictions"},
        {&Tarsel::ITarselDatabase::GetClearancesTable, "Clearances"},
        {&Tarsel::ITarselDatabase::GetSpanClearancesTable, "SpanClearances"},
        {&Tarsel::ITarselDatabase::GetDtmTable, "Dtm"},
        {&Tarsel::ITarselDatabase::GetChmTable, "Chm"},
        {&Tarsel::ITarselDatabase::GetSourcesTable, "Sources"},
        {&Tarsel::ITarselDatabase::GetTasksTable, "Tasks"},
        {&Tarsel::ITarselDatabase::GetWorkOrdersTable, "WorkOrders"},
        {&Tarsel::ITarselDatabase::GetLayersTable, "LAYERS"},
        {&Tarsel::ITarselDatabase::GetUsersTable, "Users"},
        {&Tarsel::ITarselDatabase::GetActivitiesTable, "Activities"},
        {&Tarsel::ITarselDatabase::GetActivityLinkTable, "ActivityLink"},
    };
    for (const auto& [getter, name] : tables) {
        SCOPED_TRACE(name);
        const ZR::Interfaces::IDatabaseObject* table = ((*wrapper).*getter)();
        // Has to end the test on null, since the next line reads the name through the pointer.
        ASSERT_NE(table, nullptr);
        EXPECT_STREQ(table->GetName(), name);
    }
    const ZR::Interfaces::IDatabaseObject* restrictions = wrapper->GetRestrictionsTable();
    for (std::uint64_t i = 0; i < restrictions->GetChildCount(); ++i) {
        const auto* column = restrictions->_abi_GetChild(static_cast<std::int32_t>(i), nullptr);
        const std::string name = column->GetName();
        // This may be null for a column without the property, so the other columns are tested for
        // null before a std::string is made from it; building one from null is undefined.
        const char* userType = column->_abi_GetProperty("user_type", nullptr);
        SCOPED_TRACE(name);
        // The database layer reads a marked column as a JSON document (value type 21).
        const std::int32_t valueType = ZR::Database::Helpers::ResolveColumnType(column);
        // Both columns are declared as text in SetUpWithDatabase, so the "json" mark does not come
        // from the type they have in the table.
        if (name == "Validity" || name == "Metadata") {
            EXPECT_STREQ(userType, "json");
            EXPECT_EQ(valueType, 21);
        } else {
            EXPECT_TRUE(userType == nullptr || std::string(userType) != "json");
            EXPECT_NE(valueType, 21);
        }
    }
    EXPECT_NE(wrapper->GetDatabase(), nullptr);
    // The name is the host from the "Server=" part of ConnectionString.
    EXPECT_STREQ(wrapper->GetServerName(), "127.0.0.1");

    // Column names are matched exactly; a missing table is no failure.
    Server->Query("ALTER TABLE dbo.\"Restrictions\" RENAME \"Validity\" TO validity;");
    // Renaming to "validity" changes the case alone, yet creating the wrapper now fails as a
    // whole. A Restrictions table is optional, but one that exists must have its JSON columns.
    ZR_EXPECT_THROW_MESSAGE(Wrap(), "Column not found!");
    Server->Query("DROP TABLE dbo.\"Restrictions\";");
    // With the table gone the wrapper is made again without complaint and the getter gives null,
    // so callers have to check for it.
    EXPECT_EQ(Wrap()->GetRestrictionsTable(), nullptr);
}

// The schema script of the operator database, on a database of its own: every table the
// program reads is found through psqlODBC, the geometry tables are spatial in EPSG:3794, and
// the users' statements and a restriction's JSON columns work on what it made.
TEST_F(TarselOperatorPostgres, TheSchemaScriptMakesEveryTableTheProgramReads) {
    std::ifstream file(ZR_OPERATOR_SCHEMA);
    ASSERT_TRUE(file) << ZR_OPERATOR_SCHEMA;
    // The extra parentheses round the first iterator keep the line from being read as the
    // declaration of a function.
    const std::string script((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A separate database is needed because the fixture's own already has a dbo schema with plain
    // tables of the same names.
    const auto made = ZrTesting::PostgresDatabase::Create("zr_tarsel_schema");
    ASSERT_NE(made, nullptr);
    // The SET goes in front so that the script's notices are not sent; only warnings and errors
    // are.
    made->Query("SET client_min_messages = warning;" + script);
    // geometry_columns is the PostGIS list of geometry columns. The sort makes the order certain,
    // and the full comparison also fails on a spatial table too many. "3 3794" is the number of
    // dimensions followed by the coordinate system.
    EXPECT_EQ(made->Query("SELECT f_table_name || ' ' || type || ' ' || coord_dimension || ' ' || srid FROM "
                          "geometry_columns WHERE f_table_schema = 'dbo' ORDER BY 1;"),
              "Activities POLYGON 3 3794\nChm POLYGON 3 3794\nClearances POLYGON 3 3794\nDtm POLYGON 3 3794\n"
              "Lidar POLYGON 3 3794\nRestrictions POLYGON 3 3794\nSpanClearances POLYGON 3 3794\n");

    const ZrTesting::PostgresServer& server = made->Server();
    // Built like ConnectionString, but with the name of the database made here.
    const std::string text = "Driver={PostgreSQL Unicode};Server=" + server.Host + ";Port=" + server.Port +
                             ";Database=" + made->Name() + ";Uid=" + server.User + ";Pwd={" + server.Password + "}";
    const auto wrapper = Tarsel::CreateTarselDatabase(
        Core::MakeObject<ZR::Database::impl::SpatialOdbcDatabaseImpl>("ops", Tarsel::impl::MakeSecureString(text)));
    using Getter = const ZR::Interfaces::IDatabaseObject* (Tarsel::ITarselDatabase::*)();
    // The seven tables marked "Spatial" are the seven that geometry_columns lists above; the other
    // nine are plain.
    const std::pair<Getter, const char*> tables[] = {
        {&Tarsel::ITarselDatabase::GetBasemapsTable, "Table"},
        {&Tarsel::ITarselDatabase::GetDatabasesTable, "Table"},
        {&Tarsel::ITarselDatabase::GetConfigurationTable, "Table"},
        {&Tarsel::ITarselDatabase::GetLidarTable, "Spatial"},
        {&Tarsel::ITarselDatabase::GetRestrictionsTable, "Spatial"},
        {&Tarsel::ITarselDatabase::GetClearancesTable, "Spatial"},
        {&Tarsel::ITarselDatabase::GetSpanClearancesTable, "Spatial"},
        {&Tarsel::ITarselDatabase::GetDtmTable, "Spatial"},
        {&Tarsel::ITarselDatabase::GetChmTable, "Spatial"},
        {&Tarsel::ITarselDatabase::GetSourcesTable, "Table"},
        {&Tarsel::ITarselDatabase::GetTasksTable, "Table"},
        {&Tarsel::ITarselDatabase::GetWorkOrdersTable, "Table"},
        {&Tarsel::ITarselDatabase::GetLayersTable, "Table"},
        {&Tarsel::ITarselDatabase::GetUsersTable, "Table"},
        {&Tarsel::ITarselDatabase::GetActivitiesTable, "Spatial"},
        {&Tarsel::ITarselDatabase::GetActivityLinkTable, "Table"},
    };
    for (const auto& [getter, kind] : tables) {
        const ZR::Interfaces::IDatabaseObject* table = ((*wrapper).*getter)();
        // Comes before the trace, which already reads the table's name.
        ASSERT_NE(table, nullptr);
        SCOPED_TRACE(table->GetName());
        EXPECT_STREQ(table->_abi_GetProperty("table_data_type", nullptr), kind);
    }

    // The users' statements on the script's table.
    Module->DatabaseConnectionString = text;
    // A quote, a semicolon and two dashes are ordinary characters in an id: the value is bound,
    // not written into the statement, and must come back from the table unchanged.
    EXPECT_TRUE(Db::InsertUserIfNotExists(Module.GetRaw(), "O'Brien; --", UserRole::Modify, UserType::User));
    // Setting the role of an id without a row adds one with the type User. The "Č" checks that ids
    // beyond ASCII pass through the driver intact.
    Db::SetUserRole(Module.GetRaw(), "Čedo", UserRole::Admin);
    const Db::RoleAndTypeMap map = Db::GetUserRoleAndTypeMap(Module.GetRaw());
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(made->Query("SELECT \"UserId\", \"UserRole\", \"UserType\" FROM dbo.\"Users\" ORDER BY 1;"),
              "O'Brien; --|Modify|User\nČedo|Admin|User\n");
}

TEST_F(TarselOperatorPostgres, RolesAndTypesOfTheUsersTable) {
    // Three of the five rows cannot be used: "admin" in the wrong case, a null id and a null role.
    // "b" is valid twice.
    Server->Query("INSERT INTO dbo.\"Users\" VALUES ('a', 'admin', 'User'), ('b', 'View', 'User'), "
                  "('b', 'Modify', 'Service'), (NULL, 'View', 'User'), ('c', NULL, 'User');");
    ZrTesting::LogCapture log;
    const Db::RoleAndTypeMap map = Db::GetUserRoleAndTypeMap(Module.GetRaw());
    EXPECT_EQ(map.size(), 1u);
    // The row with Modify and Service takes the place of the earlier one for "b", as in the
    // scripted test.
    EXPECT_EQ(map.at("b"), std::make_pair(2, 2));
    // One report for each of the three unusable rows; the repeated "b" is not reported.
    EXPECT_EQ(log.Messages(Platform::Logger::LevelError, std::vector<std::string>{"Invalid", "User row"}).size(), 3u);

    EXPECT_TRUE(Db::InsertUserIfNotExists(Module.GetRaw(), "n", UserRole::Modify, UserType::Application));
    // The id is already there, so the answer is false and the stored role and type stay as they
    // were.
    EXPECT_FALSE(Db::InsertUserIfNotExists(Module.GetRaw(), "n", UserRole::Admin, UserType::User));
    Db::SetUserRole(Module.GetRaw(), "r", UserRole::Admin);
    Db::SetUserRole(Module.GetRaw(), "n", UserRole::View);
    // "t" has no row yet, so it gets one with the role View, just as "r" above got one with the
    // type User.
    Db::SetUserType(Module.GetRaw(), "t", UserType::Service);
    // For "n" the steps add up: stored as Modify and Application, left alone by the refused
    // insert, then set to View. The type Application therefore survives.
    EXPECT_EQ(Server->Query("SELECT \"UserId\", \"UserRole\", \"UserType\" FROM dbo.\"Users\" WHERE \"UserId\" IN "
                            "('n', 'r', 't') ORDER BY 1;"),
              "n|View|Application\nr|Admin|User\nt|View|Service\n");
}

TEST_F(TarselOperatorPostgres, ParallelInsertsOfOneIdLeaveOneRow) {
    std::vector<std::thread> threads;
    // Atomic because all eight threads add to them. Exceptions are counted rather than let out,
    // since one leaving a thread would end the program.
    std::atomic<int> inserted{0};
    std::atomic<int> failed{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            try {
                inserted += Db::InsertUserIfNotExists(Module.GetRaw(), "same", UserRole::View, UserType::User) ? 1 : 0;
            } catch (const std::exception&) {
                ++failed;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // Conflicts between the threads' transactions must be settled inside the call by trying again;
    // a caller sees none of them.
    EXPECT_EQ(failed.load(), 0);
    // Exactly one caller may be told that it added the user; the other seven get false.
    EXPECT_EQ(inserted.load(), 1);
    // The table has no unique key, so the single row is the work of the serializable transaction
    // and not of a constraint.
    EXPECT_EQ(Server->Query("SELECT count(*) FROM dbo.\"Users\" WHERE \"UserId\" = 'same';"), "1\n");
}

TEST_F(TarselOperatorPostgres, TheWindowsAccountTakesItsRoleFromItsRow) {
    // The entry is looked up for the effective user, the same id that the check of IsLocalSystem
    // below uses.
    const passwd* account = getpwuid(geteuid());
    ASSERT_NE(account, nullptr);
    // Copied at once, because getpwuid returns a buffer that a later call may overwrite.
    const std::string login = account->pw_name;
    EXPECT_EQ(Windows::GetPlainUserName(), login);
    EXPECT_EQ(Windows::GetCurrentUserId(), login);

    // No row: View and User, also for the system account.
    Module->DeploymentTier = 4;
    // SetUpWithDatabase has emptied the users table, so this account has no row and the defaults
    // apply.
    auto user = Windows::GetCurrentWindowsUser(Module.GetRaw());
    EXPECT_EQ(user->GetRole(), UserRole::View);
    EXPECT_EQ(user->GetType(), UserType::User);
    EXPECT_EQ(user->GetId(), login);
    EXPECT_EQ(user->GetLoginName(), login);
    EXPECT_EQ(user->GetIdentityProviderName(), "Windows");
    EXPECT_EQ(user->GetIdentityProviderType(), Tarsel::IdentityProviderType::Windows);
    EXPECT_EQ(user->GetFullName(), user->GetUserPrincipalName());
    EXPECT_EQ(user->GetEmail(), "");
    // On this platform the system account is root, whose effective id is 0, so the expected answer
    // depends on who runs the tests.
    EXPECT_EQ(Windows::IsLocalSystem(), geteuid() == 0);

    Server->Query("INSERT INTO dbo.\"Users\" VALUES ('" + login + "', 'Modify', 'Service');");
    // LOCL alone grants nothing; with the local development setting it makes the account Admin.
    Module->DeploymentTier = 1;
    // The user is read again after the row is added; the object from the first call keeps its old
    // role.
    user = Windows::GetCurrentWindowsUser(Module.GetRaw());
    EXPECT_EQ(user->GetRole(), UserRole::Modify);
    EXPECT_EQ(user->GetType(), UserType::Service);
    ::setenv("TARSEL_LOCAL_DEVELOPMENT", "1", 1);
    // The setting raises the role above the Modify stored in the row.
    EXPECT_EQ(Windows::GetCurrentWindowsUser(Module.GetRaw())->GetRole(), UserRole::Admin);
    // The setting is still on, but at tier 2 it has no effect and the row's role returns: Admin
    // needs both tier 1 and the setting.
    Module->DeploymentTier = 2;
    EXPECT_EQ(Windows::GetCurrentWindowsUser(Module.GetRaw())->GetRole(), UserRole::Modify);
    ::unsetenv("TARSEL_LOCAL_DEVELOPMENT");

    const auto provider = Windows::CreateWindowsIdentityProvider(Module, "Windows");
    EXPECT_EQ(provider->_abi_GetType(), Tarsel::IdentityProviderType::Windows);
    // The provider knows the current account alone, not everyone in the users table.
    EXPECT_EQ(provider->GetUsers().size(), 1u);
    // The upper-case form of the login must still find the account, both as a login name and as an
    // id, so the provider compares without regard to case. The keys of the users table, by
    // contrast, are used as stored.
    std::string upper = login;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_FALSE(provider->FindUserByLoginName(upper).IsEmpty());
    EXPECT_FALSE(provider->FindUserById(upper).IsEmpty());
    EXPECT_TRUE(provider->FindUserByLoginName("nobody-here").IsEmpty());
    // The login exists, so the refusal is about the method and not about an unknown user. The
    // provider's name in the message is the one passed when it was created.
    ZR_EXPECT_THROW_MESSAGE(provider->Authenticate(login, "secret"),
                            "User authentication by username and password is not supported by this identity "
                            "provider: Windows");
}

} // namespace
