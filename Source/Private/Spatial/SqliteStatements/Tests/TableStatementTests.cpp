// Row and table statements of the SQLite dialect run against real databases: values
// written through them read back unchanged, here and in the sqlite3 command line.
#include "DialectTestSupport.h"

#include <ZR/Data/FilterImpl.h>
#include <ZR/Data/Sql/SqlLiteral.h>

#include <Data/Array.h>
#include <Data/DateTime.h>
#include <Data/Table.h>
#include <Data/Uuid.h>

#include <ZrTesting/Errors.h>
#include <ZrTesting/TempFolder.h>

#include <cstring>

using namespace DialectTests;
using ::Data::Structures::ValueType;
using ZR::Data::Sql::TableDescriptor;

namespace {

using ColumnPtr = Core::Ptr<::Data::Interfaces::IColumn>;
using RowPtr = Core::Ptr<::Data::Interfaces::IRow>;

// Keeps the bytes as given. The samples rely on this for quotes, placeholders and UTF-8, so
// nothing is escaped on this side.
Variant Text(const std::string& text) { return Variant::FromString(text); }

// Builds an array value from raw bytes. The local array handle is gone once this returns, so the
// Variant itself has to keep the interface alive.
Variant Bytes(const std::vector<unsigned char>& bytes) {
    ::Data::Array array;
    array.GetInterface()->Assign(bytes.data(), 1, bytes.size());
    return Variant(array.GetInterface());
}

Variant Id(const char* text) { return Variant(::Data::Uuid::FromString(text).GetValue()); }

Variant Date(const char* iso) { return Variant(::Data::DateTime::FromIso8601(iso).GetInterface()); }

// What the dialect must carry unchanged, column by column.
struct ColumnSpec {
    // Unquoted column name. The dialect adds the quotes, so a quote inside the name is written
    // here as a single character.
    const char* Name;
    ValueType Type;
};

// The order is a contract. SampleRows fills its cells in this order, ExpectRows names columns by
// the same index, and tests address columns by number, such as 7 for the name with a quote in it.
// Adding or moving an entry means changing the sample rows, those indexes and the SQL texts
// expected below.
const ColumnSpec Specs[] = {
    {"fid", ValueType::Int64},     {"name", ValueType::String},   {"uid", ValueType::Uuid},
    {"height", ValueType::Double}, {"data", ValueType::Array},    {"planted", ValueType::DateTime},
    {"alive", ValueType::Bool},    {"na\"me", ValueType::String},
};

// Four rows with ids 1 to 4 in ascending order, each with one cell per entry of Specs. The doubles
// include a subnormal, -2.5e-310, and 2.4999999999999996, which rounding to fewer digits would
// turn into 2.5. The first blob holds a zero byte and 0x27, the code of a single quote. Row 4 is
// null except for its id, its height and an empty text, so null and empty must stay distinct. The
// literal after \x8C is split because the letters "ebe" are hex digits and would otherwise join
// the escape.
std::vector<std::vector<Variant>> SampleRows() {
    return {
        {Variant(std::int64_t(1)), Text("O'Brien"), Id("6f9619ff-8b86-d011-b42d-00c04fc964ff"), Variant(0.1),
         Bytes({0x00, 0x27, 0xFF}), Date("2024-03-01T10:00:00Z"), Variant(true), Text("${VALUE}")},
        {Variant(std::int64_t(2)), Text("x' OR 1=1 --"), Id("0e984725-c51c-4bf4-9960-e1c80e27aba0"), Variant(1e300),
         Bytes({0x01, 0xAB}), Date("1999-12-31T23:59:59.123Z"), Variant(false), Text("${TABLE}${COLUMNS}')--")},
        {Variant(std::int64_t(3)),
         Text("\xC4\x8C"
              "ebela \"q\" ; DROP TABLE t"),
         Id("00000000-0000-0000-0000-000000000001"), Variant(-2.5e-310), Bytes({0x41}), Date("2030-01-01T00:00:00Z"),
         Variant(true), Text("%s%n%llu")},
        {Variant(std::int64_t(4)), Variant(), Variant(), Variant(2.4999999999999996), Variant(), Variant(), Variant(),
         Text("")},
    };
}

::Data::Table SampleTable(const std::vector<std::vector<Variant>>& rows) {
    ::Data::Table table;
    // Differs on purpose of the check from the name in Descriptor(): the expected statements carry
    // the descriptor's name, so this one must not turn up in them.
    table.SetName("trees");
    for (const ColumnSpec& spec : Specs)
        table.AddColumn(spec.Name, spec.Type);
    // Columns have to exist before this loop, because cells are set by index and index c must mean
    // Specs[c].
    for (const auto& values : rows) {
        RowPtr row(table.GetInterface()->AddRow());
        for (std::size_t c = 0; c < values.size(); ++c) {
            Core::Ptr<Core::IErrorCode> error;
            EXPECT_TRUE(row->SetValueAt(static_cast<std::int32_t>(c), &values[c], error.GetAddressOf()))
                << (error ? error->GetMessage() : "");
        }
    }
    return table;
}

// The descriptor of a table whose name holds a quote and placeholders.
TableDescriptor Descriptor() { return {"tr\"ees ${VALUE} ${COLUMNS}", "main", "", "fid"}; }

// The cell as read back equals the value written, byte for byte where it matters.
void ExpectSame(const Variant& expected, const Variant& actual, const std::string& where) {
    // Adds the row and column to each failure reported below. The ASSERT macros here leave only
    // this function, so after a mismatch the caller still goes on to the next cell.
    SCOPED_TRACE(where);
    // The expected value picks the comparison, so a null written has to come back as null and not
    // as an empty text or zero.
    switch (expected.GetType()) {
    case ValueType::Null: EXPECT_EQ(actual.GetType(), ValueType::Null) << actual.ToString(); break;
    case ValueType::String:
        ASSERT_EQ(actual.GetType(), ValueType::String);
        // Views compare length as well as content, so a cut or padded text fails.
        EXPECT_EQ(actual.as_string_view(), expected.as_string_view());
        break;
    case ValueType::Double: {
        ASSERT_EQ(actual.GetType(), ValueType::Double);
        const double a = actual.ToDouble(), e = expected.ToDouble();
        // Compares the bits, which is stricter than ==: 0.0 and -0.0 are equal as numbers but
        // differ here.
        EXPECT_EQ(std::memcmp(&a, &e, sizeof a), 0) << a << " " << e;
        break;
    }
    case ValueType::Array:
        ASSERT_EQ(actual.GetType(), ValueType::Array);
        // Must come before memcmp, which reads expected.size() bytes from both sides and would run
        // past a shorter actual value.
        ASSERT_EQ(actual.size(), expected.size());
        EXPECT_EQ(std::memcmp(actual.data(), expected.data(), expected.size()), 0);
        break;
    // The command-line test shows this column stored as a blob, yet it has to come back typed as a
    // Uuid.
    case ValueType::Uuid:
        ASSERT_EQ(actual.GetType(), ValueType::Uuid);
        EXPECT_EQ(actual.ToString(), expected.ToString());
        break;
    // Stored as text, but read back as a DateTime. Equality is judged on the text form of both
    // values.
    case ValueType::DateTime:
        ASSERT_EQ(actual.GetType(), ValueType::DateTime);
        EXPECT_EQ(actual.ToString(), expected.ToString());
        break;
    // The type is deliberately not compared. Booleans are stored as integers, so only the value
    // counts: true must read as 1 and false as 0.
    case ValueType::Bool: EXPECT_EQ(actual.ToInt64(), expected.ToBool() ? 1 : 0); break;
    default: EXPECT_EQ(actual.GetType(), expected.GetType()); EXPECT_EQ(actual.ToInt64(), expected.ToInt64());
    }
}

// Compares rows by position. The read statements have no ORDER BY, so expected must list the rows
// in the order the database returns them, which for the samples is ascending id.
void ExpectRows(const Rows& actual, const std::vector<std::vector<Variant>>& expected) {
    // Guards the indexing below. A failure here ends this helper but not the test that called it.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t r = 0; r < expected.size(); ++r) {
        // Checked for each row before its cells are indexed, so a result with too few or too many
        // columns fails instead of being read out of range.
        ASSERT_EQ(actual[r].size(), expected[r].size());
        for (std::size_t c = 0; c < expected[r].size(); ++c)
            ExpectSame(expected[r][c], actual[r][c], "row " + std::to_string(r) + " column " + Specs[c].Name);
    }
}

