/*
 * Exercises the ODBC database classes on a live PostgreSQL server and checks the object tree,
 * query results, transactions and error texts they give. The suite's set-up creates one database
 * whose tables the tests share, so what a test commits stays there for later ones. A query goes
 * through Query to RunOne, which queues an item with OnResult, starts the connection and waits;
 * the answer comes back through two file-level variables, so one item runs at a time. Two tests
 * leave those classes out and drive nanodbc directly.
 */
#include "DatabaseTestSupport.h"

#include <ZR/Database/Odbc/Internal/OdbcConnectionImpl.h>
#include <ZR/Database/Odbc/Internal/OdbcDatabaseImpl.h>
#include <ZR/Database/Odbc/Spatial/Internal/SpatialOdbcDatabaseImpl.h>

#include <ZrTesting/CaseFile.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/OdbcDrivers.h>
#include <ZrTesting/PostgresSuite.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace DatabaseTesting;
using Data::Structures::ValueType;
using ZR::Database::impl::OdbcConnectionImpl;
using ZR::Database::impl::SpatialOdbcConnectionImpl;
using ZR::Database::impl::SpatialOdbcDatabaseImpl;
using ZR::Interfaces::IDatabaseObject;

// The callback is a plain function without a context argument, so the answer and the event to
// signal are passed through these two variables. Two items in flight at once would overwrite each
// other's answer.
Data::Variant g_result;
Platform::Threading::AlertableEvent* g_done = nullptr;

// Stores the answer before it signals, because the waiting test reads g_result as soon as the
// event is set. g_done must point at a live event when this runs. A failed item arrives here too,
// as a result whose type is ErrorCode.
void OnResult(const Data::Structures::_VARIANT*, const Data::Structures::_VARIANT* result, Core::IErrorCode**) {
    g_result = Data::Variant(result);
    g_done->Set();
}

// Follows std::getline: an empty field in the middle is kept, a last empty one is not. "a||b"
// gives three parts, "a|" gives one, and empty text gives none, so a final newline adds no empty
// line.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator))
        parts.push_back(part);
    return parts;
}

// Through psqlODBC ("PostgreSQL Unicode") on the fixture's server, compared with
// unixODBC's isql over the same driver and with psql.
class OdbcPostgres : public ZrTesting::PostgresSuite<> {
protected:
    // The log lines of the test, from its start.
    LogCapture Log;

    // When the database can't be opened this returns early and none of the tables below exist.
    static void SetUpTestSuite() {
        if (!OpenDatabase("zr_odbcpg"))
            return;
        // Comes before the tests' own connections, whose strings pick a driver by its name in
        // braces.
        ZrTesting::OdbcDrivers::Install();
        // The tables differ on purpose: roads puts text and bytea between short columns so that a
        // reordering shows, spans has a key of two columns, loose has none, and poles has a plain
        // text column with a geometry-like name beside a real geometry column. The 25 rows of
        // roads have the ids 1 to 25.
        Server->Query("CREATE SCHEMA gis;"
                      "CREATE TABLE public.roads (id int8 PRIMARY KEY, name varchar(40), note text, lanes int2, "
                      "raw bytea, placed timestamptz);"
                      "CREATE TABLE gis.spans (a int4, b int4, label text, PRIMARY KEY (a, b));"
                      "CREATE TABLE gis.loose (x float8);"
                      "CREATE VIEW gis.road_names AS SELECT id, name FROM public.roads;"
                      "INSERT INTO public.roads (id, name) SELECT g, 'road ' || g FROM generate_series(1, 25) g;"
                      "CREATE TABLE gis.poles (id int4 PRIMARY KEY, geom_note text, \"Shape\" geometry(PointZ, 3794));"
                      // The table of the dialects' case file.
                      "CREATE TABLE public.trees (id int8 PRIMARY KEY, height float8, name text, species text, "
                      "note text, attrs jsonb, geom geometry(PointZ, 3794));");
    }

