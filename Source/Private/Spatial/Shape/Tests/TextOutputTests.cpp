// Shape text outputs read by GDAL: EWKT of every kind of shape and GML multi-surfaces
// of polygons (one member per polygon, names escaped).
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace ZR::Spatial::Shape;
using namespace ZR::Spatial::Shape::impl;

namespace {

// One row of the checker's input. CheckWithGdal writes the fields in this order, separated by tabs
// and without quoting, so no field may hold a tab or a line break. EWKT rows leave the last three
// empty.
struct Output {
    std::string Kind;
    std::string Text;
    std::string Expected;
    std::string SrsName;
    std::string Dimension;
    std::string Identifier;
};

// Hands all rows to the script in a single run and returns its output line by line. Callers match
// answers[i] with outputs[i], so the script has to print one line per row in the same order.
std::vector<std::string> CheckWithGdal(const std::vector<Output>& outputs) {
    ZrTesting::TempFolder folder;
    const std::string input = folder / "outputs.txt";
    {
        // The stream lives in its own block so that it is flushed and closed before the script
        // opens the file.
        std::ofstream file(input);
        for (const Output& o : outputs)
            file << o.Kind << '\t' << o.Text << '\t' << o.Expected << '\t' << o.SrsName << '\t' << o.Dimension << '\t'
                 << o.Identifier << '\n';
    }
    const auto result =
        ZrTesting::RunCommand({"/usr/bin/python3", std::string(ZR_SHAPE_TEST_DATA) + "/TextOutputsToOgr.py", input});
    std::vector<std::string> lines;
    std::istringstream text(result.output);
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

// Tests use the returned raw pointer only while the layer it came from is still in scope.
ShapeObjectImpl* Add(ShapeLayerImpl& layer, const char* wkt) { return layer.AddShapeObjectFromWkt(wkt); }

} // namespace

TEST(TextOutputs, EwktOfEveryKindReadsBackInGdal) {
    auto points = CreateShapeLayer(1), lines = CreateShapeLayer(2), polygons = CreateShapeLayer(3);
    // The points get only a source system, the lines only a target and the polygons neither. The
    // prefixes SRID=3794, SRID=4326 and SRID=0 therefore show that either system can supply the
    // code and that 0 stands for none.
    points->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw());
    lines->SetTargetCrs(ZR::Spatial::Projection::CrsFromEpsg(4326).GetRaw());
    struct Case {
        ShapeObjectImpl* Shape;
        const char* Prefix;
        const char* Expected;
    } cases[] = {
        {Add(*points, "POINT(1.5 -2)"), "SRID=3794;", "POINT (1.5 -2)"},
        {Add(*points, "POINT Z(1 2 3)"), "SRID=3794;", "POINT Z (1 2 3)"},
        {Add(*points, "MULTIPOINT((1 2),(3 4))"), "SRID=3794;", "MULTIPOINT ((1 2),(3 4))"},
        {Add(*lines, "LINESTRING(0 0,0.1 1e21)"), "SRID=4326;", "LINESTRING (0 0,0.1 1e21)"},
        {Add(*lines, "MULTILINESTRING((0 0,1 1),(2 2,3 3.25))"), "SRID=4326;",
         "MULTILINESTRING ((0 0,1 1),(2 2,3 3.25))"},
        {Add(*polygons, "POLYGON((0 0,4 0,4 4,0 0),(1 1,2 1,2 2,1 1))"), "SRID=0;",
         "POLYGON ((0 0,4 0,4 4,0 0),(1 1,2 1,2 2,1 1))"},
        {Add(*polygons, "MULTIPOLYGON(((0 0,4 0,4 4,0 0)),((10 10,14 10,14 14,10 10),(11 11,12 11,12 12,11 11)))"),
         "SRID=0;", "MULTIPOLYGON (((0 0,4 0,4 4,0 0)),((10 10,14 10,14 14,10 10),(11 11,12 11,12 12,11 11)))"},
        {Add(*polygons, "POLYGON Z((0 0 0,4 0 0.25,4 4 0,0 0 0))"), "SRID=0;",
         "POLYGON Z ((0 0 0,4 0 0.25,4 4 0,0 0 0))"},
    };
    std::vector<Output> outputs;
    for (const Case& c : cases) {
        const std::string ewkt = c.Shape->GetEwkt(nullptr, 0);
        // A search limited to position 0 can match only at the start, so any other prefix gives
        // npos instead of 0.
        EXPECT_EQ(ewkt.rfind(c.Prefix, 0), 0u) << ewkt;
        // Nothing may stand between the prefix and the plain WKT.
        EXPECT_EQ(ewkt, c.Prefix + c.Shape->GetWkt(nullptr, 0));
        // The expected text is spelled with a space after the kind, "POINT (1.5 -2)", whereas the
        // layer was given "POINT(1.5 -2)". It is therefore left to the script and not compared
        // here.
        outputs.push_back({"EWKT", ewkt, c.Expected, "", "", ""});
    }
    const auto answers = CheckWithGdal(outputs);
    // This has to stop the test, because the loop below uses the index of an answer to read
    // outputs.
    ASSERT_EQ(answers.size(), outputs.size()) << "GDAL (/usr/bin/python3 with osgeo) read nothing";
    for (std::size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(answers[i], "OK") << outputs[i].Text;
}

TEST(TextOutputs, GmlHasOneMemberPerPolygonAndEscapedNames) {
    auto layer = CreateShapeLayer(3);
    // The name holds an ampersand, double quotes and angle brackets, which cannot stand as they
    // are in a quoted XML attribute.
    layer->SetName("parcels & \"lots\" <a>");
    layer->SetTargetCrs(ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw());
    layer->AddAttributeHeader("ID", 19, nullptr);
    // From here the ID value of a shape becomes part of its gml:id: 17 gives ".17.geom" below.
    layer->SetIdentifierName("ID");
    ShapeObjectImpl* simple = Add(*layer, "POLYGON((0 0,4 0,4 4,0 0))");
    const ::Data::Variant seventeen = ::Data::Variant::FromString("17");
    simple->SetAttributeValueByNameOrAlias("ID", &seventeen, nullptr);
    ShapeObjectImpl* multi =
        Add(*layer, "MULTIPOLYGON(((0 0,4 0,4 4,0 0)),((10 10,14 10,14 14,10 10),(11 11,12 11,12 12,11 11)))");
    // A ring with a hole and one height other than zero, so the output must carry three numbers
    // per point and srsDimension 3.
    ShapeObjectImpl* raised = Add(*layer, "POLYGON Z((0 0 0,4 0 0.25,4 4 0,0 0 0),(1 1 0,2 1 0,2 2 0,1 1 0))");
    const std::string escaped = "parcels &amp; &quot;lots&quot; &lt;a&gt;";
    const std::string simpleGml = simple->GetGmlAsString();
    // The whole text is compared, including the polygon's own id, which is the id of the geometry
    // followed by ".1".
    EXPECT_EQ(simpleGml, "<gml:MultiSurface srsName=\"urn:ogc:def:crs:EPSG::3794\" srsDimension=\"2\" gml:id=\"" +
                             escaped + ".17.geom\"><gml:surfaceMember><gml:Polygon gml:id=\"" + escaped +
                             ".17.geom.1\"><gml:exterior><gml:LinearRing><gml:posList>0 0 4 0 4 4 0 0</gml:posList>"
                             "</gml:LinearRing></gml:exterior></gml:Polygon></gml:surfaceMember></gml:MultiSurface>");
    // Parsing the XML undoes the escapes, so the identifiers expected from the script use the name
    // as it was set, without ".geom". The second and third shapes have no ID value and end in ".2"
    // and ".3".
    const std::string name = "parcels & \"lots\" <a>";
    // Shapes without an identifier value are numbered by position, from 1.
    const std::vector<Output> outputs = {
        {"GML", simpleGml, "POLYGON ((0 0,4 0,4 4,0 0))", "urn:ogc:def:crs:EPSG::3794", "2", name + ".17"},
        {"GML", multi->GetGmlAsString(),
         "MULTIPOLYGON (((0 0,4 0,4 4,0 0)),((10 10,14 10,14 14,10 10),(11 11,12 11,12 12,11 11)))",
         "urn:ogc:def:crs:EPSG::3794", "2", name + ".2"},
        {"GML", raised->GetGmlAsString(), "POLYGON Z ((0 0 0,4 0 0.25,4 4 0,0 0 0),(1 1 0,2 1 0,2 2 0,1 1 0))",
         "urn:ogc:def:crs:EPSG::3794", "3", name + ".3"},
    };
    const auto answers = CheckWithGdal(outputs);
    ASSERT_EQ(answers.size(), outputs.size()) << "GDAL (/usr/bin/python3 with osgeo) read nothing";
    for (std::size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(answers[i], "OK") << outputs[i].Text;

    // No CRS: an empty srsName; EWKT says SRID=0.
    auto bare = CreateShapeLayer(3);
    // This layer has neither a source nor a target system.
    ShapeObjectImpl* shape = Add(*bare, "POLYGON((0 0,1 0,1 1,0 0))");
    EXPECT_NE(shape->GetGmlAsString().find("srsName=\"\""), std::string::npos);
    EXPECT_EQ(shape->GetEwkt(nullptr, 0), "SRID=0;POLYGON((0 0,1 0,1 1,0 0))");
}