std::vector<RowPtr> RowsOf(const ::Data::Table& table) { return table.GetRows(); }

// Statements of the literal forms: create the table, insert every row.
std::vector<std::string> LiteralScript(const ::Data::Table& table) {
    const ZR::Data::SQLite::SqliteStatements dialect;
    // The order matters: drop, create, then the inserts. The drop also runs against a new
    // database, so it has to succeed when the table does not exist.
    std::vector<std::string> script{dialect.DropTableSql(Descriptor()),
                                    dialect.CreateTableSql(table.GetInterface(), Descriptor())};
    // Values are rendered to text at this point. Changing a row afterwards does not alter a script
    // that was already built.
    for (const RowPtr& row : RowsOf(table))
        script.push_back(dialect.InsertTableSql(table.GetInterface(), row, Descriptor()));
    return script;
}

} // namespace

// Writes the samples as literals and reads them twice, once with the columns listed by name and
// once with *. Both reads must give the columns in the order of Specs.
TEST(SqliteTableStatements, LiteralRowsReadBackUnchanged) {
    // Kept apart from the table so that the rows read back are compared with the original values
    // and not with what the table made of them.
    const auto values = SampleRows();
    const ::Data::Table table = SampleTable(values);
    const ZR::Data::SQLite::SqliteStatements dialect;
    ZrTesting::TempFolder folder;
    const auto db = Open(folder / "ours.sqlite");
    for (const std::string& statement : LiteralScript(table))
        Exec(db, statement);
    ExpectRows(Query(db, dialect.SelectSql(table.GetInterface(), Descriptor())), values);
    ExpectRows(Query(db, dialect.SelectAllSql(Descriptor())), values);
}