    // The port is a parameter so that a test can aim the otherwise unchanged string at a port that
    // refuses it. The braces around the password keep a semicolon inside it from ending the value.
    static std::string ConnectionString(const std::string& port) {
        const ZrTesting::PostgresServer& server = Server->Server();
        return "Driver={PostgreSQL Unicode};Server=" + server.Host + ";Port=" + port + ";Database=" + Server->Name() +
               ";Uid=" + server.User + ";Pwd={" + server.Password + "}";
    }
    static std::string ConnectionString() { return ConnectionString(Server->Server().Port); }

    // isql's answer to one line ("help", "help roads", a query), one row a line, "|" between fields.
    static std::vector<std::string> Isql(const std::string& line) {
        // With -k isql takes a whole connection string in place of a data source name, -b leaves
        // out the prompts, and -d sets the field separator. The line goes in through standard
        // input and needs its newline.
        ZrTesting::CommandOptions options;
        options.input = line + "\n";
        const ZrTesting::CommandResult result =
            ZrTesting::RunCommand({"isql", "-k", ConnectionString(), "-b", "-d|"}, options);
        // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and so can't
        // stand in a function that returns one.
        EXPECT_EQ(result.status, 0) << result.output;
        return Split(result.output, '\n');
    }

    // Hands out the spatial connection under its base class, already connected. A connection that
    // isn't up is recorded as a failure, but the caller still gets the object.
    Core::Ptr<OdbcConnectionImpl> Connect() {
        auto connection = Core::MakeObject<SpatialOdbcConnectionImpl>(SecureText(ConnectionString()));
        connection->_abi_Connect();
        EXPECT_TRUE(connection->_abi_IsConnected());
        return connection;
    }

    template <class Queue>
    static Data::Variant RunOne(OdbcConnectionImpl& connection, Queue&& queue) {
        // The event and the cleared result must be in place before the item is started, since the
        // callback may come at any moment after that. Clearing also keeps the answer of an earlier
        // item from being taken for this one.
        auto done = std::make_unique<Platform::Threading::AlertableEvent>();
        g_done = done.get();
        g_result = Data::Variant();
        queue(&OnResult);
        connection.ExecuteAsync();
        // The wait has no time limit, so a callback that never comes would hang the test.
        Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(
            *done, Platform::Windows::Threading::ThreadHelpers::Infinite, true, false);
        // The event is destroyed when this function returns, so the pointer to it is dropped
        // first.
        g_done = nullptr;
        return g_result;
    }

    // Turns an error result into an exception with the same message, so that a test can catch it
    // with ErrorOf and one that expects no error fails with the server's text. The lambda may
    // capture by reference because RunOne calls it before returning.
    static Data::Table Query(OdbcConnectionImpl& connection, const std::string& sql) {
        const Data::Variant result = RunOne(
            connection, [&](ZR::Interfaces::ResultCallback callback) { connection.QueueAsync("", sql, {}, callback); });
        if (result.GetType() == ValueType::ErrorCode)
            throw std::runtime_error(std::string(result.ToErrorCode().GetMessage()));
        return result.ToTable();
    }
};

