// The ODBC database layer: its SQL Server statements as text over a scripted driver,
// and its PostgreSQL reading and array-bound inserts through psqlODBC on the fixture's server.
#include "ServerDialectSupport.h"
#include <ZrTesting/OdbcFake.h>

#include <ZR/Database/Odbc/Spatial/Internal/OdbcDbLayerImpl.h>

#include <ZR/Interfaces/IShapeLayerMetadata.h>

#include <ZrTesting/Exceptions.h>
#include <ZrTesting/OdbcDrivers.h>
#include <ZrTesting/PostgresSuite.h>

#include <cstdio>
#include <cstring>

namespace {

using namespace ServerDialects;
using OdbcTesting::FakeConnection;
using OdbcTesting::FakeScript;
using OdbcTesting::FakeSet;
using ZR::Data::Sql::TableDescriptor;
using ZR::Database::impl::OdbcDbLayerImpl;

// Gives an attribute as text, with a Null value spelled "<null>" so that it can't be confused with
// an empty string. The PostgreSQL tests use the same word in their coalesce calls, so both sides
// can be compared as plain strings.
std::string AttributeText(ZR::Interfaces::IShapeObject& shape, const char* name) {
    Variant value;
    shape.GetAttributeVariantByNameOrAlias(name, &value, nullptr);
    return value.GetType() == ValueType::Null ? "<null>" : value.ToString();
}

// Joins the points of all parts into one comma-separated list with six fixed decimals, for example
// "1.500000 2.500000 3.500000". Part boundaries leave no mark, and a shape without parts gives an
// empty string.
std::string Points(ZR::Interfaces::IShapeObject& shape) {
    std::string text;
    for (std::uint64_t part = 0; part < shape.CountParts(); ++part) {
        const auto* points = shape.GetPartPointsConst(static_cast<std::int32_t>(part));
        for (std::uint64_t p = 0; p < shape.CountPartPoints(static_cast<std::int32_t>(part)); ++p) {
            char line[128];
            // The separator depends on the text gathered so far and not on the point index, so the
            // first point of a second part also gets its comma.
            std::snprintf(line, sizeof line, "%s%.6f %.6f %.6f", text.empty() ? "" : ",", points[p].x, points[p].y,
                          points[p].z);
            text += line;
        }
    }
    return text;
}

// Runs the layer without a server. Each test sets Probe, Columns and Rows to what the database
// should answer, builds the layer on Connection, then compares the statements it sent.
class OdbcDbLayerScript : public ::testing::Test {
protected:
    void SetUp() override {
        Script = std::make_shared<FakeScript>();
        Connection = nanodbc::connection(std::make_shared<FakeConnection>(Script));
        // Answers are chosen by how the statement begins. The lambda captures the fixture and
        // copies the members when a statement arrives, so a test may still replace Rows after the
        // layer is built, but Probe and Columns must be set before that.
        Script->Answer = [this](const std::string& sql) -> std::vector<FakeSet> {
            if (sql.rfind("SELECT [Geometry].STSrid, [Geometry].STAsText()", 0) == 0)
                return {Probe};
            if (sql.rfind("SELECT * FROM", 0) == 0)
                return {Columns};
            // The count is 7 whatever the condition, so the count tests prove the WHERE text only
            // through the recorded statements.
            if (sql.rfind("SELECT COUNT(*)", 0) == 0)
                return {FakeSet().Column("", 4).Row({std::int64_t(7)})};
            // The answer carries no value, as MAX gives none over an empty table. The first test
            // expects MaxId to turn this into 1.
            if (sql.rfind("SELECT MAX(", 0) == 0)
                return {FakeSet().Column("", 4).Row({})};
            if (sql.rfind("SELECT [Geometry].STSrid as __srid", 0) == 0)
                return {Rows};
            // The error is thrown from inside the driver call, so GetMetadata has to catch it for
            // its other values to be returned.
            if (sql.rfind("SELECT geometry::EnvelopeAggregate", 0) == 0)
                throw nanodbc::database_error("no extent here", "42000");
            // Any other statement succeeds without a result set, which a reader sees as zero
            // columns.
            return {};
        };
    }
    // Returns the statements sent since the last call and empties the log, so each comparison
    // covers just the calls made in between. Log entries carry a prefix ending in ": ", which is
    // cut off at its first occurrence.
    std::vector<std::string> Sent() {
        std::vector<std::string> sent;
        for (const std::string& entry : Script->Copy())
            sent.push_back(entry.substr(entry.find(": ") + 2));
        Script->Clear();
        return sent;
    }

