/*
 * Runs prepared statements against real SQLite databases, mostly in memory, and checks how values
 * are bound, how cells get their types, and which errors and log lines come out. Helpers at the
 * top run a query and gather its cells, and many tests share a fixture that holds an open
 * database. A cell's type depends on whether the statement was made with declared types on, so
 * both settings are covered. The tests that look at log lines plug a counting console into the
 * shared logger and must detach it again at the end.
 */
#include "TestSupport.h"

#include <Core/ObjectImpl.h>
#include <Core/StringFormat.h>
#include <Data/DateTime.h>
#include <Data/Exports.h>
#include <Data/Uuid.h>
#include <Platform/AppLogger.h>
#include <Platform/Interfaces/IConsole.h>
#include <Platform/Logger.h>

#include <gmock/gmock.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

using namespace SqliteTests;
using Data::Variant;
using Data::Structures::ValueType;
using ZR::Data::SQLite::SQLite;
using ZR::Data::SQLite::SQLiteColumn;
using ZR::Data::SQLite::SQLiteColumnValuePair;
using ZR::Data::SQLite::impl::SQLiteStatementImpl;
using ::testing::HasSubstr;

namespace {

// All cells of a query, in row order.
std::vector<std::vector<Variant>> Query(const Core::Ptr<SQLiteStatementImpl>& statement) {
    std::vector<std::vector<Variant>> rows;
    // The first argument is the column action, which may be null when only the rows matter. The
    // second is called once for each row.
    statement->Execute(nullptr, [&](const std::vector<SQLiteColumnValuePair>& row) {
        std::vector<Variant>& values = rows.emplace_back();
        for (const SQLiteColumnValuePair& cell : row)
            values.push_back(cell.Value);
    });
    return rows;
}

// The one cell of a one-row, one-column query, with declared types on or off.
Variant Cell(const SQLite& db, const std::string& sql, bool declaredTypes) {
    // The statement is constructed directly so that the caller can choose the declared types flag.
    auto statement = Core::MakeObject<SQLiteStatementImpl>(db.GetConnection(), sql, declaredTypes);
    auto rows = Query(statement);
    // GoogleTest's ASSERT macros work only in functions that return void, so a wrong shape is
    // reported by throwing. The row count is tested first, which keeps rows[0] from being read on
    // an empty result.
    if (rows.size() != 1 || rows[0].size() != 1)
        throw std::runtime_error("expected one cell");
    return rows[0][0];
}

Variant MakeDateTime(const char* iso) { return Variant(Data::DateTime::FromIso8601(iso).GetInterface()); }

Data::Structures::_UUID SampleUuid() {
    return Data::Uuid::FromString("0f8fad5b-d9cb-469f-a165-70867728950e").GetValue();
}

std::string BlobHex(const Variant& value) {
    std::string hex;
    const auto* bytes = static_cast<const unsigned char*>(value.data());
    // The size drives the loop, so zero bytes inside a blob are kept, and a failed comparison
    // prints readable hex.
    for (std::size_t i = 0; i < value.size(); ++i)
        hex += Core::StringFormat("%02X", bytes[i]);
    return hex;
}

class SqliteStatement : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so each one starts with an empty
    // database and can create its own table t.
    SQLite m_db = Open(":memory:");
};

} // namespace