// Runs the literal script in a separate program, so the statements cannot depend on anything that
// this process sets up on its own connection.
TEST(SqliteTableStatements, TheCommandLineRunsTheSameScriptToTheSameRows) {
    if (!HasSqliteCli())
        GTEST_SKIP() << "sqlite3 not installed";
    const auto values = SampleRows();
    const ::Data::Table table = SampleTable(values);
    ZrTesting::TempFolder folder;
    const std::string path = folder / "cli.sqlite";
    std::string script;
    // The statements already end in a semicolon; the line break only separates them.
    for (const std::string& statement : LiteralScript(table))
        script += statement + "\n";
    const auto result = RunSqliteCli(path, script);
    ASSERT_EQ(result.status, 0) << script;
    // The file the command line wrote opens here with the same values.
    const ZR::Data::SQLite::SqliteStatements dialect;
    // The file is opened only after the command line has finished, so this reads what was really
    // stored on disk.
    ExpectRows(Query(Open(path), dialect.SelectSql(table.GetInterface(), Descriptor())), values);
    // And its own view of the types matches the storage forms.
    const auto types = RunSqliteCli(path, "SELECT typeof(\"uid\"), typeof(\"height\"), typeof(\"data\"), "
                                          "typeof(\"planted\"), typeof(\"alive\"), length(\"uid\") FROM \"tr\"\"ees "
                                          "${VALUE} ${COLUMNS}\" WHERE \"fid\" = 1;");
    // The tool separates columns with "|". The final 16 is the uuid's length in bytes, so it is
    // stored in binary and not as its 36-character text. Row 1 is queried because it has no nulls;
    // row 4 would report null for most of these columns.
    EXPECT_EQ(types.output, "blob|real|blob|text|integer|16\n");
}