TEST_F(OdbcPostgres, RefreshListsWhatIsqlLists) {
    auto database = Core::MakeObject<SpatialOdbcDatabaseImpl>("roads", SecureText(ConnectionString()));
    Platform::Threading::AsyncTaskWithResultValue<bool> task = database->RefreshAsync();
    // The task's state and value are read only after this wait.
    task.WaitProcessingMessages();
    ASSERT_FALSE(task.IsFailed());
    ASSERT_TRUE(task.GetValue());
    ASSERT_EQ(database->GetObjectCount(), 1u);
    const IDatabaseObject* catalog = database->_abi_GetObject(0, nullptr);
    EXPECT_EQ(std::string(catalog->GetName()), Server->Name());
    // The driver's system decides the dialect of everything written here.
    EXPECT_EQ(std::string(catalog->_abi_GetProperty("database_type", nullptr)), "Postgres");

    // The tables: isql's "help" lists catalog, schema, name and type.
    // Sorted by name, with their objects.
    std::vector<std::string> ours;
    // Runs parallel to ours: the same index means the same table in both, so they have to be
    // reordered together.
    std::vector<const IDatabaseObject*> tables;
    for (std::uint64_t s = 0; s < catalog->GetChildCount(); ++s) {
        const IDatabaseObject* schema = catalog->_abi_GetChild(static_cast<std::int32_t>(s), nullptr);
        for (std::uint64_t t = 0; t < schema->GetChildCount(); ++t) {
            const IDatabaseObject* table = schema->_abi_GetChild(static_cast<std::int32_t>(t), nullptr);
            ours.push_back(std::string(schema->GetName()) + "." + table->GetName());
            tables.push_back(table);
        }
    }
    std::vector<std::string> theirs;
    // Fields 1 and 2 are the schema and the name. Lines with fewer than three fields can't hold
    // both and are passed over.
    for (const std::string& line : Isql("help")) {
        const std::vector<std::string> fields = Split(line, '|');
        if (fields.size() >= 3)
            theirs.push_back(fields[1] + "." + fields[2]);
    }
    // Sorts indices instead of the names, so that one order can be applied to both lists. Names
    // "public.roads", "gis.loose" give the order 1, 0, and both lists are then rebuilt from it.
    std::vector<std::size_t> order(ours.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ours[a] < ours[b]; });
    std::vector<std::string> sortedNames;
    std::vector<const IDatabaseObject*> sortedTables;
    for (const std::size_t i : order) {
        sortedNames.push_back(ours[i]);
        sortedTables.push_back(tables[i]);
    }
    ours = sortedNames;
    tables = sortedTables;
    // Both sides are sorted by the same byte-wise string comparison, so the server's collation
    // plays no part in the match.
    std::sort(theirs.begin(), theirs.end());
    EXPECT_EQ(ours, theirs);
    // Equal lists could both be empty or lack the same table, so a few known names are looked for
    // as well.
    for (const char* name : {"gis.loose", "gis.road_names", "gis.spans", "public.roads"})
        EXPECT_NE(std::find(ours.begin(), ours.end(), name), ours.end()) << name;

    // The columns of each table of the search path (isql names tables without their
    // schema): isql's listing, long and unlimited ones moved last in their order.
    for (const IDatabaseObject* table : tables) {
        if (std::string(table->GetParent()->GetName()) != "public")
            continue;
        std::vector<std::pair<int, std::string>> listed;
        for (const std::string& line : Isql(std::string("help ") + table->GetName())) {
            const std::vector<std::string> fields = Split(line, '|');
            // Field 13 is read below, so a shorter line has to be skipped first.
            if (fields.size() < 14)
                continue;
            const int type = std::stoi(fields[13]);
            // Field 6 is the column size and field 13 the SQL data type of ODBC's column listing;
            // -1, -10 and -4 are its long character, long wide character and long binary types. A
            // size of 0 is tested first and gives rank 2 even to a long type, a long type with a
            // size gets 1, the rest 0.
            const int rank = std::stol(fields[6]) == 0 ? 2 : type == -1 || type == -10 || type == -4 ? 1 : 0;
            listed.emplace_back(rank, fields[3]);
        }
        // The sort must be stable, as columns of equal rank have to keep the order of isql's
        // listing. In roads, created as id, name, note, lanes, raw, placed, the short columns come
        // first and note and raw move behind placed.
        std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> expected;
        for (const auto& [rank, name] : listed)
            expected.push_back(name);
        std::vector<std::string> names;
        for (std::uint64_t i = 0; i < table->GetChildCount(); ++i)
            names.emplace_back(table->_abi_GetChild(static_cast<std::int32_t>(i), nullptr)->GetName());
        EXPECT_EQ(names, expected) << table->GetName();
    }
    // Writes one line a column, with empty brackets for a column without a constraint. It doesn't
    // test for null, so the table must exist.
    const auto display = [](const IDatabaseObject* table) {
        std::string text;
        for (std::uint64_t i = 0; i < table->GetChildCount(); ++i) {
            const IDatabaseObject* column = table->_abi_GetChild(static_cast<std::int32_t>(i), nullptr);
            text += std::string(column->GetDisplayName()) + " [" +
                    column->_abi_GetProperty("constraint_type", nullptr) + "]\n";
        }
        return text;
    };
    // Depends on ours and tables still being aligned after the sort, and gives null for an unknown
    // name.
    const auto find = [&](const std::string& name) {
        const auto at = std::find(ours.begin(), ours.end(), name);
        return at == ours.end() ? nullptr : tables[static_cast<std::size_t>(at - ours.begin())];
    };
    const IDatabaseObject* roads = find("public.roads");
    ASSERT_NE(roads, nullptr);
    EXPECT_EQ(display(roads), "id (BigInt) [PRIMARY KEY]\nname (WVarchar) []\nlanes (SmallInt) []\n"
                              "placed (DateTime) []\nnote (WLongVarchar) []\nraw (LongVarbinary) []\n");
    EXPECT_EQ(display(find("gis.spans")),
              "a (Integer) [PRIMARY KEY]\nb (Integer) [PRIMARY KEY]\nlabel (WLongVarchar) []\n");
    EXPECT_EQ(display(find("gis.loose")), "x (Float) []\n");
    EXPECT_EQ(std::string(roads->_abi_GetProperty("table_data_type", nullptr)), "Table");
    // PostGIS's columns are known by their type, whatever their name; others never.
    const IDatabaseObject* poles = find("gis.poles");
    ASSERT_NE(poles, nullptr);
    EXPECT_EQ(std::string(poles->_abi_GetProperty("table_data_type", nullptr)), "Spatial");
    // A space ends each entry, so "Shape:geometry " matches only the whole type name. The search
    // for geom_note below leaves the space out and so would also catch a longer type name that
    // begins with geometry.
    std::string types;
    for (std::uint64_t i = 0; i < poles->GetChildCount(); ++i) {
        const IDatabaseObject* column = poles->_abi_GetChild(static_cast<std::int32_t>(i), nullptr);
        types += std::string(column->GetName()) + ":" + column->_abi_GetProperty("user_type", nullptr) + " ";
    }
    EXPECT_NE(types.find("Shape:geometry "), std::string::npos) << types;
    EXPECT_EQ(types.find("geom_note:geometry"), std::string::npos) << types;
}