// Each value goes in through Bind and comes back, typed by the column's declared type.
TEST_F(SqliteStatement, BoundValuesReadBackEqual) {
    struct Case {
        const char* Declared;
        Variant Value;
        ValueType Expected;
    };
    const std::string longText(100, 'x');
    // Several values sit just past a limit that a wrong conversion would cross. 9007199254740993
    // is 2^53 + 1, which a double cannot hold; 4000000000 is beyond a signed 32-bit integer and
    // 200 beyond a signed 8-bit one. 2.5f is exact in binary, so widening it to double changes
    // nothing. One text literal is split because a hex escape would otherwise swallow the letters
    // after it that are also hex digits.
    const std::vector<Case> cases = {
        {"INTEGER", Variant(std::int16_t{-12}), ValueType::Int64},
        {"INTEGER", Variant(std::int32_t{123456}), ValueType::Int64},
        {"INTEGER", Variant(std::int64_t{-9007199254740993}), ValueType::Int64},
        {"INTEGER", Variant(std::uint32_t{4000000000u}), ValueType::Int64},
        {"INTEGER", Variant(std::uint8_t{200}), ValueType::Int64},
        {"REAL", Variant(0.1), ValueType::Double},
        {"REAL", Variant(2.5f), ValueType::Double},
        {"INTEGER", Variant(true), ValueType::Int64},
        {"TEXT", Variant::FromString("short"), ValueType::String},
        {"TEXT", Variant::FromString(longText), ValueType::String},
        {"TEXT", Variant::FromString("\xC5\xBE" "elezna \xC4\x8D" "rta"), ValueType::String},
        {"UUID", Variant(SampleUuid()), ValueType::Uuid},
        {"DATETIME", MakeDateTime("2024-02-29T13:14:15.123Z"), ValueType::DateTime},
        {"JSON", MakeJson("{\"a\":[1,2.5,\"x\"]}"), ValueType::JsonDocument},
        {"XML", MakeXml("<a b=\"1\">t</a>"), ValueType::XmlDocument},
        {"BLOB", MakeArray({0x00, 0x01, 0xAB, 0xFF}), ValueType::Array},
        {"BLOB", Variant(), ValueType::Null},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Declared) + " " + ::Data::Structures::ValueTypeName(static_cast<int>(c.Value.GetType())));
        // The cases share one database, so the table of the previous case has to go before the
        // column gets its next declared type.
        Exec(m_db, "DROP TABLE IF EXISTS t");
        Exec(m_db, std::string("CREATE TABLE t(v ") + c.Declared + ")");
        auto insert = m_db.Prepare("INSERT INTO t VALUES (?)");
        // Parameter positions start at 1, as in SQLite itself.
        EXPECT_TRUE(insert->Bind(1, c.Value));
        insert->Execute(nullptr, nullptr);
        const Variant back = Cell(m_db, "SELECT v FROM t", true);
        // Stops the whole test on a wrong type, because the switch below reads the cell as the
        // expected one.
        ASSERT_EQ(back.GetType(), c.Expected);
        switch (c.Expected) {
        case ValueType::Int64:
            EXPECT_EQ(back.ToInt64(), c.Value.ToInt64());
            break;
        case ValueType::Double:
            EXPECT_EQ(back.ToDouble(), c.Value.ToDouble());
            break;
        case ValueType::Array:
            EXPECT_EQ(BlobHex(back), BlobHex(c.Value));
            break;
        case ValueType::Null:
            break;
        case ValueType::Uuid:
            // A Uuid lies in the variant's own storage, so its 16 bytes can be compared directly.
            EXPECT_TRUE(std::memcmp(back.Value, c.Value.Value, 16) == 0);
            break;
        default:
            // Texts, date-times, JSON and XML documents are compared through their text form.
            EXPECT_EQ(back.ToString(), c.Value.ToString());
        }
    }
}

// The cell is read with declared types off, which yields the raw blob instead of a Uuid. 0f8fad5b
// is stored as 5B AD 8F 0F, d9cb as CB D9 and 469f as 9F 46, while the last eight bytes keep their
// written order.
TEST_F(SqliteStatement, UuidIsStoredAsSixteenBytesInGuidOrder) {
    Exec(m_db, "CREATE TABLE t(id UUID)");
    auto insert = m_db.Prepare("INSERT INTO t VALUES (?)");
    insert->Bind(1, Variant(SampleUuid()));
    insert->Execute(nullptr, nullptr);
    // 0f8fad5b-d9cb-469f-...: the first three fields little-endian.
    EXPECT_EQ(BlobHex(Cell(m_db, "SELECT id FROM t", false)), "5BAD8F0FCBD99F46A16570867728950E");
}

