/*
 * Checks connections through the SQLite handle and SQLiteImpl: how they open, what they refuse,
 * what the catalogue queries return, and how serialized images and transaction scopes behave. The
 * tests work on in-memory databases, images or files in a TempFolder. The SqliteCliExchange tests
 * pass files to and from the sqlite3 command line and are skipped where it is not installed.
 * Failures are compared by message text through ErrorOf, so a reworded error breaks them.
 */
#include "TestSupport.h"

#include <ZR/Data/SQLite/Internal/SqliteTransactionImpl.h>

#include <Core/TypeName.h>
#include <Data/Uuid.h>

#include <gmock/gmock.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>

using namespace SqliteTests;
using ZR::Data::SQLite::SQLite;
using ZR::Data::SQLite::impl::SQLiteImpl;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// With cache=shared, connections in one process that open the same name share one in-memory
// database. The counter gives each call a new name, so tests do not see each other's tables.
std::string UniqueMemoryUri() {
    static std::atomic<int> counter{0};
    return "file:zr-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
           "?mode=memory&cache=shared";
}

} // namespace

TEST(SqliteConnection, SharedMemoryUriIsOneDatabaseForTwoConnections) {
    const std::string uri = UniqueMemoryUri();
    SQLite first = Open(uri);
    SQLite second = Open(uri);
    // Only the first statement of the text takes effect. The INSERT after the semicolon is not
    // run, so the one row counted below comes from the next line; if both ran, the count would be
    // 2.
    Exec(first, "CREATE TABLE t(a); INSERT INTO t VALUES (1)");
    Exec(first, "INSERT INTO t VALUES (1)");
    EXPECT_TRUE(second.GetConnection()->ContainsTable("t"));
    EXPECT_EQ(second.CountRows("t", "*", 0), 1);
}

