// One stored form per value type, whether a value is bound or written as a literal,
// and text read as UTF-8 whatever the database's encoding.
#include "TestSupport.h"

#include <ZR/Data/Sql/SqlLiteral.h>

#include <Data/DateTime.h>
#include <Data/Uuid.h>

#include <gmock/gmock.h>

#include <sstream>

using namespace SqliteTests;
using Data::Variant;
using ZR::Data::SQLite::SQLite;
using ZR::Data::SQLite::SQLiteColumnValuePair;
using ::testing::ElementsAre;

namespace {

constexpr const char* SampleUuidText = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::uint64_t Largest63Bit = 9223372036854775807ull;

// Values with a stored form, each bound, each written by ToSqlLiteral where it has
// one (Json has none) and each written by the stream writer.
std::vector<Variant> StoredValues() {
    return {
        Variant(std::int64_t{-5}),
        Variant(std::uint64_t{Largest63Bit}),
        Variant(std::uint32_t{4000000000u}),
        Variant(std::int8_t{-8}),
        Variant(true),
        Variant(0.1),
        Variant(0.1f),
        Variant(-2.5e-300),
        Variant(Data::Uuid::FromString(SampleUuidText).GetValue()),
        Variant(Data::Int128{1, -1}),
        Variant(Data::UInt128{0, 1}),
        Variant::FromString("O'Brien"),
        Variant(Data::DateTime::FromIso8601("2021-03-04T05:06:07Z").GetInterface()),
        MakeJson("{\"k\":\"v'\"}"),
        MakeArray({0xDE, 0xAD}),
    };
}

std::string StreamLiteral(const Variant& value) {
    std::ostringstream stream;
    ZR::Data::Sql::AppendValueLiteral(stream, value);
    std::string text = stream.str();
    text.pop_back();
    return text;
}

} // namespace

// The sqlite3 command line sees the same type and the same value in every row of
// the three tables, and a literal finds the row its value was bound into.
TEST(SqliteStorageForm, BindingAndLiteralsStoreTheSameValue) {
    TempFolder folder;
    const std::string path = folder / "forms.db";
    const std::vector<Variant> values = StoredValues();
    {
        SQLite db = Open(path);
        for (const char* table : {"bound", "literal", "stream"})
            Exec(db, std::string("CREATE TABLE ") + table + "(n INTEGER PRIMARY KEY, v)");
        for (std::size_t n = 0; n < values.size(); ++n) {
            SCOPED_TRACE(n);
            auto insert = db.Prepare("INSERT INTO bound VALUES (?, ?)");
            insert->Bind(1, Variant(static_cast<std::int64_t>(n)));
            ASSERT_TRUE(insert->Bind(2, values[n]));
            insert->Execute(nullptr, nullptr);
            Exec(db, "INSERT INTO stream VALUES (" + std::to_string(n) + ", " + StreamLiteral(values[n]) + ")");

            const ZR::Data::Sql::SqlLiteral literal = ZR::Data::Sql::ToSqlLiteral(values[n]);
            if (values[n].GetType() == Data::Structures::ValueType::JsonDocument ||
                values[n].GetType() == Data::Structures::ValueType::Array) {
                EXPECT_FALSE(literal.Error.IsEmpty());
                continue;
            }
            ASSERT_TRUE(literal.Error.IsEmpty());
            Exec(db, "INSERT INTO literal VALUES (" + std::to_string(n) + ", " + literal.Text + ")");
            EXPECT_EQ(db.CountRows("bound", "n", static_cast<std::int64_t>(n)), 1);
            auto found = db.Prepare("SELECT count(*) FROM bound WHERE v = " + literal.Text);
            std::int64_t count = 0;
            found->Execute(nullptr,
                           [&](const std::vector<SQLiteColumnValuePair>& row) { count = row[0].Value.ToInt64(); });
            EXPECT_EQ(count, 1);
        }
    }
    ASSERT_TRUE(HasSqliteCli()) << "sqlite3 is in scripts/packages.txt";
    const std::string bound = RunSqliteCli(path, "SELECT n, typeof(v), quote(v) FROM bound ORDER BY n;").output;
    EXPECT_EQ(RunSqliteCli(path, "SELECT n, typeof(v), quote(v) FROM stream ORDER BY n;").output, bound);
    EXPECT_EQ(RunSqliteCli(path, "SELECT count(*) FROM literal JOIN bound USING (n) WHERE literal.v IS NOT bound.v "
                                 "OR typeof(literal.v) <> typeof(bound.v);")
                  .output,
              "0\n");
    EXPECT_EQ(RunSqliteCli(path, "SELECT count(*) FROM literal;").output, std::to_string(values.size() - 2) + "\n");
    // The forms themselves, for the numbers the two paths used to store apart.
    EXPECT_THAT(bound, ::testing::HasSubstr("1|integer|9223372036854775807\n"));
    EXPECT_THAT(bound, ::testing::HasSubstr("6|real|1.00000001490116119384e-01\n"));
    EXPECT_THAT(bound, ::testing::HasSubstr("8|blob|X'5BAD8F0FCBD99F46A16570867728950E'\n"));
    EXPECT_THAT(bound, ::testing::HasSubstr("10|blob|X'00000000000000000100000000000000'\n"));

    // Python reads the identifier back from its GUID-order bytes, in both tables.
    ASSERT_TRUE(HasPython()) << "python3 is in scripts/packages.txt";
    EXPECT_EQ(
        RunPython("import sqlite3, uuid\n"
                  "db = sqlite3.connect('" +
                  path +
                  "')\n"
                  "for table in ('bound', 'literal', 'stream'):\n"
                  "    print(uuid.UUID(bytes_le=db.execute(f'SELECT v FROM {table} WHERE n = 8').fetchone()[0]))\n"
                  "print(repr(db.execute('SELECT v FROM literal WHERE n = 6').fetchone()[0]))\n")
            .output,
        std::string(SampleUuidText) + "\n" + SampleUuidText + "\n" + SampleUuidText + "\n0.10000000149011612\n");
}