// A database system without a dialect is refused when the connection opens, by its
// name: here SQLite through its own ODBC driver.
TEST_F(OdbcPostgres, OtherSystemsAreRefusedAtConnect) {
    // The folder object is declared first and so outlives the connection and the database that
    // point into it.
    ZrTesting::TempFolder folder;
    const std::string text = "Driver={SQLite3};Database=" + (folder / "other.db");
    auto connection = Core::MakeObject<SpatialOdbcConnectionImpl>(SecureText(text));
    ZR_EXPECT_THROW_MESSAGE(connection->_abi_Connect(), "Unsupported database system: SQLite");
    EXPECT_FALSE(connection->_abi_IsConnected());
    // The refresh finds the database unreachable at once; the log says why.
    auto database = Core::MakeObject<SpatialOdbcDatabaseImpl>("other", SecureText(text));
    ZR_EXPECT_THROW_MESSAGE(database->RefreshAsync(), "Failed to connect to the database!");
    EXPECT_TRUE(LogCapture::Contains("Unsupported database system: SQLite"));
    EXPECT_EQ(database->GetObjectCount(), 0u);
}

// Every PostgreSQL text of the dialects' case file is run by the server, through the
// driver the ODBC kind speaks to it with, each in a transaction rolled back: statements
// as they stand, fragments inside the statement they are written for. Prepared forms
// take their values elsewhere, and the "columns" forms a caller's own column text.
TEST_F(OdbcPostgres, TheDialectsPostgresTextsRunOnTheServer) {
    nanodbc::connection connection(nanodbc::to_utf16(ConnectionString()));
    // Counts the texts really run, so that a case file that yields too few lines fails the test
    // instead of passing it unnoticed.
    int run = 0;
    for (const ZrTesting::CaseLine& line : ZrTesting::ReadCaseFiles("SqlDialects", ".cases")) {
        // A line has three fields, the dialect, the form and the text; other dialects are skipped.
        if (line.Fields.size() != 3 || line.Fields[0] != "postgres")
            continue;
        const std::string& form = line.Fields[1];
        const std::string& text = line.Fields[2];
        if (form.find("Prepared") != std::string::npos || form.find(" columns") != std::string::npos)
            continue;
        std::string sql = text;
        // rfind with position 0 tests whether the form begins with the prefix. A quoted name such
        // as "a" becomes SELECT 1 AS "a"; and a literal 5 becomes SELECT 5; while forms that match
        // no prefix run unchanged.
        if (form.rfind("QuoteIdentifier ", 0) == 0)
            sql = "SELECT 1 AS " + text + ";";
        else if (form.rfind("VariantToLiteral ", 0) == 0)
            sql = "SELECT " + text + ";";
        else if (form.rfind("SelectSql_Columns", 0) == 0 || form.rfind("InsertShapeSql_Columns", 0) == 0)
            sql = "SELECT " + text + " FROM public.trees;";
        else if (form.rfind("CreateTableSql", 0) == 0)
            sql = "DROP TABLE public.trees;" + text;
        // Never committed, so its destructor rolls back at the end of each pass. That undoes even
        // the DROP TABLE, since PostgreSQL's DDL is transactional, and a text that failed doesn't
        // block the next one.
        nanodbc::transaction transaction(connection);
        const std::string error =
            ZrTesting::ErrorOf([&] { nanodbc::execute(connection, nanodbc::to_utf16(sql)).drain(); });
        EXPECT_EQ(error, ZrTesting::NoException) << line.Where() << ": " << sql;
        ++run;
    }
    EXPECT_GT(run, 30);
    // Asked over the server's own connection: trees still exists and is empty, so no drop or
    // insert of the loop was kept.
    EXPECT_EQ(Server->Query("SELECT count(*) FROM public.trees;"), "0\n");
}