TEST_F(SqliteStatement, EmptyTextsBindNull) {
    Exec(m_db, "CREATE TABLE t(v)");
    for (const Variant& value : {Variant::FromString(""), MakeJson(""), MakeXml("")}) {
        auto insert = m_db.Prepare("INSERT INTO t VALUES (?)");
        // Bind reports success here although NULL is stored, so an empty text and a missing value
        // cannot be told apart afterwards.
        EXPECT_TRUE(insert->Bind(1, value));
        insert->Execute(nullptr, nullptr);
    }
    EXPECT_EQ(Cell(m_db, "SELECT COUNT(*) FROM t WHERE v IS NULL", false).ToInt64(), 3);
}

TEST_F(SqliteStatement, UnbindableTypesBindNull) {
    Exec(m_db, "CREATE TABLE t(v)");
    auto insert = m_db.Prepare("INSERT INTO t VALUES (?)");
    Core::Ptr<Core::IErrorCode> error = Core::MakeError(1, "oops");
    // False tells the caller that the value was not taken. The statement can still run, and the
    // parameter then counts as NULL.
    EXPECT_FALSE(insert->Bind(1, Variant::FromErrorCode(error)));
    insert->Execute(nullptr, nullptr);
    // typeof() asks SQLite for the stored type, so the answer does not depend on how the library
    // converts cells.
    EXPECT_EQ(Cell(m_db, "SELECT typeof(v) FROM t", false).ToString(), "null");
}

TEST_F(SqliteStatement, RerunWithoutBindingReadsNoReleasedMemory) {
    Exec(m_db, "CREATE TABLE t(v)");
    auto insert = m_db.Prepare("INSERT INTO t VALUES (?)");
    insert->Bind(1, Variant::FromString(std::string(64, 'q')));
    insert->Execute(nullptr, nullptr);
    // A binding lasts for one run. This second run has none, so it inserts NULL rather than the 64
    // letters again, and the Bind that follows shows that the statement stays usable.
    insert->Execute(nullptr, nullptr);
    insert->Bind(1, Variant::FromString("again"));
    insert->Execute(nullptr, nullptr);
    // The rowid order is the insertion order here, which ties each row to one of the three runs.
    const auto rows = Query(m_db.Prepare("SELECT v FROM t ORDER BY rowid"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0].ToString(), std::string(64, 'q'));
    EXPECT_EQ(rows[1][0].GetType(), ValueType::Null);
    EXPECT_EQ(rows[2][0].ToString(), "again");
}

TEST_F(SqliteStatement, CellTypesWithoutDeclaredTypes) {
    Exec(m_db, "CREATE TABLE t(i INTEGER, r REAL, s TEXT, b BLOB, n, d DATETIME)");
    // The text in the DATETIME column cannot be turned into a number, so SQLite keeps it as text.
    // With declared types off it comes back as a String.
    Exec(m_db, "INSERT INTO t VALUES (7, 1.5, 'txt', X'0102', NULL, '2020-01-01T00:00:00Z')");
    std::vector<SQLiteColumn> columns;
    std::vector<Variant> cells;
    auto statement = m_db.Prepare("SELECT * FROM t");
    statement->Execute([&](const std::vector<SQLiteColumn>& c) { columns = c; },
                       [&](const std::vector<SQLiteColumnValuePair>& row) {
                           for (const auto& cell : row)
                               cells.push_back(cell.Value);
                       });
    ASSERT_EQ(columns.size(), 6u);
    // Integer, real, text and blob carry SQLite's own codes 1 to 4, but a NULL cell is reported as
    // 0 and not as SQLite's 5.
    const int storage[] = {1, 2, 3, 4, 0, 3};
    const ValueType types[] = {ValueType::Int64, ValueType::Double, ValueType::String,
                               ValueType::Array, ValueType::Null,   ValueType::String};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(columns[i].Index, i);
        EXPECT_EQ(columns[i].StorageClass, storage[i]) << i;
        EXPECT_EQ(columns[i].ValueType, static_cast<int>(types[i])) << i;
        EXPECT_EQ(cells[i].GetType(), types[i]) << i;
    }
}