    // Shared with the fake connection, so the fixture can read and clear the log while the layer
    // holds the connection.
    std::shared_ptr<FakeScript> Script;
    nanodbc::connection Connection;
    // The order is table, schema, geometry column, identifier column, as the expected text shows:
    // [dbo].[Poles], [Geometry], [Id].
    const TableDescriptor Table{"Poles", "dbo", "Geometry", "Id"};
    // The first row's SRID and geometry text. The layer takes its CRS and its geometry type from
    // here before any row is loaded.
    FakeSet Probe = FakeSet().Column("", 4).Column("", -9).Row({std::int64_t(4326), std::string("POINT Z (1 2 3)")});
    // The table's columns as the driver describes them: name, ODBC type code and, for Note, a size
    // of 0 that marks it as unbounded. Note stands second here so that its move to the end of the
    // layer can be seen.
    FakeSet Columns = FakeSet()
                          .Column("Id", 4)
                          .Column("Note", -10, 0)
                          .Column("Height", 7)
                          .Column("Span", 6)
                          .Column("Kind", 5)
                          .Column("Big", -5)
                          .Column("Geometry", -151)
                          .Row({std::int64_t(1)});
    // Stays empty unless a test fills it before calling Load.
    FakeSet Rows;
};

TEST_F(OdbcDbLayerScript, TableLayerFromTheFirstRowAndItsStatements) {
    auto layer = Core::MakeObject<OdbcDbLayerImpl>(Table, Connection);
    // Building the layer already sends two statements: one for the SRID and geometry type, one for
    // the column descriptions. Reading the log here also clears it, so the later comparison starts
    // with the counts.
    EXPECT_EQ(Sent(), (std::vector<std::string>{
                          "SELECT [Geometry].STSrid, [Geometry].STAsText() FROM [dbo].[Poles] ORDER BY [Id] OFFSET 0 "
                          "ROWS FETCH NEXT 1 ROWS ONLY;",
                          "SELECT * FROM [dbo].[Poles] ORDER BY [Id] OFFSET 0 ROWS FETCH NEXT 1 ROWS ONLY;"}));
    ZR::Interfaces::IShapeLayer& shapes = *layer->GetShapeLayer();
    // Comes from the probe's "POINT Z (1 2 3)": 1 for a point, with 0x1000 added for the Z.
    EXPECT_EQ(shapes.GetGeometryType(), 0x1001);
    EXPECT_EQ(shapes.GetSourceCrs()->GetSrsId(), 4326);
    EXPECT_STREQ(shapes.GetIdentifierName(), "Id");
    EXPECT_STREQ(shapes.GetLayerKind(), "Database");
    // Unbounded columns come last; the geometry is no attribute.
    Core::Ptr<::Data::Interfaces::IObjectList> headers;
    shapes.GetAttributeHeaders(headers.GetAddressOf());
    // Folds order, type, width and decimals into one string, so that one comparison covers them
    // all. "Height:13:9/6" reads as data type 13, width 9 and 6 decimals.
    std::string order;
    for (std::size_t i = 0; i < headers->GetCount(); ++i) {
        auto* header = Core::PtrCast<ZR::Interfaces::IAttributeHeader>(headers->GetAt(i));
        auto* object = dynamic_cast<ZR::Spatial::Shape::impl::AttributeHeader*>(header);
        order += std::string(header->GetName()) + ":" + std::to_string(header->GetDataType()) + ":" +
                 std::to_string(object->GetProperty("SHAPE_WIDTH", 0)) + "/" +
                 std::to_string(object->GetProperty("SHAPE_DECIMALS", 0)) + " ";
    }
    // Widths not set here are the shape library's defaults.
    EXPECT_EQ(order, "Id:5:9/0 Height:13:9/6 Span:13:19/17 Kind:5:5/0 Big:5:20/0 Note:19:254/0 ");

    EXPECT_EQ(layer->Count(ZR::Api::Data::Filter()), 7u);
    EXPECT_EQ(layer->MaxId(), 1u);
    // The quote in the value must come out doubled, so it's becomes N'it''s'. The attribute filter
    // is put in parentheses and joined with AND after the spatial condition, so an OR inside a
    // filter could not widen the intersection.
    EXPECT_EQ(layer->CountIntersects("POINT (1 2)", 4326, Compare("Note", 1, Text("it's"))), 7u);
    // The text is compared to the letter, including the blank before the semicolon that remains
    // when the filter is empty.
    EXPECT_EQ(Sent(), (std::vector<std::string>{
                          "SELECT COUNT(*) FROM [dbo].[Poles] ;", "SELECT MAX([Id]) FROM [dbo].[Poles];",
                          "SELECT COUNT(*) FROM [dbo].[Poles] WHERE [Geometry].STIntersects(geometry::STGeomFromText("
                          "'POINT (1 2)', 4326)) = 1 AND ([Note] = N'it''s');"}));

    // The extent query fails and is left out: the extent stays empty.
    auto metadata = layer->GetMetadata();
    // The count comes from the COUNT answer of 7, while type and CRS are those of the probe row.
    // They must be right even though the extent query throws.
    EXPECT_EQ(metadata->GetFeatureCount(), 7);
    EXPECT_EQ(metadata->GetGeometryType(), 0x1001);
    EXPECT_EQ(metadata->GetCrs()->GetSrsId(), 4326);
}

TEST_F(OdbcDbLayerScript, RowsLoadFromWkbWithLongColumnsLast) {
    // The unbounded column stands between two bounded ones, so the table order A, Note, B differs
    // from the layer order A, B, Note. A loader that matched the table's positions would mix up B
    // and Note.
    Columns = FakeSet().Column("A", 4).Column("Note", -10, 0).Column("B", 4).Row({std::int64_t(1)});
    // No probe row, as for an empty table. It must be set before the layer is built, because the
    // constructor sends the probe; type 0 and a null CRS follow from it.
    Probe = FakeSet();
    auto layer = Core::MakeObject<OdbcDbLayerImpl>(Table, Connection);
    ZR::Interfaces::IShapeLayer& shapes = *layer->GetShapeLayer();
    EXPECT_EQ(shapes.GetGeometryType(), 0);
    EXPECT_EQ(shapes.GetSourceCrs(), nullptr);
    // Layer order A, B, Note: the select list names them so.
    Rows = FakeSet()
               .Column("__srid", 4)
               .Column("A", 4)
               .Column("B", 4)
               .Column("Note", -10, 0)
               .Column("__wkb", -4, 0)
               .Row({std::int64_t(3794), std::int64_t(11), std::int64_t(12), std::string("long text"),
                     PointZ(1.5, 2.5, 3.5)})
               .Row({std::int64_t(3794), {}, std::int64_t(22), {}, {}});
    // Drops the constructor's statements from the log, so that what follows belongs to Load.
    Sent();
    layer->Load();
    const std::vector<std::string> sent = Sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), "SELECT [Geometry].STSrid as __srid, [A], [B], [Note], [Geometry].AsBinaryZM() as __wkb "
                           "FROM [dbo].[Poles];");
    ASSERT_EQ(shapes.GetShapeObjectCount(), 2);
    ZR::Interfaces::IShapeObject& first = *shapes.GetShapeObjectAt(0);
    EXPECT_EQ(AttributeText(first, "A") + " " + AttributeText(first, "B") + " " + AttributeText(first, "Note"),
              "11 12 long text");
    EXPECT_EQ(Points(first), "1.500000 2.500000 3.500000");
    // The type was 0 before loading. With no probe row, it can only have come from the loaded WKB.
    EXPECT_EQ(shapes.GetGeometryType(), 0x1001);
    // A NULL attribute is a Null value; a NULL geometry leaves the row without parts.
    ZR::Interfaces::IShapeObject& second = *shapes.GetShapeObjectAt(1);
    // Only A is checked for Null here; B of the same row holds 22.
    EXPECT_EQ(AttributeText(second, "A"), "<null>");
    EXPECT_EQ(second.CountParts(), 0u);

    // "SELECT 1" matches none of the scripted beginnings, so the result has no columns. The five
    // expected ones agree with the select list above: __srid, A, B, Note and __wkb.
    ZR_EXPECT_THROW_MESSAGE(layer->LoadCustom("SELECT 1"), "Table (0) -> Layer (5) column count mismatch!");
    // The probe is still empty, so 3794 can only come from the __srid column of the scripted rows.
    EXPECT_EQ(layer->GetTableCrs(), 3794);
}