TEST_F(OdbcPostgres, ARefusedConnectionFailsTheRefreshAtOnce) {
    // Only the port differs from the working string, so the password looked for in the log below
    // really was part of the text used here.
    auto database = Core::MakeObject<SpatialOdbcDatabaseImpl>("refused", SecureText(ConnectionString("1")));
    ZR_EXPECT_THROW_MESSAGE(database->RefreshAsync(), "Failed to connect to the database!");
    EXPECT_EQ(database->GetObjectCount(), 0u);
    // The driver's error is logged, the connection string never.
    EXPECT_FALSE(LogCapture::Contains(Server->Server().Password));
}

TEST_F(OdbcPostgres, QueriesCountAsIsqlCounts) {
    Core::Ptr<OdbcConnectionImpl> connection = Connect();
    // Of the ids 1 to 25 those from 8 on count, so both sides should say 18.
    const std::string sql = "SELECT count(*) AS n FROM public.roads WHERE id > 7";
    const Data::Table table = Query(*connection, sql);
    ASSERT_EQ(table.GetRowCount(), 1);
    EXPECT_EQ(std::to_string(table.GetRow(0).GetValue("n").ToInt64()), Split(Isql(sql).at(0), '|').at(0));
}

TEST_F(OdbcPostgres, TextRoundTripsWithPsql) {
    Core::Ptr<OdbcConnectionImpl> connection = Connect();
    // The word mixes characters of two, three and four bytes in UTF-8; the last one also needs two
    // units in UTF-16. It is written through the driver here and read by the server, then the next
    // row goes the other way.
    Query(*connection, "CREATE TABLE words (id int4, word text); INSERT INTO words VALUES (1, 'Čšž€😀'), (2, NULL);");
    // Without coalesce a NULL could not be told from an empty word in the text answer.
    EXPECT_EQ(Server->Query("SELECT coalesce(word, '<null>') FROM words ORDER BY id;"), "Čšž€😀\n<null>\n");
    Server->Query("INSERT INTO words VALUES (3, 'ĐŽ ''x'' 😀');");
    const Data::Table table = Query(*connection, "SELECT id, word FROM words ORDER BY id");
    ASSERT_EQ(table.GetRowCount(), 3);
    EXPECT_EQ(table.GetRow(0).GetValue("word").ToString(), "Čšž€😀");
    EXPECT_TRUE(Data::Structures::IsNullOrEmpty(table.GetRow(1).GetValue("word")));
    // The server's answer ends the row with a newline, which the value from the driver lacks.
    EXPECT_EQ(table.GetRow(2).GetValue("word").ToString() + "\n",
              Server->Query("SELECT word FROM words WHERE id = 3;"));
}

