/*
 * Checks the helpers that read a catalogue tree (keys, geometry, schemas, database info, column
 * types) and the calls that validate such objects before a transaction or a max-id query, along
 * with the choice of SQL dialect and the lost-connection text. The trees are built in memory from
 * catalog, schema, table and column objects, and refusals are compared by their exact error text.
 * The column-type mapping is shared by the whole process, so the test that replaces it restores it
 * through a scope guard.
 */
#include "DatabaseTestSupport.h"

#include <ZR/Database/Helpers.h>

#include <ZrTesting/Errors.h>

#include <ZR/Database/Odbc/MSSQLStatements.h>
#include <ZR/Database/Postgres/PostgresStatements.h>

#include <gtest/gtest.h>

#include <memory>

#include <string>
#include <vector>

namespace {

using namespace DatabaseTesting;
using ZR::Api::Database::DatabaseObject;
using ZR::Database::DatabaseType;
namespace Helpers = ZR::Database::Helpers;
using Data::Structures::ValueType;

// The parent is linked both ways: the object gets it in its constructor, and AddChild lets scans
// from above find the object. A null parent makes a root; the class must then be written out, as
// it cannot be deduced from nullptr. The kinds used in these tests are 2 for a catalog, 4 for a
// schema, 5 for a table and 7 for a column.
template <class ObjectClass>
Core::Ptr<ObjectClass> Make(ObjectClass* parent, const std::string& name, std::int32_t kind) {
    Core::Ptr<ObjectClass> object = Core::MakeObject<ObjectClass>(parent, name, name, kind);
    if (parent != nullptr)
        parent->AddChild(object);
    return object;
}

// catalog db (database_type given) / schema public / table roads with columns.
template <class ObjectClass>
struct Tree {
    // The type is stored as plain text and is not checked here, so tests can pass names that the
    // helpers do not recognise.
    explicit Tree(const std::string& databaseType = "Postgres") {
        Catalog = Make<ObjectClass>(nullptr, "db", 2);
        Catalog->SetProperty("database_type", databaseType);
        Schema = Make(Catalog.GetRaw(), "public", 4);
        Table = Make(Schema.GetRaw(), "roads", 5);
    }
    // Constraint, user type and type are separate properties, and the helpers read different ones:
    // key scans the constraint, geometry scans the user type. An empty text stands for a property
    // without content.
    Core::Ptr<ObjectClass> Column(const std::string& name, const std::string& constraint, const std::string& userType,
                                  const std::string& type = "") {
        Core::Ptr<ObjectClass> column = Make(Table.GetRaw(), name, 7);
        column->SetProperty("column_name", name);
        column->SetProperty("constraint_type", constraint);
        column->SetProperty("user_type", userType);
        column->SetProperty("type", type);
        return column;
    }
    // These references keep the nodes alive while the tests pass raw pointers around.
    Core::Ptr<ObjectClass> Catalog, Schema, Table;
};

// A kind's column-type mapping taken away for a test and given back at its end.
class MappingPutAside {
public:
    // Registering returns the mapping that was there before, and registering null leaves the kind
    // without one. One call therefore both saves and removes it.
    explicit MappingPutAside(DatabaseType type)
        : m_type(type), m_kept(Helpers::RegisterColumnTypeMapping(type, nullptr)) {}
    // Overwrites whatever the test registered in between, so the test need not remove its own
    // mapping.
    ~MappingPutAside() { Helpers::RegisterColumnTypeMapping(m_type, m_kept); }
    // A copy would put the mapping back a second time, possibly over a later one.
    MappingPutAside(const MappingPutAside&) = delete;
    MappingPutAside& operator=(const MappingPutAside&) = delete;

private:
    DatabaseType m_type;
    Helpers::ColumnTypeMapping m_kept;
};

using OdbcTree = Tree<ZR::Database::impl::OdbcObjectImpl>;
using RemoteTree = Tree<ZR::Database::impl::RemoteObjectImpl>;

TEST(DatabaseHelpers, ColumnScansTakeTheFirstMatchingColumn) {
    OdbcTree tree;
    // On a table without columns the question is answered with false, while the getters throw.
    EXPECT_FALSE(Helpers::HasPrimaryKey(tree.Table.GetRaw()));
    EXPECT_EQ(ZrTesting::ErrorOf([&] { Helpers::GetPrimaryKeyColumn(tree.Table.GetRaw()); }),
              "Table does not contain primary key!");
    EXPECT_EQ(ZrTesting::ErrorOf([&] { Helpers::GetGeometryColumn(tree.Table.GetRaw()); }),
              "Table does not contain any geometry!");

    // Both texts are in the wrong case, and the comparison is case-sensitive, so this first column
    // matches neither scan.
    tree.Column("name", "primary key", "GEOMETRY");
    Make(tree.Table.GetRaw(), "index", 4); // not a column: skipped
    tree.Column("id", "PRIMARY KEY", "int");
    // Second primary key but first geometry: the key scan has already stopped at "id", and the
    // geometry scan takes this one ahead of "shape".
    tree.Column("gid", "PRIMARY KEY", "geometry");
    tree.Column("shape", "", "geometry");

    EXPECT_EQ(Helpers::GetPrimaryKeyColumn(tree.Table.GetRaw()).GetName(), "id");
    EXPECT_EQ(Helpers::GetGeometryColumnName(tree.Table.GetRaw(), "geom"), "gid");
    // The fallback name is used for a null object. An object that is present but is no table is an
    // error instead.
    EXPECT_EQ(Helpers::GetGeometryColumnName(DatabaseObject(), "geom"), "geom");
    EXPECT_EQ(ZrTesting::ErrorOf([&] { Helpers::GetGeometryColumnName(tree.Schema.GetRaw(), "geom"); }),
              "Database object must be table");
    // There is no fallback here: a null object throws rather than counting as a table without a
    // key.
    EXPECT_EQ(ZrTesting::ErrorOf([&] { Helpers::HasPrimaryKey(DatabaseObject()); }),
              "Null pointer exception! Interface is not accessible: struct ZR::Interfaces::IDatabaseObject");
}

TEST(DatabaseHelpers, SchemasAndDatabaseInfo) {
    OdbcTree tree("MSSQL");
    EXPECT_TRUE(Helpers::IsSchema(tree.Schema.GetRaw()));
    EXPECT_FALSE(Helpers::IsSchema(tree.Table.GetRaw()));
    EXPECT_FALSE(Helpers::IsSchema(DatabaseObject()));
    // Has the same kind as a schema but hangs below one instead of below the catalog, so the kind
    // alone does not make a schema.
    auto nested = Make(tree.Schema.GetRaw(), "inner", 4);
    EXPECT_FALSE(Helpers::IsSchema(nested.GetRaw()));

    // The name and type are those of the catalog, found by going up from the table through its
    // schema.
    Helpers::DatabaseInfo info = Helpers::GetDatabaseInfo(tree.Table.GetRaw());
    EXPECT_EQ(info.Name, "db");
    EXPECT_EQ(info.Type, DatabaseType::MSSQL);
    // A schema is accepted as a starting point too, but the catalog itself is refused.
    EXPECT_EQ(Helpers::GetDatabaseInfo(tree.Schema.GetRaw()).Name, "db");
    EXPECT_EQ(ZrTesting::ErrorOf([&] { Helpers::GetDatabaseInfo(tree.Catalog.GetRaw()); }),
              "Database object must be table");
    EXPECT_EQ(ZrTesting::ErrorOf([&] { Helpers::GetDatabaseInfo(DatabaseObject()); }), "Table object cannot be null");

    // With no catalog above the schema the lookup does not fail: it gives an empty name and the
    // type Unknown.
    auto lonelySchema = Make<ZR::Database::impl::OdbcObjectImpl>(nullptr, "s", 4);
    auto lonelyTable = Make(lonelySchema.GetRaw(), "t", 5);
    info = Helpers::GetDatabaseInfo(lonelyTable.GetRaw());
    EXPECT_EQ(info.Name, "");
    EXPECT_EQ(info.Type, DatabaseType::Unknown);
}

TEST(DatabaseHelpers, ColumnTypesByCatalogueKind) {
    OdbcTree odbc;
    EXPECT_EQ(Helpers::ResolveColumnType(odbc.Column("doc", "", "json", "-9").GetRaw()),
              static_cast<std::int32_t>(ValueType::JsonDocument));
    EXPECT_EQ(Helpers::ResolveColumnType(odbc.Column("name", "", "nvarchar", "12").GetRaw()),
              static_cast<std::int32_t>(ValueType::String));
    EXPECT_EQ(Helpers::ResolveColumnType(odbc.Column("geom", "", "geometry", "-151").GetRaw()),
              static_cast<std::int32_t>(ValueType::Array));
    // For ODBC columns the type property has to hold a number as text. "int" is none, and the
    // exception of the conversion comes through unchanged.
    EXPECT_EQ(ZrTesting::ErrorOf([&] { Helpers::ResolveColumnType(odbc.Column("x", "", "", "int").GetRaw()); }),
              "invalid stoi argument");
    EXPECT_EQ(Helpers::OdbcTypeToValueType(107), static_cast<std::int32_t>(ValueType::Int32));
    EXPECT_EQ(Helpers::OdbcTypeToValueType(-155), static_cast<std::int32_t>(ValueType::DateTime));
    // A code without a mapping gives Unknown and does not throw.
    EXPECT_EQ(Helpers::OdbcTypeToValueType(99), static_cast<std::int32_t>(ValueType::Unknown));

    // The type name is matched with its case, so "postgres" is not recognised. ResolveDatabaseType
    // then throws, while GetDatabaseInfo answers Unknown for the same tree.
    RemoteTree remote("postgres");
    auto column = remote.Column("id", "", "", "int4");
    EXPECT_EQ(ZrTesting::ErrorOf([&] { Helpers::ResolveDatabaseType(column.GetRaw()); }), "Bad optional access");
    EXPECT_EQ(Helpers::GetDatabaseInfo(remote.Table.GetRaw()).Type, DatabaseType::Unknown);
    RemoteTree dda("DDA");
    EXPECT_EQ(ZrTesting::ErrorOf([&] { Helpers::ResolveColumnType(dda.Column("id", "", "", "x").GetRaw()); }),
              "Unsupported column!");

    // SQLite columns go through the mapping the SQLite kind installs. The kind's own mapping,
    // which any SQLite database of an earlier test installs for the process, is put aside
    // for the test and back after it.
    Tree<ZR::Database::impl::SqliteObjectImpl> sqlite("SQLite");
    auto text = sqlite.Column("name", "", "", "TEXT");
    auto blob = sqlite.Column("data", "", "", "BLOB");
    // Called here so that the test does not depend on an earlier one having installed the mapping.
    Helpers::RegisterSqliteColumnTypes();
    // Kept for comparison after the block, to show that the same mapping answers again.
    const std::int32_t kindsBlob = Helpers::ResolveColumnType(blob.GetRaw());
    EXPECT_EQ(kindsBlob, static_cast<std::int32_t>(ValueType::Array));
    {
        // Without a mapping even a TEXT column is unsupported. The block limits how long the
        // process goes without the real one.
        const MappingPutAside aside(DatabaseType::SQLite);
        EXPECT_EQ(ZrTesting::ErrorOf([&] { Helpers::ResolveColumnType(text.GetRaw()); }), "Unsupported column!");
        // Answers differently from the kind's own mapping for BLOB (0 instead of Array), so the
        // checks can tell which of the two is in use.
        Helpers::RegisterColumnTypeMapping(DatabaseType::SQLite, [](const std::string& declared) {
            return declared == "TEXT" ? static_cast<std::int32_t>(ValueType::String) : 0;
        });
        EXPECT_EQ(Helpers::ResolveColumnType(text.GetRaw()), static_cast<std::int32_t>(ValueType::String));
        // The value of the mapping is passed on as it is; 0 is not turned into an error.
        EXPECT_EQ(Helpers::ResolveColumnType(blob.GetRaw()), 0);
    }
    EXPECT_EQ(Helpers::ResolveColumnType(blob.GetRaw()), kindsBlob) << "the kind's mapping is back";
}

TEST(DatabaseHelpers, TransactionContextsCheckTheirObjects) {
    auto connection = Core::MakeObject<TestConnectionImpl>();
    OdbcTree tree;
    auto nested = Make(tree.Schema.GetRaw(), "inner", 4);
    EXPECT_EQ(ZrTesting::ErrorOf([&] {
                  // The schema is refused for its place in the tree, as it lies below another
                  // schema, and this shows although the table is null.
                  connection->PrepareTransactionContext(nested.GetRaw(), nullptr, Data::Variant(), nullptr, false);
              }),
              "schemaObject is not of schema type");
    EXPECT_EQ(ZrTesting::ErrorOf([&] {
                  // The schema may be null, but the second object has to be a table.
                  connection->PrepareTransactionContext(nullptr, tree.Schema.GetRaw(), Data::Variant(), nullptr, false);
              }),
              "Object is not a table!");
    EXPECT_EQ(ZrTesting::ErrorOf([&] {
                  // The last argument asks for a geometry column, which this table without columns
                  // cannot offer. The call below passes the same table with false and succeeds.
                  connection->PrepareTransactionContext(nullptr, tree.Table.GetRaw(), Data::Variant(), nullptr, true);
              }),
              "Table does not contain any geometry!");
    const auto context = connection->PrepareTransactionContext(tree.Schema.GetRaw(), tree.Table.GetRaw(),
                                                               Data::Variant(), nullptr, false);
    // The context takes its name from the schema object, and its result is Null until something
    // sets it.
    EXPECT_EQ(context.Name.ToStdString(), "public");
    EXPECT_EQ(context.Context->GetResult().GetType(), ValueType::Null);
}

TEST(DatabaseHelpers, DialectChoiceByKind) {
    // Numbers outside the supported kinds, zero and negative ones included, throw instead of
    // giving null.
    for (std::int32_t kind : {0, 5, 6, -1})
        EXPECT_EQ(ZrTesting::ErrorOf([&] { ZR::Database::CreateSqlStatements(kind); }),
                  "Database type is not supported!")
            << kind;
    // The server dialects are always there; the SQLite one only where installed.
    std::unique_ptr<ZR::Data::Sql::SqlStatements> postgres(ZR::Database::CreateSqlStatements(1));
    EXPECT_NE(dynamic_cast<ZR::Database::PostgresStatements*>(postgres.get()), nullptr);
    // The function returns a raw pointer that the caller owns, so it goes straight into a
    // unique_ptr.
    std::unique_ptr<ZR::Data::Sql::SqlStatements> mssql(ZR::Database::CreateSqlStatements(2));
    EXPECT_NE(dynamic_cast<ZR::Database::MSSQLStatements*>(mssql.get()), nullptr);
    // Holds only while nothing in this test program installs the SQLite dialect.
    EXPECT_EQ(ZrTesting::ErrorOf([&] { ZR::Database::CreateSqlStatements(3); }), "Database type is not supported!");
}

TEST(DatabaseHelpers, MaxIdChecksItsTable) {
    auto connection = Core::MakeObject<TestConnectionImpl>();
    OdbcTree tree("MSSQL");
    // Does nothing; it is there to get past the null check on the callback.
    auto record = [](const Data::Structures::_VARIANT*, const Data::Structures::_VARIANT*, Core::IErrorCode**) {};
    // The table has no primary key either, yet the callback is what gets reported, so the callback
    // is checked first.
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                  return connection->_abi_QueueMaxIdAsync(tree.Table.GetRaw(), nullptr, nullptr, e);
              }),
              "Pointer of ZR::Interfaces::ResultCallback must not be null!");
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                  return connection->_abi_QueueMaxIdAsync(tree.Schema.GetRaw(), nullptr, record, e);
              }),
              "Object is not a table!");
    // Has the kind of a table but no parent, which gives a different message from an object of the
    // wrong kind.
    auto loose = Make<ZR::Database::impl::OdbcObjectImpl>(nullptr, "t", 5);
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                  return connection->_abi_QueueMaxIdAsync(loose.GetRaw(), nullptr, record, e);
              }),
              "tableObject is not of table type");
    // The three calls refused so far left nothing in the queue.
    EXPECT_EQ(connection->GetQueue().Size(), 0u);
    // The callback and the table's place in the tree are accepted now, so the missing key column
    // is what remains to be reported.
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                  return connection->_abi_QueueMaxIdAsync(tree.Table.GetRaw(), nullptr, record, e);
              }),
              "Table does not contain primary key!");
}

// The lost connection's message leaves out what is not known, and the reason's trailing
// line breaks and full stops.
TEST(DatabaseHelpers, ConnectionLostTextLeavesOutWhatIsNotKnown) {
    struct Case {
        const char* Server;
        const char* Database;
        const char* Reason;
        const char* Message;
    };
    // The reason "reset by peer.\n " loses its line break, blank and full stop, and the sentence
    // adds one full stop of its own. The reason ". \n" is empty after trimming, so the colon is
    // left out as well.
    for (const Case& c :
         std::vector<Case>{{"", "", "", "The connection to the database server was lost."},
                           {"h:5432", "", "", "The connection to the database server h:5432 was lost."},
                           {"", "ops", "", "The connection to the database server (database \"ops\") was lost."},
                           {"h:1", "ops", "reset by peer.\n ",
                            "The connection to the database server h:1 (database \"ops\") was lost: "
                            "reset by peer."},
                           {"h:1", "", ". \n", "The connection to the database server h:1 was lost."}}) {
        EXPECT_EQ(Helpers::ConnectionLostText(c.Server, c.Database, c.Reason), c.Message) << c.Reason;
    }
}

} // namespace
