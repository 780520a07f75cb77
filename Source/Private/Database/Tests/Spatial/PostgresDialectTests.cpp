// Statements of the PostgreSQL dialect run on the fixture's PostGIS server; what they
// wrote is read back with psql.
#include "ServerDialectSupport.h"

#include <ZR/Database/Postgres/PostgresStatements.h>

#include <ZrTesting/PostgresSuite.h>

#include <memory>

namespace {

using namespace ServerDialects;
using ZR::Data::Sql::NoLimit;
using ZR::Data::Sql::SqlStatements;
using ZR::Data::Sql::TableDescriptor;

// SetUpTestSuite runs once for the whole suite, so the tests share one database and what a test
// creates outlives it. The table tests therefore drop their own table before creating it, and the
// names do not overlap.
class PostgresDialect : public ZrTesting::PostgresSuite<> {
protected:
    static void SetUpTestSuite() { OpenDatabase("zr_dialect"); }
    // The text that comes back has one line per row, each ended by a newline, with cells joined by
    // "|". A null prints as nothing, just like an empty string, and booleans print as t and f; the
    // expected strings rely on this.
    static std::string Run(const std::string& sql) { return Server->Query(sql); }

    const ZR::Database::PostgresStatements Dialect;
};

TEST_F(PostgresDialect, TableRowsReadBackUnchanged) {
    const TableDescriptor table{"Rows", "public", "", "id"};
    // The last column has a double quote inside its name, so identifiers must be escaped by
    // doubling it, as the SELECT below does by hand.
    const auto columns = std::vector<std::pair<std::string, ValueType>>{
        {"id", ValueType::Int64},         {"name", ValueType::String}, {"height", ValueType::Double},
        {"planted", ValueType::DateTime}, {"alive", ValueType::Bool},  {"data", ValueType::Array},
        {"na\"me", ValueType::String}};
    // The first row holds values that break naive quoting: an apostrophe, a semicolon and a
    // comment mark in text, a zero byte and an apostrophe byte (0x27) in binary, and text shaped
    // like a placeholder. The second leaves name, planted and data null and has a two-byte UTF-8
    // letter.
    const auto data =
        Table(columns, {{Variant(std::int64_t(-1)), Text("it's \"x\" ; DROP TABLE t --"), Variant(0.1),
                         Date("2024-03-05T07:08:09.010Z"), Variant(true), Bytes({0x00, 0x27, 0xFF}), Text("${VALUE}")},
                        {Variant(std::int64_t(2)), Variant(), Variant(1e300), Variant(), Variant(false), Variant(),
                         Text("\xC4\x8C")}});
    // Both statements go out as one string, so each must carry its own closing semicolon.
    Run(Dialect.DropTableSql(table) + Dialect.CreateTableSql(data.GetInterface(), table));
    for (std::int32_t i = 0; i < 2; ++i)
        Run(Dialect.InsertTableSql(data.GetInterface(), SqlStatements::RowPtr(data.GetInterface()->GetRow(i, nullptr)),
                                   table));
    // AT TIME ZONE 'UTC' keeps the printed time independent of the session's time zone; .010
    // seconds prints as .01. The extra "name IS NULL" column is needed because a null and an empty
    // name look the same in the output.
    EXPECT_EQ(Run("SELECT id, name, height, planted AT TIME ZONE 'UTC', alive, encode(data, 'hex'), \"na\"\"me\", "
                  "name IS NULL FROM public.\"Rows\" ORDER BY id;"),
              "-1|it's \"x\" ; DROP TABLE t --|0.1|2024-03-05 07:08:09.01|t|0027ff|${VALUE}|f\n"
              "2||1e+300||f||\xC4\x8C|t\n");
    // Keys are signed: the row -1 is found, updated and deleted.
    Run(Dialect.UpdateTableSql(data.GetInterface(), SqlStatements::RowPtr(data.GetInterface()->GetRow(0, nullptr)),
                               table));
    // Still two rows: the update changed the existing row and did not add one.
    EXPECT_EQ(Run("SELECT COUNT(*) FROM public.\"Rows\";"), "2\n");
    EXPECT_EQ(Run(Dialect.SelectMaxIdSql(table)), "2\n");
    EXPECT_EQ(Run(Dialect.SelectCountSql(table, Compare("height", 2, Variant(1.0)))), "1\n");
    // In SQL a comparison operator applied to NULL matches no row, so a count of 1 shows that an
    // empty Variant becomes a null test.
    EXPECT_EQ(Run(Dialect.SelectCountSql(table, Compare("name", 1, Variant()))), "1\n");
    // Key 7 does not exist, so only -1 is counted.
    EXPECT_EQ(Run(Dialect.SelectCountSql(table, OneOf("id", {Variant(std::int64_t(-1)), Variant(std::int64_t(7))}))),
              "1\n");
    // Offset 1 skips key -1, the lowest, and leaves the row with key 2. Only the start of the line
    // is compared.
    EXPECT_EQ(Run(Dialect.SelectSql(data.GetInterface(), table, 1, NoLimit, None())).substr(0, 2), "2|");
    EXPECT_EQ(Run(Dialect.SelectAllSql(table, 0, 1)).substr(0, 3), "-1|");
    // A limit of 0 means no rows; it must not be taken for NoLimit.
    EXPECT_EQ(Run(Dialect.SelectAllSql(table, 0, 0)), "");
    Run(Dialect.DeleteByIdSql(SqlStatements::RowPtr(data.GetInterface()->GetRow(0, nullptr)), table));
    EXPECT_EQ(Run("SELECT id FROM public.\"Rows\";"), "2\n");
    Run(Dialect.DeleteAllSql(table));
    EXPECT_EQ(Run(Dialect.SelectCountSql(table, None())), "0\n");
}

// A table of the key alone and layers of no attribute but the key, or none: the server
// makes each (the statements had a comma before the closing parenthesis).
TEST_F(PostgresDialect, TablesWithOnlyTheirKeyAndGeometryAreMade) {
    // Lists the columns in table order as "name type". udt_name gives the short type names, int8
    // and geometry, where data_type would say bigint and USER-DEFINED. The name is matched as a
    // literal, so its case counts.
    const auto columnsOf = [&](const std::string& name) {
        return Run("SELECT string_agg(column_name || ' ' || udt_name, ',' ORDER BY ordinal_position) FROM "
                   "information_schema.columns WHERE table_name = '" +
                   name + "';");
    };
    const TableDescriptor keyOnly{"KeyOnly", "public", "", "id"};
    const auto data = Table({{"id", ValueType::Int64}}, {{Variant(std::int64_t(4))}});
    Run(Dialect.DropTableSql(keyOnly) + Dialect.CreateTableSql(data.GetInterface(), keyOnly));
    EXPECT_EQ(columnsOf("KeyOnly"), "id int8\n");
    Run(Dialect.InsertTableSql(data.GetInterface(), SqlStatements::RowPtr(data.GetInterface()->GetRow(0, nullptr)),
                               keyOnly));
    EXPECT_EQ(Run("SELECT id FROM public.\"KeyOnly\";"), "4\n");

    // In the second round the layer has no attributes at all, yet the table must still get an id
    // column, taken from the descriptor's key name.
    for (const bool withKey : {true, false}) {
        const TableDescriptor table{withKey ? "KeyAndGeometry" : "GeometryOnly", "public", "geom", "id"};
        auto layer =
            withKey ? Layer(0x1001, {{"id", ValueType::Int64}}) : ZR::Spatial::Shape::impl::CreateShapeLayer(0x1001);
        layer->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw());
        const SqlStatements::LayerPtr shapes(layer.GetRaw());
        Run(Dialect.DropTableSql(table) + Dialect.CreateTableSql(shapes, table, nullptr));
        EXPECT_EQ(columnsOf(table.TableName), "id int8,geom geometry\n");
        Run(Dialect.InsertShapeSql(SqlStatements::ShapePtr(layer->AddShapeObjectFromWkt("POINT Z (1 2 3)")), table,
                                   {}));
        // EWKT carries the SRID and writes a 3D point without the Z, hence POINT(1 2 3) for the
        // inserted POINT Z (1 2 3).
        EXPECT_EQ(Run("SELECT ST_AsEWKT(geom) FROM public.\"" + table.TableName + "\";"), "SRID=3794;POINT(1 2 3)\n");
    }
}