TEST_F(OdbcPostgres, AFailedItemLeavesNothing) {
    Core::Ptr<OdbcConnectionImpl> connection = Connect();
    // Created outside the item under test, so that the rollback of that item leaves the table
    // itself in place.
    Server->Query("CREATE TABLE kept (id int4);");
    // The insert succeeds and the division after it fails. A count of 0 then shows that both
    // statements shared one transaction.
    const std::string error =
        ZrTesting::ErrorOf([&] { Query(*connection, "INSERT INTO kept VALUES (1); SELECT 1 / 0;"); });
    EXPECT_NE(error.find("division by zero"), std::string::npos) << error;
    EXPECT_EQ(Server->Query("SELECT count(*) FROM kept;"), "0\n");
    // The next item starts afresh and commits.
    Query(*connection, "INSERT INTO kept VALUES (2);");
    EXPECT_EQ(Server->Query("SELECT id FROM kept;"), "2\n");
}

// The layer itself on the same driver: every result of a batch, and typed fields.
TEST_F(OdbcPostgres, BatchesGiveEveryResult) {
    nanodbc::connection connection(nanodbc::to_utf16(ConnectionString()));
    // The first result is current right after execute; next moves to a row and must come before a
    // value is read, and next_result moves on to the second statement's result.
    nanodbc::result result = nanodbc::execute(
        connection, u"SELECT 1 AS a; SELECT 'Čšž' AS b, timestamp '2024-03-05 10:20:30.25' AS t, NULL::int4 AS n");
    ASSERT_EQ(result.columns(), 1);
    ASSERT_TRUE(result.next());
    EXPECT_EQ(result.get<int>(0), 1);
    ASSERT_TRUE(result.next_result());
    ASSERT_EQ(result.columns(), 3);
    EXPECT_EQ(result.column_name(1), u"t");
    ASSERT_TRUE(result.next());
    EXPECT_EQ(result.get<std::string>(0), "Čšž");
    const nanodbc::timestamp at = result.get<nanodbc::timestamp>(1);
    EXPECT_EQ(std::vector<int>({at.year, at.month, at.day, at.hour, at.min, at.sec}),
              std::vector<int>({2024, 3, 5, 10, 20, 30}));
    // The fraction is in billionths of a second, so .25 gives 250000000.
    EXPECT_EQ(at.fract, 250000000u);
    EXPECT_TRUE(result.is_null(2));
    // One row and then two results are all the batch has, so both calls must report the end.
    EXPECT_FALSE(result.next());
    EXPECT_FALSE(result.next_result());
}

} // namespace
