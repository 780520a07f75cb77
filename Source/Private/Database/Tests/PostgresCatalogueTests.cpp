/*
 * Checks the native PostgreSQL database object: the tree of schemas, tables and columns its
 * refresh builds, the query behind the column rows, the type names its connections hold, and
 * tables whose names need quoting. Expected values are fixed text or come from queries the
 * fixture's server answers itself. A test calls Refresh first and then finds objects through
 * Schema and Child, which give null for what is missing. Work on a connection goes through RunOne,
 * whose callback hands the answer over in two file-level variables, so one item runs at a time.
 */
#include "DatabaseTestSupport.h"

#include <ZR/Database/Postgres/Internal/PgDatabaseImpl.h>
#include <ZR/Database/Postgres/Spatial/Internal/SpatialPgDatabaseImpl.h>

#include <ZrTesting/Errors.h>
#include <ZrTesting/PostgresSuite.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace DatabaseTesting;
using Data::Structures::ValueType;
using ZR::Database::impl::PgConnectionImpl;
using ZR::Database::impl::PgDatabaseImpl;
using ZR::Database::impl::SpatialPgConnectionImpl;
using ZR::Database::impl::SpatialPgDatabaseImpl;
using ZR::Interfaces::IDatabaseObject;

// Shared between OnResult and RunOne, as the callback is a plain function pointer and can't carry
// a test's own variables.
Data::Variant g_result;
Platform::Threading::AlertableEvent* g_done = nullptr;

// The value is written first and the event set last, since RunOne goes on as soon as the event is
// set.
void OnResult(const Data::Structures::_VARIANT*, const Data::Structures::_VARIANT* result, Core::IErrorCode**) {
    g_result = Data::Variant(result);
    g_done->Set();
}

// A null parent gives null, so lookups can be nested: when the schema is missing,
// Child(Schema("gis"), "roads") is null instead of a crash. Names are compared exactly, with case,
// and the first match wins.
const IDatabaseObject* Child(const IDatabaseObject* parent, const std::string& name) {
    if (parent == nullptr)
        return nullptr;
    for (std::uint64_t i = 0; i < parent->GetChildCount(); ++i) {
        const IDatabaseObject* child = parent->_abi_GetChild(static_cast<std::int32_t>(i), nullptr);
        if (child != nullptr && name == child->GetName())
            return child;
    }
    return nullptr;
}

// A missing object reads as an empty string, the same as a property without a value. Where the
// expected text is empty, the object has to be checked by itself.
std::string Property(const IDatabaseObject* object, const char* key) {
    return object != nullptr ? object->_abi_GetProperty(key, nullptr) : "";
}

// The display names of a table's columns, one a line.
std::string Columns(const IDatabaseObject* table) {
    // The loop condition tests for null before it asks for the count, so a missing table gives
    // empty text and shows up as a plain mismatch.
    std::string text;
    for (std::uint64_t i = 0; table != nullptr && i < table->GetChildCount(); ++i)
        text += std::string(table->_abi_GetChild(static_cast<std::int32_t>(i), nullptr)->GetDisplayName()) + "\n";
    return text;
}

// The server's tables are made once and shared by the suite, while the database object is a member
// and so belongs to one test.
class PostgresCatalogue : public ZrTesting::PostgresSuite<> {
protected:
    static void SetUpTestSuite() {
        if (!OpenDatabase("zr_pgcat"))
            return;
        // The extension has to come before the table that uses its pcpatch type. Two tables are
        // called roads to show that schemas keep them apart. In codes the unique constraint is
        // named a_code_key so that it sorts before the default codes_pkey, and choosing by name
        // alone would pick the wrong one.
        Server->Query("SET client_min_messages = warning; CREATE EXTENSION IF NOT EXISTS pointcloud;"
                      "CREATE SCHEMA gis;"
                      "CREATE TABLE public.roads (id int8 PRIMARY KEY, name varchar(40), geom geometry);"
                      "CREATE TABLE gis.roads (id int4 PRIMARY KEY, lanes int2);"
                      "CREATE TABLE orders (id int8 PRIMARY KEY, placed timestamptz);"
                      "CREATE TABLE order_lines (id int8 PRIMARY KEY, order_id int8 REFERENCES orders(id));"
                      "CREATE TABLE gis.clouds (id int4 PRIMARY KEY, pa pcpatch);"
                      "CREATE TABLE codes (code text, CONSTRAINT a_code_key UNIQUE (code), PRIMARY KEY (code));"
                      "CREATE VIEW gis.road_names AS SELECT id, name FROM public.roads;");
    }
    void SetUpWithDatabase() override {
        Db = Core::MakeObject<SpatialPgDatabaseImpl>("roads db", SecureText(Server->ConnectionString()));
    }

