/*
 * Checks the text that the SQL literal writers produce, first as plain strings and then by running
 * it through the sqlite3 command line. The string tests need no database: they compare quoting,
 * column assignments, placeholders and column selection with fixed results. The command line tests
 * splice literals into a script, let the external program parse it, and compare either its printed
 * output or the values read back through the library. They skip themselves when the program is not
 * installed.
 */
#include "TestSupport.h"

#include <ZR/Data/Sql/SqlLiteral.h>

#include <Data/DateTime.h>
#include <Data/Exports.h>
#include <Data/Table.h>
#include <Data/Uuid.h>

#include <gmock/gmock.h>

#include <cmath>
#include <limits>
#include <sstream>

using namespace SqliteTests;
using Data::Variant;
using Data::Structures::ValueType;
using namespace ZR::Data::Sql;
using ZR::Data::SQLite::SQLite;

// The value tables are case files (Testing/Data/SqlLiteral), run by SqlLiteralCaseTests.cpp.

TEST(SqlLiteral, ColumnAssignments) {
    std::ostringstream stream;
    AppendColumnAssignment(stream, Variant(), "na\"me");
    // Each call ends its text with a comma, so the two assignments join without a separator and
    // the last comma stays in the stream. The quote inside the name is doubled, so na"me becomes
    // "na""me".
    AppendColumnAssignment(stream, Variant(std::int32_t{3}), "na\"me");
    EXPECT_EQ(stream.str(), "\"na\"\"me\" = NULL,\"na\"\"me\" = 3,");
}