TEST(SqliteConnection, PlainPathIsNeverReadAsUri) {
    TempFolder folder;
    const std::string path = folder / "plain.db?mode=memory";
    Exec(Open(path), "CREATE TABLE t(a)");
    // The file on disk, with the question mark in its name, shows that "?mode=memory" was not
    // taken as an option.
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(SqliteConnection, ReadWriteOpenOfMissingFolderFailsAtFirstPrepare) {
    TempFolder folder;
    // Open stands outside ErrorOf on purpose of the check: a read-write connection to a missing
    // folder does not throw until the first Prepare.
    SQLite db = Open(folder / "missing/a.db");
    EXPECT_THAT(ErrorOf([&] { db.Prepare("SELECT 1"); }), StartsWith("Prepared statement error! SELECT 1 ["));
}

TEST(SqliteConnection, ReadOnlyOpenOfMissingFileThrows) {
    TempFolder folder;
    // A read-only open fails at once, and the expected text shows that the failing statement is a
    // catalogue query made while opening.
    EXPECT_THAT(ErrorOf([&] { Open(folder / "missing.db", true); }),
                StartsWith("Prepared statement error! SELECT name FROM sqlite_master WHERE type='table' ["));
}

TEST(SqliteConnection, ReadOnlyConnectionRefusesWritesAndAttach) {
    TempFolder folder;
    const std::string path = folder / "a.db";
    // The file has to exist first, because a read-only open does not create one.
    Exec(Open(path), "CREATE TABLE t(a)");
    SQLite db = Open(path, true);
    EXPECT_THAT(ErrorOf([&] { Exec(db, "INSERT INTO t VALUES (1)"); }), HasSubstr("readonly"));
    // Even the first ATTACH exceeds the limit, so a read-only connection allows no attached
    // databases. The check that follows makes sure that no file was created along the way.
    EXPECT_THAT(ErrorOf([&] { Exec(db, "ATTACH '" + (folder / "b.db") + "' AS b"); }),
                HasSubstr("too many attached databases"));
    EXPECT_FALSE(std::filesystem::exists(folder / "b.db"));
}

TEST(SqliteConnection, EmptyHandleThrowsOnPrepare) {
    EXPECT_EQ(ErrorOf([] { SQLite().Prepare("SELECT 1"); }),
              "Null pointer exception! Interface is not accessible: struct ZR::Data::SQLite::impl::SQLiteImpl");
}

TEST(SqliteConnection, DefensiveSettingsHold) {
    SQLite db = Open(":memory:");
    Exec(db, "CREATE TABLE t(a)");
    // The library need not exist, since the call is refused before anything is loaded.
    EXPECT_THAT(ErrorOf([&] { Exec(db, "SELECT load_extension('libnothing')"); }), HasSubstr("not authorized"));
    // Defensive mode ignores writable_schema, so the catalogue stays read-only.
    Exec(db, "PRAGMA writable_schema=ON");
    EXPECT_THAT(ErrorOf([&] { Exec(db, "UPDATE sqlite_master SET sql='x'"); }), HasSubstr("may not be modified"));
    std::string trusted;
    db.Prepare("PRAGMA trusted_schema")->Execute(nullptr, [&](const auto& row) { trusted = row[0].Value.ToString(); });
    EXPECT_EQ(trusted, "0");
}

TEST(SqliteConnection, ContainsTableMatchesTablesByExactName) {
    SQLite db = Open(":memory:");
    Exec(db, "CREATE TABLE Roads(a)");
    Exec(db, "CREATE VIEW v AS SELECT 1");
    Exec(db, "CREATE INDEX i ON Roads(a)");
    SQLiteImpl& connection = *db.GetConnection();
    EXPECT_TRUE(connection.ContainsTable("Roads"));
    // SQL itself would accept roads for Roads, but this lookup is case-sensitive. The view and the
    // index below are in the catalogue too and must not count as tables.
    EXPECT_FALSE(connection.ContainsTable("roads"));
    EXPECT_FALSE(connection.ContainsTable("v"));
    EXPECT_FALSE(connection.ContainsTable("i"));
    // The name must be compared as data; pasted unescaped into a query, its OR part would match
    // every row.
    EXPECT_FALSE(connection.ContainsTable("x' OR '1'='1"));
}

TEST(SqliteConnection, GetTablesListsTablesOnly) {
    SQLite db = Open(":memory:");
    EXPECT_TRUE(db.GetConnection()->GetTables().empty());
    Exec(db, "CREATE TABLE a(x)");
    Exec(db, "CREATE TABLE b(y)");
    Exec(db, "CREATE VIEW v AS SELECT 1");
    EXPECT_THAT(db.GetConnection()->GetTables(), ElementsAre("a", "b"));
}

TEST(SqliteConnection, GetTableColumnsReportsTableInfo) {
    SQLite db = Open(":memory:");
    // The table is called we"ird: the quote is doubled for SQL and escaped again for C++. The
    // lookup below passes the plain name.
    Exec(db, "CREATE TABLE \"we\"\"ird\"(id INTEGER PRIMARY KEY, name TEXT NOT NULL, value)");
    const auto columns = db.GetConnection()->GetTableColumns("we\"ird", "main");
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[0].ColumnNumber, 0);
    EXPECT_EQ(columns[0].Name, "id");
    EXPECT_EQ(columns[0].DeclaredType, "INTEGER");
    EXPECT_TRUE(columns[0].PrimaryKey);
    // NotNull reflects a declared NOT NULL constraint, which the key column does not have.
    EXPECT_FALSE(columns[0].NotNull);
    EXPECT_EQ(columns[1].Name, "name");
    EXPECT_TRUE(columns[1].NotNull);
    EXPECT_FALSE(columns[1].PrimaryKey);
    EXPECT_EQ(columns[2].ColumnNumber, 2);
    EXPECT_EQ(columns[2].DeclaredType, "");
    // An unknown table gives an empty list, whereas an unknown database name is an error.
    EXPECT_TRUE(db.GetConnection()->GetTableColumns("x", "main").empty());
    EXPECT_THAT(ErrorOf([&] { db.GetConnection()->GetTableColumns("x", "ma'in"); }),
                HasSubstr("[unknown database 'ma''in']"));
}

TEST(SqliteConnection, CountRows) {
    SQLite db = Open(":memory:");
    Exec(db, "CREATE TABLE \"t\"\"q\"(\"c\"\"q\" INTEGER)");
    // With "*" the value is ignored: 7 occurs nowhere in the table, yet after the insert the count
    // is 4.
    EXPECT_EQ(db.CountRows("t\"q", "*", 7), 0);
    Exec(db, "INSERT INTO \"t\"\"q\" VALUES (1), (2), (2), (NULL)");
    EXPECT_EQ(db.CountRows("t\"q", "*", 7), 4);
    // With a column name, only rows equal to the value count: 2 was inserted twice, 9 never. The
    // NULL row is counted by "*" alone.
    EXPECT_EQ(db.CountRows("t\"q", "c\"q", 2), 2);
    EXPECT_EQ(db.CountRows("t\"q", "c\"q", 9), 0);
}

