/*
 * Checks the tree of database objects: search by pattern, child and property look-ups, links to
 * the parent and the database, and the exact error texts. Most tests build a small tree through
 * Catalogue, which wraps a TestDatabaseImpl, and then call the _abi_ methods on it. Failures are
 * captured with ErrorCodeOf or ErrorOf and compared as text, so a changed message breaks a test.
 * The tests for type names and for revealed connection strings need no tree.
 */
#include "DatabaseTestSupport.h"

#include <ZR/Database/Helpers.h>
#include <ZR/Database/RevealedText.h>

#include <ZrTesting/Errors.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace DatabaseTesting;
using ZR::Database::impl::SqliteObjectImpl;
using ZR::Interfaces::IDatabaseObject;

using ObjectPtr = Core::Ptr<SqliteObjectImpl>;

// A database whose tree the tests build: catalogs, schemas, tables, columns.
class Catalogue {
public:
    // The database gets a connection string because one test expects GetConnectionString to return
    // something; without one that call throws.
    Catalogue() : Database(Core::MakeObject<TestDatabaseImpl>("test", SecureText("secret"))) {}

    // A null parent puts the object at the top of the tree, otherwise it becomes the parent's
    // child. The tests pass 2 for a catalog, 4 for a schema and 5 for a table. The returned
    // pointer keeps the object alive even when the database is gone.
    ObjectPtr Add(SqliteObjectImpl* parent, const std::string& name, std::int32_t kind) {
        ObjectPtr object = Database->NewObject(parent, name, name, kind);
        if (parent == nullptr)
            Database->AddObject(object);
        else
            parent->AddChild(object);
        return object;
    }
    // Sets the three properties even when they are empty, because reading a key that was not set
    // is an error and not an empty text.
    ObjectPtr Column(SqliteObjectImpl* table, const std::string& name, const std::string& constraint = "",
                     const std::string& userType = "") {
        ObjectPtr column = Add(table, name, ZR::Database::ObjectKindColumn);
        column->SetProperty("column_name", name);
        column->SetProperty("constraint_type", constraint);
        column->SetProperty("user_type", userType);
        return column;
    }

    Core::Ptr<TestDatabaseImpl> Database;
};

// Path of names from the top of the tree down to the object, "-" for none.
std::string PathOf(const IDatabaseObject* object) {
    // A mark for "nothing found" lets failed searches sit in the same list of expected strings as
    // successful ones.
    if (object == nullptr)
        return "-";
    std::string path = object->GetName();
    // Each parent is put in front: "roads" becomes "public::roads" and then "db::public::roads".
    for (const IDatabaseObject* parent = object->GetParent(); parent != nullptr; parent = parent->GetParent())
        path = std::string(parent->GetName()) + "::" + path;
    return path;
}

