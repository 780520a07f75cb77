// Layers from tables: the loaders against GDAL's reading of the same data (GDAL
// converts the CSV files of Testing/Data/Tables into SQLite and GeoPackage tables,
// which are read back through our SQLite access), and the loaders' own rules.
#include <ZR/Data/SQLite/SQLiteImpl.h>
#include <ZR/Data/SQLite/SQLiteStatementImpl.h>
#include <ZR/Spatial/Shape/Gpkg/GeopackageGeometryInstance.h>
#include <ZR/Spatial/Shape/TableLoaders.h>
#include <ZR/Spatial/Shape/Wkt.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <Data/Exports.h>
#include <Data/ExportsSchema.h>
#include <Data/Interfaces/IRow.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace ZR::Spatial::Shape;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;
using Data::Structures::ValueType;

namespace {

// Loads layers from tables whose geometry is WKT, WKB, GeoPackage blobs, x and y columns or shape
// objects, and checks them. The first group has ogr2ogr turn a CSV file into a database, reads
// that through Query into a table, passes it to a loader and compares the layer with what
// ogr_dump.py printed for the same data. The second group fills tables by hand through Row to pin
// down type codes, row errors, empty cells and schemas. Both external programs must be present for
// the first group; the second needs neither.
std::string TablesFolder() { return ZrTesting::CaseFolder("Tables").string(); }

// One part as GDAL reads it. Coordinates is flat, x, y, z after one another, so that it can be
// compared with a part's points in one step.
struct ExpectedPart {
    int Hole = 0;
    std::vector<double> Coordinates;
};

// One row of the source. Attribute values stay text as printed, with \N for null, until
// ExpectSameAsGdal picks a comparison by the type of the layer's value.
struct ExpectedFeature {
    std::vector<ExpectedPart> Parts;
    std::vector<std::pair<std::string, std::string>> Attributes;
};

// GDAL's reading of a data source, through Testing/Data/Tables/ogr_dump.py.
std::vector<ExpectedFeature> ReadWithGdal(const std::string& path, const std::vector<std::string>& options = {}) {
    std::vector<std::string> command{"/usr/bin/python3", TablesFolder() + "/ogr_dump.py", path};
    command.insert(command.end(), options.begin(), options.end());
    const ZrTesting::CommandResult result = ZrTesting::RunCommand(command);
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void. After a
    // failure the parsing goes on over whatever was printed.
    EXPECT_EQ(result.status, 0) << result.output;
    std::vector<ExpectedFeature> features;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        // An F line opens a feature and the P and A lines after it add to the last one, so F has
        // to come first: back() on an empty list is undefined.
        if (line == "F") {
            features.emplace_back();
        } else if (line.rfind("P ", 0) == 0) {
            std::istringstream fields(line.substr(2));
            ExpectedPart part;
            fields >> part.Hole;
            double value = 0;
            // Reads until the line ends or a field is no number. "P 1 0 0 0 5 5 0" gives Hole 1
            // and six coordinates, that is two points.
            while (fields >> value)
                part.Coordinates.push_back(value);
            features.back().Parts.push_back(part);
        } else if (line.rfind("A ", 0) == 0) {
            // Splits at the first tab, so a value may hold further tabs. For "A id", a tab and
            // "7", the tab is at 4: substr(2, 2) gives id and substr(5) gives 7.
            const auto tab = line.find('\t');
            features.back().Attributes.emplace_back(line.substr(2, tab - 2), line.substr(tab + 1));
        }
    }
    return features;
}

void RunOgr2Ogr(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"ogr2ogr"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ASSERT_EQ(ZrTesting::RunCommand(command).status, 0);
}

Data::Table Query(const std::string& path, const std::string& sql) {
    auto connection =
        Core::Ptr<ZR::Data::SQLite::impl::SQLiteImpl>::Adopt(new ZR::Data::SQLite::impl::SQLiteImpl(path, true));
    Data::Table table = connection->CreateStatement(sql)->Execute2();
    table.SetName("features");
    return table;
}

