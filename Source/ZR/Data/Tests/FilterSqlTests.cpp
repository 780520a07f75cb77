/*
 * Runs the same filters over an in-memory table and over a SQLite table with the same rows, and
 * requires both to select the same ids. Columns defines the shared data, MemoryTable and SqlTable
 * load it, and Atoms lists the single conditions the tests use alone or combine into trees. The
 * in-memory result is the reference: ExpectSameRows takes it first and then compares the SQL with
 * literals and the SQL with bound parameters against it. Ids run from 0 to RowCount - 1 in
 * ascending order on every path, which the comparisons and Complement depend on.
 */
#include "FilterTestSupport.h"

#include <ZR/Data/FilterToSql.h>
#include <ZR/Data/SQLite/SQLite.h>
#include <ZR/Data/SQLite/SqliteStatements.h>

#include <Core/ObjectImpl.h>
#include <ZrTesting/TempFolder.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>

using namespace FilterTests;
using Data::Structures::ValueType;

namespace {

// Contains must stay the highest code: Atoms loops from Equal up to but not including it to reach
// the operators that take a single value.
constexpr std::int32_t Equal = 1, Greater = 2, Less = 3, AtLeast = 4, AtMost = 5, Like = 6, NotLike = 7, NotEqual = 8,
                       LikeCi = 9, NotLikeCi = 10, Contains = 11;

const char* const U1 = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
const char* const U2 = "0e984725-c51c-4bf4-9960-e1c80e27aba0";
const char* const Weird = "we\"ird";

// Row r holds Cycle[r % Cycle.size()], so Cycle must not be empty. Declared is the type text in
// CREATE TABLE, while Type is used for the in-memory column.
struct Column {
    const char* Name;
    ValueType Type;
    const char* Declared;
    std::vector<Variant> Cycle;
};

// Columns of every kind the filters meet, each cycling through its values (nulls
// included) at its own period, so rows mix them.
std::vector<Column> Columns() {
    // Column m has no declared type, so SQLite applies no numeric or text conversion and keeps 5
    // and 5.0 as stored. The accented strings are split after the hex escape because the following
    // letters e and b are hex digits and would be read as part of it. Order and length of the
    // lists matter: the expected ids in the tests below are worked out from them.
    return {
        {"i",
         ValueType::Int64,
         "INTEGER",
         {Variant(std::int64_t(1)), Variant(std::int64_t(5)), Variant(), Variant(std::int64_t(-3)),
          Variant(std::int64_t(0)), Variant(std::int64_t(10)), Variant(std::int64_t(7))}},
        {"d",
         ValueType::Double,
         "REAL",
         {Variant(2.5), Variant(0.1), Variant(), Variant(-1.0), Variant(5.0), Variant(2.4999999999999996),
          Variant(1e10), Variant(0.30000000000000004)}},
        {"m", ValueType::Null, "", {Variant(5), Variant(5.0), Variant(5.5), Variant(), Variant(2), Variant(-0.5)}},
        {"t",
         ValueType::String,
         "TEXT",
         {Text("abc"), Text("ABC"), Text("a%c"), Text("a_c"), Variant(), Text("abXc"), Text("O'Brien"),
          Text("x' OR 1=1 --"),
          Text("\xC4\x8C"
               "ebela"),
          Text("\xC4\x8D"
               "ebela"),
          Text(""), Text("5"), Text("100%"), Text("_"), Text(U1), Text("zz")}},
        {"u", ValueType::Uuid, "BLOB", {Id(U1), Variant(), Id(U2), Id(U1), Variant()}},
        {"dt",
         ValueType::DateTime,
         "TEXT",
         {Date("2024-03-01T10:00:00Z"), Date("2023-12-31T23:59:59Z"), Variant(), Date("2024-03-01T10:00:01Z")}},
        {Weird, ValueType::String, "TEXT", {Text("q"), Text("Q"), Variant(), Text("x' OR 1=1 --")}},
    };
}

// Three full cycles of the 16 values of t and six of the 8 values of d. Changing it changes the
// row counts and ids that the tests expect.
constexpr std::int64_t RowCount = 48;

Data::Table MemoryTable() {
    Data::Table table;
    table.AddColumn("id", ValueType::Int64);
    const auto columns = Columns();
    for (const Column& column : columns)
        table.AddColumn(column.Name, column.Type);
    // For example, row 9 gets item 2 of the 7 values of i, a null, and item 9 of the 16 values of
    // t.
    for (std::int64_t r = 0; r < RowCount; ++r) {
        Core::Ptr<Data::Interfaces::IRow> row(table.GetInterface()->AddRow());
        const Variant id(r);
        EXPECT_TRUE(row->SetValueAt(0, &id, nullptr));
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const Variant& value = columns[c].Cycle[static_cast<std::size_t>(r) % columns[c].Cycle.size()];
            Core::Ptr<Core::IErrorCode> error;
            // Column 0 is the id, so the data columns start at 1.
            EXPECT_TRUE(row->SetValueAt(static_cast<std::int32_t>(c + 1), &value, error.GetAddressOf()))
                << (error ? error->GetMessage() : "");
        }
    }
    return table;
}