TEST_F(SqliteStatement, DeclaredTypesSelectValueTypes) {
    struct Case {
        const char* Declared;
        const char* Literal;
        ValueType Expected;
        const char* Text; // ToString of the cell, when not empty
    };
    // Declared names match in any letter case. A number in a date-time column counts milliseconds
    // from 1970, so 1500 gives 00:00:01.5 and -1500 gives 23:59:58.5 on the day before. Content
    // that does not fit is treated by type: bad JSON text becomes {}, a uuid column yields Null
    // for unusable text or a blob of two bytes but keeps the integer 5, and an XML column turns 7
    // into Null. VARCHAR(36) stays a String even when it holds an identifier.
    const Case cases[] = {
        {"DateTime", "'2020-05-06T07:08:09Z'", ValueType::DateTime, "2020-05-06T07:08:09.000000000Z"},
        {"DATETIME", "1500", ValueType::DateTime, "1970-01-01T00:00:01.500000000Z"},
        {"datetime", "-1500", ValueType::DateTime, "1969-12-31T23:59:58.500000000Z"},
        {"json", "'{\"a\":1}'", ValueType::JsonDocument, "{\"a\":1}"},
        {"json", "12", ValueType::JsonDocument, "12"},
        {"json", "1.5", ValueType::JsonDocument, "1.500000"},
        {"Json", "'not json'", ValueType::JsonDocument, "{}"},
        {"xml", "'<a/>'", ValueType::XmlDocument, "<a/>"},
        {"uuid", "'urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e'", ValueType::Uuid,
         "0f8fad5b-d9cb-469f-a165-70867728950e"},
        {"uuid", "'{0F8FAD5B-D9CB-469F-A165-70867728950E}'", ValueType::Uuid, "0f8fad5b-d9cb-469f-a165-70867728950e"},
        {"uuid", "' 0f8fad5b-d9cb-469f-a165-70867728950e '", ValueType::Uuid,
         "0f8fad5b-d9cb-469f-a165-70867728950e"},
        {"uuid", "'no identifier'", ValueType::Null, ""},
        {"uuid", "X'0102'", ValueType::Null, ""},
        {"uuid", "5", ValueType::Int64, "5"},
        {"VARCHAR(36)", "'0f8fad5b-d9cb-469f-a165-70867728950e'", ValueType::String,
         "0f8fad5b-d9cb-469f-a165-70867728950e"},
        {"xml", "7", ValueType::Null, ""},
        {"datetime", "X'01'", ValueType::Null, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Declared) + " " + c.Literal);
        Exec(m_db, "DROP TABLE IF EXISTS t");
        Exec(m_db, std::string("CREATE TABLE t(v ") + c.Declared + ")");
        Exec(m_db, std::string("INSERT INTO t VALUES (") + c.Literal + ")");
        const Variant cell = Cell(m_db, "SELECT v FROM t", true);
        EXPECT_EQ(cell.GetType(), c.Expected);
        // An empty Text means that only the type is checked, as in the Null cases.
        if (*c.Text != '\0') {
            EXPECT_EQ(cell.ToString(), c.Text);
        }
    }
}

TEST_F(SqliteStatement, UnparsableDateTimeTextThrowsParserMessage) {
    Exec(m_db, "CREATE TABLE t(v DATETIME)");
    Exec(m_db, "INSERT INTO t VALUES ('')");
    // Unlike unusable uuid text, which reads as Null, a text the date-time parser refuses makes
    // the read throw.
    EXPECT_EQ(ErrorOf([&] { Cell(m_db, "SELECT v FROM t", true); }), "Input lenght is 0");
    // The stored row is still readable as plain text once declared types are off.
    EXPECT_EQ(Cell(m_db, "SELECT v FROM t", false).GetType(), ValueType::String);
}