// Every shape has GDAL's rings, points and field values.
void ExpectSameAsGdal(ShapeLayerImpl& layer, const std::vector<ExpectedFeature>& expected) {
    ASSERT_EQ(static_cast<std::size_t>(layer.GetShapeObjectCount()), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("feature " + std::to_string(i));
        ShapeObjectImpl* shape = layer.GetShapeObjectAt(static_cast<std::uint64_t>(i));
        ASSERT_EQ(shape->Parts.size(), expected[i].Parts.size());
        for (std::size_t p = 0; p < shape->Parts.size(); ++p) {
            const ShapePart& part = shape->Parts[p];
            EXPECT_EQ(part.Hole, expected[i].Parts[p].Hole);
            std::vector<double> coordinates;
            for (const auto& point : part.Points)
                coordinates.insert(coordinates.end(), {point.x, point.y, point.z});
            // Compared exactly, without a tolerance, so the dump has to print enough digits to
            // give back the same doubles.
            EXPECT_EQ(coordinates, expected[i].Parts[p].Coordinates);
        }
        for (const auto& [name, text] : expected[i].Attributes) {
            // The check runs one way: the layer must have the fields GDAL reports, but further
            // columns in the layer do not fail it.
            ASSERT_TRUE(layer.ContainsAttribute(name.c_str())) << name;
            const Data::Variant& value = shape->GetAttributeValue(name).Value;
            // The two characters \N stand for null. Numbers are compared as doubles, so 1.50 in
            // the dump matches a stored 1.5.
            if (text == "\\N")
                EXPECT_TRUE(Data::Structures::IsNullOrEmpty(value)) << name;
            else if (value.IsNumeric())
                EXPECT_EQ(value.ToDouble(), std::strtod(text.c_str(), nullptr)) << name;
            else
                EXPECT_EQ(value.ToString(), text) << name;
        }
    }
}

// gtest builds a new fixture object for each test, so tests do not share one m_folder member.
class GdalTables : public ::testing::Test {
protected:
    // features.csv as GDAL converts it into a table of the format.
    std::string Convert(const std::string& driver, const std::string& file, const std::vector<std::string>& extra) {
        const std::string target = m_folder / file;
        std::vector<std::string> arguments{"-f", driver};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        // ogr2ogr takes the target before the source. The geometry comes from the CSV's wkt
        // column, which is then not kept as a field, and type detection gives numeric columns
        // number types instead of text.
        arguments.insert(arguments.end(),
                         {target, TablesFolder() + "/features.csv", "-nln", "features", "-oo",
                          "GEOM_POSSIBLE_NAMES=wkt", "-oo", "KEEP_GEOM_COLUMNS=NO", "-oo", "AUTODETECT_TYPE=YES"});
        RunOgr2Ogr(arguments);
        return target;
    }

    ZrTesting::TempFolder m_folder;
};

// Adds a row to the table as it is constructed, so a Row that sets nothing still leaves an empty
// row behind. Set returns the row itself, which lets calls be chained.
struct Row {
    Row(const Data::Table& table) : Value(Core::Ptr<Data::Interfaces::IRow>(table.GetInterface()->AddRow())) {}
    Row& Set(const Data::Column& column, const Data::Variant& value) {
        Value.SetValue(column, value);
        return *this;
    }
    Data::Row Value;
};

Data::Array Bytes(const std::vector<std::uint8_t>& bytes) {
    Data::Array array;
    array.GetInterface()->Assign(bytes.data(), 1, bytes.size());
    return array;
}

} // namespace