// Checks that a WKB header gives the same shape type in either byte order.
TEST(OdbcDbLayerWkb, ShapeTypesOfWkbHeaders) {
    // Pairs of WKB type code and expected shape type. Curved kinds fall back to their straight
    // relatives: 8 (circular string) gives 2, 10 (curve polygon) gives 3. In ISO codes the
    // thousands tell the dimensions: 1001 has Z and gives 0x1001, 2002 has only M and gives plain
    // 2, 3002 has both and gives 0x1002. The high bit 0x80000000 is EWKB's Z flag. Kinds without a
    // counterpart, such as collection 7, give 0.
    const std::vector<std::pair<std::uint32_t, std::int32_t>> cases = {
        {1, 1},          {2, 2},  {3, 3},         {6, 6},         {7, 0},    {8, 2},         {10, 3},
        {12, 6},         {15, 0}, {1001, 0x1001}, {1003, 0x1003}, {2002, 2}, {3002, 0x1002}, {0x80000001u, 0x1001},
        {0x40000002u, 0}};
    for (const auto& [code, expected] : cases) {
        std::vector<std::uint8_t> little{1, 0, 0, 0, 0};
        // A leading 1 declares little-endian, and memcpy writes the host's own byte order, so this
        // half needs a little-endian host.
        std::memcpy(little.data() + 1, &code, 4);
        EXPECT_EQ(ZR::Database::impl::WkbShapeType(little.data(), little.size()), expected) << code;
        // A leading 0 declares big-endian, with the highest byte first. Code 1001 is 0x03E9 and
        // becomes 00 00 00 03 E9, marker included.
        std::vector<std::uint8_t> big{0, std::uint8_t(code >> 24), std::uint8_t(code >> 16), std::uint8_t(code >> 8),
                                      std::uint8_t(code)};
        EXPECT_EQ(ZR::Database::impl::WkbShapeType(big.data(), big.size()), expected) << code;
    }
    // No bytes at all, as for a NULL geometry, must give 0 without reading the pointer.
    EXPECT_EQ(ZR::Database::impl::WkbShapeType(nullptr, 0), 0);
}