TEST(SqlLiteral, QuotingFunctions) {
    EXPECT_EQ(QuoteIdentifier("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(QuoteString("a'b"), "'a''b'");
    // The explicit length 3 keeps the zero byte in the string. Built from the pointer alone, it
    // would end after the a and there would be nothing to refuse.
    EXPECT_EQ(ErrorOf([] { QuoteIdentifier(std::string("a\0b", 3)); }), "SQL identifier must not contain a zero byte");
    EXPECT_EQ(ErrorOf([] { QuoteString(std::string("a\0b", 3)); }), "SQL string literal must not contain a zero byte");
}

TEST(SqlLiteral, ParameterPlaceholders) {
    Data::Table table;
    // A header without columns gives empty text, and the separator stands only between marks, so
    // three columns give "?, ?, ?".
    EXPECT_EQ(MakeParameterPlaceholders(table.GetInterface()->GetHeader()), "");
    table.AddColumn("a", ValueType::Int64);
    EXPECT_EQ(MakeParameterPlaceholders(table.GetInterface()->GetHeader()), "?");
    table.AddColumn("b", ValueType::Int64);
    table.AddColumn("c", ValueType::Int64);
    EXPECT_EQ(MakeParameterPlaceholders(table.GetInterface()->GetHeader()), "?, ?, ?");
    EXPECT_EQ(ErrorOf([] { MakeParameterPlaceholders(nullptr); }),
              "Interface is not accessible: struct Data::Interfaces::ITableHeader");
}

TEST(SqlLiteral, SelectInsertColumns) {
    Data::Table source;
    source.AddColumn("a", ValueType::Int64);
    source.AddColumn("b", ValueType::Int64);
    source.AddColumn("c", ValueType::Int64);
    Core::Ptr<Data::Interfaces::IRow> row(source.GetInterface()->AddRow());

    auto names = [](const std::vector<Core::Ptr<Data::Interfaces::IColumn>>& columns) {
        std::vector<std::string> result;
        for (const auto& column : columns)
            result.emplace_back(column->GetName());
        return result;
    };
    Data::Table empty;
    // A target without columns sets no restriction: the row's own columns come back in the row's
    // order.
    EXPECT_EQ(names(SelectInsertColumns(empty.GetInterface(), row)), (std::vector<std::string>{"a", "b", "c"}));
    Data::Table target;
    target.AddColumn("c", ValueType::Int64);
    target.AddColumn("a", ValueType::Int64);
    target.AddColumn("z", ValueType::Int64);
    // Here only names found on both sides remain, in the row's order and not the target's. Row a,
    // b, c against target c, a, z gives a, c: b is missing from the target and z from the row.
    EXPECT_EQ(names(SelectInsertColumns(target.GetInterface(), row)), (std::vector<std::string>{"a", "c"}));
}

// Literals rendered here, run by the sqlite3 command line, read back here equal.
TEST(SqlLiteralCli, LiteralsRoundTripThroughCli) {
    if (!HasSqliteCli())
        GTEST_SKIP() << "sqlite3 command line not installed";
    // The smallest 64-bit integer is written as a subtraction because C++ reads the digits before
    // the minus sign, and 9223372036854775808 alone does not fit a signed 64-bit type. 7.0 checks
    // that a whole double is still written as a real number.
    const Variant values[] = {
        Variant(std::int64_t{-9223372036854775807LL - 1}),
        Variant(std::int64_t{9223372036854775807LL}),
        Variant(0.1),
        Variant(1.0 / 3.0),
        Variant(-2.5e-300),
        Variant(1e300),
        Variant(7.0),
        Variant(true),
        Variant::FromString("O'Brien"),
        Variant::FromString("x'); DROP TABLE t; --"),
        Variant::FromString("\xC5\xA1umnik \"quoted\" \\ back"),
        Variant::FromString("line\nbreak"),
        Variant(),
    };
    TempFolder folder;
    const std::string path = folder / "literals.db";
    // Column v has no declared type, so SQLite converts nothing on insert and the literal alone
    // decides the stored type. Column n records the position in the array, which the ORDER BY
    // later relies on.
    std::string script = "CREATE TABLE t(n INTEGER PRIMARY KEY, v);";
    int n = 0;
    for (const Variant& value : values) {
        const SqlLiteral literal = ToSqlLiteral(value);
        ASSERT_TRUE(literal.Error.IsEmpty());
        script += "INSERT INTO t VALUES (" + std::to_string(n++) + ", " + literal.Text + ");";
    }
    // CREATE and INSERT print nothing when they succeed, so the expected output is empty.
    ASSERT_EQ(RunSqliteCli(path, script).output, "");

    SQLite db = Open(path, true);
    std::vector<Variant> back;
    db.Prepare("SELECT v FROM t ORDER BY n")->Execute(nullptr, [&](const auto& row) { back.push_back(row[0].Value); });
    // The loop below indexes both lists with one counter, so a difference in length has to stop
    // the test here.
    ASSERT_EQ(back.size(), std::size(values));
    for (std::size_t i = 0; i < back.size(); ++i) {
        SCOPED_TRACE(i);
        switch (values[i].GetType()) {
        // SQLite has no boolean storage class, so true comes back as the integer 1.
        case ValueType::Int64:
        case ValueType::Bool:
            ASSERT_EQ(back[i].GetType(), ValueType::Int64);
            EXPECT_EQ(back[i].ToInt64(), values[i].ToInt64());
            break;
        case ValueType::Double:
            ASSERT_EQ(back[i].GetType(), ValueType::Double);
            // The comparison is exact on purpose: a literal with too few digits would give a
            // neighbouring double.
            EXPECT_EQ(back[i].ToDouble(), values[i].ToDouble());
            break;
        case ValueType::String:
            ASSERT_EQ(back[i].GetType(), ValueType::String);
            EXPECT_EQ(back[i].ToString(), values[i].ToString());
            break;
        default:
            EXPECT_EQ(back[i].GetType(), ValueType::Null);
        }
    }
    EXPECT_EQ(db.CountRows("t", "*", 0), static_cast<std::int64_t>(std::size(values)));
}

// The stream writers' VALUES list runs in the command line too.
TEST(SqlLiteralCli, ValuesListRunsInCli) {
    if (!HasSqliteCli())
        GTEST_SKIP() << "sqlite3 command line not installed";
    std::ostringstream stream;
    AppendValueLiteral(stream, Variant(std::int32_t{1}));
    AppendValueLiteral(stream, Variant::FromString(std::string("a\0b", 3)));
    AppendValueLiteral(stream, MakeArray({0xDE, 0xAD}));
    AppendValueLiteral(stream, Variant(std::numeric_limits<double>::infinity()));
    AppendValueLiteral(stream, Variant::FromString("it's"));
    std::string list = stream.str();
    // The writer ends each value with a comma, and the last one has to go or the VALUES list would
    // not parse.
    list.pop_back();
    TempFolder folder;
    // SQLite's length() of a text stops at the first zero byte, so the cast to BLOB is needed to
    // count 3 bytes. Infinity is checked by comparison, which keeps the test independent of how it
    // is printed.
    const std::string output =
        RunSqliteCli(folder / "v.db", "CREATE TABLE t(a, b, c, d, e); INSERT INTO t VALUES (" + list +
                                          "); SELECT a, length(CAST(b AS BLOB)), hex(c), d > 1e308, e FROM t;")
            .output;
    EXPECT_EQ(output, "1|3|DEAD|1|it's\n");
}
