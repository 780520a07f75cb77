/*
 * Drives the ODBC database classes through a fake driver whose listings, answers and failures come
 * from one shared script, then compares the object tree, the logged driver calls and the delivered
 * results with expected values. The fixture fills the script and builds the database; a test
 * refreshes it to get tree objects, opens a separate connection and passes those objects to the
 * queueing methods. Queued items do nothing until the queue is run, and their result comes back
 * through a callback that stores it in globals and wakes the waiting test. Plain tests cover the
 * connection text and type code helpers, and one test reads a real SQLite file and compares it
 * with what the sqlite3 shell prints.
 */
#include "DatabaseTestSupport.h"
#include <ZrTesting/OdbcFake.h>

#include <ZR/Database/Helpers.h>
#include <ZR/Database/Odbc/Internal/OdbcConnectionImpl.h>
#include <ZR/Database/Odbc/Internal/OdbcDatabaseImpl.h>
#include <ZR/Database/Odbc/Internal/OdbcQuery.h>
#include <ZR/Database/Odbc/Internal/OdbcTypes.h>
#include <ZR/Database/Odbc/Spatial/Internal/SpatialOdbcDatabaseImpl.h>

#include <ZrTesting/Exceptions.h>
#include <ZrTesting/OdbcDrivers.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <Data/Array.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace DatabaseTesting;
using namespace OdbcTesting;
using Data::Structures::ValueType;
using ZR::Database::impl::OdbcConnectionImpl;
using ZR::Database::impl::OdbcObjectImpl;
using ZR::Database::impl::SpatialOdbcConnectionImpl;
using ZR::Database::impl::SpatialOdbcDatabaseImpl;
using ZR::Interfaces::IDatabaseObject;

// OnResult has no parameter for state of the test, so the result and the event pass through
// globals. That allows one item in flight at a time.
Data::Variant g_result;
// Points to the event of the RunOne call in progress and is null otherwise. OnResult dereferences
// it unchecked, so it may be handed to an item only while RunOne waits for that item.
Platform::Threading::AlertableEvent* g_done = nullptr;

void OnResult(const Data::Structures::_VARIANT*, const Data::Structures::_VARIANT* result, Core::IErrorCode**) {
    // The result is stored before the event is set, because the waiting test reads it as soon as
    // it wakes.
    g_result = Data::Variant(result);
    g_done->Set();
}

// Queues one item with the callback, runs the queue and waits for the delivery.
template <class Queue>
Data::Variant RunOne(OdbcConnectionImpl& connection, Queue&& queue) {
    auto done = std::make_unique<Platform::Threading::AlertableEvent>();
    // The event must be published before the queue runs, since the delivery may come at any moment
    // after that.
    g_done = done.get();
    // Clears the value of the previous run, so that an old result can't pass for this one.
    g_result = Data::Variant();
    // The functor only queues its item; the run starts with ExecuteAsync. Its captures by
    // reference stay valid because RunOne returns after the delivery.
    queue(&OnResult);
    connection.ExecuteAsync();
    // The wait has no time limit: an item whose callback is not called hangs the test instead of
    // failing it.
    Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(
        *done, Platform::Windows::Threading::ThreadHelpers::Infinite, true, false);
    // Reset while the event still exists; it is destroyed when this function returns.
    g_done = nullptr;
    return g_result;
}

// Gives an empty text for any result that is not an error code, so comparing with "" checks for
// success.
std::string ErrorText(const Data::Variant& result) {
    return result.GetType() == ValueType::ErrorCode ? std::string(result.ToErrorCode().GetMessage()) : "";
}

// Finds the first child whose name matches exactly, so "sys" and "Sys" are different children. A
// null parent gives null, which lets lookups be nested without a check at each level; a missing
// schema then shows up as a missing table.
const IDatabaseObject* Child(const IDatabaseObject* parent, const std::string& name) {
    for (std::uint64_t i = 0; parent != nullptr && i < parent->GetChildCount(); ++i) {
        const IDatabaseObject* child = parent->_abi_GetChild(static_cast<std::int32_t>(i), nullptr);
        if (child != nullptr && name == child->GetName())
            return child;
    }
    return nullptr;
}

std::string Property(const IDatabaseObject* object, const char* key) {
    const char* value = object != nullptr ? object->_abi_GetProperty(key, nullptr) : nullptr;
    return value != nullptr ? value : "<none>";
}

// Display name and the properties of each column, one a line.
std::string Columns(const IDatabaseObject* table) {
    std::string text;
    // A null table gives an empty text, so a failed lookup ends as a failed comparison and not as
    // a crash.
    for (std::uint64_t i = 0; table != nullptr && i < table->GetChildCount(); ++i) {
        const IDatabaseObject* column = table->_abi_GetChild(static_cast<std::int32_t>(i), nullptr);
        text += std::string(column->GetDisplayName()) + " | " + Property(column, "type") + " " +
                Property(column, "user_type") + " " + Property(column, "column_size") + " [" +
                Property(column, "constraint_type") + "]\n";
    }
    return text;
}

