// The arithmetic and text functions against outside references on generated rows:
// SQLite evaluating the same expressions in a SELECT, and Python's bytes methods and
// clock. Where the language differs from SQLite by design (division is always of
// doubles, a missing value reads as an empty text or 0), the SQL side says so.
#include <ZR/Data/ExpressionSolver/ExpressionSolver.h>

#include "ExpressionFixtures.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <ZrTesting/RunCommand.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <random>
#include <sstream>

using namespace ZR::Data::ExpressionSolver::impl;
using ExpressionTests::ValueType;

namespace {

// One generated record, fed unchanged to SQLite or Python and to the shape attributes. N holds
// UTF-8 bytes, and GenerateRows makes sure H differs from C.
struct Row {
    double H = 0;
    std::int32_t C = 0;
    std::string N;
};

// The fixed seed gives the same rows in every run, so a row number in a failure message can be
// reproduced. Changing the order of the random() calls changes all rows that follow.
std::vector<Row> GenerateRows(std::size_t count) {
    std::mt19937 random(2024);
    const std::vector<std::string> pieces = {"a", "B", "road", "Main", "é", "ß", "x y", "Z", "m", "-", "0"};
    std::vector<Row> rows;
    for (std::size_t i = 0; i < count; ++i) {
        Row row;
        // Eighths are exact in binary, so both sides render them alike.
        row.H = static_cast<double>(static_cast<std::int32_t>(random() % 16001) - 8000) / 8.0;
        // The cast comes before the subtraction because random() is unsigned and would wrap below
        // zero. The range is -100 to 100.
        row.C = static_cast<std::int32_t>(random() % 201) - 100;
        // Equal values would make (H+C)/(H-C) divide by zero, for which SQLite returns NULL. With
        // H = C = 7, H becomes 7.5, which is still exact in binary.
        if (row.H == row.C)
            row.H += 0.5;
        // Two to five pieces, so N is never empty. Some pieces are two-byte characters, which
        // makes byte counts and character counts differ.
        const std::size_t parts = 2 + random() % 4;
        for (std::size_t p = 0; p < parts; ++p)
            row.N += pieces[random() % pieces.size()];
        rows.push_back(std::move(row));
    }
    return rows;
}

// Holds the rows in a SQLite table and evaluates one SQL expression over all of them. The row
// index is stored as id, which is what ties a result back to its row and to the shape at the same
// index in RowLayer.
class Database {
public:
    explicit Database(const std::vector<Row>& rows) {
        // Each ":memory:" connection is a database of its own, so tests share no table and leave
        // no file behind.
        if (sqlite3_open(":memory:", &m_db) != SQLITE_OK)
            throw std::runtime_error("cannot open SQLite");
        // The column types matter to the comparison: h stays a double even for whole values, while
        // c is an integer, so c/4 in SQL would drop the fraction unless c is cast.
        Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, h REAL, c INTEGER, n TEXT)");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(m_db, "INSERT INTO t(id, h, c, n) VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(i));
            sqlite3_bind_double(insert, 2, rows[i].H);
            sqlite3_bind_int(insert, 3, rows[i].C);
            // The byte length is passed explicitly, and SQLITE_TRANSIENT makes SQLite take its own
            // copy of the text.
            sqlite3_bind_text(insert, 4, rows[i].N.data(), static_cast<int>(rows[i].N.size()), SQLITE_TRANSIENT);
            sqlite3_step(insert);
            // A stepped statement must be reset before new values can be bound for the next row.
            sqlite3_reset(insert);
        }
        // Statements have to be finalized before the connection closes, since sqlite3_close
        // refuses while one is still open.
        sqlite3_finalize(insert);
    }
    ~Database() { sqlite3_close(m_db); }

    void Exec(const char* sql) {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
    }

    // One result per row, in row order, as the language's value kinds.
    std::vector<ExpressionValue> Select(const std::string& expression) {
        sqlite3_stmt* statement = nullptr;
        // Without ORDER BY, SQL promises no row order, and callers match results to rows by index
        // alone.
        const std::string sql = "SELECT " + expression + " FROM t ORDER BY id";
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db) + std::string(": ") + sql);
        std::vector<ExpressionValue> values;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            // The type is asked per row because SQLite types values, not result columns. For
            // min(h, c, 3.0), h = 5.5 and c = -2 give the integer -2, while h = -2.5 and c = 4
            // give a float.
            switch (sqlite3_column_type(statement, 0)) {
            case SQLITE_INTEGER:
                values.push_back(ExpressionValue::FromInteger(sqlite3_column_int64(statement, 0)));
                break;
            case SQLITE_FLOAT:
                values.push_back(ExpressionValue::FromNumber(sqlite3_column_double(statement, 0)));
                break;
            case SQLITE_TEXT:
                values.push_back(ExpressionValue::FromText(
                    std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                                static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)))));
                break;
            // NULL ends up here and keeps its place in the list, so later results stay aligned
            // with their rows; the SQLite comparison reports it as a failure.
            default: values.push_back(ExpressionValue()); break;
            }
        }
        sqlite3_finalize(statement);
        return values;
    }