// Runs the layer against a real PostgreSQL server through psqlODBC. The tables are made once for
// the suite, so tests share them: Roads and kinds are only read, and Target is filled by a single
// test that relies on finding it empty.
class OdbcDbLayer : public ZrTesting::PostgresSuite<> {
protected:
    static void SetUpTestSuite() {
        if (!OpenDatabase("zr_odbclayer"))
            return;
        ZrTesting::OdbcDrivers::Install();
        // The serial gid numbers rows in insert order, and the tests address rows by it. In Roads,
        // row 2 has no name and row 3 no geometry. In kinds, row 1 is full, row 2 has only a
        // geometry, and row 3 adds an empty blob.
        Server->Query(
            "CREATE TABLE \"Roads\"(gid serial primary key, name text, geom geometry(LineStringZ,3794));"
            "INSERT INTO \"Roads\"(name, geom) VALUES ('O''Brien', 'SRID=3794;LINESTRING Z (455000 95000 300, "
            "455400.5 95250 301.5)'), (NULL, 'SRID=3794;LINESTRING Z (1 2 3, 4 5 6, 7 8 9.25)'), ('\xC4\x8D', NULL);"
            "CREATE TABLE \"Target\"(gid serial primary key, name text, height float8, geom geometry(PointZ,3794));"
            "CREATE TABLE kinds (gid serial PRIMARY KEY, i16 int2, i32 int4, i64 int8, r real, d float8, b bool, "
            "s text, t timestamptz, bl bytea, geom geometry(Polygon, 3794));"
            "INSERT INTO kinds (i16, i32, i64, r, d, b, s, t, bl, geom) VALUES (-7, 2147483647, 9223372036854775807, "
            "3.4028235e+38, -0.5, true, 'O''Brien ${x} \xC4\x8D', '2024-05-01 10:00:00.25+02', '\\x00ff10'::bytea, "
            "'SRID=3794;POLYGON ((0 0, 0 1, 1 1, 0 0))');"
            "INSERT INTO kinds (geom) VALUES ('SRID=3794;POLYGON ((2 2, 2 3, 3 3, 2 2))');"
            "INSERT INTO kinds (bl, geom) VALUES (''::bytea, 'SRID=3794;POLYGON ((4 4, 4 5, 5 5, 4 4))');");
    }
    void SetUpWithDatabase() override {
        const ZrTesting::PostgresServer& server = Server->Server();
        // The braces are ODBC's quoting: they let the driver name contain a blank and keep a
        // semicolon in the password from ending the value. The string is converted to UTF-16 for
        // nanodbc's wide interface.
        Connection = nanodbc::connection(nanodbc::to_utf16("Driver={PostgreSQL Unicode};Server=" + server.Host +
                                                           ";Port=" + server.Port + ";Database=" + Server->Name() +
                                                           ";Uid=" + server.User + ";Pwd={" + server.Password + "}"));
    }

    nanodbc::connection Connection;
};