    bool Refresh() {
        // With no server to reach, this call itself throws and no task is returned, as the last
        // test shows.
        Platform::Threading::AsyncTaskWithResultValue<bool> task = Db->RefreshAsync();
        task.WaitProcessingMessages();
        // A task that didn't complete is only recorded here, since gtest's ASSERT macros can't be
        // used in a function that returns a value.
        EXPECT_TRUE(task.IsCompleted());
        return task.GetValue();
    }

    // Gives null until a refresh has produced exactly one catalog. The pointer belongs to the
    // present tree, so it should be fetched again after each refresh.
    const IDatabaseObject* Schema(const std::string& name) const {
        return Db->GetObjectCount() == 1 ? Child(Db->_abi_GetObject(0, nullptr), name) : nullptr;
    }

    // Queues one item with the callback on the connection, runs it and waits.
    template <class Queue>
    static Data::Variant RunOne(PgConnectionImpl& connection, Queue&& queue) {
        // The event, the pointer to it and the empty result are set up before the item is started,
        // because the callback may run at once on another thread.
        auto done = std::make_unique<Platform::Threading::AlertableEvent>();
        g_done = done.get();
        g_result = Data::Variant();
        queue(&OnResult);
        connection.ExecuteAsync();
        Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(
            *done, Platform::Windows::Threading::ThreadHelpers::Infinite, true, false);
        // The event ends with this function, so the shared pointer must not keep its address.
        g_done = nullptr;
        return g_result;
    }

    // Empty text stands for any result that isn't an error. Comparing it with "" makes a failing
    // test print the server's message.
    static std::string ErrorText(const Data::Variant& result) {
        return result.GetType() == ValueType::ErrorCode ? std::string(result.ToErrorCode().GetMessage()) : "";
    }

    // Held as the base class though it is created as the spatial one, so the tests go through the
    // common interface.
    Core::Ptr<PgDatabaseImpl> Db;
};