// The same rows in SQLite, written as the dialect's literals (binding would store
// the empty text as NULL), in the forms the SQLite module binds: identifiers as
// 16-byte blobs, date-times as ISO 8601 text.
ZR::Data::SQLite::SQLite SqlTable(const std::string& path) {
    ZR::Data::SQLite::SQLite db(Core::MakeObject<ZR::Data::SQLite::impl::SQLiteImpl>(path, false));
    const ZR::Data::SQLite::SqliteStatements dialect;
    const auto columns = Columns();
    std::string create = "CREATE TABLE \"mixed\" (\"id\" INTEGER";
    for (const Column& column : columns)
        create += ", " + dialect.QuoteIdentifier(column.Name) + " " + column.Declared;
    db.Prepare(create + ");")->Execute(nullptr, nullptr);
    // One transaction for all inserts; otherwise SQLite would commit each of the 48 rows
    // separately.
    db.Prepare("BEGIN;")->Execute(nullptr, nullptr);
    for (std::int64_t r = 0; r < RowCount; ++r) {
        std::string insert = "INSERT INTO \"mixed\" VALUES (" + std::to_string(r);
        for (const Column& column : columns)
            insert += ", " + dialect.ValueLiteralSql(column.Cycle[static_cast<std::size_t>(r) % column.Cycle.size()]);
        db.Prepare(insert + ");")->Execute(nullptr, nullptr);
    }
    // The rows must be committed here because the command line test reads the file through a
    // connection of its own, which sees only committed data.
    db.Prepare("COMMIT;")->Execute(nullptr, nullptr);
    return db;
}

std::vector<std::int64_t> RunSql(const ZR::Data::SQLite::SQLite& db, const std::string& where,
                                 const ZR::Data::Sql::SqlParameters& parameters) {
    // Without ORDER BY, SQLite promises no row order, and equal selections could compare as
    // different.
    auto statement = db.Prepare("SELECT \"id\" FROM \"mixed\" " + where + " ORDER BY \"id\";");
    // SQLite numbers parameters from 1. For SQL with literals the list is empty and nothing is
    // bound.
    for (std::size_t i = 0; i < parameters.size(); ++i)
        EXPECT_TRUE(statement->Bind(static_cast<std::int32_t>(i + 1), parameters[i]));
    std::vector<std::int64_t> ids;
    statement->Execute(nullptr, [&ids](const std::vector<ZR::Data::SQLite::SQLiteColumnValuePair>& row) {
        ids.push_back(row.front().Value.ToInt64());
    });
    return ids;
}

struct Atom {
    const char* Field;
    std::int32_t Operator;
    std::vector<Variant> Values; // one value, or the set of Contains
};

// Pairs 44 operands with each of the 10 single-value operators and adds 8 value sets, 448
// conditions in all. The operands mix types on purpose, such as text against a number, so some
// conditions are refused by the in-memory path and callers must expect that.
std::vector<Atom> Atoms() {
    const std::vector<std::pair<const char*, std::vector<Variant>>> operands = {
        {"i", {Variant(std::int64_t(5)), Variant(0), Variant(2.5), Variant(), Text("5"), Text("%0")}},
        {"d", {Variant(2.5), Variant(2.4999999999999996), Variant(3), Variant(), Text("%.5%"), Text("0.300000")}},
        {"m", {Variant(5), Variant(5.0), Variant(5.5), Variant()}},
        {"t",
         {Text("abc"), Text("ABC"), Text("%b%"), Text("a%"), Text("%c"), Text("a_c"), Text("a%c"), Text("%"),
          Text("%%"), Text(""), Text("O'Brien"), Text("x' OR 1=1 --"),
          Text("\xC4\x8C"
               "eb%"),
          Text("\xC4\x8D"
               "ebela"),
          Text("5"), Text("100%%"), Variant(), Text(U1), Text("zz")}},
        {"u", {Id(U1), Variant(), Text(U1), Text("%c964ff")}},
        {"dt", {Date("2024-03-01T10:00:00Z"), Variant(), Text("2024%")}},
        {Weird, {Text("q"), Text("x' OR 1=1 --")}},
    };
    std::vector<Atom> atoms;
    for (const auto& [field, values] : operands)
        for (std::int32_t op = Equal; op < Contains; ++op)
            for (const Variant& value : values)
                atoms.push_back({field, op, {value}});
    atoms.push_back({"i", Contains, {Variant(std::int64_t(5)), Variant(2.5), Variant(10), Variant()}});
    atoms.push_back({"i", Contains, {Variant(-3), Variant(5.0)}});
    atoms.push_back({"d", Contains, {Variant(5), Variant(0.1), Variant(2.4999999999999996)}});
    atoms.push_back({"m", Contains, {Variant(5.0), Variant()}});
    atoms.push_back({"t",
                     Contains,
                     {Text("abc"), Text("a%c"), Text("x' OR 1=1 --"),
                      Text("\xC4\x8D"
                           "ebela"),
                      Variant(5)}});
    atoms.push_back({"u", Contains, {Id(U2), Id(U1)}});
    atoms.push_back({"dt", Contains, {Date("2023-12-31T23:59:59Z")}});
    atoms.push_back({Weird, Contains, {Text("Q"), Variant()}});
    return atoms;
}