TEST_F(OdbcDbLayer, HandWrittenSelectGivesTheShapesPsqlReads) {
    // Type 0 leaves the geometry kind open. The load must fill it in, as the last check shows.
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(0);
    layer->SetName("Roads");
    layer->AddAttributeHeader("gid", static_cast<std::int32_t>(ValueType::Int64), nullptr);
    layer->AddAttributeHeader("name", static_cast<std::int32_t>(ValueType::String), nullptr);
    layer->SetIdentifierName("gid");
    // This constructor takes a ready layer instead of reading the table's columns. The test keeps
    // its own pointer to the same layer and reads the loaded shapes through it.
    auto odbc = Core::MakeObject<OdbcDbLayerImpl>(Core::Ptr<ZR::Interfaces::IShapeLayer>(layer.GetRaw()),
                                                  TableDescriptor{"Roads", "public", "geom", "gid"}, Connection);
    // PostgreSQL's rows: the attributes, then the geometry as EWKT.
    odbc->LoadCustom("SELECT gid, name, ST_AsEWKT(geom) FROM \"Roads\" ORDER BY gid");
    std::string ours;
    for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i) {
        ZR::Interfaces::IShapeObject& shape = *layer->GetShapeObjectAt(i);
        ours += AttributeText(shape, "gid") + "|" + AttributeText(shape, "name") + "|" + Points(shape) + "\n";
    }
    // The server builds the same text by itself. FM9999990.000000 gives six decimals without
    // padding, like %.6f, so 455400.5 becomes 455400.500000; ordering by path keeps the points in
    // line order. A NULL geometry gives an empty last field on both sides.
    EXPECT_EQ(ours,
              Server->Query("SELECT gid || '|' || coalesce(name, '<null>') || '|' || coalesce((SELECT "
                            "string_agg(to_char(ST_X(p.geom), 'FM9999990.000000') || ' ' || to_char(ST_Y(p.geom), "
                            "'FM9999990.000000') || ' ' || to_char(ST_Z(p.geom), 'FM9999990.000000'), ',' ORDER "
                            "BY p.path) FROM ST_DumpPoints(geom) p), '') FROM \"Roads\" ORDER BY gid;"));
    EXPECT_EQ(layer->GetGeometryType(), 0x1002);
}

// Every attribute kind with a row of NULLs through psqlODBC: each cell as psql reads it,
// NULLs as Null, an empty blob as an empty blob.
TEST_F(OdbcDbLayer, EveryKindAndItsNullsReadAsPsqlReadsThem) {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(0);
    layer->SetName("kinds");
    // The order must match the select list below, where the geometry follows as the eleventh
    // column.
    const std::vector<std::pair<const char*, ValueType>> kinds{
        {"gid", ValueType::Int64},  {"i16", ValueType::Int16}, {"i32", ValueType::Int32}, {"i64", ValueType::Int64},
        {"r", ValueType::Float},    {"d", ValueType::Double},  {"b", ValueType::Bool},    {"s", ValueType::String},
        {"t", ValueType::DateTime}, {"bl", ValueType::Array}};
    for (const auto& [name, type] : kinds)
        layer->AddAttributeHeader(name, static_cast<std::int32_t>(type), nullptr);
    layer->SetIdentifierName("gid");
    auto odbc = Core::MakeObject<OdbcDbLayerImpl>(Core::Ptr<ZR::Interfaces::IShapeLayer>(layer.GetRaw()),
                                                  TableDescriptor{"kinds", "public", "geom", "gid"}, Connection);
    odbc->LoadCustom("SELECT gid, i16, i32, i64, r, d, b, s, t, bl, ST_AsEWKT(geom) FROM kinds ORDER BY gid");
    ASSERT_EQ(layer->GetShapeObjectCount(), 3);
    // Rows count from 0 here and gid from 1, so cell(1, ...) belongs to gid 2.
    const auto cell = [&](std::int32_t row, const char* name) {
        Variant value;
        layer->GetShapeObjectAt(row)->GetAttributeVariantByNameOrAlias(name, &value, nullptr);
        return value;
    };
    // psql's text of the full row, column by column.
    EXPECT_EQ(
        cell(0, "i16").ToString() + "|" + cell(0, "i32").ToString() + "|" + cell(0, "i64").ToString() + "|" +
            cell(0, "b").ToString() + "|" + cell(0, "s").ToString() + "\n",
        Server->Query("SELECT i16 || '|' || i32 || '|' || i64 || '|' || b || '|' || s FROM kinds WHERE gid = 1;"));
    EXPECT_EQ(cell(0, "r").GetType(), ValueType::Float);
    // The largest finite float, compared after widening to double. A value that had passed through
    // fewer digits would differ.
    EXPECT_EQ(cell(0, "r").ToDouble(), static_cast<double>(3.4028235e+38f));
    EXPECT_EQ(cell(0, "d").ToDouble(), -0.5);
    ASSERT_EQ(cell(0, "t").GetType(), ValueType::DateTime);
    // Compares the instant and not its text, so the session's time zone has no effect: 10:00:00.25
    // at +02 is 08:00:00.25 UTC. The quarter second must survive as 250 milliseconds. The added
    // line break matches the end of the query's output.
    EXPECT_EQ(
        std::to_string(
            Data::DateTime(Core::Ptr<Data::Interfaces::IDateTime>(cell(0, "t").GetDateTime())).GetPosixMilliseconds()) +
            "\n",
        Server->Query("SELECT (extract(epoch FROM t) * 1000)::int8 FROM kinds WHERE gid = 1;"));
    // Held in a variable because data() points into the value and is read after this statement.
    const Variant blob = cell(0, "bl");
    ASSERT_EQ(blob.GetType(), ValueType::Array);
    ASSERT_EQ(blob.size(), 3u);
    const auto* bytes = static_cast<const unsigned char*>(blob.data());
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 3), (std::vector<unsigned char>{0x00, 0xff, 0x10}));
    EXPECT_EQ(Server->Query("SELECT encode(bl, 'hex') FROM kinds WHERE gid = 1;"), "00ff10\n");
    // The row of NULLs: every cell Null, as psql's IS NULL says.
    EXPECT_EQ(Server->Query("SELECT (i16, i32, i64, r, d, b, s, t, bl) IS NULL FROM kinds WHERE gid = 2;"), "t\n");
    for (const char* name : {"i16", "i32", "i64", "r", "d", "b", "s", "t", "bl"})
        EXPECT_EQ(cell(1, name).GetType(), ValueType::Null) << name << " " << cell(1, name).ToString();
    // An empty blob stays an empty blob, not a NULL.
    EXPECT_EQ(cell(2, "bl").GetType(), ValueType::Array);
    EXPECT_EQ(cell(2, "bl").size(), 0u);
    EXPECT_EQ(Server->Query("SELECT bl IS NULL FROM kinds WHERE gid = 3;"), "f\n");
}