private:
    sqlite3* m_db = nullptr;
};

// One layer holding a shape per row, with the row's values as H, C and N.
struct RowLayer {
    Core::Ptr<ExpressionTests::ShapeLayerImpl> Layer;
    // Shapes[i] belongs to rows[i]; the tests rely on this order when they compare with the peer's
    // output.
    std::vector<ExpressionTests::ShapeObjectImpl*> Shapes;

    explicit RowLayer(const std::vector<Row>& rows) {
        // The shapes get no points, since the expressions compared here read attributes only.
        Layer = ZR::Spatial::Shape::impl::CreateShapeLayer(1);
        for (const Row& row : rows) {
            auto* shape = Layer->AddNewShapeObject();
            // SetAttribute declares the column again for every row, so this relies on a repeated
            // header of the same name and type being accepted.
            ExpressionTests::SetAttribute(*Layer, shape, "H", ValueType::Double, ::Data::Variant(row.H));
            ExpressionTests::SetAttribute(*Layer, shape, "C", ValueType::Int32, ::Data::Variant(row.C));
            ExpressionTests::SetAttribute(*Layer, shape, "N", ValueType::String, ::Data::Variant::FromString(row.N));
            // Declared but never given a value, for the pairs that check how a missing value
            // reads.
            ExpressionTests::SetAttribute(*Layer, shape, "Missing", ValueType::String, ::Data::Variant());
            Shapes.push_back(shape);
        }
    }
};

} // namespace