TEST_F(SqliteStatement, ColumnTypeComesFromFirstRow) {
    Exec(m_db, "CREATE TABLE t(v)");
    Exec(m_db, "INSERT INTO t VALUES (1), ('0f8fad5b-d9cb-469f-a165-70867728950e')");
    auto statement = Core::MakeObject<SQLiteStatementImpl>(m_db.GetConnection(), "SELECT v FROM t", true);
    const auto rows = Query(statement);
    ASSERT_EQ(rows.size(), 2u);
    // With no declared type to go by, the first row settles the column as Int64. The text in the
    // second row does not fit that and reads as Null, so the order of the rows affects what a
    // caller gets.
    EXPECT_EQ(rows[0][0].GetType(), ValueType::Int64);
    EXPECT_EQ(rows[1][0].GetType(), ValueType::Null);
}

TEST_F(SqliteStatement, QueryWithoutRowsAnnouncesColumns) {
    Exec(m_db, "CREATE TABLE t(a, b)");
    int columnCalls = 0;
    int rowCalls = 0;
    std::vector<std::string> names;
    // The column action runs once even though no row follows, and it reports the alias bee instead
    // of the column name b.
    m_db.Prepare("SELECT a, b AS bee FROM t")
        ->Execute(
            [&](const std::vector<SQLiteColumn>& columns) {
                ++columnCalls;
                for (const auto& column : columns)
                    names.emplace_back(column.Name);
            },
            [&](const auto&) { ++rowCalls; });
    EXPECT_EQ(columnCalls, 1);
    EXPECT_EQ(rowCalls, 0);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "bee"}));

    // Execute2 also keeps the columns of an empty result, so a caller can inspect its shape
    // without a row.
    Data::Table table = m_db.Prepare("SELECT a, b FROM t")->Execute2();
    EXPECT_EQ(table.GetColumns().size(), 2u);
    EXPECT_EQ(table.GetRowCount(), 0);
}

TEST_F(SqliteStatement, Execute2CollectsRowsUnmodified) {
    Exec(m_db, "CREATE TABLE t(id INTEGER, name TEXT, score REAL)");
    Exec(m_db, "INSERT INTO t VALUES (1, 'a', 0.5), (2, NULL, 1.5), (3, 'c', NULL)");
    Data::Table table = m_db.Prepare("SELECT id, name, score FROM t ORDER BY id")->Execute2();
    ASSERT_EQ(table.GetRowCount(), 3);
    const auto columns = table.GetColumns();
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_STREQ(columns[1]->GetName(), "name");
    EXPECT_EQ(columns[0]->GetValueType(), static_cast<int>(ValueType::Int64));
    // The NULL score in the last row does not change the column's type, which stays Double.
    EXPECT_EQ(columns[2]->GetValueType(), static_cast<int>(ValueType::Double));
    // Table rows count from 0, so row 1 is the one with id 2.
    Data::Row second = table.GetRow(1);
    EXPECT_EQ(second.GetValue("id").ToInt64(), 2);
    EXPECT_EQ(second.GetValue("name").GetType(), ValueType::Null);
    EXPECT_EQ(second.GetValue("score").ToDouble(), 1.5);
    // Filling the table from a query must not count as an edit, or freshly loaded rows would look
    // changed.
    for (const auto& row : table.GetRows())
        EXPECT_FALSE(row->IsModified());
}

TEST_F(SqliteStatement, DuplicateResultNamesShareOneTableColumn) {
    Data::Table table = m_db.Prepare("SELECT 1 AS x, 2 AS x")->Execute2();
    // Table columns are found by name, so the second x lands in the column of the first and its
    // value 2 replaces the 1.
    ASSERT_EQ(table.GetColumns().size(), 1u);
    EXPECT_EQ(table.GetRow(0).GetValue("x").ToInt64(), 2);
}

