/*
 * Runs nanodbc against real drivers and checks its answers with other command line tools. The
 * SQLite tests start from a fresh database that the sqlite3 shell fills before the connection
 * opens; the shell then gives the expected text or shows from outside what was committed. The
 * driver manager tests check the refusal of an unknown driver and compare the driver list with
 * odbcinst. The last test needs no driver and covers the UTF-8 and UTF-16 conversions. Drivers
 * must be installed before anything connects or lists them.
 */
#include <Outside/Odbc/Odbc.h>

#include <ZrTesting/OdbcDrivers.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

namespace {

// Through SQLite's ODBC driver, checked against the sqlite3 shell on the same file.
class OdbcSqlite : public ::testing::Test {
protected:
    // Runs once, before the first SetUp, because SetUp connects to the driver by its name.
    static void SetUpTestSuite() { ZrTesting::OdbcDrivers::Install(); }

    void SetUp() override {
        Path = Folder / "layer.db";
        // Row 1 fills every column and row 2 leaves all but id NULL. The name mixes characters of
        // 2, 3 and 4 UTF-8 bytes: 13 bytes in all, or 6 UTF-16 units, as the emoji takes a
        // surrogate pair. The blob starts with a zero byte, so reading it as a C string would lose
        // it.
        Sqlite("CREATE TABLE t (id INTEGER, name TEXT, data BLOB, r REAL);"
               "INSERT INTO t VALUES (1, 'Čšž€😀', x'00ff10', 2.5), (2, NULL, NULL, NULL);");
        Connection = nanodbc::connection(nanodbc::to_utf16("Driver=SQLite3;Database=" + Path));
    }

    std::string Sqlite(const std::string& sql) {
        const ZrTesting::CommandResult result = ZrTesting::RunCommand({"sqlite3", "-batch", Path, sql});
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
        // returning a string cannot do.
        EXPECT_EQ(result.status, 0) << sql;
        return result.output;
    }

    // Declared before Connection and so destroyed after it: the connection closes while the folder
    // object still exists.
    ZrTesting::TempFolder Folder;
    std::string Path;
    nanodbc::connection Connection;
};

TEST_F(OdbcSqlite, FieldsReadAsTheShellReadsThem) {
    nanodbc::statement statement(Connection, u"SELECT id, name, data, r FROM t ORDER BY id");
    nanodbc::result rows = statement.execute();
    ASSERT_EQ(rows.columns(), 4);
    EXPECT_EQ(rows.column_name(1), u"name");
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.get<int>(0), 1);
    // Fields may be read in any order and more than once.
    EXPECT_DOUBLE_EQ(rows.get<double>(3), 2.5);
    // The shell ends its output with a newline, which the field itself does not have.
    EXPECT_EQ(rows.get<std::string>(1) + "\n", Sqlite("SELECT name FROM t WHERE id = 1;"));
    EXPECT_EQ(rows.get<nanodbc::string>(1), u"Čšž€😀");
    const std::vector<std::uint8_t> bytes = rows.get<std::vector<std::uint8_t>>(2);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x00, 0xFF, 0x10}));
    ASSERT_TRUE(rows.next());
    EXPECT_FALSE(rows.is_null(0));
    for (std::int16_t column = 1; column < 4; ++column)
        EXPECT_TRUE(rows.is_null(column)) << column;
    // Reading a NULL as text throws instead of giving an empty string, so callers have to ask
    // is_null first.
    EXPECT_THROW(rows.get<std::string>(1), nanodbc::database_error);
    EXPECT_FALSE(rows.next());
}

TEST_F(OdbcSqlite, LongTextReadsWhole) {
    // Longer than one piece of the field reads. (The driver is an ANSI one: the driver
    // manager hands it statement text as ISO-8859-1, so the text is written by the shell.)
    std::string text;
    // 3000 repeats of 13 bytes make 39,000 bytes of UTF-8. Comparing the whole text also shows a
    // character broken where two pieces meet.
    for (int i = 0; i < 3000; ++i)
        text += "Čšž€😀";
    Sqlite("INSERT INTO t (id, name) VALUES (3, '" + text + "');");
    nanodbc::result rows = nanodbc::execute(Connection, u"SELECT name FROM t WHERE id = 3");
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.get<std::string>(0), text);
    EXPECT_FALSE(rows.next());
}