TEST_F(PostgresDialect, ShapesReadBackWithTheirGeometries) {
    const TableDescriptor table{"trees", "public", "geom", "id"};
    auto layer = Layer(0x1001, {{"id", ValueType::Int64}, {"name", ValueType::String}, {"height", ValueType::Double}});
    ShapeObjectImpl* oak = layer->AddShapeObjectFromWkt("POINT Z (1 2 3)");
    Set(oak, "id", Variant(std::int64_t(17)));
    Set(oak, "name", Text("O'Brien"));
    Set(oak, "height", Variant(12.5));
    // Name and height stay unset here. The first read below shows height as 0, a stored number,
    // since a null would print as nothing.
    ShapeObjectImpl* ash = layer->AddShapeObjectFromWkt("POINT Z (10 20 0.5)");
    Set(ash, "id", Variant(std::int64_t(18)));
    const SqlStatements::LayerPtr shapes(layer.GetRaw());
    Run(Dialect.DropTableSql(table) + Dialect.CreateTableSql(shapes, table, nullptr) +
        Dialect.CreateSpatialIndexSql(table, "geom") + Dialect.CreateIndexSql(table, "name") +
        Dialect.CreateIndexBtreeSql(table, "height"));
    EXPECT_EQ(Run("SELECT type, srid, coord_dimension FROM geometry_columns WHERE f_table_name = 'trees';"),
              "POINT|3794|3\n");
    for (ShapeObjectImpl* shape : {oak, ash})
        Run(Dialect.InsertShapeSql(SqlStatements::ShapePtr(shape), table, {}));
    EXPECT_EQ(Run(Dialect.SelectSql(shapes, table)), "17|O'Brien|12.5|SRID=3794;POINT(1 2 3)\n"
                                                     "18||0|SRID=3794;POINT(10 20 0.5)\n");
    Set(ash, "height", Variant(2.25));
    Run(Dialect.UpdateShapeSql(SqlStatements::ShapePtr(ash), table, {}));
    EXPECT_EQ(Run("SELECT height FROM public.trees WHERE id = 18;"), "2.25\n");
    EXPECT_EQ(Run(Dialect.SelectSridSql(table)), "3794\n");
    // The extent is flat: x runs from 1 to 10 and y from 2 to 20, and the heights of the points
    // drop out.
    EXPECT_EQ(Run(Dialect.SelectExtentSql(table)), "POLYGON((1 2,1 20,10 20,10 2,1 2))\n");
    // The square reaches from 0 to 5, so it holds oak at (1, 2) but not ash at (10, 20).
    EXPECT_EQ(Run(Dialect.SelectCountIntersectsSql(table, "POLYGON ((0 0, 5 0, 5 5, 0 5, 0 0))", 3794, None())), "1\n");
    // This square holds both points; offset 1 then skips key 17 and leaves 18, with the height
    // written by the update.
    EXPECT_EQ(
        Run(Dialect.SelectSql(shapes, table, std::string("POLYGON ((0 0, 50 0, 50 50, 0 50, 0 0))"), 3794, 1, NoLimit)),
        "18||2.25|SRID=3794;POINT(10 20 0.5)\n");
    EXPECT_EQ(Run(Dialect.SelectSql(shapes, table, 1, 1)), "18||2.25|SRID=3794;POINT(10 20 0.5)\n");
    EXPECT_EQ(Run(Dialect.SelectWktGeometrySql(table, 0, 1)), "SRID=3794;POINT(1 2 3)\n");
    // Here a shape is the spatial filter: oak meets itself, ash lies elsewhere, and oak's height
    // of 12.5 must also pass the condition.
    EXPECT_EQ(Run(Dialect.SelectSql(shapes, table, SqlStatements::ShapePtr(oak), 3794, 0, NoLimit,
                                    Compare("height", 4, Variant(10.0)))),
              "17|O'Brien|12.5|SRID=3794;POINT(1 2 3)\n");
    Run(Dialect.DeleteShapeSql(SqlStatements::ShapePtr(oak), table));
    EXPECT_EQ(Run(Dialect.SelectCountSql(table, None())), "1\n");
}

TEST_F(PostgresDialect, EveryReservedWordIsQuoted) {
    // Asking the server for its reserved words (R, and T for those still allowed as function or
    // type names) keeps the test in step with the version it runs on.
    const std::string words = Run("SELECT word FROM pg_get_keywords() WHERE catcode IN ('R', 'T') ORDER BY word;");
    std::string sql;
    std::size_t start = 0;
    // With "all\nand\n" the first word spans 0 to 3 and the next starts at 4. The final newline
    // matters: without it find returns npos, and npos + 1 wraps to 0.
    while (start < words.size()) {
        const std::size_t end = words.find('\n', start);
        const std::string word = words.substr(start, end - start);
        const TableDescriptor table{word, "public", "", word};
        // Each word serves as table, column and key name, so one left unquoted in any of these
        // statements is a syntax error. The drop comes last, so no such table remains.
        sql += "CREATE TABLE " + Dialect.QuoteIdentifier(word) + " (" + Dialect.QuoteIdentifier(word) + " int8);" +
               Dialect.CreateIndexSql(table, word) + Dialect.SelectMaxIdSql(table) + Dialect.DropTableSql(table);
        start = end + 1;
    }
    EXPECT_NO_THROW(Run(sql));
}

} // namespace