// An unsigned value past the signed 64-bit range has no SQLite integer: refused
// by binding and by both literal writers, never stored as another number.
TEST(SqliteStorageForm, UnsignedPast63BitsIsRefused) {
    const std::string message = "Parameter '18446744073709551615' value does not fit a 64-bit SQLite integer! "
                                "Unsigned values of 2^63 and above are not stored.";
    const Variant largest(std::uint64_t{18446744073709551615ull});
    SQLite db = Open(":memory:");
    Exec(db, "CREATE TABLE t(v)");
    auto insert = db.Prepare("INSERT INTO t VALUES (?)");
    ZR_EXPECT_THROW_MESSAGE(insert->Bind(1, largest), message);
    EXPECT_EQ(ErrorOf([&] { insert->Bind(1, Variant(std::uint64_t{Largest63Bit + 1})); }),
              "Parameter '9223372036854775808' value does not fit a 64-bit SQLite integer! Unsigned values of 2^63 "
              "and above are not stored.");
    ZR_EXPECT_THROW_MESSAGE(StreamLiteral(largest), message);
    const ZR::Data::Sql::SqlLiteral literal = ZR::Data::Sql::ToSqlLiteral(largest);
    EXPECT_EQ(literal.Text, "");
    ASSERT_FALSE(literal.Error.IsEmpty());
    EXPECT_EQ(std::string(literal.Error->GetMessage()), message);

    // The largest value that fits goes in and comes back exactly.
    ASSERT_TRUE(insert->Bind(1, Variant(std::uint64_t{Largest63Bit})));
    insert->Execute(nullptr, nullptr);
    EXPECT_EQ(db.CountRows("t", "v", std::int64_t{9223372036854775807LL}), 1);
    EXPECT_EQ(db.CountRows("t", "*", 0), 1);
}

// A UTF-16 database written by Python's sqlite3: names and texts come back as UTF-8,
// zero bytes inside a text kept.
TEST(SqliteUtf16, TextIsReadAsUtf8) {
    ASSERT_TRUE(HasPython()) << "python3 is in scripts/packages.txt";
    TempFolder folder;
    const std::string path = folder / "utf16.db";
    ASSERT_EQ(RunPython("import sqlite3\n"
                        "db = sqlite3.connect('" +
                        path +
                        "')\n"
                        "db.execute(\"PRAGMA encoding = 'UTF-16le'\")\n"
                        "db.execute('CREATE TABLE t(n INTEGER PRIMARY KEY, \"n\\u00e4me\" TEXT)')\n"
                        "db.executemany('INSERT INTO t VALUES (?, ?)', "
                        "[(1, 'abc'), (2, 'a\\x00b'), (3, '\\u0161umnik \\u2713'), (4, '')])\n"
                        "db.commit()\n"
                        "print(db.execute('PRAGMA encoding').fetchone()[0])\n")
                  .output,
              "UTF-16le\n");

    SQLite db = Open(path, true);
    EXPECT_TRUE(db.GetConnection()->ContainsTable("t"));
    EXPECT_THAT(db.GetConnection()->GetTables(), ElementsAre("t"));
    const auto columns = db.GetConnection()->GetTableColumns("t", "main");
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[1].Name, "n\xC3\xA4me");

    std::vector<std::string> texts;
    std::string name;
    db.Prepare("SELECT \"n\xC3\xA4me\" FROM t ORDER BY n")
        ->Execute(nullptr, [&](const std::vector<SQLiteColumnValuePair>& row) {
            name = std::string(row[0].Column.Name);
            texts.push_back(row[0].Value.GetString());
        });
    EXPECT_EQ(name, "n\xC3\xA4me");
    EXPECT_THAT(texts, ElementsAre("abc", std::string("a\0b", 3), "\xC5\xA1umnik \xE2\x9C\x93", ""));
    EXPECT_EQ(db.CountRows("t", "n\xC3\xA4me", "abc"), 1);
}

// Declared types read their text as UTF-8 too, in a big-endian UTF-16 database made here.
TEST(SqliteUtf16, DeclaredTypesReadUtf8) {
    SQLite db = Open(":memory:");
    Exec(db, "PRAGMA encoding = 'UTF-16be'");
    Exec(db, "CREATE TABLE t(id UUID, at DATETIME, doc JSON)");
    Exec(db, std::string("INSERT INTO t VALUES ('") + SampleUuidText +
                 "', '2021-03-04T05:06:07Z', '{\"a\":\"\xC3\xA4\"}')");
    auto statement =
        Core::MakeObject<ZR::Data::SQLite::impl::SQLiteStatementImpl>(db.GetConnection(), "SELECT * FROM t", true);
    std::vector<std::string> cells;
    statement->Execute(nullptr, [&](const std::vector<SQLiteColumnValuePair>& row) {
        for (const SQLiteColumnValuePair& cell : row)
            cells.push_back(cell.Value.ToString());
    });
    EXPECT_THAT(cells, ElementsAre(SampleUuidText, "2021-03-04T05:06:07.000000000Z", "{\"a\":\"\xC3\xA4\"}"));
}