TEST_F(SqliteStatement, OnlyFirstStatementRuns) {
    Exec(m_db, "CREATE TABLE t(a)");
    // SQLite compiles a text only up to the end of its first statement. The DROP is ignored
    // without an error, which is why the table can still be counted below.
    Exec(m_db, "INSERT INTO t VALUES (1); DROP TABLE t");
    EXPECT_EQ(m_db.CountRows("t", "*", 0), 1);
}

TEST_F(SqliteStatement, ErrorsCarryTheirKind) {
    Exec(m_db, "CREATE TABLE t(a UNIQUE)");
    Exec(m_db, "INSERT INTO t VALUES (1)");
    EXPECT_EQ(ErrorOf([&] { Exec(m_db, "INSERT INTO t VALUES (1)"); }),
              "SQLite constraint error: UNIQUE constraint failed: t.a");
    // A syntax error already surfaces in Prepare, and the message carries both the SQL and
    // SQLite's own text.
    EXPECT_EQ(ErrorOf([&] { m_db.Prepare("SELEC 1"); }),
              "Prepared statement error! SELEC 1 [near \"SELEC\": syntax error]");
    // This text compiles and fails only when it runs: the smallest 64-bit integer has no positive
    // counterpart.
    EXPECT_THAT(ErrorOf([&] { Exec(m_db, "SELECT abs(-9223372036854775808)"); }),
                HasSubstr("SQLite execution error: integer overflow"));
    // Empty text and a lone comment prepare to no statement; running one is a misuse.
    for (const char* sql : {"", "-- nothing"}) {
        auto statement = m_db.Prepare(sql);
        // Prepare does not throw for such text. The null handle is the sign of it, and the error
        // comes with Execute.
        EXPECT_EQ(statement->GetHandle(), nullptr);
        EXPECT_THAT(ErrorOf([&] { statement->Execute(nullptr, nullptr); }), HasSubstr("SQLite error: "));
    }
}

TEST_F(SqliteStatement, ActionErrorsPropagate) {
    EXPECT_EQ(ErrorOf([&] {
                  // An exception thrown by the row action reaches the caller with its own message,
                  // without an SQLite prefix.
                  m_db.Prepare("SELECT 1")->Execute(nullptr, [](const auto&) { throw std::runtime_error("mine"); });
              }),
              "mine");
}

TEST_F(SqliteStatement, ReferenceBoolThrows) {
    Variant fake;
    // The variant is put together by hand: the tag says Bool held through a pointer, and the value
    // bytes receive the address of dummy. Bind has to refuse this form, since reading those bytes
    // as the value would turn an address into a boolean.
    fake.TypeAndKind = Data::Structures::MakeTypeAndKind(ValueType::Bool, Data::Structures::ValueKind::Pointer);
    int dummy = 1;
    const void* address = &dummy;
    std::memcpy(fake.Value, &address, sizeof address);
    auto statement = m_db.Prepare("SELECT ?");
    EXPECT_EQ(ErrorOf([&] { statement->Bind(1, fake); }), "Must be value type!");
}