// Here values doubles as a model of the table: each statement that changes the database is
// followed by the same change to values, and then the two are compared.
TEST(SqliteTableStatements, PreparedStatementsBindEveryColumn) {
    auto values = SampleRows();
    // The SQLite module binds an empty text as NULL; binding is not what is tested here.
    values[3][7] = Text("-");
    const ::Data::Table table = SampleTable(values);
    const ZR::Data::SQLite::SqliteStatements dialect;
    ZrTesting::TempFolder folder;
    const auto db = Open(folder / "prepared.sqlite");
    // No drop is needed, since the temporary folder starts without a database.
    Exec(db, dialect.CreateTableSql(table.GetInterface(), Descriptor()));
    const auto header = Core::Ptr<::Data::Interfaces::ITableHeader>(table.GetInterface()->GetHeader());
    const std::string insert = dialect.InsertTableSqlPrepared(header, Descriptor());
    // Quotes in names are doubled, while ${VALUE} and ${COLUMNS} inside the table name stay as
    // plain text and are not filled in. There is one mark for each of the eight columns.
    EXPECT_EQ(insert, "INSERT INTO \"tr\"\"ees ${VALUE} ${COLUMNS}\" (\"fid\", \"name\", \"uid\", \"height\", "
                      "\"data\", \"planted\", \"alive\", \"na\"\"me\") VALUES (?, ?, ?, ?, ?, ?, ?, ?);");
    // Parameters are bound by position, so each row has to hold its values in the column order of
    // the header.
    for (const auto& row : values)
        Query(db, insert, row);
    ExpectRows(Query(db, dialect.SelectAllSql(Descriptor())), values);

    // Update: every column but the id, then the id.
    const std::string update = dialect.UpdateTableSqlPrepared(header, Descriptor());
    EXPECT_EQ(update, "UPDATE \"tr\"\"ees ${VALUE} ${COLUMNS}\" SET \"name\" = ?,\"uid\" = ?,\"height\" = ?,\"data\" = "
                      "?,\"planted\" = ?,\"alive\" = ?,\"na\"\"me\" = ? WHERE \"fid\" = ?;");
    auto changed = values[1];
    changed[1] = Text("'; DELETE FROM t; --");
    changed[3] = Variant(-1.5);
    // Moves the id from the front to the back. Cells 1 to 7 fill the seven SET marks and cell 0
    // fills the mark in WHERE. Binding the row as it stands would shift each value by one column.
    std::vector<Variant> parameters(changed.begin() + 1, changed.end());
    parameters.push_back(changed[0]);
    Query(db, update, parameters);
    // The id is unchanged, so the row keeps its place in the result.
    values[1] = changed;
    ExpectRows(Query(db, dialect.SelectAllSql(Descriptor())), values);

    // Id 3 sits at index 2, because ids start at 1.
    ExpectRows(Query(db, dialect.SelectByIdSqlPrepared(Descriptor()), {Variant(std::int64_t(3))}), {values[2]});
    Query(db, dialect.DeleteByIdSqlPrepared(Descriptor()), {Variant(std::int64_t(3))});
    values.erase(values.begin() + 2);
    ExpectRows(Query(db, dialect.SelectAllSql(Descriptor())), values);
    // Deleting id 3 leaves 1, 2 and 4, so the maximum is still 4.
    EXPECT_EQ(Query(db, dialect.SelectMaxIdSql(Descriptor()))[0][0].ToInt64(), 4);
    Exec(db, dialect.DeleteAllSql(Descriptor()));
    // The table itself has to survive the delete, or this query would fail instead of returning no
    // rows.
    EXPECT_TRUE(Query(db, dialect.SelectAllSql(Descriptor())).empty());
}

TEST(SqliteTableStatements, CreateTableFollowsTheColumns) {
    ::Data::Table table;
    // The descriptor below calls this column "FID". The two are matched without regard to case:
    // the statement has one id column, spelled as in the descriptor, and does not repeat it among
    // the others.
    table.AddColumn("fid", ValueType::Int64);
    auto name = table.AddColumn("name", ValueType::String);
    // Gives "name" its NULL in the expected text; "code" and "later", which are left alone, get
    // NOT NULL.
    name.GetInterface()->SetNullable(true);
    table.AddColumn("code", ValueType::Int32);
    table.AddColumn("later", ValueType::Null);
    const ZR::Data::SQLite::SqliteStatements dialect;
    const std::string sql = dialect.CreateTableSql(table.GetInterface(), {"t", "", "", "FID"});
    // The id column comes first, then the others in table order, then the key constraint, named
    // "pk_" plus the table name. The white space is part of the comparison.
    EXPECT_EQ(sql, "\n\t\t\tCREATE TABLE \"t\" (\n\t\t\t\t\"FID\" INTEGER NOT NULL,\n\t\t\t\t\"name\" TEXT NULL ,\n\t"
                   "\"code\" INTEGER NOT NULL ,\n\t\"later\" NULL NOT NULL ,\n\t\t\t\tCONSTRAINT \"pk_t\" PRIMARY KEY "
                   "(\"FID\")\n\t\t\t);");
    // The id column's own type, when it has one; INTEGER without a column of that name.
    const std::string typed = dialect.CreateTableSql(table.GetInterface(), {"t", "", "", "name"});
    // As the id, "name" is NOT NULL even though the column was made nullable above.
    EXPECT_NE(typed.find("\"name\" TEXT NOT NULL,\n"), std::string::npos) << typed;
    const std::string untyped = dialect.CreateTableSql(table.GetInterface(), {"t", "", "", "id"});
    EXPECT_NE(untyped.find("\"id\" INTEGER NOT NULL,\n"), std::string::npos) << untyped;
    ZrTesting::TempFolder folder;
    const auto db = Open(folder / "create.sqlite");
    // The table has to be created before its index. Running the text also shows that SQLite
    // accepts a column declared as NULL NOT NULL.
    for (const std::string& statement : {sql, dialect.CreateIndexSql({"t", "", "", "FID"}, "code")})
        EXPECT_NO_THROW(Exec(db, statement)) << statement;
}