TEST_F(OdbcSqlite, TransactionsCommitOrRollBack) {
    {
        // Leaves its scope without commit, so the insert is rolled back.
        nanodbc::transaction transaction(Connection);
        nanodbc::execute(Connection, u"INSERT INTO t (id) VALUES (10)");
    }
    // The shell is another process and sees only committed rows: still the two from SetUp.
    EXPECT_EQ(Sqlite("SELECT count(*) FROM t;"), "2\n");
    {
        nanodbc::transaction transaction(Connection);
        nanodbc::execute(Connection, u"INSERT INTO t (id) VALUES (11)");
        transaction.commit();
    }
    EXPECT_EQ(Sqlite("SELECT count(*) FROM t;"), "3\n");
}

TEST_F(OdbcSqlite, ErrorsCarryTheDriversDiagnostics) {
    try {
        nanodbc::execute(Connection, u"SELECT * FROM missing_table");
        FAIL() << "no error";
    } catch (const nanodbc::database_error& error) {
        EXPECT_FALSE(error.state().empty());
        EXPECT_NE(std::string(error.what()).find("missing_table"), std::string::npos) << error.what();
    }
    // The same connection object is used again below: after disconnect it must throw and not
    // reconnect by itself.
    Connection.disconnect();
    EXPECT_FALSE(Connection.connected());
    EXPECT_THROW(nanodbc::execute(Connection, u"SELECT 1"), nanodbc::database_error);
}

TEST(OdbcDriverManager, UnknownDriversAreRefused) {
    ZrTesting::OdbcDrivers::Install();
    try {
        nanodbc::connection connection(u"Driver=No Such Driver;Database=x");
        FAIL() << "connected";
    } catch (const nanodbc::database_error& error) {
        EXPECT_NE(std::string(error.what()).find("No Such Driver"), std::string::npos) << error.what();
    }
}

// The drivers the driver manager lists are the ones odbcinst reads from the same file.
TEST(OdbcDriverManager, ListsTheInstalledDriversAsOdbcinstDoes) {
    ZrTesting::OdbcDrivers::Install();
    const ZrTesting::CommandResult peer = ZrTesting::RunCommand({"odbcinst", "-q", "-d"});
    ASSERT_EQ(peer.status, 0) << peer.output;
    std::string expected;
    std::string listed;
    std::istringstream lines(peer.output);
    // Takes the name out of each bracketed line: "[SQLite3]" has 9 characters, and the 7 from
    // position 1 are "SQLite3". Other lines, and an empty "[]", are skipped.
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 2 && line.front() == '[' && line.back() == ']')
            expected += line.substr(1, line.size() - 2) + "\n";
    for (const nanodbc::driver& driver : nanodbc::list_drivers()) {
        listed += nanodbc::to_utf8(driver.name) + "\n";
        // Each entry names its library.
        const auto library = std::find_if(driver.attributes.begin(), driver.attributes.end(),
                                          [](const nanodbc::driver::attribute& a) { return a.keyword == u"Driver"; });
        // Must be fatal, since the next line dereferences the iterator.
        ASSERT_NE(library, driver.attributes.end()) << nanodbc::to_utf8(driver.name);
        EXPECT_TRUE(std::filesystem::exists(nanodbc::to_utf8(library->value)));
    }
    // Compares the order as well as the names. The fixed list below keeps two empty lists from
    // passing as equal.
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(listed, "PostgreSQL Unicode\nSQLite3\n");
    // A second listing starts from the first driver again.
    EXPECT_EQ(nanodbc::list_drivers().size(), 2u);
}

TEST(OdbcText, Utf16AndUtf8RoundTrip) {
    const std::string text = "a Čšž€😀 z";
    EXPECT_EQ(nanodbc::to_utf16(text), u"a Čšž€😀 z");
    EXPECT_EQ(nanodbc::to_utf8(nanodbc::to_utf16(text)), text);
    // A high surrogate without its partner has no UTF-8 form and becomes U+FFFD, the bytes EF BF
    // BD.
    EXPECT_EQ(nanodbc::to_utf8(nanodbc::string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
    // C0 can never start a valid sequence and AF is then a stray continuation byte, so each gives
    // its own replacement character.
    EXPECT_EQ(nanodbc::to_utf16("\xC0\xAF"), nanodbc::string(u"\uFFFD\uFFFD"));
}

} // namespace