TEST_F(PostgresCatalogue, RefreshBuildsTheTree) {
    ASSERT_TRUE(Refresh());
    ASSERT_EQ(Db->GetObjectCount(), 1u);
    const IDatabaseObject* catalog = Db->_abi_GetObject(0, nullptr);
    EXPECT_EQ(std::string(catalog->GetName()), Server->Name());
    EXPECT_EQ(catalog->GetType(), 2);
    EXPECT_EQ(Property(catalog, "database_type"), "Postgres");
    // The server has these schemas, but the tree must leave them out.
    for (const char* hidden : {"pg_toast", "pg_catalog", "information_schema"})
        EXPECT_EQ(Child(catalog, hidden), nullptr) << hidden;

    const IDatabaseObject* roads = Child(Schema("public"), "roads");
    const IDatabaseObject* gisRoads = Child(Schema("gis"), "roads");
    ASSERT_NE(roads, nullptr);
    ASSERT_NE(gisRoads, nullptr);
    // Same name, different schema: the two must be separate objects and not one merged table.
    EXPECT_NE(roads, gisRoads);
    EXPECT_EQ(roads->GetType(), 5);
    EXPECT_EQ(Columns(roads), "id (int8) PRIMARY KEY\nname (varchar)\ngeom (geometry)\n");
    EXPECT_EQ(Columns(gisRoads), "id (int4) PRIMARY KEY\nlanes (int2)\n");
    const IDatabaseObject* id = roads->_abi_GetChild(0, nullptr);
    EXPECT_EQ(id->GetType(), 7);
    // PostgreSQL itself names an unnamed primary key after the table, with _pkey added.
    EXPECT_EQ(Property(id, "constraint_name"), "roads_pkey");
    EXPECT_EQ(Property(id, "user_type"), "int8");
    EXPECT_EQ(Property(roads->_abi_GetChild(1, nullptr), "constraint_type"), "");

    // A referenced key is listed once, the referencing column with its foreign key;
    // a column under a primary key and a unique constraint shows the primary key.
    EXPECT_EQ(Columns(Child(Schema("public"), "orders")), "id (int8) PRIMARY KEY\nplaced (timestamptz)\n");
    EXPECT_EQ(Columns(Child(Schema("public"), "order_lines")), "id (int8) PRIMARY KEY\norder_id (int8) FOREIGN KEY\n");
    EXPECT_EQ(Columns(Child(Schema("public"), "codes")), "code (text) PRIMARY KEY\n");

    EXPECT_EQ(Property(roads, "table_data_type"), "Spatial");
    EXPECT_EQ(Property(gisRoads, "table_data_type"), "Table");
    EXPECT_EQ(Property(Child(Schema("gis"), "clouds"), "table_data_type"), "PointCloud");
    const IDatabaseObject* view = Child(Schema("gis"), "road_names");
    ASSERT_NE(view, nullptr);
    // A view has the same type number as a table; it differs below by having no key on id.
    EXPECT_EQ(view->GetType(), 5);
    EXPECT_EQ(Columns(view), "id (int8)\nname (varchar)\n");

    // Every column once, in the server's order.
    std::string listed;
    // The schemas are named in the order of the query's ORDER BY, while the order of tables and
    // columns comes from the tree. Lines are written as the server prints them, such as
    // gis|roads|id, so one comparison covers missing, doubled and misplaced columns.
    for (const char* schema : {"gis", "public"})
        for (std::uint64_t t = 0; t < Schema(schema)->GetChildCount(); ++t) {
            const IDatabaseObject* table = Schema(schema)->_abi_GetChild(static_cast<std::int32_t>(t), nullptr);
            for (std::uint64_t c = 0; c < table->GetChildCount(); ++c)
                listed += std::string(schema) + "|" + table->GetName() + "|" +
                          table->_abi_GetChild(static_cast<std::int32_t>(c), nullptr)->GetName() + "\n";
        }
    EXPECT_EQ(
        listed,
        Server->Query("SELECT table_schema, table_name, column_name FROM information_schema.columns "
                      "WHERE table_schema IN ('gis', 'public') ORDER BY table_schema, table_name, ordinal_position;"));

    // A child index outside the list fails.
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** error) { roads->_abi_GetChild(99, error); }),
              "invalid vector subscript");
}