TEST_F(GdalTables, WktTableEqualsGdal) {
    const std::string path = Convert("SQLite", "wkt.sqlite", {"-lco", "FORMAT=WKT"});
    // The table mixes kinds: a layer holds one, so the whole table is refused.
    ZR_EXPECT_THROW_MESSAGE(
        CreateShapeLayerFromWktTable(Query(path, "SELECT * FROM features ORDER BY ogc_fid"), "WKT_GEOMETRY", 3794),
        "Row 1 holds a LINESTRING where the layer holds POINT geometries");
    // Each kind's rows (and the row without geometry) as GDAL reads them.
    const std::vector<ExpectedFeature> all = ReadWithGdal(path);
    // The ids of each kind with the layer type they must give. Together the three lists name the
    // ids 1 to 8 once each. Ids must ascend within a list, because the query sorts by ogc_fid and
    // the expected features are gathered in list order.
    const std::vector<std::pair<std::vector<int>, std::int32_t>> kinds{{{1, 4, 8}, 1}, {{2, 6, 7}, 2}, {{3, 5}, 3}};
    for (const auto& [ids, kind] : kinds) {
        std::string list;
        std::vector<ExpectedFeature> expected;
        for (int id : ids) {
            list += (list.empty() ? "" : ",") + std::to_string(id);
            // ogc_fid counts from 1 and the list from 0: id 4 is all[3]. at() throws if the dump
            // came out shorter than that.
            expected.push_back(all.at(static_cast<std::size_t>(id - 1)));
        }
        Core::Ptr<ShapeLayerImpl> layer = CreateShapeLayerFromWktTable(
            Query(path, "SELECT * FROM features WHERE ogc_fid IN (" + list + ") ORDER BY ogc_fid"), "WKT_GEOMETRY",
            3794);
        EXPECT_STREQ(layer->GetName(), "features");
        EXPECT_FALSE(layer->ContainsAttribute("WKT_GEOMETRY"));
        // The mask leaves out the dimension bits, as in 0x1001 & 0xFFF = 1, so kind holds for
        // layers with and without z.
        EXPECT_EQ(layer->GetGeometryType() & 0xFFF, kind);
        ExpectSameAsGdal(*layer, expected);
    }
}

TEST_F(GdalTables, WkbTableEqualsGdal) {
    const std::string path = Convert("SQLite", "wkb.sqlite", {"-lco", "FORMAT=WKB"});
    // Unlike the WKT loader, this one takes the whole table with its mix of kinds. The layer
    // reports type 1, yet the line and polygon rows are still compared with GDAL's.
    Core::Ptr<ShapeLayerImpl> layer =
        CreateShapeLayerFromWkbTable(Query(path, "SELECT * FROM features ORDER BY ogc_fid"), "GEOMETRY", 3794);
    EXPECT_EQ(layer->GetGeometryType(), 1);
    ExpectSameAsGdal(*layer, ReadWithGdal(path));
}

TEST_F(GdalTables, GeopackageTableEqualsGdal) {
    // -a_srs labels the data with the system without changing coordinates. The loader is given no
    // SRID, so the 3794 expected below has to come from the table's blobs.
    const std::string path = Convert("GPKG", "blob.gpkg", {"-a_srs", "EPSG:3794"});
    Core::Ptr<ShapeLayerImpl> layer =
        CreateShapeLayerFromGeopackageTable(Query(path, "SELECT * FROM features ORDER BY fid"), "geom");
    ASSERT_NE(layer->GetSourceCrs(), nullptr);
    EXPECT_EQ(layer->GetSourceCrs()->GetSrsId(), 3794);
    ExpectSameAsGdal(*layer, ReadWithGdal(path));

    // Without a system the blobs carry an undefined srs_id and the layer gets no CRS.
    const std::string undefined = Convert("GPKG", "undefined.gpkg", {});
    Core::Ptr<ShapeLayerImpl> plain =
        CreateShapeLayerFromGeopackageTable(Query(undefined, "SELECT * FROM features ORDER BY fid"), "geom");
    EXPECT_EQ(plain->GetSourceCrs(), nullptr);
    ExpectSameAsGdal(*plain, ReadWithGdal(undefined));
}