// The names follow the order of the ODBC column listing, and AddColumn fills its rows by position.
// Moving or inserting a name here shifts the meaning of its indexes.
FakeSet ColumnListing() {
    FakeSet set;
    for (const char* name :
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE",
          "BUFFER_LENGTH", "DECIMAL_DIGITS", "NUM_PREC_RADIX", "NULLABLE", "REMARKS", "COLUMN_DEF", "SQL_DATA_TYPE"})
        set.Column(name, -9);
    return set;
}

// Writes the type code to position 13 (SQL_DATA_TYPE) and leaves position 4 (DATA_TYPE) at its
// default. The types expected in the tree can therefore only come from SQL_DATA_TYPE.
void AddColumn(FakeSet& set, const std::string& schema, const std::string& table, const std::string& column,
               std::int64_t type, std::int64_t size, const std::string& catalog = "forest") {
    // One value for each of the 14 names in ColumnListing.
    std::vector<FakeValue> row(14);
    row[0] = catalog;
    row[1] = schema;
    row[2] = table;
    row[3] = column;
    row[6] = size;
    row[13] = type;
    set.Row(row);
}

// Holds a script shared with the fake connectors. Because it is shared, a test can change Refuse,
// ColumnsError or Answer after the database or connection was made, and the next driver call
// follows the change.
class OdbcKind : public ::testing::Test {
protected:
    // The log lines of the test, from its start.
    LogCapture Log;