// The refresh's column rows are those of the information schema's views, row by row and in
// order, for the server's owner and for a role that may read only part of the tables.
TEST_F(PostgresCatalogue, TheColumnRowsAreThoseOfTheInformationSchema) {
    // DISTINCT ON keeps one constraint a column. False sorts before true, so the comparison with
    // PRIMARY KEY puts a primary key first and the name decides among the rest. Column ref of
    // table c is under a_fk and c_pk: a_fk comes first by name, yet c_pk is kept. The LEFT JOIN
    // keeps columns that have no constraint.
    const std::string informationSchema =
        "SELECT c.table_catalog, c.table_schema, c.table_name, c.column_name, c.ordinal_position, c.udt_name, "
        "k.constraint_name, k.constraint_type FROM information_schema.columns AS c LEFT JOIN ("
        "SELECT DISTINCT ON (kcu.table_schema, kcu.table_name, kcu.column_name) kcu.table_schema, kcu.table_name, "
        "kcu.column_name, tc.constraint_name, tc.constraint_type FROM information_schema.key_column_usage AS kcu "
        "JOIN information_schema.table_constraints AS tc ON tc.constraint_schema = kcu.constraint_schema AND "
        "tc.constraint_name = kcu.constraint_name AND tc.table_schema = kcu.table_schema AND "
        "tc.table_name = kcu.table_name ORDER BY kcu.table_schema, kcu.table_name, kcu.column_name, "
        "tc.constraint_type <> 'PRIMARY KEY', tc.constraint_name) AS k ON k.table_schema = c.table_schema AND "
        "k.table_name = c.table_name AND k.column_name = c.column_name WHERE c.table_schema NOT IN "
        "('information_schema', 'pg_catalog') ORDER BY c.table_schema, c.table_name, c.ordinal_position;";
    // Starts by dropping what an interrupted run may have left, the role included, since roles
    // belong to the whole server and outlive a database. The search path sends the unqualified
    // names into the oddly named schema and still finds the geometry type in public. The tables
    // cover a dropped column, a domain, arrays, shared and overlapping keys, views and partitions;
    // the grants then give the reader whole tables, a single column, or insert only.
    Server->Query(R"(
SET client_min_messages = warning;
DROP SCHEMA IF EXISTS "Odd ""Cols""" CASCADE;
DROP ROLE IF EXISTS zr_pgcat_reader;
CREATE SCHEMA "Odd ""Cols""";
SET search_path = "Odd ""Cols""", public;
CREATE DOMAIN positive AS int4 CHECK (VALUE > 0);
CREATE TABLE a (id int PRIMARY KEY, code text UNIQUE, g geometry(Point,3794), tags text[], n positive, gone int);
ALTER TABLE a DROP COLUMN gone;
CREATE TABLE b (x int, y int, a_id int REFERENCES a(id), label varchar(20), PRIMARY KEY (x, y),
                CONSTRAINT b_label_key UNIQUE (label, x));
CREATE TABLE "T 1" (k bigserial PRIMARY KEY, v numeric(10,2), ts timestamptz);
CREATE TABLE c (id int, ref int, CONSTRAINT c_id UNIQUE (id), CONSTRAINT a_fk FOREIGN KEY (ref) REFERENCES a(id),
                CONSTRAINT z_check CHECK (id > 0), CONSTRAINT c_pk PRIMARY KEY (ref));
CREATE VIEW v AS SELECT id, code, g FROM a;
CREATE MATERIALIZED VIEW m AS SELECT id FROM a;
CREATE TABLE p (id int, day date, PRIMARY KEY (id, day)) PARTITION BY RANGE (day);
CREATE TABLE p1 PARTITION OF p FOR VALUES FROM ('2020-01-01') TO ('2021-01-01');
CREATE TABLE secret (id int PRIMARY KEY, s text, pub text);
CREATE TABLE written (id int PRIMARY KEY, s text);
CREATE ROLE zr_pgcat_reader;
GRANT USAGE ON SCHEMA "Odd ""Cols""" TO zr_pgcat_reader;
GRANT SELECT ON a, b, v TO zr_pgcat_reader;
GRANT SELECT (pub) ON secret TO zr_pgcat_reader;
GRANT INSERT ON written TO zr_pgcat_reader;
)");
    const std::string owner = Server->Query(informationSchema);
    // Two equal answers could both lack the hard cases, so the reference is checked for them
    // first: ref must show its primary key, and n, declared with a domain, the base type int4 and
    // no constraint.
    EXPECT_NE(owner.find("|Odd \"Cols\"|c|ref|2|int4|c_pk|PRIMARY KEY"), std::string::npos) << owner;
    EXPECT_NE(owner.find("|Odd \"Cols\"|a|n|5|int4||"), std::string::npos) << owner;
    EXPECT_EQ(Server->Query(PgDatabaseImpl::ColumnsQuery), owner);
    // The role is set in the same text as the query it is meant for. The views list only what the
    // current role has some right to, so the answer is shorter than the owner's.
    const std::string reader = Server->Query("SET ROLE zr_pgcat_reader; " + informationSchema);
    // INSERT alone is enough for the columns to be listed, and a right beyond SELECT is what makes
    // the table's constraints visible to a role that doesn't own it.
    EXPECT_NE(reader.find("|Odd \"Cols\"|written|id|1|int4|written_pkey|PRIMARY KEY"), std::string::npos) << reader;
    // Only the column pub of secret was granted, so s must not appear.
    EXPECT_EQ(reader.find("|Odd \"Cols\"|secret|s|"), std::string::npos) << reader;
    EXPECT_EQ(Server->Query("SET ROLE zr_pgcat_reader; " + std::string(PgDatabaseImpl::ColumnsQuery)), reader);
    // The schema goes first, because PostgreSQL refuses to drop a role that still holds rights on
    // existing objects.
    Server->Query("SET client_min_messages = warning; DROP SCHEMA \"Odd \"\"Cols\"\"\" CASCADE; "
                  "DROP ROLE zr_pgcat_reader;");
}