TEST(SqliteConnection, SerializedImageOpensAgainWithSameContent) {
    SQLite db = Open(":memory:");
    Exec(db, "CREATE TABLE t(a, b)");
    Exec(db, "INSERT INTO t VALUES (1, 'one'), (2, 'two')");
    Core::Ptr<Data::Interfaces::IArray> image = db.GetConnection()->Serialize();
    ASSERT_GT(image->GetSize(), 0u);

    std::vector<unsigned char> bytes(static_cast<const unsigned char*>(image->GetData()),
                                     static_cast<const unsigned char*>(image->GetData()) + image->GetSize());
    // The last argument makes the image read-only, which the refused INSERT at the end confirms.
    SQLite copy(Core::MakeObject<SQLiteImpl>(bytes.data(), bytes.size(), true));
    EXPECT_THAT(copy.GetConnection()->GetTables(), ElementsAre("t"));
    EXPECT_EQ(copy.CountRows("t", "*", 0), 2);
    EXPECT_THAT(ErrorOf([&] { Exec(copy, "INSERT INTO t VALUES (3, 'three')"); }), HasSubstr("readonly"));
}

TEST(SqliteConnection, WritableImageChangesCallersBytes) {
    SQLite db = Open(":memory:");
    Exec(db, "CREATE TABLE t(a TEXT)");
    Exec(db, "INSERT INTO t VALUES ('before')");
    Core::Ptr<Data::Interfaces::IArray> image = db.GetConnection()->Serialize();
    std::vector<unsigned char> bytes(static_cast<const unsigned char*>(image->GetData()),
                                     static_cast<const unsigned char*>(image->GetData()) + image->GetSize());
    const std::vector<unsigned char> original = bytes;
    {
        // The connection works directly on the caller's buffer, so bytes must outlive it. The
        // inner scope closes the connection before the buffer is compared.
        SQLite writable(Core::MakeObject<SQLiteImpl>(bytes.data(), bytes.size(), false));
        // The new text is shorter than the old one, so the database does not need to outgrow the
        // buffer.
        Exec(writable, "UPDATE t SET a='after'");
    }
    EXPECT_NE(bytes, original);
}

TEST(SqliteConnection, GarbageImageFailsToOpen) {
    std::vector<unsigned char> bytes(4096, 0x5A);
    SQLite db(Core::MakeObject<SQLiteImpl>(bytes.data(), bytes.size(), true));
    // SQLite accepts the bytes and finds them no database at the first read.
    EXPECT_THAT(ErrorOf([&] { db.GetConnection()->GetTables(); }), HasSubstr("not a database"));
}

TEST(SqliteConnection, TransactionCommitsOrRollsBack) {
    SQLite db = Open(":memory:");
    Exec(db, "CREATE TABLE t(a)");
    {
        // A scope commits unless told otherwise: without SetCommit, the row is kept when the scope
        // ends.
        auto scope = Core::MakeObject<ZR::Data::SQLite::impl::SqliteTransactionImpl>(db.GetConnection());
        Exec(db, "INSERT INTO t VALUES (1)");
    }
    EXPECT_EQ(db.CountRows("t", "*", 0), 1);
    {
        auto scope = Core::MakeObject<ZR::Data::SQLite::impl::SqliteTransactionImpl>(db.GetConnection());
        Exec(db, "INSERT INTO t VALUES (2)");
        // The destructor now sends ROLLBACK, so the count stays at 1 and the row with 2 is gone.
        scope->SetCommit(false);
    }
    EXPECT_EQ(db.CountRows("t", "*", 0), 1);
    // A failed commit (deferred key check) rolls back and leaves no open transaction.
    Exec(db, "PRAGMA foreign_keys=ON");
    Exec(db, "CREATE TABLE p(id INTEGER PRIMARY KEY)");
    Exec(db, "CREATE TABLE c(p REFERENCES p(id) DEFERRABLE INITIALLY DEFERRED)");
    {
        auto scope = Core::MakeObject<ZR::Data::SQLite::impl::SqliteTransactionImpl>(db.GetConnection());
        // Table p is empty, so 42 has no parent row. The deferred check lets the INSERT pass and
        // makes the COMMIT in the destructor fail instead.
        Exec(db, "INSERT INTO c VALUES (42)");
    }
    EXPECT_EQ(db.CountRows("c", "*", 0), 0);
    // SQLite refuses BEGIN inside an open transaction, so this line fails if the scope left one
    // behind.
    Exec(db, "BEGIN");
    Exec(db, "ROLLBACK");
}