TEST_F(GdalTables, XyTableEqualsGdal) {
    const std::string path = m_folder / "points.sqlite";
    RunOgr2Ogr({"-f", "SQLite", path, TablesFolder() + "/points.csv", "-nln", "points", "-oo", "AUTODETECT_TYPE=YES"});
    Core::Ptr<ShapeLayerImpl> layer =
        CreateShapeLayerFromXYTable(Query(path, "SELECT * FROM points ORDER BY ogc_fid"), "x", "y", 3794);
    EXPECT_EQ(layer->GetGeometryType(), 1);
    EXPECT_FALSE(layer->ContainsAttribute("x"));
    EXPECT_FALSE(layer->ContainsAttribute("y"));
    // GDAL makes the points from the CSV itself, with options that build them from x and y and
    // drop both columns, as the loader does.
    ExpectSameAsGdal(*layer, ReadWithGdal(TablesFolder() + "/points.csv",
                                          {"-oo", "X_POSSIBLE_NAMES=x", "-oo", "Y_POSSIBLE_NAMES=y", "-oo",
                                           "KEEP_GEOM_COLUMNS=NO", "-oo", "AUTODETECT_TYPE=YES"}));
}

TEST_F(GdalTables, ShapeObjectTableEqualsGdal) {
    const std::string path = Convert("SQLite", "shapes.sqlite", {"-lco", "FORMAT=WKB"});
    Data::Table source = Query(path, "SELECT * FROM features ORDER BY ogc_fid");
    Core::Ptr<ShapeLayerImpl> wkb = CreateShapeLayerFromWkbTable(source, "GEOMETRY", 3794);
    // The same rows with the shapes in place of the geometry cells.
    Data::Table table;
    table.SetName("shapes");
    Data::Column shapeColumn = table.AddColumn("shape", ValueType::IObject);
    std::vector<Data::Column> columns;
    for (const char* name : {"id", "name", "value"})
        columns.push_back(table.AddColumn(name, ValueType::Null));
    for (std::int32_t i = 0; i < wkb->GetShapeObjectCount(); ++i) {
        ShapeObjectImpl* shape = wkb->GetShapeObjectAt(static_cast<std::uint64_t>(i));
        Row row(table);
        row.Set(shapeColumn, Data::Variant(Core::Ptr<Core::IObject>(static_cast<Core::IObject*>(shape))));
        for (const auto& column : columns)
            row.Set(column, shape->GetAttributeValue(column.GetName()).Value);
    }
    Core::Ptr<ShapeLayerImpl> layer = CreateShapeLayerFromShapeObjectTable(table, "shape");
    EXPECT_STREQ(layer->GetName(), "shapes");
    EXPECT_EQ(layer->GetGeometryType(), 1);
    ASSERT_NE(layer->GetSourceCrs(), nullptr);
    // The loader gets no SRID: the system is the one the shapes brought from the WKB layer.
    EXPECT_EQ(layer->GetSourceCrs()->GetSrsId(), 3794);
    ExpectSameAsGdal(*layer, ReadWithGdal(path));
}

TEST(TableLoaders, TypeCodeMappings) {
    // An ISO code holds the dimension in its thousands and the kind in the rest; the layer type
    // moves the thousands to the 0x1000 digit. 2003 gives 0x2003 and 3006 gives 0x3006. Kind 7,
    // the negative code and 4001 give 0.
    const std::vector<std::pair<std::int32_t, std::int32_t>> iso{
        {1, 1}, {6, 6}, {1001, 0x1001}, {2003, 0x2003}, {3006, 0x3006}, {7, 0}, {1007, 0}, {-1, 0}, {4001, 0}};
    for (const auto& [code, expected] : iso)
        EXPECT_EQ(LayerTypeFromIsoCode(code), expected) << code;
    // This mapping drops M: 2001 gives plain 1 and 3003 keeps just its Z as 0x1003. It also reads
    // the EWKB flags in the high bits, where 0x80000000 means Z and 0x20000000 an SRID, so
    // 0xA0000001 gives 0x1001. Kind 9 falls under 2 and 14 under 3, while 17 gives 0.
    const std::vector<std::pair<std::uint32_t, std::int32_t>> wkb{
        {1, 1}, {3, 3},  {3003, 0x1003}, {2001, 1}, {1002, 0x1002},       {0x80000003u, 0x1003},
        {9, 2}, {14, 3}, {1009, 0x1002}, {17, 0},   {0xA0000001u, 0x1001}};
    for (const auto& [code, expected] : wkb)
        EXPECT_EQ(LayerTypeFromWkbCode(code), expected) << code;
}