TEST_F(PostgresCatalogue, ConnectionsKeepTheTypesOfTheirTime) {
    // Created before the first refresh, so it gets the type names known at that time.
    Core::Ptr<ZR::Interfaces::IConnection> before = Db->CreateConnection();
    ASSERT_NE(dynamic_cast<SpatialPgConnectionImpl*>(before.GetRaw()), nullptr);
    ASSERT_TRUE(Refresh());
    Core::Ptr<ZR::Interfaces::IConnection> after = Db->CreateConnection();
    // 20 is PostgreSQL's number for int8. The early connection doesn't know it and answers "text",
    // even though the refresh has run since; the later one has the real name.
    EXPECT_EQ(dynamic_cast<PgConnectionImpl*>(before.GetRaw())->GetTypes().GetTypeName(20), "text");
    EXPECT_EQ(dynamic_cast<PgConnectionImpl*>(after.GetRaw())->GetTypes().GetTypeName(20), "int8");
    EXPECT_EQ(Db->GetTypes().GetTypeName(1184), "timestamptz");

    // A second refresh replaces the tree; objects held from the first keep their names.
    Core::Ptr<IDatabaseObject> held(const_cast<IDatabaseObject*>(Child(Schema("public"), "roads")));
    ASSERT_TRUE(Refresh());
    // The old object is still alive, so the new one can't have been given its address and the
    // inequality is meaningful.
    EXPECT_NE(Child(Schema("public"), "roads"), held.GetRaw());
    EXPECT_EQ(std::string(held->GetName()), "roads");
    EXPECT_EQ(held->GetChildCount(), 3u);
    EXPECT_EQ(Property(held.GetRaw(), "table_data_type"), "Spatial");
}