// The tree forces the search to back out of wrong branches: for "*::*::roads" it has to give up
// first, which has only lakes, and then other, which has only rivers, before it reaches public.
TEST(DatabaseCatalogue, FindObjectWalksPatternsDownTheTree) {
    Catalogue c;
    // first: a catalog without schema public; db: schema other (no roads), then public.
    ObjectPtr first = c.Add(nullptr, "first", 2);
    c.Add(c.Add(first.GetRaw(), "main", 4).GetRaw(), "lakes", 5);
    ObjectPtr db = c.Add(nullptr, "db", 2);
    c.Add(c.Add(db.GetRaw(), "other", 4).GetRaw(), "rivers", 5);
    c.Add(c.Add(db.GetRaw(), "public", 4).GetRaw(), "roads", 5);

    struct Case {
        const char* Pattern;
        bool CaseSensitive;
        const char* Expected;
    };
    // Some less plain cases: doubled separators act like single ones; "db" alone finds nothing
    // although that catalog exists, while "db::public" stops at the schema; "db::*::*" takes the
    // first path in order of insertion.
    const std::vector<Case> cases = {
        {"*::*::roads", true, "db::public::roads"},
        {"db::public::roads", true, "db::public::roads"},
        {"DB::Public::ROADS", false, "db::public::roads"},
        {"DB::Public::ROADS", true, "-"},
        {"db::::public::::roads", true, "db::public::roads"},
        {"*::public::roads", true, "db::public::roads"},
        // The star takes the schema that leads to the table, not merely the first one.
        {"db::*::roads", true, "db::public::roads"},
        {"*::*::lakes", true, "first::main::lakes"},
        {"db::*::*", true, "db::other::rivers"},
        {"*::*::bridges", true, "-"},
        {"db", true, "-"},
        {"db::public", true, "db::public"},
        {"::", true, "-"},
    };
    for (const Case& item : cases) {
        const IDatabaseObject* found = c.Database->_abi_FindObject(item.Pattern, item.CaseSensitive, nullptr);
        // The message names the pattern and the case flag, as one pattern appears with both
        // settings.
        EXPECT_EQ(PathOf(found), item.Expected) << item.Pattern << (item.CaseSensitive ? " (case)" : "");
    }

    Core::Ptr<Core::IErrorCode> error;
    // A null pattern also returns null, but unlike a search without a match it fills the error.
    EXPECT_EQ(c.Database->_abi_FindObject(nullptr, true, error.GetAddressOf()), nullptr);
    EXPECT_STREQ(error->GetMessage(), "Pointer of char must not be null!");
}

TEST(DatabaseCatalogue, ObjectLookUpsFailWithThePlatformTexts) {
    Catalogue c;
    ObjectPtr db = c.Add(nullptr, "db", 2);
    c.Add(db.GetRaw(), "public", 4);

    std::int32_t code = 0;
    // With a single child, -1 and 1 are the nearest indexes outside the range on either side, and
    // both have to give the same text.
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) { return db->_abi_GetChild(-1, e); }, &code),
              "invalid vector subscript");
    EXPECT_EQ(code, 2);
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) { return db->_abi_GetChildObject(1, e); }),
              "invalid vector subscript");
    EXPECT_STREQ(db->_abi_GetChild(0, nullptr)->GetName(), "public");

    // Read before it is set, the key is an error; the same key answers once SetProperty has stored
    // it.
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) { return db->_abi_GetProperty("database_type", e); }),
              "invalid unordered_map<K, T> key");
    ASSERT_TRUE(db->_abi_SetProperty("database_type", "SQLite", nullptr));
    EXPECT_STREQ(db->_abi_GetProperty("database_type", nullptr), "SQLite");
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) { return db->_abi_SetProperty("k", nullptr, e); }),
              "Pointer of char must not be null!");

    // Only top-level objects count. The schema public belongs to db, so index 1 is already out of
    // range.
    EXPECT_EQ(c.Database->GetObjectCount(), 1u);
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) { return c.Database->_abi_GetObject(1, e); }),
              "Database object index is out of bounds!");
    EXPECT_EQ(c.Database->_abi_GetObject(0, nullptr), db.GetRaw());
}

TEST(DatabaseCatalogue, ObjectsKeptAfterTheDatabaseAnswerWithoutIt) {
    Catalogue c;
    ObjectPtr db = c.Add(nullptr, "db", 2);
    ObjectPtr schema = c.Add(db.GetRaw(), "public", 4);
    ObjectPtr table = c.Add(schema.GetRaw(), "roads", 5);
    ObjectPtr column = c.Column(table.GetRaw(), "id", "PRIMARY KEY");
    EXPECT_EQ(column->GetDatabase(), c.Database.GetRaw());

    // Releases the database while the objects live on through the pointers held here. Their link
    // back must then read as null and not point to the destroyed database.
    c.Database.Reset();
    EXPECT_EQ(db->GetDatabase(), nullptr);
    // The column sits three levels below db, so the link has to be cleared for deep objects too,
    // not just for the top ones.
    EXPECT_EQ(column->GetDatabase(), nullptr);
    // Everything else still reads.
    EXPECT_STREQ(column->_abi_GetProperty("constraint_type", nullptr), "PRIMARY KEY");
    EXPECT_EQ(table->GetChildCount(), 1u);
}

