/*
 * Draws shapes in memory, exports them to shapefiles, and checks the result both with GDAL's own
 * tools and by importing it again. Export adds an x, y, z offset and Import takes it off, so a
 * round trip needs the same three numbers on both sides. Other tests build files directly with
 * shapelib or GDAL to see what Import makes of records that Export did not write. The files go to
 * relative paths, so they land in the current directory, and ogrinfo and Python with GDAL must be
 * installed.
 */
#include "LasTestSupport.h"

#include <Terrain/CShapeDrawing.h>
#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>
#include <shapefil.h>

#include <filesystem>

namespace {

// Two polylines that differ in colour, width, name and vertex count, so a mix-up between records
// shows. Colour and width are set before BeginShape because a shape keeps the values current when
// it was begun; the later change to {1, 2, 3} must not reach the fence. All coordinates are
// multiples of 0.25 and therefore exact in float.
CShapeDrawing Drawing() {
    CShapeDrawing drawing;
    drawing.m_currentColour = {255, 128, 0};
    drawing.m_currentWidth = 3;
    drawing.BeginShape(ID_DRAW_POLYLINE);
    drawing.LastShape().name = "fence";
    drawing.AddPoint(1.5f, 2.25f, 3);
    drawing.AddPoint(-4, 5, 6.5f);
    drawing.AddPoint(7, -8, 9);
    drawing.m_currentColour = {1, 2, 3};
    drawing.m_currentWidth = 1;
    drawing.BeginShape(ID_DRAW_POLYLINE);
    drawing.AddPoint(0, 0, 0);
    drawing.AddPoint(1, 1, 1);
    return drawing;
}

// Returns the text even when ogrinfo fails, so the caller's searches then fail as well and print
// what it said.
std::string OgrInfo(const std::string& path) {
    const ZrTesting::CommandResult result = ZrTesting::RunCommand({"ogrinfo", "-ro", "-al", path}, true);
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

} // namespace

// Removing from an empty drawing is allowed, while adding a point without a shape throws.
TEST(ShapeDrawing, DrawingState) {
    CShapeDrawing drawing;
    EXPECT_TRUE(drawing.IsVisible());
    EXPECT_FALSE(drawing.IsDrawing());
    drawing.SetDrawing(true);
    // There is no shape to remove here, yet the call still ends the drawing mode.
    drawing.RemoveLastShape();
    EXPECT_FALSE(drawing.IsDrawing());
    drawing.BeginShape(ID_DRAW_POINT);
    EXPECT_EQ(drawing.LastShape().name, "NoName");
    EXPECT_EQ(drawing.LastShape().colour, (std::array<std::uint8_t, 3>{255, 255, 0}));
    drawing.AddPoint(1, 2, 3);
    drawing.RemoveLastPoint();
    // The second removal finds no point left and must leave the empty shape in place.
    drawing.RemoveLastPoint();
    EXPECT_TRUE(drawing.LastShape().points.empty());
    drawing.ToggleVisible();
    EXPECT_FALSE(drawing.IsVisible());
    drawing.SetDrawing(true);
    // Clears the drawing mode along with the shapes, which leaves AddPoint below without a shape
    // to extend.
    drawing.RemoveAll();
    EXPECT_EQ(drawing.ShapeCount(), 0u);
    EXPECT_FALSE(drawing.IsDrawing());
    EXPECT_THROW(drawing.AddPoint(0, 0, 0), std::logic_error);
}

TEST(ShapeDrawing, RoundTripThroughAShapefile) {
    const CShapeDrawing drawing = Drawing();
    drawing.Export("lines.SHP", 500000, 4000000, 100);
    // One kind: exactly the chosen name; shapelib writes the .shp lower case.
    EXPECT_TRUE(std::filesystem::exists("lines.shp"));
    EXPECT_TRUE(std::filesystem::exists("lines.dbf"));
    // The colour is packed with red in the lowest byte: {255, 128, 0} becomes 255 + 128 * 256 =
    // 33023.
    const std::string info = OgrInfo("lines.shp");
    EXPECT_NE(info.find("Geometry: 3D Line String"), std::string::npos) << info;
    EXPECT_NE(info.find("Feature Count: 2"), std::string::npos) << info;
    EXPECT_NE(info.find("name (String) = fence"), std::string::npos) << info;
    // A 32-digit number field reads as Real in GDAL.
    EXPECT_NE(info.find("color (Real) = 33023"), std::string::npos) << info;
    // The offset is added to each axis: 1.5 + 500000, 2.25 + 4000000 and 3 + 100 give the first
    // vertex.
    EXPECT_NE(info.find("LINESTRING Z (500001.5 4000002.25 103,499996 4000005 106.5,500007 3999992 109)"),
              std::string::npos)
        << info;

    // Imports with the export's offset, so the points can be compared for exact equality. The
    // second shape also carries the default name through the table.
    CShapeDrawing back;
    back.Import("lines.shp", 500000, 4000000, 100);
    ASSERT_EQ(back.ShapeCount(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        const DrawnShape& a = drawing.Shapes()[k];
        const DrawnShape& b = back.Shapes()[k];
        EXPECT_EQ(b.kind, ID_DRAW_POLYLINE);
        EXPECT_EQ(b.name, a.name);
        EXPECT_EQ(b.colour, a.colour);
        EXPECT_EQ(b.width, a.width);
        EXPECT_EQ(b.points, a.points);
    }
}

// Mixes three kinds in one drawing, which makes Export split it into one file per kind, and adds a
// polygon without vertices.
TEST(ShapeDrawing, OneFilePerKindWithClosedRings) {
    CShapeDrawing drawing;
    drawing.BeginShape(ID_DRAW_POINT);
    drawing.AddPoint(1, 1, 1);
    drawing.AddPoint(2, 2, 2);
    drawing.BeginShape(ID_DRAW_POLYGON);
    drawing.LastShape().name = "field";
    drawing.AddPoint(0, 0, 5);
    drawing.AddPoint(10, 0, 5);
    drawing.AddPoint(10, 10, 5);
    // Begun and left empty on purpose: the next BeginShape follows at once, so this polygon
    // reaches Export with no points.
    drawing.BeginShape(ID_DRAW_POLYGON);
    drawing.BeginShape(ID_DRAW_POLYLINE);
    drawing.AddPoint(0, 0, 0);
    drawing.AddPoint(3, 4, 0);
    std::filesystem::create_directories("out");
    // The kind suffix replaces ".shp" in any letter case.
    drawing.Export("out/roads.shp", 0, 0, 0);
    for (const char* name : {"out/roadsPoint.shp", "out/roadsPolygon.shp", "out/roadsPolyline.shp"})
        EXPECT_TRUE(std::filesystem::exists(name)) << name;
    const std::string polygons = OgrInfo("out/roadsPolygon.shp");
    // The ring drawn counter-clockwise is stored clockwise, as an outer ring.
    EXPECT_NE(polygons.find("POLYGON Z ((0 0 5,10 10 5,10 0 5,0 0 5))"), std::string::npos) << polygons;
    EXPECT_NE(polygons.find("type (String) = Polygon"), std::string::npos) << polygons;
    EXPECT_NE(OgrInfo("out/roadsPoint.shp").find("MULTIPOINT Z ((1 1 1),(2 2 2))"), std::string::npos);

    // Read back: the ring is open again, the shape without vertices is skipped.
    CShapeDrawing back;
    back.Import("out/roadsPolygon.shp", 0, 0, 0);
    ASSERT_EQ(back.ShapeCount(), 1u);
    // Import drops the closing vertex but keeps the stored direction, so the points come back in
    // the order 1, 3, 2 of the drawn ones.
    EXPECT_EQ(back.Shapes()[0].points, (std::vector<std::array<float, 3>>{{0, 0, 5}, {10, 10, 5}, {10, 0, 5}}));
    EXPECT_EQ(back.Shapes()[0].name, "field");
    // Import appends to what the object already holds, hence two shapes now, and both points of
    // the record stay in one shape.
    back.Import("out/roadsPoint.shp", 0, 0, 0);
    ASSERT_EQ(back.ShapeCount(), 2u);
    EXPECT_EQ(back.Shapes()[1].kind, ID_DRAW_POINT);
    EXPECT_EQ(back.Shapes()[1].points.size(), 2u);

    // A kind that cannot be written is reported; the others are still written.
    std::filesystem::create_directories("blocked/roadsPoint.shp");
    // The directory made above occupies the name of the point file, so that file cannot be
    // created. The exception must not keep the polyline file from being written.
    DALVO_EXPECT_THROW_MESSAGE(drawing.Export("blocked/roads.SHP", 0, 0, 0),
                               "CShapeDrawing::Export - cannot write blocked/roadsPoint.shp");
    EXPECT_TRUE(std::filesystem::exists("blocked/roadsPolyline.shp"));
    // An empty drawing has no kind to write: no file appears and nothing is thrown.
    CShapeDrawing().Export("nothing.shp", 0, 0, 0);
    EXPECT_FALSE(std::filesystem::exists("nothing.shp"));
}

// Every drawn polygon is one outer ring: OGR reads each as a polygon without holes
// whose ring runs clockwise, whichever way it was drawn.
TEST(ShapeDrawing, PolygonRingsRunClockwise) {
    CShapeDrawing drawing;
    // Covers both directions and a ring that is already closed. The last lies inside the first,
    // where a writer that groups rings could take it for a hole.
    const std::vector<std::vector<std::array<float, 2>>> rings = {
        {{0, 0}, {4, 0}, {4, 3}, {0, 3}},         // counter-clockwise
        {{0, 0}, {0, 3}, {4, 3}, {4, 0}},         // clockwise
        {{1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}}, // counter-clockwise, closed, inside the first
    };
    for (const auto& ring : rings) {
        drawing.BeginShape(ID_DRAW_POLYGON);
        for (const auto& p : ring)
            drawing.AddPoint(p[0], p[1], 7);
    }
    drawing.Export("rings.shp", 100, 200, 0);
    // The script sums the cross products of successive vertices, which is twice the signed area.
    // The first ring gives 24 as drawn and -24 once reversed, and the offset does not change the
    // sum of a closed ring.
    const ZrTesting::CommandResult result =
        ZrTesting::RunPython("import sys\n"
                             "from osgeo import ogr\n"
                             "source = ogr.Open(sys.argv[1])\n"
                             "layer = source.GetLayer(0)\n"
                             "for feature in layer:\n"
                             "    g = feature.GetGeometryRef()\n"
                             "    ring = g.GetGeometryRef(0)\n"
                             "    pts = ring.GetPoints()\n"
                             "    area = sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(pts, pts[1:]))\n"
                             "    print(ogr.GeometryTypeToName(g.GetGeometryType()), g.GetGeometryCount(),\n"
                             "          'clockwise' if area < 0 else 'counter-clockwise', len(pts), pts[0][:2])\n",
                             {"rings.shp"}, {std::nullopt, true});
    ASSERT_EQ(result.status, 0) << result.output;
    // Each ring has five vertices: four-cornered ones gain a closing vertex, and the closed one
    // gains no second. Reversing keeps the first vertex first, so (0, 0) is still written first,
    // as (100, 200).
    EXPECT_EQ(result.output, "3D Polygon 1 clockwise 5 (100.0, 200.0)\n"
                             "3D Polygon 1 clockwise 5 (100.0, 200.0)\n"
                             "3D Polygon 1 clockwise 5 (101.0, 201.0)\n");
}

TEST(ShapeDrawing, ImportsRecordsWrittenElsewhere) {
    // Two-part PolyLineZ and a MultiPatch, without an attribute table.
    SHPHandle lines = SHPCreate("parts.shp", SHPT_ARCZ);
    // Vertices 0 and 1 form the first part, 2 and 3 the second. The one-part strip below reuses
    // the array and reads only its first entry.
    const int starts[2] = {0, 2};
    const double x[4] = {1, 2, 3, 4}, y[4] = {5, 6, 7, 8}, z[4] = {9, 10, 11, 12};
    SHPObject* twoParts = SHPCreateObject(SHPT_ARCZ, 0, 2, starts, nullptr, 4, x, y, z, nullptr);
    // The index -1 makes shapelib append a new record.
    SHPWriteObject(lines, -1, twoParts);
    SHPDestroyObject(twoParts);
    SHPClose(lines);
    SHPHandle patch = SHPCreate("patch.shp", SHPT_MULTIPATCH);
    const int types[1] = {SHPP_TRISTRIP};
    SHPObject* strip = SHPCreateObject(SHPT_MULTIPATCH, 0, 1, starts, types, 3, x, y, z, nullptr);
    SHPWriteObject(patch, -1, strip);
    SHPDestroyObject(strip);
    SHPClose(patch);

    CShapeDrawing drawing;
    drawing.Import("parts.shp", 1, 1, 0);
    drawing.Import("patch.shp", 0, 0, 0);
    // A file that does not exist adds no shape and raises no error, as the count below shows.
    drawing.Import("absent.shp", 0, 0, 0);
    ASSERT_EQ(drawing.ShapeCount(), 2u);
    EXPECT_EQ(drawing.Shapes()[0].kind, ID_DRAW_POLYLINE);
    // Both parts are joined into a single polyline, less the offset: (1, 5, 9) becomes (0, 4, 9).
    EXPECT_EQ(drawing.Shapes()[0].points,
              (std::vector<std::array<float, 3>>{{0, 4, 9}, {1, 5, 10}, {2, 6, 11}, {3, 7, 12}}));
    EXPECT_EQ(drawing.Shapes()[0].name, "NoName");
    // A MultiPatch matches no drawing kind, so its kind is 0, but its vertices are kept.
    EXPECT_EQ(drawing.Shapes()[1].kind, 0);
    EXPECT_EQ(drawing.Shapes()[1].points.size(), 3u);

    // A table written by GDAL with "name" as its first field.
    const ZrTesting::CommandResult result = ZrTesting::RunPython(
        "import sys\nfrom osgeo import ogr\n"
        "ds = ogr.GetDriverByName('ESRI Shapefile').CreateDataSource(sys.argv[1])\n"
        "layer = ds.CreateLayer('gdal', geom_type=ogr.wkbPoint25D)\n"
        "for n, t in (('name', ogr.OFTString), ('color', ogr.OFTInteger), ('width', ogr.OFTInteger)):\n"
        "    layer.CreateField(ogr.FieldDefn(n, t))\n"
        "f = ogr.Feature(layer.GetLayerDefn())\nf.SetField('name', 'mast')\nf.SetField('color', 65280)\n"
        "f.SetField('width', 4)\nf.SetGeometry(ogr.CreateGeometryFromWkt('POINT Z (10 20 30)'))\n"
        "layer.CreateFeature(f)\nds = None\n",
        {"gdal.shp"}, {std::nullopt, true});
    ASSERT_EQ(result.status, 0) << result.output;
    // This table has no type field, so the kind has to come from the geometry. The colour 65280 is
    // 255 * 256, which unpacks to pure green.
    CShapeDrawing gdal;
    gdal.Import("gdal.shp", 0, 0, 0);
    ASSERT_EQ(gdal.ShapeCount(), 1u);
    EXPECT_EQ(gdal.Shapes()[0].kind, ID_DRAW_POINT);
    EXPECT_EQ(gdal.Shapes()[0].name, "mast");
    EXPECT_EQ(gdal.Shapes()[0].colour, (std::array<std::uint8_t, 3>{0, 255, 0}));
    EXPECT_EQ(gdal.Shapes()[0].width, 4);
    EXPECT_EQ(gdal.Shapes()[0].points, (std::vector<std::array<float, 3>>{{10, 20, 30}}));
}
