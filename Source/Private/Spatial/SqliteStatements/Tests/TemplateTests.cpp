// Statements built from a table descriptor, from the case file: their exact text,
// and that each runs in the sqlite3 command line and through the SQLite module.
#include "DialectTestSupport.h"

#include <ZR/Data/FilterImpl.h>
#include <ZR/Data/Sql/SqlLiteral.h>
#include <ZR/Data/Sql/SqlTemplate.h>

#include <ZrTesting/CaseFile.h>
#include <ZrTesting/Errors.h>
#include <ZrTesting/TempFolder.h>

#include <charconv>

using namespace DialectTests;
using ZR::Data::Sql::TableDescriptor;

namespace {

// The word "max" gives NoLimit, so a case file need not spell that number out. For other text,
// from_chars reads the leading digits and its error code is ignored: "12x" gives 12, while text
// without leading digits, or a number too large for 64 bits, leaves the initial 0.
std::uint64_t Number(const std::string& text) {
    if (text == "max")
        return ZR::Data::Sql::NoLimit;
    std::uint64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// One condition, "height" with operator 2 (greater than) and the value 2. It names a real column
// of the table that SetupStatements makes; with another field name the filtered statements would
// fail to run.
ZR::Api::Data::Filter TallTrees() {
    return ZR::Api::Data::Filter(Core::MakeObject<ZR::Data::impl::FilterImpl>("height", 2, Variant(2)));
}

// Picks the dialect call named by the first field of a case line. Fields 1 and 2 are already in
// the descriptor, arguments start at field 3, and the last field is the expected text. An
// operation with an argument therefore needs a longer line: with just four fields, CreateIndexSql
// would take the expected text as its column.
std::string Build(const ZrTesting::CaseLine& line, const TableDescriptor& table) {
    const ZR::Data::SQLite::SqliteStatements dialect;
    const std::string& op = line.Fields[0];
    const auto& f = line.Fields;
    if (op == "DropTableSql")
        return dialect.DropTableSql(table);
    if (op == "DeleteAllSql")
        return dialect.DeleteAllSql(table);
    if (op == "DeleteByIdSqlPrepared")
        return dialect.DeleteByIdSqlPrepared(table);
    if (op == "SelectByIdSqlPrepared")
        return dialect.SelectByIdSqlPrepared(table);
    if (op == "SelectAllSql")
        return dialect.SelectAllSql(table);
    if (op == "SelectMaxIdSql")
        return dialect.SelectMaxIdSql(table);
    if (op == "SelectExtentSql")
        return dialect.SelectExtentSql(table);
    if (op == "SelectSridSql")
        return dialect.SelectSridSql(table);
    if (op == "CreateIndexSql")
        return dialect.CreateIndexSql(table, f.at(3));
    // Both paged forms read two numbers, from fields 3 and 4, so their expected text is at field 5
    // or later. A line too short for this makes at() throw instead of reading past the end.
    if (op == "SelectAllSqlPaged")
        return dialect.SelectAllSql(table, Number(f.at(3)), Number(f.at(4)));
    if (op == "SelectAllSqlPagedFiltered")
        return dialect.SelectAllSql(table, Number(f.at(3)), Number(f.at(4)), TallTrees());
    if (op == "SelectCountSql")
        return dialect.SelectCountSql(table, TallTrees());
    // A misspelled operation in a case file ends the test with a failure rather than being passed
    // over.
    throw std::runtime_error("unknown operation " + op);
}

// A database holding the descriptor's table (id and height) and a GeoPackage
// contents catalogue that lists it, one statement each.
std::vector<std::string> SetupStatements(const TableDescriptor& table) {
    using ZR::Data::Sql::QuoteIdentifier;
    // Each statement ends with a semicolon because the test also joins them, without separators,
    // into one script for the command line. The table name is quoted as an identifier in CREATE
    // and as a string in INSERT, so a name with quotes in it names the same table in both places.
    return {"CREATE TABLE " + QuoteIdentifier(table.TableName) + " (" + QuoteIdentifier(table.IdColumn) +
                " INTEGER PRIMARY KEY, \"height\" REAL);",
            "CREATE TABLE gpkg_contents (table_name TEXT, min_x REAL, min_y REAL, max_x REAL, max_y REAL, "
            "srs_id INTEGER);",
            "INSERT INTO gpkg_contents VALUES (" + ZR::Data::Sql::QuoteString(table.TableName) +
                ", 1, 2, 3, 4, 3794);"};
}

} // namespace

// For each case line the text is compared first, then run against a new database. The folder
// belongs to one pass of the loop, so a case that drops or empties its table cannot disturb the
// next one.
TEST(SqliteTemplates, CasesGiveTheirTextAndRunInBothPeers) {
    // Asked once for the whole run. Without the command line tool the text checks and the runs
    // through the module still take place.
    const bool cli = HasSqliteCli();
    for (const ZrTesting::CaseLine& line : ZrTesting::ReadCaseFiles("Sql", ".cases")) {
        SCOPED_TRACE(line.Where());
        // Guards the reads of fields 1 and 2 below. A shorter line ends the whole test here, so
        // the lines after it are not run.
        ASSERT_GE(line.Fields.size(), 4u);
        TableDescriptor table;
        table.TableName = line.Fields[1];
        table.IdColumn = line.Fields[2];
        table.GeometryColumn = "geom";
        const std::string sql = Build(line, table);
        // A mismatch does not stop the case: the statement is still executed, which shows whether
        // the text is merely different or also invalid.
        EXPECT_EQ(sql, line.Fields.back());

        ZrTesting::TempFolder folder;
        const std::string path = folder / "ours.sqlite";
        const auto db = Open(path);
        std::string script;
        for (const std::string& statement : SetupStatements(table)) {
            Exec(db, statement);
            // Collects the same setup for the command line, which works on a database file of its
            // own. Run against the module's file, the CREATE statements would meet tables that
            // already exist.
            script += statement;
        }
        // What counts is that the statement compiles and runs against the setup tables; the rows
        // it returns are not compared.
        EXPECT_NO_THROW(Query(db, sql)) << sql;
        if (cli) {
            const std::string cliPath = folder / "cli.sqlite";
            // Setup and statement go in as one script, so a non-zero status can come from either;
            // the output in the failure message tells which.
            const auto result = RunSqliteCli(cliPath, script + sql);
            EXPECT_EQ(result.status, 0) << sql << "\n" << result.output;
        }
    }
}

TEST(SqliteTemplates, FillingIsOnePass) {
    using ZR::Data::Sql::FillTemplate;
    // Inserted text is never scanned again, whatever the key order.
    EXPECT_EQ(FillTemplate("${A}-${B}", {{"A", "${B}"}, {"B", "b"}}), "${B}-b");
    // Replacing key by key would go wrong here: B first gives "${A}-${A}", and A next gives "a-a".
    // One walk over the template gives "a-${A}", whatever the order of the keys.
    EXPECT_EQ(FillTemplate("${A}-${B}", {{"B", "${A}"}, {"A", "a"}}), "a-${A}");
    EXPECT_EQ(FillTemplate("${A}${A}", {{"A", "x"}}), "xx");
    // Unknown keys, an unclosed placeholder and a lone "$" stay.
    EXPECT_EQ(FillTemplate("${X} $ ${A", {{"A", "x"}}), "${X} $ ${A");
    EXPECT_EQ(FillTemplate("", {{"A", "x"}}), "");
    // Percent signs have no meaning in a template or in a value, so text that looks like a printf
    // format comes out unchanged.
    EXPECT_EQ(FillTemplate("%s ${A} %llu", {{"A", "%n"}}), "%s %n %llu");
}

// Checks the column type name for each kind of value. Types without a column form of their own,
// such as ObjectList and Pointer, give "NULL" rather than an error.
TEST(SqliteTemplates, TypeNames) {
    using ::Data::Structures::ValueType;
    const ZR::Data::SQLite::SqliteStatements dialect;
    const std::pair<ValueType, const char*> cases[] = {
        {ValueType::Int16, "INTEGER"},   {ValueType::Int64, "INTEGER"},     {ValueType::UInt128, "INTEGER"},
        {ValueType::Byte, "INTEGER"},    {ValueType::SByte, "INTEGER"},     {ValueType::Double, "REAL"},
        {ValueType::Float, "REAL"},      {ValueType::Bool, "BOOLEAN"},      {ValueType::Array, "BLOB"},
        {ValueType::String, "TEXT"},     {ValueType::DateTime, "DATETIME"}, {ValueType::JsonDocument, "JSON"},
        {ValueType::XmlDocument, "XML"}, {ValueType::Uuid, "UUID"},         {ValueType::Null, "NULL"},
        {ValueType::ObjectList, "NULL"}, {ValueType::Pointer, "NULL"},      {ValueType::Unknown, "NULL"},
        {ValueType::Reserved, "NULL"},
    };
    for (const auto& [type, name] : cases)
        EXPECT_EQ(dialect.VariantToType(static_cast<std::int32_t>(type)), name) << static_cast<int>(type);
    // Codes outside the known types, negative ones included, must give the same "NULL". The full
    // 32 bits count: cut down to 16 bits, 65538 would arrive as 2.
    for (const std::int32_t code : {-1, 28, 65535, 65538, 0x7FFFFFFF})
        EXPECT_EQ(dialect.VariantToType(code), "NULL") << code;
}

// The layer, shape and header pointers passed here are null, so each call has to throw before it
// uses them. An operation that gains an implementation must leave this list.
TEST(SqliteTemplates, UnsupportedOperationsThrowAfterLogging) {
    const ZR::Data::SQLite::SqliteStatements dialect;
    TableDescriptor table{"t", "", "geom", "fid"};
    using Layer = ZR::Data::Sql::SqlStatements::LayerPtr;
    using Shape = ZR::Data::Sql::SqlStatements::ShapePtr;
    const ZR::Api::Data::Filter filter;
    // The overload that takes a shape layer is the unsupported one; the overload for a plain data
    // table works and is used by the WHERE tests.
    ZR_EXPECT_THROW_MESSAGE(dialect.CreateTableSql(Layer(), table, {}), "Not implemented!");
    ZR_EXPECT_THROW_MESSAGE(dialect.CreateSpatialIndexSql(table, "geom"), "Not implemented!");
    ZR_EXPECT_THROW_MESSAGE(dialect.CreateIndexBtreeSql(table, "a"), "Not implemented!");
    ZR_EXPECT_THROW_MESSAGE(dialect.CreateIndexJsonbPathSql(table, "a"), "Not implemented!");
    ZR_EXPECT_THROW_MESSAGE(dialect.InsertShapeSql(Shape(), "a", table, {}), "Not implemented!");
    ZR_EXPECT_THROW_MESSAGE(dialect.SelectCountIntersectsSql(table, "POINT(1 2)", 4326, filter), "Not implemented!");
    ZR_EXPECT_THROW_MESSAGE(dialect.SelectWktGeometrySql(table, 0, 10), "Not implemented!");
    ZR_EXPECT_THROW_MESSAGE(dialect.SelectWktGeometrySql(table), "Not implemented!");
    ZR_EXPECT_THROW_MESSAGE(dialect.SelectSql_Columns(Layer(), table), "Not implemented!");
    ZR_EXPECT_THROW_MESSAGE(dialect.SelectSql(Layer(), table, 0, 10, filter), "Not implemented!");
    ZR_EXPECT_THROW_MESSAGE(dialect.SelectSql(Layer(), table, Shape(), 4326, 0, 10, filter), "Not implemented!");
    // The shape to select by can be given as an object or as WKT text; spelling out std::string
    // selects the text overload.
    ZR_EXPECT_THROW_MESSAGE(dialect.SelectSql(Layer(), table, std::string("POINT(1 2)"), 4326, 0, 10),
                            "Not implemented!");
    ZR_EXPECT_THROW_MESSAGE(dialect.SelectSql(Layer(), table, 0, 10), "Not implemented!");
    ZR_EXPECT_THROW_MESSAGE(dialect.SelectSql(Layer(), table), "Not implemented!");
    // This message has no exclamation mark, unlike the ones above.
    ZR_EXPECT_THROW_MESSAGE(dialect.GetTypeString(ZR::Data::Sql::SqlStatements::AttributeHeaderPtr()),
                            "Not implemented");
}

TEST(SqliteTemplates, DialectsAreOwnedThroughTheInterface) {
    // The interface has a virtual destructor: a dialect freed through it is whole.
    std::unique_ptr<ZR::Data::Sql::SqlStatements> dialect = std::make_unique<ZR::Data::SQLite::SqliteStatements>();
    EXPECT_EQ(dialect->DeleteAllSql({"t", "", "", "id"}), "DELETE FROM \"t\";");
    // Deleting through a base class without a virtual destructor is undefined and might still
    // appear to work, so the run above proves little by itself. This line turns the loss of the
    // destructor into a compile error.
    static_assert(std::has_virtual_destructor_v<ZR::Data::Sql::SqlStatements>);
}