TEST(TableLoaders, WktRowsThatFailOrChangeKindRefuseTheTable) {
    Data::Table table;
    Data::Column geometry = table.AddColumn("wkt", ValueType::String);
    Data::Column other = table.AddColumn("WKT", ValueType::String);
    for (const char* text : {"POINT Z (1 2 3)", "POINT Z (4 5 6)"})
        Row(table).Set(geometry, Data::Variant::FromString(text)).Set(other, Data::Variant::FromString(text));
    Core::Ptr<ShapeLayerImpl> layer = CreateShapeLayerFromWktTable(table, "wkt", 3794);
    EXPECT_EQ(layer->GetGeometryType(), 0x1001);
    ASSERT_EQ(layer->GetShapeObjectCount(), 2);
    // A column named like the geometry column in another case stays an attribute.
    EXPECT_EQ(layer->GetAttributeCount(), 1);
    EXPECT_EQ(layer->GetShapeObjectAt(std::uint64_t{0})->Parts.at(0).Points.at(0).z, 3.0);

    // A row that cannot be read, or that holds another kind than the first, is no
    // shape of the layer: the table is refused, naming the row.
    const std::vector<std::pair<std::vector<const char*>, std::string>> refused{
        {{"POINT(1 2)", "POINT(1 2)xyz"}, "The geometry of row 1 cannot be read: "},
        {{"POLYGON((0 0,1 0,1 1,0 0))", "POINT(5 5)"}, "Row 1 holds a POINT where the layer holds POLYGON geometries"},
        {{"POINT(1 2)", "MULTIPOINT((1 2))", "LINESTRING(0 0,1 1)"},
         "Row 2 holds a LINESTRING where the layer holds POINT geometries"},
        {{"MULTIPOINT((1 2))", "POLYGON((0 0,1 0,1 1,0 0))"},
         "Row 1 holds a POLYGON where the layer holds MULTIPOINT geometries"},
    };
    // Rows count from 0, and the first row sets the kind. MULTIPOINT passes in a POINT layer,
    // since the third case complains about row 2 and not row 1, but the message names the layer by
    // the first row's own word.
    for (const auto& [texts, message] : refused) {
        Data::Table mixed;
        Data::Column column = mixed.AddColumn("wkt", ValueType::String);
        for (const char* text : texts)
            Row(mixed).Set(column, Data::Variant::FromString(text));
        try {
            CreateShapeLayerFromWktTable(mixed, "wkt", 3794);
            ADD_FAILURE() << texts.back();
        } catch (const std::runtime_error& error) {
            // rfind from position 0 tests for a prefix, because the message for unreadable text
            // goes on with a reason that is not fixed here.
            EXPECT_EQ(std::string(error.what()).rfind(message, 0), 0u) << error.what();
        }
    }
}