TEST_F(PostgresCatalogue, QuotedNamesEndToEnd) {
    ASSERT_TRUE(Refresh());
    Core::Ptr<ZR::Interfaces::IConnection> created = Db->CreateConnection();
    auto* connection = dynamic_cast<PgConnectionImpl*>(created.GetRaw());
    connection->_abi_Connect();
    ASSERT_TRUE(connection->_abi_IsConnected());

    Data::Table odd;
    // The table name holds a double quote, which ends a quoted identifier unless doubled, and the
    // second column and its values a single quote, which does the same to a literal.
    odd.SetName("t\"x");
    Data::Column id = odd.AddColumn("id", ValueType::Int32);
    Data::Column ok = odd.AddColumn("o'k", ValueType::String);
    for (int i = 1; i <= 3; ++i) {
        // Three rows, with the ids 1 to 3 and the texts "it's 1" to "it's 3".
        Data::Row row(Core::Ptr<Data::Interfaces::IRow>(odd.GetInterface()->AddRow()));
        row.SetValue(id, Data::Variant(std::int32_t{i}));
        row.SetValue(ok, Data::Variant::FromString("it's " + std::to_string(i)));
    }
    const IDatabaseObject* gis = Schema("gis");
    // Both steps run inside one queued transaction, and the table must be created before its rows
    // are inserted. The lambda captures nothing and works only on the table it is given.
    const Data::Variant made = RunOne(*connection, [&](ZR::Interfaces::ResultCallback callback) {
        connection->QueueTransactionAsync(gis, nullptr, odd.GetInterface().GetRaw(), {}, callback,
                                          [](ZR::Database::impl::DbTableBaseImpl* table) {
                                              table->CreateTable();
                                              table->InsertAllRows();
                                          });
    });
    ASSERT_EQ(ErrorText(made), "");
    // Asks the server itself, so the names are checked without the tree. In gis only the new table
    // begins with t.
    EXPECT_EQ(Server->Query("SELECT table_name, column_name FROM information_schema.columns WHERE table_schema = "
                            "'gis' AND table_name LIKE 't%' ORDER BY ordinal_position;"),
              "t\"x|id\nt\"x|o'k\n");

    // The tree is as old as its last refresh, so the new table is found only after another one.
    // That replaces the tree, and gis from above isn't used any more.
    ASSERT_TRUE(Refresh());
    const IDatabaseObject* table = Child(Schema("gis"), "t\"x");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->GetChildCount(), 2u);
    EXPECT_EQ(std::string(table->_abi_GetChild(1, nullptr)->GetName()), "o'k");

    // A connection keeps the types of the moment it was created, so the reader is made after the
    // refresh.
    Core::Ptr<ZR::Interfaces::IConnection> fresh = Db->CreateConnection();
    auto* reader = dynamic_cast<PgConnectionImpl*>(fresh.GetRaw());
    reader->_abi_Connect();
    // With 1 and 1 the answer is a single row, the second of the three, "it's 2".
    const Data::Variant page = RunOne(*reader, [&](ZR::Interfaces::ResultCallback callback) {
        reader->QueueSelectAsync(table, {}, 1, 1, {}, callback);
    });
    ASSERT_EQ(ErrorText(page), "");
    ASSERT_EQ(page.ToTable().GetRowCount(), 1);
    EXPECT_EQ(page.ToTable().GetRow(0).GetValue("o'k").ToString(), "it's 2");
    const Data::Variant count = RunOne(
        *reader, [&](ZR::Interfaces::ResultCallback callback) { reader->QueueCountAsync(table, {}, {}, callback); });
    EXPECT_EQ(count.ToUInt64(), 3u);
    // The suite's tests share gis, so the extra table is removed again; inside the quoted name the
    // quote is doubled.
    Server->Query("DROP TABLE gis.\"t\"\"x\";");
}

TEST_F(PostgresCatalogue, AFailedConnectLeavesTheTree) {
    ASSERT_TRUE(Refresh());
    // Taken before the failed attempt, to be compared with the count after it.
    const std::uint64_t schemas = Db->_abi_GetObject(0, nullptr)->GetChildCount();
    // A second object with its own connection text. The timeout of two seconds bounds the wait if
    // the port doesn't refuse at once.
    Core::Ptr<PgDatabaseImpl> unreachable = Core::MakeObject<SpatialPgDatabaseImpl>(
        "nowhere", SecureText("host=127.0.0.1 port=1 dbname=none connect_timeout=2"));
    // The exception leaves RefreshAsync itself, so there is no task to wait for. FAIL records the
    // failure and returns from the test.
    try {
        unreachable->RefreshAsync();
        FAIL() << "refresh without a server";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Failed to connect to the database!");
    }
    // The object that failed has no tree at all, and the one refreshed before still has as many
    // schemas as it had.
    EXPECT_EQ(unreachable->GetObjectCount(), 0u);
    EXPECT_EQ(Db->_abi_GetObject(0, nullptr)->GetChildCount(), schemas);
}

} // namespace