TEST_F(OdbcDbLayer, ExecutePreparedInsertsEveryShapeThroughArrays) {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(0x1001);
    layer->SetName("Target");
    // The identifier in capitals is still the table's own column, never bound.
    layer->AddAttributeHeader("GID", static_cast<std::int32_t>(ValueType::Int64), nullptr);
    layer->AddAttributeHeader("name", static_cast<std::int32_t>(ValueType::String), nullptr);
    layer->AddAttributeHeader("height", static_cast<std::int32_t>(ValueType::Double), nullptr);
    layer->SetIdentifierName("GID");
    auto odbc = Core::MakeObject<OdbcDbLayerImpl>(Core::Ptr<ZR::Interfaces::IShapeLayer>(layer.GetRaw()),
                                                  TableDescriptor{"Target", "public", "geom", "gid"}, Connection);
    // Returns the statement text together with the list of shapes to write. Nothing is inserted
    // until ExecutePrepared.
    auto statement = odbc->PrepareInsert();
    // On PostgreSQL the layer writes PostgreSQL's text; the test binds a text of its own.
    EXPECT_EQ(statement->sql,
              "INSERT INTO public.\"Target\" (\"GID\", \"name\", \"height\", geom) VALUES (?, ?, ?, ?);");
    // The markers must follow the layer's headers without the identifier, with the geometry as WKB
    // at the end: name, height, geom. WKB of this kind carries no SRID, so the text supplies 3794.
    statement->sql = "INSERT INTO \"Target\"(name, height, geom) VALUES (?, ?, ST_GeomFromWKB(?, 3794));";
    // WKT, name and height, the height as text so that an empty string can stand for NULL. Each
    // nullable column has its NULL in a different row, which shows that the arrays keep a separate
    // NULL mark per row and column.
    const std::vector<std::tuple<const char*, Variant, const char*>> rows = {{"POINT Z (1 2 3)", Text("it's"), "12.5"},
                                                                             {"POINT Z (4 5 6)", Variant(), "13"},
                                                                             {"POINT Z (7 8 9)", Text("\xC4\x8D"), ""}};
    for (const auto& [wkt, name, height] : rows) {
        ShapeObjectImpl* shape = layer->AddShapeObjectFromWkt(wkt);
        // A value that must not arrive: the table has to show the serial's 1, 2 and 3, never 99.
        Set(shape, "GID", Variant(std::int64_t(99)));
        Set(shape, "name", name);
        Set(shape, "height", *height != '\0' ? Variant(std::stod(height)) : Variant());
        statement->shapes.emplace_back(shape);
    }
    // All three shapes go in with one call, and their order decides which gid each one gets.
    odbc->ExecutePrepared(*statement);
    EXPECT_EQ(
        Server->Query("SELECT gid || '|' || coalesce(name, '<null>') || '|' || coalesce(height::text, '<null>') || "
                      "'|' || ST_AsText(geom) || '|' || ST_SRID(geom) FROM \"Target\" ORDER BY gid;"),
        "1|it's|12.5|POINT Z (1 2 3)|3794\n2|<null>|13|POINT Z (4 5 6)|3794\n3|\xC4\x8D|<null>|POINT Z (7 8 "
        "9)|3794\n");
}