namespace {

// Keeps the log lines it is given so that a test can count them. The mutex is needed because one
// thread may write a line while another is counting.
class CountingConsole final : public Core::impl::ObjectImpl<Platform::Interfaces::IConsole> {
public:
    void SetTextColor(std::uint32_t) override {}
    void ResetTextColor() override {}
    void WriteUtf8(const char* text, std::size_t length) override {
        std::lock_guard lock(m_mutex);
        // The length is passed along, so the text need not end with a zero byte.
        m_lines.emplace_back(text, length);
    }
    std::size_t Count(const std::string& part) {
        std::lock_guard lock(m_mutex);
        std::size_t count = 0;
        // Counts lines and not occurrences: a line that contains the part twice adds 1.
        for (const auto& line : m_lines)
            count += line.find(part) != std::string::npos ? 1 : 0;
        return count;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

} // namespace

TEST(SqliteBusy, LockedDatabaseIsRetriedUntilReleased) {
    TempFolder folder;
    const std::string path = folder / "busy.db";
    SQLite writer = Open(path);
    SQLite waiter = Open(path);
    Exec(writer, "CREATE TABLE t(a)");
    // No busy wait inside SQLite, so each locked step comes back at once.
    sqlite3_busy_timeout(waiter.GetConnection()->GetHandle(), 0);

    Platform::Logger::InstallLogFrontEnd();
    auto* logger = Platform::Logger::impl::AppLogger::GetLocalInstance();
    auto console = Core::MakeObject<CountingConsole>();
    // The logger is shared, so the console, the enabled flag and the level are set back at the end
    // of the test. Otherwise later tests would log into this console.
    logger->SetConsole(console.GetRaw());
    logger->SetEnabled(true);
    logger->SetLevel(5);

    // Prepared first: preparing reads the schema, which the lock would refuse.
    auto insert = waiter.Prepare("INSERT INTO t VALUES (1)");
    // An exclusive transaction keeps the other connection from writing, so the insert below is
    // bound to meet the lock.
    Exec(writer, "BEGIN EXCLUSIVE");
    std::thread release([&] {
        // The lock is released only after the retry message has been logged, which proves that the
        // insert met it first. A fixed delay would leave that to timing.
        while (console->Count("Database is currently locked. Will try again...") == 0)
            std::this_thread::yield();
        Exec(writer, "COMMIT");
    });
    // The error is stored and checked after the join. If an exception left the test while the
    // thread was still joinable, its destructor would end the whole program.
    std::string failure;
    try {
        insert->Execute(nullptr, nullptr);
    } catch (const std::exception& e) {
        failure = e.what();
        Exec(writer, "COMMIT");
    }
    release.join();
    EXPECT_EQ(failure, "");
    logger->SetConsole(nullptr);
    logger->SetEnabled(false);
    logger->SetLevel(4);
    // The number of retries depends on timing, so only a lower bound is checked.
    EXPECT_GE(console->Count("WARN: "), 1u);
    EXPECT_EQ(waiter.CountRows("t", "*", 0), 1);
}

TEST(SqliteBusy, LockHeldLongerThanTheBusyTimeOutIsRefusedNamingTheFile) {
    TempFolder folder;
    const std::string path = folder / "held.db";
    SQLite writer = Open(path);
    SQLite waiter = Open(path);
    Exec(writer, "CREATE TABLE t(a)");
    auto insert = waiter.Prepare("INSERT INTO t VALUES (1)");
    auto select = waiter.Prepare("SELECT count(*) FROM t");
    Exec(writer, "BEGIN EXCLUSIVE");
    // Waited on inside SQLite (300 ms), and refused when a step comes back early (0 ms).
    for (const std::int32_t timeout : {300, 0}) {
        SCOPED_TRACE(timeout);
        // The timeout belongs to the connection and also applies to statements prepared before it
        // was set.
        waiter.GetConnection()->SetBusyTimeout(timeout);
        EXPECT_EQ(waiter.GetConnection()->GetBusyTimeout(), timeout);
        // The reading statement is tried as well, because an exclusive lock holds up readers too.
        // Pointers let the loop run the two existing statements in turn.
        for (auto* statement : {&insert, &select}) {
            const auto started = std::chrono::steady_clock::now();
            EXPECT_EQ(ErrorOf([&] { (*statement)->Execute(nullptr, nullptr); }),
                      "SQLite database " + path + " is locked by another connection: still busy after " +
                          std::to_string(timeout) + " ms, given up");
            const auto waited = std::chrono::steady_clock::now() - started;
            // The 100 ms of slack allows for a wait that ends slightly early: at least 200 ms must
            // pass for the 300 ms timeout. For 0 the bound is negative and always holds, and the
            // 20 seconds only catch a hang.
            EXPECT_GE(waited, std::chrono::milliseconds(timeout) - std::chrono::milliseconds(100));
            EXPECT_LT(waited, std::chrono::seconds(20));
        }
    }
    Exec(writer, "COMMIT");
    // Released, the same statements run.
    insert->Execute(nullptr, nullptr);
    // A count of 1 also shows that the two refused inserts left nothing behind.
    EXPECT_EQ(waiter.CountRows("t", "*", 0), 1);
}

TEST(SqliteCellLog, UntypedCellIsLoggedAtDebug) {
    SQLite db = Open(":memory:");
    Exec(db, "CREATE TABLE t(v XML)");
    // An integer cannot be read as XML, so the cell becomes Null, and the log line is the only
    // place where the 7 still shows up.
    Exec(db, "INSERT INTO t VALUES (7)");
    Platform::Logger::InstallLogFrontEnd();
    auto* logger = Platform::Logger::impl::AppLogger::GetLocalInstance();
    auto console = Core::MakeObject<CountingConsole>();
    logger->SetConsole(console.GetRaw());
    logger->SetEnabled(true);
    logger->SetLevel(1);
    // Adds the function name in brackets at the end of the line, which the expected text includes.
    logger->SetIncludeFunction(true);
    const Variant cell = Cell(db, "SELECT v FROM t", true);
    logger->SetConsole(nullptr);
    logger->SetEnabled(false);
    logger->SetLevel(4);
    EXPECT_EQ(cell.GetType(), ValueType::Null);
    // Exactly one line is expected for the one cell, so a repeated message would fail as well.
    EXPECT_EQ(console->Count("DEBUG: Failed to determine type from declared type for column v! Value is 7. "
                             "Declared type is XmlDocument [ZR::Data::SQLite::impl::SQLiteStatementImpl::Execute]"),
              1u);
}

TEST(SqliteStepLimit, AStepPastTheLimitIsStoppedNamingItWhileManyQuickStepsPass) {
    auto connection = Core::MakeObject<ZR::Data::SQLite::impl::SQLiteImpl>(":memory:", false);
    const std::string numbers = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT 200000) ";
    const std::string count = numbers + "SELECT count(*) FROM n";
    EXPECT_EQ(connection->GetStepLimit(), 0u);
    // A limit of 0 means no limit, so the long count succeeds first and shows that a later stop
    // comes from the limit alone.
    EXPECT_EQ(Query(connection->CreateStatement(count)).at(0).at(0).ToInt64(), 200000);