// The ids are chosen so that a badly quoted literal shows. If the quote in the second id ended the
// text, the condition would become 'x' OR 1=1 and match each row; a text cut at the quote would
// match the fourth row, "x", instead.
TEST(SqliteTableStatements, TheInjectionProbeChangesExactlyOneRow) {
    ::Data::Table table;
    table.AddColumn("id", ValueType::String);
    table.AddColumn("na\"me", ValueType::String);
    const char* ids[] = {"a", "x' OR 1=1 --", "b", "x"};
    for (const char* id : ids) {
        RowPtr row(table.GetInterface()->AddRow());
        const Variant values[] = {Text(id), Text("old")};
        EXPECT_TRUE(row->SetValueAt(0, &values[0], nullptr));
        EXPECT_TRUE(row->SetValueAt(1, &values[1], nullptr));
    }
    const TableDescriptor descriptor{"pro\"be", "", "", "id"};
    const ZR::Data::SQLite::SqliteStatements dialect;
    ZrTesting::TempFolder folder;
    const auto db = Open(folder / "probe.sqlite");
    Exec(db, dialect.CreateTableSql(table.GetInterface(), descriptor));
    for (const RowPtr& row : table.GetRows())
        Exec(db, dialect.InsertTableSql(table.GetInterface(), row, descriptor));

    // The row with the hostile id, at index 1 in ids as well.
    RowPtr target = table.GetRows()[1];
    const Variant text = Text("${VALUE}' WHERE 1=1; --");
    ASSERT_TRUE(target->SetValueAt(1, &text, nullptr));
    const std::string update = dialect.UpdateTableSql(table.GetInterface(), target, descriptor);
    Exec(db, update);
    // The key is a text column, so the rowid is separate from it and follows the order of
    // insertion. That makes row r comparable with ids[r].
    const Rows rows = Query(db, "SELECT \"id\", \"na\"\"me\" FROM \"pro\"\"be\" ORDER BY rowid;");
    ASSERT_EQ(rows.size(), 4u);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        EXPECT_EQ(rows[r][0].as_string_view(), ids[r]);
        // Only row 1 may hold the new text, and it must hold it literally, with its quote and
        // ${VALUE} intact.
        EXPECT_EQ(rows[r][1].as_string_view(), r == 1 ? text.as_string_view() : std::string_view("old")) << update;
    }

    // The same id is now used in a delete. Three rows must remain, "x" among them.
    Exec(db, dialect.DeleteByIdSql(target, descriptor));
    const Rows left = Query(db, "SELECT \"id\" FROM \"pro\"\"be\" ORDER BY rowid;");
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0][0].as_string_view(), "a");
    EXPECT_EQ(left[1][0].as_string_view(), "b");
    EXPECT_EQ(left[2][0].as_string_view(), "x");
}