TEST(ExpressionPeers, ArithmeticAndTextAgreeWithSqlite) {
    // The database and the layer are filled from the same rows, so index i means the same record
    // on both sides.
    const std::vector<Row> rows = GenerateRows(300);
    Database database(rows);
    RowLayer layer(rows);
    // Our expression, then the same in SQL.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"H*2+C/4", "h*2 + CAST(c AS REAL)/4"}, // SQLite divides integers; the language never does
        {"H-C*3", "h - c*3"},
        {"(H+C)/(H-C)", "(h+c)/(h-c)"},
        {"H^2", "pow(h, 2)"},
        {"2^3^2", "pow(pow(2, 3), 2)"}, // left-associative
        {"-H", "-h"},
        {"Abs(H)", "abs(h)"},
        {"Sqrt(Abs(H))", "sqrt(abs(h))"},
        {"Min(H, C, 3)", "min(h, c, 3.0)"},
        {"Max(H, C, 3)", "max(h, c, 3.0)"},
        {"Sum(H, C)", "h + c"},
        {"Avg(H, C)", "(h + c) / 2.0"},
        {"Log(Abs(H)+1)", "log10(abs(h)+1)"},
        {"Sin(H)+Cos(C)", "sin(h)+cos(c)"},
        {"Atan(H, C)", "atan2(h, c)"},
        {"C", "c"},
        {"String.Length(N)", "length(CAST(n AS BLOB))"},
        {"String.ToUpper(N)", "upper(n)"},
        {"String.ToLower(N)", "lower(n)"},
        {"String.Concat(N, \"-x\", C)", "n || '-x' || c"},
        {"String.Concat(H)", "printf('%f', h)"},
        {"String.Contains(N, \"a\")", "instr(n, 'a') > 0"},
        {"String.Compare(N, \"Main\")", "CASE WHEN n < 'Main' THEN -1 WHEN n > 'Main' THEN 1 ELSE 0 END"},
        {"String.CompareNoCase(N, \"main\")",
         "CASE WHEN lower(n) < 'main' THEN -1 WHEN lower(n) > 'main' THEN 1 ELSE 0 END"},
        {"String.Equals(N, \"ab\")", "n = 'ab'"},
        // A missing value is an empty text here, where SQL would propagate NULL.
        {"String.Length(Missing)", "length(coalesce(NULL, ''))"},
        {"Missing+C", "coalesce(NULL, 0) + c"},
    };
    for (const auto& [expression, sql] : pairs) {
        SCOPED_TRACE(expression);
        // The SQL runs once for the whole table, whereas the solver is called once per shape
        // below.
        const std::vector<ExpressionValue> expected = database.Select(sql);
        ASSERT_EQ(expected.size(), rows.size());
        // One solver serves all rows, so the loop also checks that evaluating one shape leaves
        // nothing behind that alters the next result.
        ExpressionSolver solver(expression);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            std::vector<ExpressionValue> values;
            ASSERT_TRUE(solver.Evaluate(layer.Shapes[i], values).Success);
            ASSERT_EQ(values.size(), 1u);
            const ExpressionValue& value = values[0];
            // The branch follows SQLite's kind, not the solver's. Integer and floating results
            // share one branch that compares Number, so an integer -2 from SQL matches -2.0 from
            // the solver.
            switch (expected[i].Kind) {
            case ValueKind::Text:
                ASSERT_EQ(value.Kind, ValueKind::Text) << "row " << i;
                EXPECT_EQ(value.Text, expected[i].Text) << "row " << i;
                break;
            case ValueKind::Integer:
            case ValueKind::Number:
                // The kinds differ where SQLite keeps integers; the numbers agree exactly.
                ASSERT_NE(value.Kind, ValueKind::Text) << "row " << i;
                // SQLite's log10 goes through the natural logarithm: a few units in the last place.
                if (expression.starts_with("Log("))
                    EXPECT_NEAR(value.Number, expected[i].Number, 4 * DBL_EPSILON * std::fabs(expected[i].Number));
                else
                    EXPECT_EQ(value.Number, expected[i].Number)
                        << "row " << i << " H=" << rows[i].H << " C=" << rows[i].C;
                break;
            case ValueKind::None: ADD_FAILURE() << "SQL gave NULL for row " << i; break;
            }
        }
    }
}