TEST(TableLoaders, WktEmptyFirstCellAndSridPrefixes) {
    Data::Table table;
    Data::Column geometry = table.AddColumn("wkt", ValueType::String);
    // The braces matter: Row(table); would be read as the declaration of a variable called table.
    // The row stays empty, which leaves the first geometry cell unset.
    Row{table};
    Row(table).Set(geometry, Data::Variant::FromString("srid=3794;POINT(1 2)"));
    Row(table).Set(geometry, Data::Variant::FromString("SRID=3794;POINT(1 2)"));
    Core::Ptr<ShapeLayerImpl> layer = CreateShapeLayerFromWktTable(table, "wkt", 3794);
    // The type follows the empty first cell, so it stays 0 although two points come after it. The
    // points still load, with the prefix in either case.
    EXPECT_EQ(layer->GetGeometryType(), 0);
    ASSERT_EQ(layer->GetShapeObjectCount(), 3);
    EXPECT_TRUE(layer->GetShapeObjectAt(std::uint64_t{0})->Parts.empty());
    for (std::uint64_t i : {1u, 2u})
        EXPECT_EQ(layer->GetShapeObjectAt(i)->Parts.at(0).Points.at(0).x, 1.0);

    // A row in another system is transformed into the layer's.
    Data::Table wgs;
    Data::Column column = wgs.AddColumn("wkt", ValueType::String);
    Row(wgs).Set(column, Data::Variant::FromString("SRID=4326;POINT(14.5 46.05)"));
    Core::Ptr<ShapeLayerImpl> transformed = CreateShapeLayerFromWktTable(wgs, "wkt", 3794);
    const auto& point = transformed->GetShapeObjectAt(std::uint64_t{0})->Parts.at(0).Points.at(0);
    // Bounds far above any degree value: 14.5 and 46.05 passed through unchanged would fail both.
    EXPECT_GT(point.x, 400000.0);
    EXPECT_GT(point.y, 50000.0);

    Data::Table bad;
    Data::Column badColumn = bad.AddColumn("wkt", ValueType::String);
    Row(bad).Set(badColumn, Data::Variant::FromString("SRID=x;POINT(1 2)"));
    try {
        CreateShapeLayerFromWktTable(bad, "wkt", 3794);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Parsing failed!");
    }
}