    // The limit applies to a single step and not to the whole run. It leaves 5 instructions for
    // each of the 200000 rows, which is too few when one step has to count them all.
    connection->SetStepLimit(1'000'000);
    // Each row takes a few instructions: the run as a whole is far past the limit, no step is.
    EXPECT_EQ(Query(connection->CreateStatement(numbers + "SELECT i FROM n")).size(), 200000u);
    // Counting them all is one step.
    try {
        // An aggregate returns its only row after reading its whole input, so the full recursion
        // falls into the first step.
        Query(connection->CreateStatement(count));
        // Reached only if nothing was thrown; without it the test would pass although the limit
        // had no effect.
        ADD_FAILURE() << "the counting step was not stopped";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr("took more than the limit of 1000000 instructions"));
        // The message also says which database was concerned, and one without a file is described
        // as in memory.
        EXPECT_THAT(error.what(), HasSubstr("in memory"));
    }
    // The connection goes on; a smaller count passes, and no limit lifts the bound.
    EXPECT_EQ(Cell(SQLite(connection), "SELECT count(*) FROM (SELECT 1 UNION ALL SELECT 2)", false).ToInt64(), 2);
    // The same count that was stopped above now completes on the same connection, so neither the
    // limit nor the aborted step leaves a trace.
    connection->SetStepLimit(0);
    EXPECT_EQ(Query(connection->CreateStatement(count)).at(0).at(0).ToInt64(), 200000);
}