Filter MakeAtom(const Atom& atom) {
    // Outside Contains only the first value is used, so Values must hold at least one.
    return atom.Operator == Contains ? MakeSet(atom.Field, atom.Values)
                                     : Make(atom.Field, atom.Operator, atom.Values[0]);
}

std::string Describe(const Filter& filter) {
    const ZR::Data::SQLite::SqliteStatements dialect;
    try {
        return ZR::Data::Sql::FilterToSql(dialect, filter, "WHERE");
    } catch (const std::exception& e) {
        // The text goes into failure messages, so an error while building it is returned as text
        // instead of hiding the failure being reported.
        return e.what();
    }
}

class FilterSql : public ::testing::Test {
protected:
    // Each test gets a fresh fixture, and with it a new database file and table, so no test sees
    // another's changes.
    void SetUp() override { m_db = SqlTable(m_folder / "mixed.sqlite"); }

    // Both SQL forms select exactly the rows of the in-memory path; false when the
    // in-memory path refuses the filter (values of two type families).
    bool ExpectSameRows(const Filter& filter, std::vector<std::int64_t>* selected = nullptr) {
        // True means that the comparison took place, not that it succeeded: a mismatch is recorded
        // by EXPECT_EQ and the function still returns true.
        std::vector<std::int64_t> memory;
        try {
            memory = Select(m_table, filter);
        } catch (const std::runtime_error& e) {
            // Only a refusal to compare types is expected here; any other runtime error is
            // reported as a failure.
            EXPECT_NE(std::string(e.what()).find("cannot be compared"), std::string::npos) << e.what();
            return false;
        }
        const ZR::Data::SQLite::SqliteStatements dialect;
        const std::string literal = ZR::Data::Sql::FilterToSql(dialect, filter, "WHERE");
        EXPECT_EQ(RunSql(m_db, literal, {}), memory) << literal;
        ZR::Data::Sql::SqlParameters parameters;
        const std::string bound = ZR::Data::Sql::FilterToSql(dialect, filter, "WHERE", &parameters);
        // Each placeholder must have its parameter. Counting question marks in the whole text
        // works because no field name in the test data contains one.
        EXPECT_EQ(std::count(bound.begin(), bound.end(), '?'), static_cast<std::ptrdiff_t>(parameters.size()));
        EXPECT_EQ(RunSql(m_db, bound, parameters), memory) << bound;
        if (selected != nullptr)
            *selected = memory;
        return true;
    }

    static std::vector<std::int64_t> Complement(const std::vector<std::int64_t>& ids) {
        std::vector<std::int64_t> rest;
        // The search needs ids in ascending order. With 48 rows, the ids 0 to 45 give 46 and 47.
        for (std::int64_t id = 0; id < RowCount; ++id)
            if (!std::binary_search(ids.begin(), ids.end(), id))
                rest.push_back(id);
        return rest;
    }

    // Members are destroyed in reverse order, so the database object goes before the folder that
    // holds its file. Keep m_folder first and m_db after it.
    ZrTesting::TempFolder m_folder;
    Data::Table m_table = MemoryTable();
    ZR::Data::SQLite::SQLite m_db;
};

} // namespace