// The in-memory filter serves as the reference: the same filter is applied to the table and to the
// database, and the ids must agree in value and order.
TEST(SqliteTableStatements, ReadsFilterAndPageAsTheTableDoes) {
    ::Data::Table table;
    table.AddColumn("fid", ValueType::Int64);
    table.AddColumn("n", ValueType::Int64);
    for (std::int64_t i = 0; i < 12; ++i) {
        RowPtr row(table.GetInterface()->AddRow());
        // The second column is null for 0, 4 and 8, so the filter also meets nulls. Other rows get
        // i % 5, for example 7 gives 2 and 10 gives 0.
        const Variant values[] = {Variant(i), i % 4 == 0 ? Variant() : Variant(i % 5)};
        EXPECT_TRUE(row->SetValueAt(0, &values[0], nullptr));
        EXPECT_TRUE(row->SetValueAt(1, &values[1], nullptr));
    }
    const TableDescriptor descriptor{"numbers", "", "", "fid"};
    const ZR::Data::SQLite::SqliteStatements dialect;
    ZrTesting::TempFolder folder;
    const auto db = Open(folder / "reads.sqlite");
    Exec(db, dialect.CreateTableSql(table.GetInterface(), descriptor));
    for (const RowPtr& row : table.GetRows())
        Exec(db, dialect.InsertTableSql(table.GetInterface(), row, descriptor));

    // Takes the first column, which is "fid" both in the listed form and in the * form.
    const auto ids = [](const Rows& rows) {
        std::vector<std::int64_t> list;
        for (const auto& row : rows)
            list.push_back(row[0].ToInt64());
        return list;
    };
    // Runs the filter over the table's rows in memory and collects the ids of those it keeps.
    const auto expected = [&](const Core::Ptr<ZR::Interfaces::IFilter>& filter) {
        std::vector<std::int64_t> list;
        for (const RowPtr& row : ZR::Data::impl::FilterImpl::SelectRows(table.GetInterface(), filter)) {
            Variant id;
            row->GetValueAt(0, &id, nullptr);
            list.push_back(id.ToInt64());
        }
        return list;
    };

    // A text value is adapted to the column's type first, and the caller's filter keeps it.
    auto filter = Core::MakeObject<ZR::Data::impl::FilterImpl>("n", 4, Text("2"));
    // Refers to the same object as filter, which is why the check below can see what SelectSql did
    // to it.
    const Core::Ptr<ZR::Interfaces::IFilter> asInterface(filter);
    const std::string read = dialect.SelectSql(table.GetInterface(), descriptor, ZR::Api::Data::Filter(asInterface));
    // SelectSql has replaced the text "2" by an integer in the caller's own filter, so the later
    // statements use the converted value.
    EXPECT_EQ(filter->Value().GetType(), ValueType::Int64);
    EXPECT_EQ(ids(Query(db, read)), expected(asInterface)) << read;
    // This call gets no table and so no column types; it works with the value converted by
    // SelectSql above.
    const std::string count = dialect.SelectCountSql(descriptor, ZR::Api::Data::Filter(asInterface));
    EXPECT_EQ(Query(db, count)[0][0].ToInt64(), static_cast<std::int64_t>(expected(asInterface).size()));

    // Paging: the offset applies with and without a limit.
    auto all = expected(asInterface);
    // The slices below need at least three matching rows. With fewer, the iterators would pass the
    // end of the vector.
    const std::vector<std::int64_t> fromTwo(all.begin() + 2, all.end());
    // Skips one id and takes the next two, matching offset 1 and limit 2 below.
    const std::vector<std::int64_t> twoFromOne(all.begin() + 1, all.begin() + 3);
    const ZR::Api::Data::Filter wrapped(asInterface);
    EXPECT_EQ(ids(Query(db, dialect.SelectSql(table.GetInterface(), descriptor, 2, ZR::Data::Sql::NoLimit, wrapped))),
              fromTwo);
    EXPECT_EQ(ids(Query(db, dialect.SelectSql(table.GetInterface(), descriptor, 1, 2, wrapped))), twoFromOne);
    EXPECT_EQ(ids(Query(db, dialect.SelectAllSql(descriptor, 2, ZR::Data::Sql::NoLimit, wrapped))), fromTwo);
    EXPECT_EQ(ids(Query(db, dialect.SelectAllSql(descriptor, 1, 2, wrapped))), twoFromOne);
    EXPECT_EQ(ids(Query(db, dialect.SelectSql(table.GetInterface(), descriptor, 0, ZR::Data::Sql::NoLimit))).size(),
              12u);
    // The arguments are offset, then limit. Skipping 10 of the ids 0 to 11 leaves 10 and 11.
    EXPECT_EQ(ids(Query(db, dialect.SelectSql(table.GetInterface(), descriptor, 10, ZR::Data::Sql::NoLimit))),
              (std::vector<std::int64_t>{10, 11}));
    EXPECT_EQ(ids(Query(db, dialect.SelectAllSql(descriptor, 10, ZR::Data::Sql::NoLimit))),
              (std::vector<std::int64_t>{10, 11}));
    // SQLite accepts OFFSET only after a LIMIT, and a negative limit means no bound. An offset of
    // 0 is still written out.
    EXPECT_EQ(dialect.SelectSql(table.GetInterface(), descriptor, 0, ZR::Data::Sql::NoLimit),
              "SELECT \"fid\", \"n\" FROM \"numbers\" LIMIT -1 OFFSET 0;");

    // An empty filter reads every row; the statement keeps its space before ";".
    const ZR::Api::Data::Filter empty(Core::MakeObject<ZR::Data::impl::FilterImpl>("", 0, Variant()));
    EXPECT_EQ(dialect.SelectSql(table.GetInterface(), descriptor, empty), "SELECT \"fid\", \"n\" FROM \"numbers\" ;");
    EXPECT_EQ(dialect.SelectAllSql(descriptor, empty), "SELECT * FROM \"numbers\" ;");
    // Counts rows, including the three whose "n" is null.
    EXPECT_EQ(Query(db, dialect.SelectCountSql(descriptor, empty))[0][0].ToInt64(), 12);
}