    void SetUp() override {
        Script = std::make_shared<FakeScript>();
        Script->Catalogs = FakeScript::Listing({"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE"});
        // "forest" is listed twice and must give one object; "empty" has no tables and must still
        // appear.
        Script->Catalogs.Row({std::string("forest")}).Row({std::string("empty")}).Row({std::string("forest")});
        Script->Tables = FakeScript::Listing({"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE"});
        // The five rows are a plain table, a view in a skipped schema, a system table in a schema
        // that differs from the skipped one only by case, a view with a composite key, and a table
        // of a catalog that is not listed.
        Script->Tables.Row({std::string("forest"), std::string("dbo"), std::string("trees"), std::string("TABLE")})
            .Row({std::string("forest"), std::string("sys"), std::string("objects"), std::string("VIEW")})
            .Row({std::string("forest"), std::string("Sys"), std::string("kept"), std::string("SYSTEM TABLE")})
            .Row({std::string("forest"), std::string("dbo"), std::string("spans"), std::string("VIEW")})
            .Row({std::string("elsewhere"), std::string("dbo"), std::string("lost"), std::string("TABLE")});
        Script->Columns = ColumnListing();
        // The long column comes first in the listing and last but one in the expected tree, so the
        // test can tell sorted columns from listed ones.
        AddColumn(Script->Columns, "dbo", "trees", "notes", -10, 1073741823);
        AddColumn(Script->Columns, "dbo", "trees", "id", 4, 10);
        AddColumn(Script->Columns, "dbo", "trees", "GEOM_2", -151, 2147483647);
        AddColumn(Script->Columns, "dbo", "trees", "picture", -3, 0);
        AddColumn(Script->Columns, "dbo", "trees", "height", 8, 15);
        AddColumn(Script->Columns, "dbo", "trees", "planted", 9, 23);
        AddColumn(Script->Columns, "dbo", "trees", "age", -6, 3);
        AddColumn(Script->Columns, "sys", "objects", "object_id", 4, 10);
        AddColumn(Script->Columns, "Sys", "kept", "k", 4, 10);
        AddColumn(Script->Columns, "dbo", "spans", "from_id", 4, 10);
        AddColumn(Script->Columns, "dbo", "spans", "to_id", 4, 10);
        // Four columns probe how a geometry is recognised. With type -151, "ogr_geometry" gets the
        // user type "geometry" while "shape" and "ogr_geo" keep "-151"; "geom" has type 12 and
        // stays SQL_VARCHAR. Both the type code and the name count.
        AddColumn(Script->Columns, "dbo", "spans", "ogr_geometry", -151, 2147483647);
        AddColumn(Script->Columns, "dbo", "spans", "shape", -151, 2147483647);
        AddColumn(Script->Columns, "dbo", "spans", "ogr_geo", -151, 2147483647);
        AddColumn(Script->Columns, "dbo", "spans", "geom", 12, 50);
        // A relation the table listing does not name (an index, a table made meanwhile).
        AddColumn(Script->Columns, "dbo", "trees_pkey", "id", 4, 10);
        // Key listings are looked up by "catalog.schema.table". "forest.Sys.kept" gets no entry,
        // which makes it the table without a primary key in the later tests.
        Script->Keys["forest.dbo.trees"] =
            FakeScript::Listing({"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "KEY_SEQ", "PK_NAME"});
        Script->Keys["forest.dbo.trees"].Row(
            {std::string("forest"), std::string("dbo"), std::string("trees"), std::string("id")});
        // Copies the listing for its column headers; the rows are replaced right after.
        Script->Keys["forest.dbo.spans"] = Script->Keys["forest.dbo.trees"];
        // Two columns form one composite key, and both must be marked. The third entry names a
        // column that the column listing does not have and must be passed over without failing the
        // refresh.
        Script->Keys["forest.dbo.spans"].Rows = {
            {std::string("forest"), std::string("dbo"), std::string("spans"), std::string("from_id")},
            {std::string("forest"), std::string("dbo"), std::string("spans"), std::string("to_id")},
            {std::string("forest"), std::string("dbo"), std::string("spans"), std::string("no_such_column")}};
        Db = Core::MakeObject<SpatialOdbcDatabaseImpl>("forest db", SecureText("Driver=fake;Pwd=secret"),
                                                       FakeConnector(Script));
    }

    // Gives true only for a task that completed without failure and returned true. The order of
    // the checks matters: the value is read only once the task is known to have succeeded. An
    // exception thrown by RefreshAsync itself, before there is a task, passes through to the test.
    bool Refresh() {
        Platform::Threading::AsyncTaskWithResultValue<bool> task = Db->RefreshAsync();
        task.WaitProcessingMessages();
        return task.IsCompleted() && !task.IsFailed() && task.GetValue();
    }

    // A connection of the fake driver, connected.
    Core::Ptr<OdbcConnectionImpl> Connect() {
        auto connection = Core::MakeObject<SpatialOdbcConnectionImpl>(SecureText("Driver=fake"), FakeConnector(Script));
        connection->_abi_Connect();
        // EXPECT is used because the fatal ASSERT macros of GoogleTest work only in functions
        // returning void.
        EXPECT_TRUE(connection->_abi_IsConnected());
        // Drops the calls made while connecting, so the log of a test starts with the first call
        // of its item. The exact logs and the fixed indexes into them rely on this.
        Script->Clear();
        return connection;
    }

    std::shared_ptr<FakeScript> Script;
    Core::Ptr<SpatialOdbcDatabaseImpl> Db;
};

TEST_F(OdbcKind, RefreshBuildsTheTreeFromTheCatalogueCalls) {
    ASSERT_TRUE(Refresh());
    // Three catalog rows, one of them a duplicate, give two objects.
    ASSERT_EQ(Db->GetObjectCount(), 2u);
    const IDatabaseObject* forest = Db->_abi_GetObject(0, nullptr);
    const IDatabaseObject* empty = Db->_abi_GetObject(1, nullptr);
    EXPECT_EQ(std::string(forest->GetName()), "forest");
    EXPECT_EQ(Property(forest, "database_type"), "MSSQL");
    EXPECT_EQ(empty->GetChildCount(), 0u);
    // "sys" is skipped, "Sys" is kept; a table of an unlisted catalog is not taken.
    ASSERT_EQ(forest->GetChildCount(), 2u);
    EXPECT_EQ(Child(forest, "sys"), nullptr);
    const IDatabaseObject* dbo = Child(forest, "dbo");
    ASSERT_NE(Child(forest, "Sys"), nullptr);
    EXPECT_EQ(Columns(Child(Child(forest, "Sys"), "kept")), "k (Integer) | 4 SQL_INTEGER 10 []\n");
    // "lost" belongs to the schema name "dbo" too, but in the catalog "elsewhere". Matching by
    // schema name alone would put it here.
    EXPECT_EQ(Child(dbo, "lost"), nullptr);

    const IDatabaseObject* trees = Child(dbo, "trees");
    ASSERT_NE(trees, nullptr);
    // In the column order below, the type decides what counts as long, not the size: "notes" (-10,
    // size 1073741823) moves back while "GEOM_2" (-151, size 2147483647) stays second. "picture"
    // has size 0, which stands for unlimited, and goes last.
    EXPECT_EQ(Property(trees, "table_data_type"), "Spatial");
    // Long columns, then those of unlimited size, come last; the rest keep their order.
    EXPECT_EQ(Columns(trees), "id (Integer) | 4 SQL_INTEGER 10 [PRIMARY KEY]\n"
                              "GEOM_2 (-151) | -151 geometry 2147483647 []\n"
                              "height (Double) | 8 SQL_DOUBLE 15 []\n"
                              "planted (DateTime) | 9 SQL_DATETIME 23 []\n"
                              "age (TinyInt) | -6 SQL_TINYINT 3 []\n"
                              "notes (WLongVarchar) | -10 SQL_WLONGVARCHAR 1073741823 []\n"
                              "picture (Varbinary) | -3 SQL_VARBINARY 0 []\n");
    const IDatabaseObject* spans = Child(dbo, "spans");
    EXPECT_EQ(Property(spans, "table_data_type"), "Spatial");
    EXPECT_EQ(Columns(spans), "from_id (Integer) | 4 SQL_INTEGER 10 [PRIMARY KEY]\n"
                              "to_id (Integer) | 4 SQL_INTEGER 10 [PRIMARY KEY]\n"
                              "ogr_geometry (-151) | -151 geometry 2147483647 []\n"
                              "shape (-151) | -151 -151 2147483647 []\n"
                              "ogr_geo (-151) | -151 -151 2147483647 []\n"
                              "geom (Varchar) | 12 SQL_VARCHAR 50 []\n");
    EXPECT_EQ(trees->GetDatabase(), Db.GetRaw());

    // The catalogue is read once, with one key listing per table, on the refresh worker.
    std::vector<std::string> calls;
    std::vector<std::string> threads;
    {
        // The log is also written from the refresh worker. Both lists are copied under one lock,
        // so that entry i of one belongs to entry i of the other.
        std::lock_guard lock(Script->Mutex);
        calls = Script->Log;
        threads = Script->Threads;
    }
    // RefreshAsync throws on a refused connection before it returns a task, so one connect comes
    // ahead of the background work. Key listings are asked for only for tables kept in the tree:
    // there is none for "objects", "lost" or "trees_pkey".
    EXPECT_EQ(calls,
              (std::vector<std::string>{"connect", "connect", "catalogs", "tables", "columns", "keys forest.dbo.trees",
                                        "keys forest.dbo.spans", "keys forest.Sys.kept"}));
    ASSERT_EQ(threads.size(), calls.size());
    // Entry 2 is the "catalogs" call. Linux keeps at most 15 characters of a thread name, so the
    // expected name is cut to "Odbc refresh wo".
    EXPECT_EQ(threads[2], std::string("Odbc refresh worker").substr(0, 15));

    // Refreshing again replaces the tree.
    ASSERT_TRUE(Refresh());
    // The count would be 4 if the second refresh added to the tree.
    EXPECT_EQ(Db->GetObjectCount(), 2u);
}

TEST_F(OdbcKind, RefusedDataSourceKeepsTheTree) {
    ASSERT_TRUE(Refresh());
    Script->Refuse = true;
    // The refusal is thrown by the call itself and not reported through a task, and it must come
    // before the existing tree is touched.
    ZR_EXPECT_THROW_MESSAGE(Db->RefreshAsync(), "Failed to connect to the database!");
    EXPECT_EQ(Db->GetObjectCount(), 2u);
}

TEST_F(OdbcKind, AFailedCatalogueCallFailsTheTask) {
    // The catalog and table listings still succeed, so the refresh fails halfway through.
    Script->ColumnsError = "HY000 (0): listing refused";
    Platform::Threading::AsyncTaskWithResultValue<bool> task = Db->RefreshAsync();
    task.WaitProcessingMessages();
    EXPECT_TRUE(task.IsFailed());
    // The driver's text must reach the task unchanged.
    EXPECT_EQ(task.GetErrorMessage(), "HY000 (0): listing refused");
    // What was built before the failure stays.
    ASSERT_EQ(Db->GetObjectCount(), 2u);
    // The table is there although its columns could not be read, so tables enter the tree before
    // the column listing is evaluated.
    EXPECT_NE(Child(Child(Db->_abi_GetObject(0, nullptr), "dbo"), "trees"), nullptr);
}

TEST_F(OdbcKind, ItemsWriteTheDialectsStatements) {
    ASSERT_TRUE(Refresh());
    const IDatabaseObject* trees = Child(Child(Db->_abi_GetObject(0, nullptr), "dbo"), "trees");
    Core::Ptr<OdbcConnectionImpl> connection = Connect();
    FakeSet columns;
    columns.Column("id", 4)
        .Column("notes", -10, 0)
        .Column("height", 8)
        .Column("raw", -4, 2147483647)
        .Column("label", -9, 50);
    // Answers by the start of the statement; rfind with position 0 tests for a prefix. The column
    // set is captured by value because the script outlives the locals of the test. Statements with
    // no match get no result set, which counts as success.
    Script->Answer = [columns](const std::string& sql) {
        if (sql.rfind("SELECT TOP(0)", 0) == 0)
            return std::vector<FakeSet>{columns};
        if (sql.rfind("SELECT COUNT(*)", 0) == 0) {
            FakeSet count;
            // The count column has an empty name, as SQL Server leaves COUNT(*) unnamed, so the
            // value can't be looked up by a name.
            count.Column("", 4).Row({std::int64_t{7}});
            return std::vector<FakeSet>{count};
        }
        return std::vector<FakeSet>{};
    };

    const Data::Variant page = RunOne(*connection, [&](ZR::Interfaces::ResultCallback callback) {
        // The 5 and 10 come back as "OFFSET 5 ROWS FETCH NEXT 10 ROWS ONLY" in the expected
        // statement.
        connection->QueueSelectAsync(trees, {}, 5, 10, {}, callback);
    });
    ASSERT_EQ(ErrorText(page), "");
    // The TOP(0) probes return no rows and serve to learn the columns. The probe lists id, notes,
    // height, raw, label; the select moves the long "raw" and then "notes", of size 0, behind the
    // others. Ordering by the key column is needed since SQL Server accepts OFFSET only after
    // ORDER BY. The whole item runs between switching autocommit off and on.
    EXPECT_EQ(Script->Copy(), (std::vector<std::string>{
                                  "autocommit off",
                                  "direct: SELECT TOP(0) * FROM [dbo].[trees]",
                                  "direct: SELECT TOP(0) * FROM [dbo].[trees]",
                                  "execute: SELECT [id], [height], [label], [raw], [notes] FROM [dbo].[trees] ORDER BY "
                                  "[id] OFFSET 5 ROWS FETCH NEXT 10 ROWS ONLY;",
                                  "commit",
                                  "autocommit on",
                              }));

    // Clears the recorded calls; the Answer function stays in place and serves the count below.
    Script->Clear();
    const Data::Variant count = RunOne(*connection, [&](ZR::Interfaces::ResultCallback callback) {
        connection->QueueCountAsync(trees, {}, {}, callback);
    });
    ASSERT_EQ(ErrorText(count), "");
    // The driver delivers a signed integer, but the count must arrive as UInt64.
    EXPECT_EQ(count.GetType(), ValueType::UInt64);
    EXPECT_EQ(count.ToUInt64(), 7u);
    EXPECT_EQ(Script->Copy()[2], "direct: SELECT COUNT(*) FROM [dbo].[trees] ;");

    // Table edits go in one batch; its text is the dialect's, one statement a line.
    Data::Table rows;
    // The call below passes the schema and no table object, so this name is what leads to
    // [dbo].[trees] in the statements.
    rows.SetName("trees");
    Data::Column id = rows.AddColumn("id", ValueType::Int32);
    Data::Column label = rows.AddColumn("label", ValueType::String);
    Data::Row row(Core::Ptr<Data::Interfaces::IRow>(rows.GetInterface()->AddRow()));
    row.SetValue(id, Data::Variant(std::int32_t{3}));
    // The expected literal is N'o''k Čšž': the quote is doubled, and the N prefix keeps characters
    // outside the server's code page.
    row.SetValue(label, Data::Variant::FromString("o'k Čšž"));
    Script->Clear();
    const Data::Variant edited = RunOne(*connection, [&](ZR::Interfaces::ResultCallback callback) {
        connection->QueueTransactionAsync(trees->GetParent(), nullptr, rows.GetInterface().GetRaw(), {}, callback,
                                          [&](ZR::Database::impl::DbTableBaseImpl* table) {
                                              // The functor records edits on the table object,
                                              // which turns them into text. The insert names both
                                              // columns, while the delete of the same row uses
                                              // only the key: WHERE [id] = 3.
                                              table->InsertRow(rows.GetRow(0));
                                              table->DeleteRow(rows.GetRow(0));
                                          });
    });
    EXPECT_EQ(ErrorText(edited), "");
    EXPECT_EQ(Script->Copy(), (std::vector<std::string>{
                                  "autocommit off",
                                  "direct: INSERT INTO [dbo].[trees] ([id], [label]) VALUES (3,N'o''k Čšž');\n"
                                  "DELETE FROM [dbo].[trees] WHERE [id] = 3;\n",
                                  "commit",
                                  "autocommit on",
                              }));
}

TEST_F(OdbcKind, FailedItemsRollBackEverything) {
    ASSERT_TRUE(Refresh());
    const IDatabaseObject* trees = Child(Child(Db->_abi_GetObject(0, nullptr), "dbo"), "trees");
    Core::Ptr<OdbcConnectionImpl> connection = Connect();
    // SQL Server reports a later statement's error only when its result is reached.
    Script->Answer = [](const std::string&) {
        // The first result succeeds and the second carries the error. The item has to step through
        // all results of the batch before it may commit, or the failure would go unnoticed.
        FakeSet failed;
        failed.Error = "Violation of PRIMARY KEY constraint";
        return std::vector<FakeSet>{FakeSet(), failed};
    };
    const Data::Variant result = RunOne(*connection, [&](ZR::Interfaces::ResultCallback callback) {
        // Here the table object is given and the rows are null, which is enough for an edit that
        // needs no row values.
        connection->QueueTransactionAsync(trees->GetParent(), trees, nullptr, {}, callback,
                                          [](ZR::Database::impl::DbTableBaseImpl* table) { table->DeleteAllRows(); });
    });
    EXPECT_EQ(ErrorText(result), "Violation of PRIMARY KEY constraint");
    const std::vector<std::string> log = Script->Copy();
    // Guards the index below, since size() - 2 would wrap around on a shorter log.
    ASSERT_GE(log.size(), 2u);
    // The rollback must come before autocommit is switched back on, because switching it on
    // commits an open transaction in ODBC.
    EXPECT_EQ(log[log.size() - 2], "rollback");
    EXPECT_EQ(log.back(), "autocommit on");
    EXPECT_TRUE(LogCapture::Has(Platform::Logger::LevelError, "", "Exception: Violation of PRIMARY KEY constraint"));

    // A table without key: select and count use "id", edits without rows refuse it.
    const IDatabaseObject* kept = Child(Child(Db->_abi_GetObject(0, nullptr), "Sys"), "kept");
    const Data::Variant refused = RunOne(*connection, [&](ZR::Interfaces::ResultCallback callback) {
        // The refusal arrives through the callback as an error result. The select on a catalog
        // object below differs: it throws while queueing, so nothing is queued and its null
        // callback is not needed.
        connection->QueueTransactionAsync(nullptr, kept, nullptr, {}, callback,
                                          [](ZR::Database::impl::DbTableBaseImpl*) {});
    });
    EXPECT_EQ(ErrorText(refused), "Table does not contain primary key!");
    ZR_EXPECT_THROW_MESSAGE(connection->QueueSelectAsync(Db->_abi_GetObject(0, nullptr), {}, 0, 0, {}, nullptr),
                            "tableObject is not of table type");
}

TEST_F(OdbcKind, FieldsTakeTheirValueTypes) {
    Core::Ptr<OdbcConnectionImpl> connection = Connect();
    Script->Answer = [](const std::string&) {
        FakeSet set;
        // The codes are those of the driver, and each column checks one conversion. "nothing" has
        // an integer type but a null value.
        set.Column("tiny", -6)
            .Column("bit", -7)
            .Column("shape", -151)
            .Column("at", -155)
            .Column("n", 2)
            .Column("big", -5)
            .Column("text", -9)
            .Column("nothing", 4);
        // 200 doesn't fit a signed byte, so "tiny" must be read as unsigned. 9007199254740993 is
        // 2^53 + 1, which a double would round to 9007199254740992, so "big" must not pass through
        // floating point. The last character of the text needs a surrogate pair in UTF-16.
        set.Row({std::int64_t{200}, std::int64_t{2}, std::vector<std::uint8_t>{1, 2, 3},
                 std::string("2024-03-05 10:20:30.1234567 +01:00"), std::string("12.5"), std::int64_t{9007199254740993},
                 std::string("Čšž€😀"), std::monostate()});
        // Fills only the first two of the eight columns.
        set.Row({std::int64_t{1}, std::int64_t{1}});
        return std::vector<FakeSet>{set};
    };
    const Data::Variant result = RunOne(*connection, [&](ZR::Interfaces::ResultCallback callback) {
        connection->QueueAsync("", "SELECT * FROM typed", {}, callback);
    });
    ASSERT_EQ(ErrorText(result), "");
    const Data::Table table = result.ToTable();
    ASSERT_EQ(table.GetRowCount(), 2);
    const Data::Row row = table.GetRow(0);
    EXPECT_EQ(row.GetValue("tiny").GetType(), ValueType::Byte);
    EXPECT_EQ(row.GetValue("tiny").ToInt64(), 200);
    EXPECT_EQ(row.GetValue("bit").GetType(), ValueType::Bool);
    // The driver's value 2 reads as 0, and the 1 in the second row reads as 1.
    EXPECT_EQ(row.GetValue("bit").ToInt64(), 0);
    EXPECT_EQ(table.GetRow(1).GetValue("bit").ToInt64(), 1);
    EXPECT_EQ(row.GetValue("shape").ToArray().GetInterface()->GetSize(), 3u);
    // Only the type is compared here, not the time or how the +01:00 offset is applied.
    EXPECT_EQ(row.GetValue("at").GetType(), ValueType::DateTime);
    EXPECT_DOUBLE_EQ(row.GetValue("n").ToDouble(), 12.5);
    EXPECT_EQ(row.GetValue("big").ToInt64(), 9007199254740993);
    EXPECT_EQ(row.GetValue("text").ToString(), "Čšž€😀");
    EXPECT_TRUE(Data::Structures::IsNullOrEmpty(row.GetValue("nothing")));
    // Filling the row while reading must not leave it marked as an edit.
    EXPECT_FALSE(row.GetInterface()->IsModified());
    // Entry 1 follows "autocommit off" directly, so a statement given as text is run without a
    // TOP(0) probe.
    EXPECT_EQ(Script->Copy()[1], "execute: SELECT * FROM typed");
}

TEST_F(OdbcKind, RunsNeedAConnection) {
    auto connection = Core::MakeObject<SpatialOdbcConnectionImpl>(SecureText("Driver=fake"), FakeConnector(Script));
    // Queueing works without a connection; the check comes when the queue is run.
    connection->QueueAsync("", "SELECT 1", {}, nullptr);
    ZR_EXPECT_THROW_MESSAGE(connection->ExecuteAsync(), "Not connected to the database!");
    // The refused run leaves the item in the queue.
    EXPECT_EQ(connection->GetQueue().Size(), 1u);
    // Disconnecting a connection that was not opened must pass without an exception.
    connection->_abi_Disconnect();
    // The asynchronous connect settles on this thread; a refused one reports false.
    Script->Refuse = true;
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    connection->_abi_ConnectAsync(task.GetAddressOf());
    ASSERT_FALSE(task.IsEmpty());
    // Waits while handling the messages of this thread, which the connect needs in order to settle
    // here.
    task->WaitProcessingMessages();
    EXPECT_FALSE(connection->_abi_IsConnected());
    Script->Refuse = false;
    Core::Ptr<Platform::Interfaces::IAsyncTask> again;
    connection->_abi_ConnectAsync(again.GetAddressOf());
    again->WaitProcessingMessages();
    EXPECT_TRUE(connection->_abi_IsConnected());
    EXPECT_TRUE(connection->_abi_ClearQueue());
}

TEST(OdbcTls, UncheckedCertificatesToRemoteServersAreNamed) {
    struct Case {
        const char* Text;
        bool Warn;
        const char* Server;
    };
    // A warning takes a remote server together with an explicit Encrypt=no or
    // TrustServerCertificate set to yes or true; leaving both out gives none. The server is
    // reported without the "tcp:" prefix, the port, the instance name or the IPv6 brackets. In the
    // last case "Server=evil" sits inside a braced password and must be read as part of that
    // value, not as a key.
    for (const Case& c : std::vector<Case>{
             {"Driver={ODBC Driver 18 for SQL Server};Server=tcp:db.example.org,1433;TrustServerCertificate=yes", true,
              "db.example.org"},
             {"Driver=x;SERVER=db.example.org\\SQL1;Encrypt=no", true, "db.example.org"},
             {"Driver=x;Server=db.example.org;Encrypt=yes", false, ""},
             {"Driver=x;Server=db.example.org", false, ""},
             {"Driver=x;Server=localhost;TrustServerCertificate=yes", false, ""},
             {"Driver=x;Server=127.0.0.1,1433;Encrypt=no", false, ""},
             {"Driver=x;Server=(localdb)\\v11;Encrypt=no", false, ""},
             {"Driver=x;Pwd={a;Server=evil};Server=[2001:db8::1]:1433;TrustServerCertificate=true", true,
              "2001:db8::1"}}) {
        // Made anew for each case, so a case without a warning must find it still empty and not
        // see the server of the case before.
        std::string server;
        std::string setting;
        EXPECT_EQ(ZR::Database::impl::IsUnverifiedOdbcServer(c.Text, server, setting), c.Warn) << c.Text;
        EXPECT_EQ(server, c.Server) << c.Text;
    }
}

// The lost connection's message names the server (or the data source) and the database,
// never the password, and keeps the driver's reason.
TEST(OdbcConnectionLost, TheMessageNamesTheServerAndDatabaseOnly) {
    struct Case {
        const char* Text;
        const char* Reason;
        const char* Message;
    };
    // A separate Port is joined as ":6543", while a server text with its own prefix and port is
    // kept as written, unlike in the certificate check. "Initial Catalog" counts as the database
    // name. A reason follows a colon; without one the sentence ends after "lost". The data source
    // case has no database, so the part in parentheses is left out.
    for (const Case& c : std::vector<Case>{
             {"Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=6543;Database=ops;Uid=u;Pwd={Se;cret}", "",
              "The connection to the database server 127.0.0.1:6543 (database \"ops\") was lost."},
             {"Driver=x;Server=tcp:db.example.org,1433;Initial Catalog=Tarsel;Pwd=Secret-1",
              "08S01 (10054): Communication link failure",
              "The connection to the database server tcp:db.example.org,1433 (database \"Tarsel\") was lost: 08S01 "
              "(10054): Communication link failure."},
             {"DSN=operators;Pwd=Secret-1", "",
              "The connection to the database server of data source operators was "
              "lost."}}) {
        EXPECT_EQ(ZR::Database::impl::OdbcConnectionLostText(c.Text, c.Reason), c.Message) << c.Text;
    }
}

TEST_F(OdbcKind, TheWarningNamesTheServerNeverTheString) {
    // Drops earlier lines, so that both checks below see only what this connection logs.
    LogCapture::Clear();
    auto connection = Core::MakeObject<SpatialOdbcConnectionImpl>(
        SecureText("Driver=fake;Server=db.example.org;Uid=sa;Pwd=s3cret;TrustServerCertificate=yes"),
        FakeConnector(Script));
    connection->_abi_Connect();
    EXPECT_TRUE(LogCapture::Has(Platform::Logger::LevelWarn, "",
                                "The certificate of ODBC server db.example.org is not verified "
                                "(TrustServerCertificate=yes)"));
    EXPECT_FALSE(LogCapture::Contains("s3cret"));
}

TEST(OdbcTypeTable, NamesTextsAndValueTypes) {
    struct Case {
        int Code;
        const char* Name;
        const char* Text;
        ValueType Type;
    };
    // A code without a name is given as its number, for both name and text. The value type is
    // looked up separately: -151 and -155 have no name but still map to Array and DateTime, while
    // 42 has neither and maps to Unknown.
    for (const Case& c : std::vector<Case>{{4, "SQL_INTEGER", "Integer", ValueType::Int32},
                                           {9, "SQL_DATETIME", "DateTime", ValueType::DateTime},
                                           {-6, "SQL_TINYINT", "TinyInt", ValueType::Byte},
                                           {-11, "SQL_GUID", "Uuid", ValueType::Uuid},
                                           {110, "SQL_INTERVAL_DAY_TO_SECOND", "IntervalDayToSecond", ValueType::Int32},
                                           {-151, "-151", "-151", ValueType::Array},
                                           {-155, "-155", "-155", ValueType::DateTime},
                                           {42, "42", "42", ValueType::Unknown}}) {
        EXPECT_EQ(ZR::Database::OdbcTypeName(c.Code), c.Name);
        EXPECT_EQ(ZR::Database::OdbcTypeText(c.Code), c.Text);
        EXPECT_EQ(ZR::Database::OdbcTypeToValueType(c.Code), static_cast<std::int32_t>(c.Type)) << c.Code;
    }
}

// Through SQLite's ODBC driver, compared with the sqlite3 shell on the same file: the
// kind's reading of a result. The kind itself refuses SQLite when it connects (it has no
// dialect for it), so the statement runs on the driver's own connection.
TEST(OdbcSqliteDriver, TextAndNullsReadAsTheShellReadsThem) {
    ZrTesting::OdbcDrivers::Install();
    ZrTesting::TempFolder folder;
    const std::string path = folder / "kind.db";
    // The shell creates the file, so the data does not depend on the code under test. The three
    // rows are text beyond ASCII, a null and an empty string.
    ASSERT_EQ(ZrTesting::RunCommand({"sqlite3", path,
                                     "CREATE TABLE t (id INTEGER, name TEXT); INSERT INTO t VALUES (1, 'Čšž€😀'), "
                                     "(2, NULL), (3, '');"})
                  .status,
              0);
    auto refused = Core::MakeObject<SpatialOdbcConnectionImpl>(SecureText("Driver=SQLite3;Database=" + path));
    // The refusal comes while connecting, once the driver has told which system it is.
    ZR_EXPECT_THROW_MESSAGE(refused->_abi_Connect(), "Unsupported database system: SQLite");
    nanodbc::connection connection(nanodbc::to_utf16("Driver=SQLite3;Database=" + path));
    nanodbc::statement statement(connection, u"SELECT id, name FROM t ORDER BY id", 0);
    const Data::Table table = ZR::Database::Helpers::ExecuteQuery(statement);
    ASSERT_EQ(table.GetRowCount(), 3);
    std::string read;
    for (std::int64_t i = 0; i < table.GetRowCount(); ++i) {
        const Data::Variant name = table.GetRow(i).GetValue("name");
        // The shell prints "[]" for the empty string and "<null>" for the null, so the comparison
        // holds only if the two stay distinct in the table. The line break after each name matches
        // the shell's one line per row.
        read += (Data::Structures::IsNullOrEmpty(name) ? std::string("<null>") : "[" + name.ToString() + "]") + "\n";
    }
    const ZrTesting::CommandResult shell = ZrTesting::RunCommand(
        {"sqlite3", path,
         "SELECT CASE WHEN name IS NULL THEN '<null>' ELSE '[' || name || ']' END FROM t ORDER BY id;"});
    EXPECT_EQ(read, shell.output);
}

} // namespace