// Every operator on every kind of column, and its negation, selects the same rows
// in memory and in SQLite.
TEST_F(FilterSql, EveryOperatorSelectsTheSameRows) {
    // These counts keep the test from passing on nothing: compared shows that enough conditions
    // weren't refused, and nonTrivial that enough of them selected some rows but not all.
    std::size_t compared = 0;
    std::size_t nonTrivial = 0;
    for (const Atom& atom : Atoms()) {
        SCOPED_TRACE(std::string(atom.Field) + " operator " + std::to_string(atom.Operator));
        Filter filter = MakeAtom(atom);
        std::vector<std::int64_t> rows;
        if (!ExpectSameRows(filter, &rows))
            continue;
        ++compared;
        if (!rows.empty() && rows.size() < static_cast<std::size_t>(RowCount))
            ++nonTrivial;
        // Negate changes the filter itself, so the rows of the plain condition have to be
        // collected before this call.
        ASSERT_TRUE(filter->Negate(nullptr));
        std::vector<std::int64_t> negated;
        ASSERT_TRUE(ExpectSameRows(filter, &negated));
        // Every row belongs to exactly one of the two selections, rows with nulls included. Plain
        // SQL would lose those, because NOT applied to an unknown result is still unknown.
        EXPECT_EQ(negated, Complement(rows)) << Describe(filter);
    }
    EXPECT_GT(compared, 300u);
    EXPECT_GT(nonTrivial, 200u);
}

// Trees of AND, OR and negation over those conditions, and their negated copies.
TEST_F(FilterSql, TreesSelectTheSameRows) {
    // Conditions that the in-memory path refuses are dropped first, since the trees below are
    // required to evaluate.
    std::vector<Atom> usable;
    for (const Atom& atom : Atoms()) {
        try {
            Select(m_table, MakeAtom(atom));
            usable.push_back(atom);
        } catch (const std::runtime_error&) {
        }
    }
    ASSERT_GT(usable.size(), 100u);
    // The fixed seed gives the same trees on every run with the same standard library, so a
    // failure can be repeated.
    std::mt19937 random(20240301);
    // Returns 0 to n - 1. n must not be 0, as n - 1 would wrap around to the largest value.
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };

    // A std::function because the lambda calls itself by name. Each level adds up to two OR and
    // two AND children, so a tree of depth 3 has at most 1 + 4 + 16 + 64 = 85 nodes. One node in
    // eight on average has no condition of its own, which covers empty filters inside trees.
    std::function<Filter(int)> tree = [&](int depth) -> Filter {
        Filter node = pick(8) == 0 ? Empty() : MakeAtom(usable[pick(usable.size())]);
        if (depth > 0) {
            const std::size_t ors = pick(3);
            const std::size_t ands = pick(3);
            for (std::size_t i = 0; i < ors; ++i) {
                EXPECT_TRUE(node->AddOrFilter(tree(depth - 1).GetRaw(), nullptr));
            }
            for (std::size_t i = 0; i < ands; ++i) {
                EXPECT_TRUE(node->AddAndFilter(tree(depth - 1).GetRaw(), nullptr));
            }
        }
        // About a third of the nodes are negated, and only after their children are attached.
        if (pick(3) == 0) {
            EXPECT_TRUE(node->Negate(nullptr));
        }
        return node;
    };

    for (int i = 0; i < 250; ++i) {
        // The depth is 0 to 3, so single nodes are tested as well.
        Filter filter = tree(static_cast<int>(pick(4)));
        std::vector<std::int64_t> rows;
        ASSERT_TRUE(ExpectSameRows(filter, &rows)) << Describe(filter);

        ZR::Interfaces::IFilter* raw = nullptr;
        ASSERT_TRUE(filter->CreateNegatedCopy(&raw, nullptr));
        // The copy arrives as a raw pointer, and Adopt hands it to a smart pointer that releases
        // it.
        Filter negated = Filter::Adopt(raw);
        std::vector<std::int64_t> complement;
        ASSERT_TRUE(ExpectSameRows(negated, &complement));
        EXPECT_EQ(complement, Complement(rows)) << Describe(filter) << "\n" << Describe(negated);
        EXPECT_EQ(Select(m_table, filter), rows); // the source is unchanged
    }
}