TEST(SqliteTableStatements, FragmentsAndTheirErrors) {
    const auto values = SampleRows();
    const ::Data::Table table = SampleTable(values);
    const ZR::Data::SQLite::SqliteStatements dialect;
    const std::vector<ColumnPtr> columns = table.GetColumns();
    EXPECT_EQ(dialect.InsertTableSql_Columns({}), "");
    EXPECT_EQ(dialect.InsertTableSql_Columns({columns[0], columns[7]}), "\"fid\", \"na\"\"me\"");
    const RowPtr first = table.GetRows()[0];
    // The uuid is written with the bytes of its first three groups reversed: 6f9619ff becomes
    // FF19966F, 8b86 becomes 868B and d011 becomes 11D0. The last two groups keep their order.
    EXPECT_EQ(dialect.InsertTableSql_Values(first, {columns[0], columns[1], columns[2]}),
              "1,'O''Brien',X'FF19966F868B11D0B42D00C04FC964FF'");
    // "fid" is in the list passed in but missing from the result, because the descriptor names it
    // as the id and an update must not assign it.
    EXPECT_EQ(dialect.UpdateTableSql_Values(first, {columns[0], columns[6], columns[7]}, Descriptor()),
              "\"alive\" = 1,\"na\"\"me\" = '${VALUE}'");
    EXPECT_EQ(dialect.SelectSql_Columns(table.GetInterface()),
              "\"fid\", \"name\", \"uid\", \"height\", \"data\", \"planted\", \"alive\", \"na\"\"me\"");
    // A row whose id has no literal form cannot be addressed: the renderer's message.
    ::Data::Table other;
    // An array can be stored as a column value, but it is not accepted as an id in a WHERE
    // condition.
    other.AddColumn("fid", ValueType::Array);
    RowPtr row(other.GetInterface()->AddRow());
    const Variant blob = Bytes({1, 2});
    ASSERT_TRUE(row->SetValueAt(0, &blob, nullptr));
    const std::string message = ZrTesting::ErrorOf([&] { dialect.DeleteByIdSql(row, Descriptor()); });
    // Searches for the sentence within the message, so text around it does not matter.
    EXPECT_NE(message.find("value type is not supported! Must be null, numeric, string, datetime, boolean or uuid! "
                           "Specified type was Array"),
              std::string::npos)
        << message;
    // Update and delete must fail with exactly the same message.
    EXPECT_EQ(ZrTesting::ErrorOf([&] { dialect.UpdateTableSql(other.GetInterface(), row, Descriptor()); }), message);
}