// Every attribute kind written through psqlODBC's bound arrays reads in psql as written, and
// reads back through the same driver equal cell by cell: a row of values at their limits, a
// row of NULLs and an empty blob.
TEST_F(OdbcDbLayer, EveryKindRoundTripsWithPsql) {
    Server->Query("CREATE TABLE rounds (gid serial PRIMARY KEY, i16 int2, i32 int4, i64 int8, r real, d float8, "
                  "b bool, s text, t timestamptz, bl bytea, geom geometry(Point, 3794));");
    const std::vector<std::pair<const char*, ValueType>> kinds{
        {"gid", ValueType::Int64},  {"i16", ValueType::Int16}, {"i32", ValueType::Int32}, {"i64", ValueType::Int64},
        {"r", ValueType::Float},    {"d", ValueType::Double},  {"b", ValueType::Bool},    {"s", ValueType::String},
        {"t", ValueType::DateTime}, {"bl", ValueType::Array}};
    // Builds an empty layer with the same headers each time. Writing and reading use separate
    // layers, so a value read back cannot be a leftover of the one written.
    const auto newLayer = [&] {
        auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(1);
        layer->SetName("rounds");
        for (const auto& [name, type] : kinds)
            layer->AddAttributeHeader(name, static_cast<std::int32_t>(type), nullptr);
        layer->SetIdentifierName("gid");
        return layer;
    };
    const auto blob = [](std::vector<unsigned char> bytes) {
        Data::Array array;
        array.GetInterface()->Resize(1, bytes.size());
        // The copy is skipped for an empty blob, whose vector may have a null data pointer.
        if (!bytes.empty())
            std::memcpy(array.GetInterface()->GetBuffer(), bytes.data(), bytes.size());
        return Variant(array.GetInterface());
    };
    const Variant time(Data::DateTime::FromIso8601("2024-05-01T08:00:00.25Z").GetInterface());
    // Nine values per row, in the order of kinds without gid. The smallest int64 is written as a
    // subtraction because its positive digits don't fit the type. Other edges are the largest
    // float, the lowest double, the smallest positive double 5e-324, a four-byte UTF-8 character
    // and a time half a second before 1970, whose epoch value is negative. Row 3 pairs an empty
    // string with an empty blob, neither of which may turn into NULL.
    const std::vector<std::vector<Variant>> rows{
        {Variant(std::int16_t(-32768)), Variant(std::int32_t(2147483647)),
         Variant(std::int64_t(-9223372036854775807 - 1)), Variant(3.4028235e+38f), Variant(-1.7976931348623157e308),
         Variant(true), Text("O'Brien ${x} \xC4\x8D \xF0\x9F\x98\x80"), time, blob({0x00, 0xff, 0x10})},
        {Variant(), Variant(), Variant(), Variant(), Variant(), Variant(), Variant(), Variant(), Variant()},
        {Variant(std::int16_t(0)), Variant(std::int32_t(-1)), Variant(std::int64_t(1)), Variant(0.1f), Variant(5e-324),
         Variant(false), Text(""), Variant(Data::DateTime::FromIso8601("1969-12-31T23:59:59.5Z").GetInterface()),
         blob({})}};

    auto written = newLayer();
    auto odbc = Core::MakeObject<OdbcDbLayerImpl>(Core::Ptr<ZR::Interfaces::IShapeLayer>(written.GetRaw()),
                                                  TableDescriptor{"rounds", "public", "geom", "gid"}, Connection);
    auto statement = odbc->PrepareInsert();
    // Ten markers: the nine attributes in header order, then the geometry. The serial gid has
    // none.
    statement->sql = "INSERT INTO rounds (i16, i32, i64, r, d, b, s, t, bl, geom) VALUES "
                     "(?, ?, ?, ?, ?, ?, ?, ?, ?, ST_GeomFromWKB(?, 3794));";
    for (std::size_t row = 0; row < rows.size(); ++row) {
        ShapeObjectImpl* shape = written->AddShapeObjectFromWkt("POINT (" + std::to_string(row) + " 1)");
        // The values leave out gid, which is kinds[0], so value k belongs to header k + 1.
        for (std::size_t k = 0; k < rows[row].size(); ++k)
            Set(shape, kinds[k + 1].first, rows[row][k]);
        statement->shapes.emplace_back(shape);
    }
    odbc->ExecutePrepared(*statement);
    // concat_ws skips NULL arguments, so without the coalesce calls a NULL column would vanish and
    // shift the rest. AT TIME ZONE 'UTC' makes the time independent of the session. In row 3 the
    // empty string shows as "||" and the empty blob as nothing after the last bar.
    EXPECT_EQ(Server->Query("SELECT concat_ws('|', gid, coalesce(i16::text, '<null>'), coalesce(i32::text, '<null>'), "
                            "coalesce(i64::text, '<null>'), coalesce(r::text, '<null>'), coalesce(d::text, '<null>'), "
                            "coalesce(b::text, '<null>'), coalesce(s, '<null>'), "
                            "coalesce(to_char(t AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS.MS'), '<null>'), "
                            "coalesce(encode(bl, 'hex'), '<null>')) FROM rounds ORDER BY gid;"),
              "1|-32768|2147483647|-9223372036854775808|3.4028235e+38|-1.7976931348623157e+308|true|"
              "O'Brien ${x} \xC4\x8D \xF0\x9F\x98\x80|2024-05-01 08:00:00.250|00ff10\n"
              "2|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>\n"
              "3|0|-1|1|0.1|5e-324|false||1969-12-31 23:59:59.500|\n");

    // Read back through the driver: each cell equal to the one written.
    auto read = newLayer();
    auto reader = Core::MakeObject<OdbcDbLayerImpl>(Core::Ptr<ZR::Interfaces::IShapeLayer>(read.GetRaw()),
                                                    TableDescriptor{"rounds", "public", "geom", "gid"}, Connection);
    reader->LoadCustom("SELECT gid, i16, i32, i64, r, d, b, s, t, bl, ST_AsEWKT(geom) FROM rounds ORDER BY gid");
    ASSERT_EQ(read->GetShapeObjectCount(), 3);
    // Rows line up by index because the serial follows the insert order and the select sorts by
    // gid.
    for (std::int32_t row = 0; row < 3; ++row)
        for (std::size_t k = 0; k < rows[row].size(); ++k) {
            // Names the column and the gid in a failure message, since the checks below are the
            // same for all cells.
            SCOPED_TRACE(std::string(kinds[k + 1].first) + " of row " + std::to_string(row + 1));
            Variant value;
            read->GetShapeObjectAt(row)->GetAttributeVariantByNameOrAlias(kinds[k + 1].first, &value, nullptr);
            const Variant& expected = rows[row][k];
            // Null is tested first because it may occur for any kind. After that each kind is
            // compared in the form that shows a loss: blobs by bytes, times by ISO text, the rest
            // by printed value.
            if (expected.GetType() == ValueType::Null) {
                EXPECT_EQ(value.GetType(), ValueType::Null) << value.ToString();
            } else if (expected.GetType() == ValueType::Array) {
                // These are assertions and not expectations, so that a wrong type or size ends the
                // test before the bytes are compared.
                ASSERT_EQ(value.GetType(), ValueType::Array);
                ASSERT_EQ(value.size(), expected.size());
                if (expected.size() > 0) {
                    EXPECT_EQ(std::memcmp(value.data(), expected.data(), expected.size()), 0);
                }
            } else if (expected.GetType() == ValueType::DateTime) {
                ASSERT_EQ(value.GetType(), ValueType::DateTime);
                EXPECT_EQ(Data::DateTime(Core::Ptr<Data::Interfaces::IDateTime>(value.GetDateTime())).ToIso8601(),
                          Data::DateTime(Core::Ptr<Data::Interfaces::IDateTime>(expected.GetDateTime())).ToIso8601());
            } else {
                // Only the text is compared, so this branch checks the value and not whether the
                // driver's value has the same type.
                EXPECT_EQ(value.ToString(), expected.ToString());
            }
        }
}

} // namespace