TEST(TableLoaders, WkbAndGeopackageRows) {
    // Big-endian POINT Z (ISO 1001) at (1, 2, 3).
    const std::vector<std::uint8_t> bigEndian{0x00, 0x00, 0x00, 0x03, 0xE9, 0x3F, 0xF0, 0,    0, 0, 0, 0, 0, 0x40, 0x00,
                                              0,    0,    0,    0,    0,    0,    0x40, 0x08, 0, 0, 0, 0, 0, 0};
    Data::Table table;
    Data::Column geometry = table.AddColumn("g", ValueType::Array);
    Data::Column label = table.AddColumn("label", ValueType::String);
    Row(table).Set(geometry, Data::Variant(Bytes(bigEndian).GetInterface())).Set(label, Data::Variant::FromString("a"));
    Row(table).Set(label, Data::Variant::FromString("no geometry"));
    Core::Ptr<ShapeLayerImpl> layer = CreateShapeLayerFromWkbTable(table, "g", 3794);
    EXPECT_EQ(layer->GetGeometryType(), 0x1001);
    ASSERT_EQ(layer->GetShapeObjectCount(), 2);
    EXPECT_EQ(layer->GetShapeObjectAt(std::uint64_t{0})->Parts.at(0).Points.at(0).z, 3.0);
    ShapeObjectImpl* empty = layer->GetShapeObjectAt(std::uint64_t{1});
    EXPECT_TRUE(empty->Parts.empty());
    EXPECT_EQ(empty->GetAttributeValue("label").Value.ToString(), "no geometry");

    // A GeoPackage blob with the empty-geometry flag keeps its row's values.
    std::vector<std::uint8_t> blob{'G', 'P', 0, 0x11, 0xD2, 0x0E, 0, 0};
    const std::vector<std::uint8_t> emptyPoint{1,    1,    0, 0, 0, 0, 0, 0, 0,    0,   0,
                                               0xF8, 0x7F, 0, 0, 0, 0, 0, 0, 0xF8, 0x7F};
    blob.insert(blob.end(), emptyPoint.begin(), emptyPoint.end());
    Data::Table packages;
    Data::Column blobs = packages.AddColumn("geom", ValueType::Array);
    Data::Column name = packages.AddColumn("name", ValueType::String);
    Row(packages).Set(blobs, Data::Variant(Bytes(blob).GetInterface())).Set(name, Data::Variant::FromString("e"));
    Core::Ptr<ShapeLayerImpl> fromBlobs = CreateShapeLayerFromGeopackageTable(packages, "geom");
    EXPECT_EQ(fromBlobs->GetGeometryType(), 1);
    ASSERT_NE(fromBlobs->GetSourceCrs(), nullptr);
    EXPECT_EQ(fromBlobs->GetSourceCrs()->GetSrsId(), 3794);
    ASSERT_EQ(fromBlobs->GetShapeObjectCount(), 1);
    EXPECT_TRUE(fromBlobs->GetShapeObjectAt(std::uint64_t{0})->Parts.empty());
    EXPECT_EQ(fromBlobs->GetShapeObjectAt(std::uint64_t{0})->GetAttributeValue("name").Value.ToString(), "e");

    // Flagged empty over a point with coordinates: the point, as GDAL reads it. An envelope
    // kind GeoPackage does not define (5) is refused, as GDAL cannot read it either.
    std::vector<std::uint8_t> flagged{'G', 'P', 0, 0x11, 0xD2, 0x0E, 0, 0, 1, 1, 0, 0, 0};
    // memcpy copies the host's byte order, so the two doubles fit this little-endian point on a
    // little-endian host.
    for (const double value : {1.0, 2.0}) {
        std::uint8_t bytes[8];
        std::memcpy(bytes, &value, 8);
        flagged.insert(flagged.end(), bytes, bytes + 8);
    }
    Data::Table points;
    Data::Column pointBlobs = points.AddColumn("geom", ValueType::Array);
    Row(points).Set(pointBlobs, Data::Variant(Bytes(flagged).GetInterface()));
    Core::Ptr<ShapeLayerImpl> kept = CreateShapeLayerFromGeopackageTable(points, "geom");
    ASSERT_EQ(kept->GetShapeObjectCount(), 1);
    ASSERT_EQ(kept->GetShapeObjectAt(std::uint64_t{0})->Parts.size(), 1u);
    EXPECT_EQ(kept->GetShapeObjectAt(std::uint64_t{0})->Parts[0].Points.at(0).x, 1.0);
    EXPECT_EQ(kept->GetShapeObjectAt(std::uint64_t{0})->Parts[0].Points.at(0).y, 2.0);
    // Shift binds tighter than or: 5 << 1 is 10, and 1 | 10 is 11. The envelope kind sits in bits
    // 1 to 3 of this flags byte. The new value also clears the empty flag, 0x10, leaving the
    // envelope kind as the reason for the refusal.
    flagged[3] = 0x01 | 5 << 1;
    Data::Table undefined;
    Data::Column undefinedBlobs = undefined.AddColumn("geom", ValueType::Array);
    Row(undefined).Set(undefinedBlobs, Data::Variant(Bytes(flagged).GetInterface()));
    EXPECT_EQ(ZrTesting::ErrorOf([&] { CreateShapeLayerFromGeopackageTable(undefined, "geom"); }),
              "Invalid GeoPackage geometry blob!");
}

TEST(TableLoaders, XyNullCellsAndTextCells) {
    Data::Table table;
    Data::Column x = table.AddColumn("x", ValueType::Null);
    Data::Column y = table.AddColumn("y", ValueType::Null);
    // With x unset the row still makes a point, at 0 on that axis; a null coordinate does not mean
    // no geometry here.
    Row(table).Set(y, Data::Variant(5.0));
    Core::Ptr<ShapeLayerImpl> layer = CreateShapeLayerFromXYTable(table, "x", "y", 3794);
    const auto& point = layer->GetShapeObjectAt(std::uint64_t{0})->Parts.at(0).Points.at(0);
    EXPECT_EQ(point.x, 0.0);
    EXPECT_EQ(point.y, 5.0);

    // Added to the same table, whose first row has just loaded, so the error can come only from
    // this one: "east" is no number.
    Row(table).Set(x, Data::Variant::FromString("east")).Set(y, Data::Variant(1.0));
    EXPECT_THROW(CreateShapeLayerFromXYTable(table, "x", "y", 3794), std::runtime_error);
}