TEST(SqliteTableStatements, TheCommandLineRunsEveryTableStatement) {
    if (!HasSqliteCli())
        GTEST_SKIP() << "sqlite3 not installed";
    const auto values = SampleRows();
    const ::Data::Table table = SampleTable(values);
    const ZR::Data::SQLite::SqliteStatements dialect;
    const auto source = table.GetInterface();
    const auto header = Core::Ptr<::Data::Interfaces::ITableHeader>(source->GetHeader());
    const auto rows = table.GetRows();
    const ZR::Api::Data::Filter filter(Core::MakeObject<ZR::Data::impl::FilterImpl>("height", 3, Text("1")));
    std::vector<std::string> script = LiteralScript(table);
    script.push_back(dialect.CreateIndexSql(Descriptor(), "na\"me"));
    // Values changed in memory, then written by the literal update of row 2.
    const Variant text = Text("'); DROP TABLE x; -- ${VALUE}");
    // The inserts were rendered before this change, so the script first writes the old name and
    // then the update replaces it.
    EXPECT_TRUE(rows[1]->SetValueAt(1, &text, nullptr));
    script.push_back(dialect.UpdateTableSql(source, rows[1], Descriptor()));
    script.push_back(dialect.DeleteByIdSql(rows[2], Descriptor()));
    // The prepared forms run with their marks unbound (NULL): they change nothing.
    script.push_back(dialect.UpdateTableSqlPrepared(header, Descriptor()));
    // Comparing "fid" with NULL is never true, so no row matches.
    script.push_back(dialect.DeleteByIdSqlPrepared(Descriptor()));
    script.push_back(dialect.SelectByIdSqlPrepared(Descriptor()));
    script.push_back(dialect.SelectAllSql(Descriptor(), 1, 2, filter));
    // Given the table, this call can convert the filter's text "1" to the type of "height", as in
    // the paging test, before the count below is rendered.
    script.push_back(dialect.SelectSql(source, Descriptor(), 1, ZR::Data::Sql::NoLimit, filter));
    script.push_back(dialect.SelectSql(source, Descriptor(), 0, 5));
    script.push_back(dialect.SelectCountSql(Descriptor(), filter));
    script.push_back(dialect.SelectMaxIdSql(Descriptor()));
    // ORDER BY fixes the order of the last lines, which are compared as text.
    script.push_back("SELECT \"fid\", \"name\" FROM \"tr\"\"ees ${VALUE} ${COLUMNS}\" ORDER BY \"fid\";");
    std::string joined;
    for (const std::string& statement : script)
        joined += statement + "\n";
    ZrTesting::TempFolder folder;
    const auto result = RunSqliteCli(folder / "every.sqlite", joined);
    ASSERT_EQ(result.status, 0) << joined;
    // The last lines: the count (heights below 1), the largest id, the rows.
    const std::string tail = "1\n4\n1|O'Brien\n2|'); DROP TABLE x; -- ${VALUE}\n4|\n";
    // Has to hold before the subtraction below, which is unsigned and would wrap around for a
    // shorter output.
    ASSERT_GE(result.output.size(), tail.size());
    // Only the end is compared; the output of the earlier reads comes before it.
    EXPECT_EQ(result.output.substr(result.output.size() - tail.size()), tail) << result.output;
}

TEST(SqliteTableStatements, EmptyReferencesNameTheirInterface) {
    const ZR::Data::SQLite::SqliteStatements dialect;
    const std::string prefix = "Null pointer exception! Interface is not accessible: ";
    // The list is not empty but holds an empty reference. An empty list is valid and gives an
    // empty text.
    ZR_EXPECT_THROW_MESSAGE(dialect.InsertTableSql_Columns({ColumnPtr()}), prefix + "struct Data::Interfaces::IColumn");
    ZR_EXPECT_THROW_MESSAGE(dialect.CreateTableSql(Core::Ptr<::Data::Interfaces::ITable>(), Descriptor()),
                            prefix + "struct Data::Interfaces::ITable");
    ZR_EXPECT_THROW_MESSAGE(dialect.InsertShapeSql_Values({}, {}, {}), prefix + "struct ZR::Interfaces::IShapeObject");
    ZR_EXPECT_THROW_MESSAGE(dialect.GetTypeString(ColumnPtr()), prefix + "struct Data::Interfaces::IColumn");
    // A wrapper that holds no filter is an error, unlike a filter object with an empty column
    // name, which reads all rows.
    ZR_EXPECT_THROW_MESSAGE(dialect.SelectAllSql(Descriptor(), ZR::Api::Data::Filter()),
                            prefix + "struct ZR::Interfaces::IFilter");
}