TEST(SqliteConnection, WriteAheadLog) {
    TempFolder folder;
    // Needs a real file: an in-memory database cannot switch to write-ahead logging.
    SQLite db = Open(folder / "wal.db");
    db.GetConnection()->EnableWriteAheadLog();
    std::string mode;
    db.Prepare("PRAGMA journal_mode")->Execute(nullptr, [&](const auto& row) { mode = row[0].Value.ToString(); });
    EXPECT_EQ(mode, "wal");
}

// Files move both ways between this layer and the sqlite3 command line.
class SqliteCliExchange : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running.
        if (!HasSqliteCli())
            GTEST_SKIP() << "sqlite3 command line not installed";
    }
    TempFolder m_folder;
};

TEST_F(SqliteCliExchange, CatalogueOfFileMadeByCli) {
    const std::string path = m_folder / "cli.db";
    RunSqliteCli(path, "CREATE TABLE roads(id INTEGER PRIMARY KEY, name TEXT NOT NULL);"
                       "CREATE TABLE \"odd \"\"name\"(x);"
                       "CREATE VIEW v AS SELECT * FROM roads;"
                       "INSERT INTO roads(name) VALUES ('a'), ('b'), ('c');");
    SQLite db = Open(path, true);
    // ElementsAre checks the order too: here it is the order of creation, not the alphabet. The
    // view must be absent.
    EXPECT_THAT(db.GetConnection()->GetTables(), ElementsAre("roads", "odd \"name"));
    EXPECT_TRUE(db.GetConnection()->ContainsTable("odd \"name"));
    EXPECT_EQ(db.CountRows("roads", "*", 0), 3);
    EXPECT_EQ(db.CountRows("roads", "id", 2), 1);
    const auto columns = db.GetConnection()->GetTableColumns("roads", "main");
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_TRUE(columns[1].NotNull);
}

TEST_F(SqliteCliExchange, SerializedImageReadsInCli) {
    SQLite db = Open(":memory:");
    Exec(db, "CREATE TABLE t(a INTEGER, b TEXT)");
    Exec(db, "INSERT INTO t VALUES (1, 'it''s'), (2, 'two')");
    Core::Ptr<Data::Interfaces::IArray> image = db.GetConnection()->Serialize();
    const std::string path = m_folder / "image.db";
    {
        // The inner scope closes the stream, so the whole image is on disk before sqlite3 reads
        // it.
        std::ofstream file(path, std::ios::binary);
        file.write(static_cast<const char*>(image->GetData()), static_cast<std::streamsize>(image->GetSize()));
    }
    EXPECT_EQ(RunSqliteCli(path, "SELECT a || ':' || b FROM t ORDER BY a;").output, "1:it's\n2:two\n");
}

TEST_F(SqliteCliExchange, CliFileOpensAsImage) {
    const std::string path = m_folder / "cli.db";
    RunSqliteCli(path, "CREATE TABLE t(a); INSERT INTO t VALUES (1), (2), (3);");
    std::ifstream file(path, std::ios::binary);
    // Without the extra parentheses around the first argument, this line would declare a function
    // instead of a vector.
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    SQLite db(Core::MakeObject<SQLiteImpl>(bytes.data(), bytes.size(), true));
    EXPECT_EQ(db.CountRows("t", "*", 0), 3);
}

TEST_F(SqliteCliExchange, FileWrittenHereReadsInCli) {
    const std::string path = m_folder / "here.db";
    {
        // The statement and the connection both end with this scope, before sqlite3 opens the
        // file.
        SQLite db = Open(path);
        Exec(db, "CREATE TABLE t(a, b)");
        auto insert = db.Prepare("INSERT INTO t VALUES (?, ?)");
        // Parameters are numbered from 1, not from 0.
        insert->Bind(1, Data::Variant(std::int64_t{5}));
        insert->Bind(2, Data::Variant::FromString("five"));
        insert->Execute(nullptr, nullptr);
    }
    EXPECT_EQ(RunSqliteCli(path, "SELECT a, b FROM t;").output, "5|five\n");
}

TEST(SqliteConnection, EmptyDatabaseSerializesToEmptyImage) {
    SQLite db = Open(":memory:");
    // A database with nothing in it serializes to no bytes, and a null pointer with size 0 opens
    // as an empty database again, so the round trip holds without a special case.
    Core::Ptr<Data::Interfaces::IArray> image = db.GetConnection()->Serialize();
    EXPECT_EQ(image->GetSize(), 0u);
    SQLite copy(Core::MakeObject<SQLiteImpl>(nullptr, 0, false));
    EXPECT_TRUE(copy.GetConnection()->GetTables().empty());
}