TEST(TableLoaders, TablesWithoutRowsOrGeometry) {
    Data::Table table;
    table.SetName("empty");
    table.AddColumn("geom", ValueType::Array);
    table.AddColumn("n", ValueType::Int32);
    // The plus turns each lambda into a plain function pointer. Without it the four would have
    // four types and could not share one braced list.
    for (auto load : {+[](const Data::Table& t) { return CreateShapeLayerFromWktTable(t, "geom", 3794); },
                      +[](const Data::Table& t) { return CreateShapeLayerFromWkbTable(t, "geom", 3794); },
                      +[](const Data::Table& t) { return CreateShapeLayerFromGeopackageTable(t, "geom"); },
                      +[](const Data::Table& t) { return CreateShapeLayerFromShapeObjectTable(t, "geom"); }}) {
        Core::Ptr<ShapeLayerImpl> layer = load(table);
        // Without a row there is no kind to take, so the type is 0, but the name and the columns
        // other than geom still come from the table.
        EXPECT_EQ(layer->GetGeometryType(), 0);
        EXPECT_STREQ(layer->GetName(), "empty");
        EXPECT_EQ(layer->GetShapeObjectCount(), 0);
        EXPECT_EQ(layer->GetAttributeCount(), 1);
    }
    Data::Table attributes;
    Data::Column n = attributes.AddColumn("n", ValueType::Int32);
    Row(attributes).Set(n, Data::Variant(std::int32_t{4}));
    Core::Ptr<ShapeLayerImpl> plain = CreateShapeLayerFromTableWithNoGeometry(attributes);
    EXPECT_EQ(plain->GetGeometryType(), 0);
    ASSERT_EQ(plain->GetShapeObjectCount(), 1);
    EXPECT_TRUE(plain->GetShapeObjectAt(std::uint64_t{0})->Parts.empty());
    EXPECT_EQ(plain->GetShapeObjectAt(std::uint64_t{0})->GetAttributeValue("n").Value.ToInt32(), 4);
}

TEST(TableLoaders, ApplySchema) {
    Core::Ptr<Data::Interfaces::ISchema> schema;
    const Data::Structures::_UUID uuid{};
    ASSERT_TRUE(Data_CreateSchema(&uuid, "t", "d", schema.GetAddressOf(), nullptr));
    ASSERT_TRUE(schema->AddColumn("id", static_cast<std::int32_t>(ValueType::Int64), 9, 0, nullptr));
    ASSERT_TRUE(schema->AddColumn("len", static_cast<std::int32_t>(ValueType::Double), 12, 3, nullptr));
    schema->SetIdentifierColumn("id");
    Core::Ptr<ShapeLayerImpl> layer = impl::CreateShapeLayer(2);
    layer->BeginShapeInsertion();
    // The shape goes in before any attribute exists, so applying the schema has to extend it as
    // well, which the size of Values below confirms.
    layer->InsertShapeObject();
    layer->EndShapeInsertion();
    // len is there already, declared as Null. The schema has to retype it and add id, which makes
    // two attributes and not three.
    layer->AddHeaderObject("len", static_cast<std::int32_t>(ValueType::Null));
    ApplySchemaToLayer(*layer, schema.GetRaw());
    EXPECT_EQ(layer->GetAttributeCount(), 2);
    EXPECT_STREQ(layer->GetIdentifierName(), "id");
    EXPECT_EQ(layer->GetAttributeHeader("len")->GetDataType(), static_cast<std::int32_t>(ValueType::Double));
    EXPECT_EQ(layer->GetAttributeHeader("id")->GetDataType(), static_cast<std::int32_t>(ValueType::Int64));
    EXPECT_EQ(layer->GetShapeObjectAt(std::uint64_t{0})->Values.size(), 2u);
    Core::Ptr<Data::Interfaces::ISchema> stored;
    ASSERT_TRUE(layer->GetAttributeSchema(stored.GetAddressOf(), nullptr));
    // Same pointer: the layer hands back the schema object it was given, not a copy.
    EXPECT_EQ(stored.GetRaw(), schema.GetRaw());
}