TEST(DatabaseCatalogue, DatabaseOperationsCheckTheirOutParameters) {
    Catalogue c;
    c.Add(nullptr, "a", 2);
    c.Add(nullptr, "b", 2);

    Core::Ptr<Data::Interfaces::IObjectList> list;
    // An assertion that ends the test, because the list is dereferenced right after it.
    ASSERT_TRUE(c.Database->_abi_GetObjects(list.GetAddressOf(), nullptr));
    ASSERT_EQ(list->GetCount(), 2u);
    EXPECT_STREQ(dynamic_cast<IDatabaseObject*>(list->GetAt(1))->GetName(), "b");
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) { return c.Database->_abi_GetObjects(nullptr, e); }),
              "Pointer to a pointer of struct Data::Interfaces::IObjectList must not be null! Address of return must "
              "be specified!");

    Core::Ptr<ZR::Interfaces::IConnection> connection;
    ASSERT_TRUE(c.Database->_abi_CreateConnection(connection.GetAddressOf(), nullptr));
    // Confirms that the interface call reaches the CreateConnection override of TestDatabaseImpl.
    EXPECT_NE(dynamic_cast<TestConnectionImpl*>(connection.GetRaw()), nullptr);
    // An out-parameter that already holds a pointer must be refused, since overwriting it would
    // lose the reference.
    ZR::Interfaces::IConnection* taken = connection.GetRaw();
    EXPECT_EQ(
        ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) { return c.Database->_abi_CreateConnection(&taken, e); }),
        "Pointer of struct ZR::Interfaces::IConnection must be null in order to avoid memory leaks!");

    Core::Ptr<Platform::Interfaces::IAsyncTask> refresh;
    ASSERT_TRUE(c.Database->_abi_RefreshAsync(refresh.GetAddressOf(), nullptr));
    // Can be checked without waiting: the test database clears its tree inside RefreshAsync and
    // returns a finished task.
    EXPECT_EQ(c.Database->GetObjectCount(), 0u);

    // A null name is stored as empty text, so GetName still returns a readable string.
    c.Database->SetName(nullptr);
    EXPECT_STREQ(c.Database->GetName(), "");
    EXPECT_NE(c.Database->GetConnectionString(), nullptr);
    // Made without a connection string, so that the failure can be seen. The method is called
    // directly and throws, hence ErrorOf and not ErrorCodeOf.
    auto blob = Core::MakeObject<TestDatabaseImpl>("blob", nullptr);
    EXPECT_EQ(ZrTesting::ErrorOf([&] { blob->GetConnectionString(); }),
              "Null pointer exception! Interface is not accessible: struct Data::Interfaces::ISecureString");
}

TEST(DatabaseCatalogue, DatabaseTypeNamesAndNumbers) {
    EXPECT_EQ(ZR::Database::DatabaseTypeName(4), "Geopackage");
    // A number without a name gives empty text and an unknown name gives no value; neither throws.
    EXPECT_EQ(ZR::Database::DatabaseTypeName(6), "");
    EXPECT_EQ(ZR::Database::ParseDatabaseType("DDA"), ZR::Database::DatabaseType::DDA);
    EXPECT_FALSE(ZR::Database::ParseDatabaseType("postgres").has_value());
}

} // namespace

namespace {

TEST(DatabaseCatalogue, ConnectionStringsAreRevealedPerUse) {
    auto database =
        Core::MakeObject<DatabaseTesting::TestDatabaseImpl>("db", DatabaseTesting::SecureText("Server=s;ApiKey=k"));
    // The database hands out an ISecureString; the plain text is read through the RevealedText
    // made from it.
    ZR::Database::RevealedText plain(database->GetConnectionString());
    EXPECT_EQ(plain.View(), "Server=s;ApiKey=k");
    // A null secure string is refused in the constructor, so no object without text comes into
    // being.
    EXPECT_EQ(ZrTesting::ErrorOf([] { ZR::Database::RevealedText none(nullptr); }),
              "Pointer of struct Data::Interfaces::ISecureString must not be null!");
}

} // namespace