// Compares byte-level text results with Python. A single Python process handles all rows and
// prints eight hex lines per text, which the loops below read back in the same order.
TEST(ExpressionPeers, TextFunctionsAgreeWithPythonBytes) {
    const std::vector<Row> rows = GenerateRows(200);
    RowLayer layer(rows);
    // Python reads the texts as hex and prints, per text, the results as hex lines.
    const std::string script = R"(
import sys
for arg in sys.argv[1:]:
    s = bytes.fromhex(arg)
    cmp = lambda a, b: (a > b) - (a < b)
    # Cut points move on to the next UTF-8 character start: no character is cut.
    def lead(o):
        while o < len(s) and s[o] & 0xC0 == 0x80:
            o += 1
        return o
    for r in (s.lower(), s.upper(), s[::-1], str(len(s)).encode(), s[lead(1):lead(min(1 + 3, len(s)))],
              str(cmp(s.lower(), b'main')).encode(), str(int(s.lower().find(b'ro') >= 0)).encode(),
              s + b'|' + s[::-1]):
        print(r.hex())
)";
    // With -c, sys.argv[0] is "-c" itself, so the texts start at sys.argv[1] as the script
    // expects.
    std::vector<std::string> command = {"/usr/bin/python3", "-c", script};
    for (const Row& row : rows) {
        std::string hex;
        // The unsigned type keeps bytes above 127 positive, so the shift yields a valid digit
        // index: 0xC3 gives 12 and 3, hence "c3".
        for (unsigned char c : row.N) {
            static const char digits[] = "0123456789abcdef";
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        command.push_back(hex);
    }
    const auto result = ZrTesting::RunCommand(command);
    ASSERT_EQ(result.status, 0);
    std::istringstream lines(result.output);
    // The order and number of entries must match the tuple in the script, because lines are paired
    // by position only. For Substring(N, 1, 3) on "éa" (C3 A9 61), the start moves from 1 to 2 and
    // the end is 3, so both sides give "a".
    const std::vector<std::string> expressions = {"String.ToLower(N)",
                                                  "String.ToUpper(N)",
                                                  "String.Reverse(N)",
                                                  "String.Length(N)",
                                                  "String.Substring(N, 1, 3)",
                                                  "String.CompareNoCase(N, \"main\")",
                                                  "String.ContainsNoCase(N, \"RO\")",
                                                  "String.Concat(N, \"|\", String.Reverse(N))"};
    std::vector<ExpressionSolver> solvers;
    for (const auto& text : expressions)
        solvers.emplace_back(text);
    // Rows outside and expressions inside mirror the script's printing order; swapping the loops
    // would pair results with the wrong lines.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t e = 0; e < solvers.size(); ++e) {
            std::string hex;
            ASSERT_TRUE(std::getline(lines, hex));
            std::string expected;
            // Each pair of digits is one byte: "6162" gives "a", then "b". Writing the bound as k
            // + 1 avoids unsigned wrap-around when the line is empty.
            for (std::size_t k = 0; k + 1 < hex.size(); k += 2)
                expected += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
            std::vector<ExpressionValue> values;
            ASSERT_TRUE(solvers[e].Evaluate(layer.Shapes[i], values).Success);
            ASSERT_EQ(values.size(), 1u);
            // Python prints lengths and comparison results as decimal text, so integer results are
            // put in the same form, such as "-1", before comparing.
            const std::string actual =
                values[0].Kind == ValueKind::Text ? values[0].Text : std::to_string(values[0].Integer);
            EXPECT_EQ(actual, expected) << expressions[e] << " of " << rows[i].N;
        }
    }
}

TEST(ExpressionPeers, ClockAgreesWithPython) {
    // The expression reads no attribute; the fixture only supplies the shape that Evaluate takes.
    ExpressionTests::Fixture square = ExpressionTests::MakeFixture("square");
    ExpressionSolver now("DateTime.Now()");
    std::vector<ExpressionValue> values;
    ASSERT_TRUE(now.Evaluate(square.Shape, values).Success);
    ASSERT_EQ(values.size(), 1u);
    const std::string text = values[0].Text;
    // Python reads the text as UTC and prints how far it is from its own clock.
    const auto result =
        ZrTesting::RunCommand({"/usr/bin/python3", "-c",
                               "import sys, datetime as d\n"
                               "t = sys.argv[1]\n"
                               "assert len(t) == 30 and t[19] == '.' and t[-1] == 'Z' and t[20:29].isdigit(), t\n"
                               "v = d.datetime.strptime(t[:19], '%Y-%m-%dT%H:%M:%S').replace(tzinfo=d.timezone.utc)\n"
                               "v += d.timedelta(microseconds=int(t[20:26]))\n"
                               "print(abs((d.datetime.now(d.timezone.utc) - v).total_seconds()))\n",
                               text});
    // The script's assert checks the form: 19 characters of date and time, a point, nine digits
    // and "Z", 30 in all. A mismatch ends Python with a non-zero status, so it shows up here.
    ASSERT_EQ(result.status, 0) << text;
    // A minute leaves room for starting Python, yet a local time wrongly marked as UTC would be
    // caught: one hour off already gives 3600.
    EXPECT_LT(std::stod(result.output), 60.0) << text;
}