// A value that looks like SQL and a field name with a quote stay data.
TEST_F(FilterSql, InjectionProbeSelectsWhatMemorySelects) {
    for (std::int32_t op : {Equal, NotEqual, Like, NotLike, LikeCi}) {
        Filter probe = Make(Weird, op, Text("x' OR 1=1 --"));
        std::vector<std::int64_t> rows;
        ASSERT_TRUE(ExpectSameRows(probe, &rows));
        // The value is the last of the 4 in its column, so it fills 48 / 4 = 12 rows. The negative
        // operators select the other 36, among them the 12 null rows. The text has no wildcard, so
        // the Like forms match it as a whole.
        EXPECT_EQ(rows.size(), op == Equal || op == Like || op == LikeCi ? 12u : 36u) << Describe(probe);
    }
    Filter probe = Make("t", Equal, Text("x' OR 1=1 --"));
    std::vector<std::int64_t> rows;
    ASSERT_TRUE(ExpectSameRows(probe, &rows));
    // The value has index 7 in the 16 values of t, which gives rows 7, 23 and 39.
    EXPECT_EQ(rows, (std::vector<std::int64_t>{7, 23, 39}));
    // A field that does not exist is an SQL error, never another column's test.
    Filter missing = Make("t\" OR \"i", Equal, Variant(1));
    // Pasted between quotes without escaping, this name would read as "t" OR "i" = 1 and select
    // the rows where i is 1. In memory it is simply an unknown field that passes no row.
    EXPECT_TRUE(Select(m_table, missing).empty());
    const ZR::Data::SQLite::SqliteStatements dialect;
    EXPECT_THROW(RunSql(m_db, ZR::Data::Sql::FilterToSql(dialect, missing, "WHERE"), {}), std::exception);
}

// Doubles keep every digit in the literal: the two neighbours of 2.5 are told apart.
TEST_F(FilterSql, DoublesKeepFullPrecision) {
    // This is the double just below 2.5. Written with six decimals it would become 2.500000 and
    // select rows 0, 8, 16 and so on instead.
    Filter close = Make("d", Equal, Variant(2.4999999999999996));
    const ZR::Data::SQLite::SqliteStatements dialect;
    EXPECT_NE(ZR::Data::Sql::FilterToSql(dialect, close, "WHERE").find("2.4999999999999996"), std::string::npos);
    std::vector<std::int64_t> rows;
    ASSERT_TRUE(ExpectSameRows(close, &rows));
    // The value has index 5 in the 8 values of d, so it returns every 8 rows.
    EXPECT_EQ(rows, (std::vector<std::int64_t>{5, 13, 21, 29, 37, 45}));
}

// The WHERE texts run by the sqlite3 command line on the same file select the same rows.
TEST_F(FilterSql, SqliteCommandLineAgrees) {
    if (std::system("sqlite3 -version >/dev/null 2>&1") != 0)
        FAIL() << "sqlite3 is listed in scripts/packages.txt but missing";
    const ZR::Data::SQLite::SqliteStatements dialect;
    std::string script;
    std::vector<std::string> expected;
    for (const Atom& atom : Atoms()) {
        Filter filter = MakeAtom(atom);
        std::vector<std::int64_t> memory;
        try {
            memory = Select(m_table, filter);
        } catch (const std::runtime_error&) {
            continue;
        }
        // Each statement prints exactly one line, so lines and filters pair up by position.
        // group_concat over no rows is NULL, and joining NULL to the prefix would give NULL, so
        // COALESCE turns it into an empty text and the line reads "r:". The inner ORDER BY feeds
        // the ids in ascending order.
        script += "SELECT 'r:' || COALESCE(group_concat(\"id\", ','), '') FROM (SELECT \"id\" FROM \"mixed\" " +
                  ZR::Data::Sql::FilterToSql(dialect, filter, "WHERE") + " ORDER BY \"id\");\n";
        // Builds the line the tool should print, for example "r:7,23,39".
        std::string line = "r:";
        for (std::size_t i = 0; i < memory.size(); ++i)
            line += (i == 0 ? "" : ",") + std::to_string(memory[i]);
        expected.push_back(line);
    }
    const std::string scriptPath = m_folder / "filters.sql";
    FILE* file = std::fopen(scriptPath.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(script.data(), 1, script.size(), file);
    // Closing the file flushes its buffer; the shell below must find the whole script on disk.
    std::fclose(file);
    // With -bail the tool stops at the first error, and 2>&1 puts its message into the captured
    // output, so a broken statement shows up in the comparison below.
    const std::string command =
        "sqlite3 -batch -bail '" + std::string(m_folder / "mixed.sqlite") + "' < '" + scriptPath + "' 2>&1";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096];
    std::size_t read;
    // The output can be larger than the buffer, so it is read in pieces, and only the bytes
    // actually read are appended.
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, read);
    ::pclose(pipe);
    std::istringstream lines(output);
    std::vector<std::string> actual;
    for (std::string line; std::getline(lines, line);)
        actual.push_back(line);
    // Comparing the whole lists also catches missing or extra lines, not just wrong ids.
    EXPECT_EQ(actual, expected);
}
