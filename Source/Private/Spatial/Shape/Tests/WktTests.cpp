// WKT: the parser over the case file Testing/Data/Shape/wkt.cases, the writer of
// shapes, and GDAL reading what we write.
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <ZR/Spatial/Projection/Exports.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

using namespace ZR::Spatial::Shape;
using namespace ZR::Spatial::Shape::impl;
using Point = ShapeLayerImpl::Point;

namespace {

// Flattens parts into the form used by the last column of the case file: hole flag, colon, then
// x,y,z triples split by ";" and parts split by "|". An outer ring followed by a hole reads like
// "0:0,0,0;4,0,0|1:1,1,0".
std::string Describe(const std::vector<ShapePart>& parts) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            text.push_back('|');
        text.append(std::to_string(parts[i].Hole)).push_back(':');
        for (std::size_t p = 0; p < parts[i].Points.size(); ++p) {
            const auto& point = parts[i].Points[p];
            if (p > 0)
                text.push_back(';');
            // Numbers go through WktNumber, so the case file has to spell them exactly as that
            // function does.
            text.append(WktNumber(point.x)).append(",").append(WktNumber(point.y)).append(",");
            text.append(WktNumber(point.z));
        }
    }
    return text;
}

// Sends all texts through one run of the script, one per line. Callers match answers by position,
// so a text must not contain a line break.
std::vector<std::string> GdalIsoWkt(const std::vector<std::string>& texts) {
    ZrTesting::TempFolder folder;
    {
        // Closed at the end of this scope, so that the script finds the complete file.
        std::ofstream file(folder / "wkt.txt");
        for (const auto& text : texts)
            file << text << "\n";
    }
    const std::string command =
        std::string("/usr/bin/python3 ") + ZR_SHAPE_TEST_DATA + "/WktToIsoWkt.py " + (folder / "wkt.txt");
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<std::string> lines;
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) {
        std::string line(buffer);
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

} // namespace

TEST(Wkt, ParserCases) {
    const auto cases = ZrTesting::ReadCaseFile(ZrTesting::CaseFolder("Shape") / "wkt.cases");
    for (const auto& c : cases) {
        const auto& columns = c.Fields;
        // An error row needs three columns: text, "error" and message. A good row needs exactly
        // four: text, type code, prefix and described parts. A short row ends the test here,
        // before a missing column is read.
        ASSERT_GE(columns.size(), 3u) << c.Where();
        // Adds the row's position to each failure reported in this pass of the loop.
        SCOPED_TRACE(c.Where());
        const WktParseResult result = ParseWktGeometry(columns[0]);
        if (columns[1] == "error") {
            EXPECT_FALSE(result.Success);
            EXPECT_EQ(result.Message, columns[2]);
        } else {
            ASSERT_EQ(columns.size(), 4u) << c.Where();
            EXPECT_TRUE(result.Success) << result.Message;
            EXPECT_EQ(result.Type, std::stoi(columns[1]));
            EXPECT_EQ(result.SridPrefix, columns[2]);
            EXPECT_EQ(Describe(result.Parts), columns[3]);
        }
    }
    // Without this, an empty or cut-off case file would pass, because the loop would have checked
    // nothing.
    EXPECT_GT(cases.size(), 20u);
}

TEST(Wkt, KeywordsAndNames) {
    // Outer spaces are ignored, and the ZM suffix adds 3000 to the base code: 6 + 3000 = 3006. The
    // lookup is case-sensitive, as "tin" below shows.
    EXPECT_EQ(WktGeometryTypeFromKeyword("  MULTIPOLYGONZM "), 3006);
    EXPECT_EQ(WktGeometryTypeFromKeyword("TIN"), 16);
    EXPECT_EQ(WktGeometryTypeFromKeyword("tin"), -1);
    // The M suffix stands for 2000, so 2005 is base type 5 with measures. 4007 lies past the ZM
    // range, and -1 is what the keyword lookup returns for an unknown word; both give "UNKNOWN".
    EXPECT_EQ(WktGeometryTypeName(2005), "MULTILINESTRING M");
    EXPECT_EQ(WktGeometryTypeName(17), "TRIANGLE");
    EXPECT_EQ(WktGeometryTypeName(4007), "UNKNOWN");
    EXPECT_EQ(WktGeometryTypeName(-1), "UNKNOWN");
    // The numbers are the positions of "(" and of the ";" that ends the prefix: 15 and 6 here. The
    // token is what lies between them with its spaces removed. Without a prefix the second one is
    // npos.
    EXPECT_EQ(ExtractWktToken("SRID=1;POINT Z (1 2 3)", 15, 6), "POINTZ");
    EXPECT_EQ(ExtractWktToken("POINT Z (1 2 3)", 8, std::string::npos), "POINTZ");
}

TEST(Wkt, ShapesWriteAndGdalReadsThem) {
    auto points = CreateShapeLayer(1), lines = CreateShapeLayer(2), polygons = CreateShapeLayer(3);
    // The holes list may be shorter than the parts; parts beyond its end count as outer rings, and
    // the size test must come first to keep the index in range.
    auto add = [](ShapeLayerImpl& layer, std::vector<std::vector<Point>> parts, std::vector<bool> holes = {}) {
        ShapeObjectImpl* shape = layer.AddNewShapeObject();
        for (std::size_t i = 0; i < parts.size(); ++i)
            shape->AddPartPoints(parts[i].data(), static_cast<std::int32_t>(parts[i].size()),
                                 i < holes.size() && holes[i]);
        return shape;
    };
    const std::vector<Point> ring{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 0, 0}};
    const std::vector<Point> hole{{1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 1, 0}};
    // Two expected texts per shape, because the spellings differ: ours has no space before the
    // bracket and keeps all the digits needed to restore the double. 0.1 + 0.2 is written as
    // 0.30000000000000004, which GDAL prints as 0.3.
    struct Case {
        ShapeObjectImpl* Shape;
        std::string Ours;
        std::string Gdal;
    } cases[] = {
        {add(*points, {{{1.5, -2, 0}}}), "POINT(1.5 -2)", "POINT (1.5 -2)"},
        {add(*points, {{{1, 2, 3}}}), "POINT Z(1 2 3)", "POINT Z (1 2 3)"},
        {add(*points, {{{1, 2, 0}, {3, 4, 0}}}), "MULTIPOINT((1 2),(3 4))", "MULTIPOINT ((1 2),(3 4))"},
        {add(*lines, {{{0, 0, 0}, {0.1 + 0.2, 1e21, 0}}}), "LINESTRING(0 0,0.30000000000000004 1e+21)",
         "LINESTRING (0 0,0.3 1E+21)"},
        {add(*lines, {{{0, 0, 0}, {1, 1, 0}}, {{2, 2, 0}, {3, 3, 0}}}), "MULTILINESTRING((0 0,1 1),(2 2,3 3))",
         "MULTILINESTRING ((0 0,1 1),(2 2,3 3))"},
        {add(*polygons, {ring, hole}, {false, true}), "POLYGON((0 0,4 0,4 4,0 0),(1 1,2 1,2 2,1 1))",
         "POLYGON ((0 0,4 0,4 4,0 0),(1 1,2 1,2 2,1 1))"},
        {add(*polygons, {ring, ring, hole}, {false, false, true}),
         "MULTIPOLYGON(((0 0,4 0,4 4,0 0)),((0 0,4 0,4 4,0 0),(1 1,2 1,2 2,1 1)))",
         "MULTIPOLYGON (((0 0,4 0,4 4,0 0)),((0 0,4 0,4 4,0 0),(1 1,2 1,2 2,1 1)))"},
        {add(*polygons, {}), "POLYGON EMPTY", "POLYGON EMPTY"},
    };
    std::vector<std::string> written;
    for (const Case& c : cases) {
        written.push_back(c.Shape->GetWkt(nullptr, 0));
        EXPECT_EQ(written.back(), c.Ours);
        // What we write reads back to the same bits.
        const WktParseResult back = ParseWktGeometry(written.back());
        ASSERT_TRUE(back.Success) << back.Message;
        // Only the points are compared, in one flat list. Part borders and holes are covered by
        // the expected texts. For the empty polygon both lists stay empty.
        std::vector<Point> read, given;
        for (const auto& part : back.Parts)
            read.insert(read.end(), part.Points.begin(), part.Points.end());
        for (const auto& part : c.Shape->Parts)
            given.insert(given.end(), part.Points.begin(), part.Points.end());
        EXPECT_EQ(read, given);
    }
    const auto gdal = GdalIsoWkt(written);
    ASSERT_EQ(gdal.size(), std::size(cases)) << "GDAL (/usr/bin/python3 with osgeo) read nothing";
    for (std::size_t i = 0; i < gdal.size(); ++i)
        EXPECT_EQ(gdal[i], cases[i].Gdal);

    // Without a source system the prefix is SRID=0. The shape already exists when the system is
    // set below, and its prefix still changes, so it is taken from the layer when the text is
    // made.
    EXPECT_EQ(cases[0].Shape->GetEwkt(nullptr, 0), "SRID=0;POINT(1.5 -2)");
    points->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw());
    EXPECT_EQ(cases[0].Shape->GetEwkt(nullptr, 0), "SRID=3794;POINT(1.5 -2)");
    // A type code other than 0 overrides the shape's own type: the single flat point is written as
    // a multipoint with height 0. This code is hexadecimal, unlike the decimal 1000, 2000 and 3000
    // steps of the keyword lookup.
    EXPECT_EQ(cases[0].Shape->GetWkt(nullptr, 0x1004), "MULTIPOINT Z((1.5 -2 0))");
    Core::Ptr<::Data::Interfaces::IString> text;
    ASSERT_TRUE(cases[1].Shape->GetWktString(nullptr, 0, text.GetAddressOf()));
    EXPECT_STREQ(text->GetUtf8(), "POINT Z(1 2 3)");
}

// Three outcomes for a prefix: SRID in either case with a number gives a system, another key gives
// null, and SRID with something that is not a number throws.
TEST(Wkt, EwktPrefixesNameSystems) {
    WktParseResult result = ParseWktGeometry("srid=4326;POINT(1 2)");
    auto crs = CrsFromEwktPrefix(result);
    ASSERT_TRUE(crs);
    EXPECT_EQ(crs->GetSrsId(), 4326);
    EXPECT_FALSE(CrsFromEwktPrefix(ParseWktGeometry("EPSG=4326;POINT(1 2)")));
    try {
        CrsFromEwktPrefix(ParseWktGeometry("SRID=x;POINT(1 2)"));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Parsing failed!");
    }
}

TEST(Wkt, LayersTakeShapesFromText) {
    auto layer = CreateShapeLayer(1);
    // Source and target are the same, so only a prefix in the text itself can cause a
    // transformation.
    layer->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw());
    layer->SetTargetCrs(ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw());
    ShapeObjectImpl* moved = layer->AddShapeObjectFromWkt("SRID=4326;POINT(14.5 46.05)");
    ASSERT_EQ(moved->CountParts(), 1u);
    // Computed in place through the same transformation the layer should use, which is why the
    // comparison below can be exact.
    Point expected{14.5, 46.05, 0};
    CreateCrsTransformation(ZR::Spatial::Projection::CrsFromEpsg(4326).GetRaw(),
                            ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw())
        .Transform(&expected, &expected + 1);
    EXPECT_EQ(moved->Parts[0].Points[0], expected);
    // A rough check that the transformation moved the point at all: 14.5 degrees became metres. If
    // it did nothing, the exact comparison above would still hold.
    EXPECT_NEAR(expected.x, 461000, 2000);
    // SRID=0 names no system, so the coordinates stay as written.
    ShapeObjectImpl* kept = layer->AddShapeObjectFromWkt("SRID=0;POINT(1 2)");
    EXPECT_EQ(kept->Parts[0].Points[0], (Point{1, 2, 0}));
    // Finds only the second shape; the first was stored at its transformed place, far outside this
    // box.
    EXPECT_EQ(layer->GetShapesInBoundingBox({{0, 0}, {3, 3}}).size(), 1u);
    // Taken before the failing call, to show that a text that cannot be parsed neither uses up a
    // shape number nor leaves a shape behind.
    const auto counter = layer->GetShapeCounter();
    try {
        layer->AddShapeObjectFromWkt("POINT(1)");
        FAIL();
    } catch (const std::runtime_error& e) {
        // The location is a zero-based offset into the whole text: in "POINT(1)" the "1" is at 6.
        EXPECT_STREQ(e.what(),
                     "Point does not have enough components. Count must be at least 2: (1). Error location: 6");
    }
    EXPECT_EQ(layer->GetShapeCounter(), counter);
    EXPECT_EQ(layer->GetShapeObjectCount(), 2);
    // The interface takes the length along with the text; "POINT(7 8)" has 10 characters.
    ZR::Interfaces::IShapeObject* viaInterface = layer->CreateShapeObjectFromWkt("POINT(7 8)", 10);
    ASSERT_NE(viaInterface, nullptr);
    EXPECT_EQ(viaInterface->GetPartPointsConst(0)[0].x, 7.0);
}

TEST(Wkt, PolygonsAsGmlAndTheirArea) {
    auto layer = CreateShapeLayer(3);
    layer->SetName("parcels");
    layer->SetTargetCrs(ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw());
    // Two shapes go in first so that the one under test is the third, which shows in its id,
    // "parcels.3.geom".
    layer->AddShapeObjectFromWkt("POLYGON((9 9,10 9,10 10,9 9))");
    layer->AddShapeObjectFromWkt("POLYGON((9 9,10 9,10 10,9 9))");
    ShapeObjectImpl* shape = layer->AddShapeObjectFromWkt("POLYGON((0 0,4 0,4 4,0 0),(1 1,2 1,2 2,1 1))");
    // Half of 4 * 4 less half of 1 * 1. These values are exact in binary, so the doubles can be
    // compared for equality.
    EXPECT_EQ(shape->GetArea(), 8.0 - 0.5);
    EXPECT_EQ(shape->GetGmlAsString(),
              "<gml:MultiSurface srsName=\"urn:ogc:def:crs:EPSG::3794\" srsDimension=\"2\" gml:id=\"parcels.3.geom\">"
              "<gml:surfaceMember><gml:Polygon gml:id=\"parcels.3.geom.1\"><gml:exterior><gml:LinearRing><gml:posList>"
              "0 0 4 0 4 4 0 0</gml:posList></gml:LinearRing></gml:exterior><gml:interior><gml:LinearRing><gml:posList>"
              "1 1 2 1 2 2 1 1</gml:posList></gml:LinearRing></gml:interior></gml:Polygon></gml:surfaceMember>"
              "</gml:MultiSurface>");
    auto lines = CreateShapeLayer(2);
    ShapeObjectImpl* line = lines->AddShapeObjectFromWkt("LINESTRING(0 0,1 1)");
    // A line has an area of 0 rather than an error, while asking for its GML throws.
    EXPECT_EQ(line->GetArea(), 0.0);
    EXPECT_THROW(line->GetGmlAsString(), std::runtime_error);
}

TEST(Wkt, EachThreadKeepsItsOwnRegistry) {
    std::vector<std::int32_t> codes(4, 0);
    std::vector<std::thread> threads;
    // Each thread writes only its own element of a vector that is already at full size, so no lock
    // is needed. The index is captured by value because the loop goes on changing it.
    for (std::size_t i = 0; i < codes.size(); ++i)
        threads.emplace_back([&codes, i] {
            auto crs = ZR::Spatial::Projection::CrsFromEpsg(i % 2 == 0 ? 3794 : 4326);
            // -1 tells a failed lookup apart from the initial 0 of a thread that never wrote.
            codes[i] = crs ? crs->GetSrsId() : -1;
        });
    // The codes may be read only after every thread has been joined; destroying a thread that is
    // still joinable would end the program.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(codes, (std::vector<std::int32_t>{3794, 4326, 3794, 4326}));
}

TEST(Wkt, ParserSteps) {
    const std::string whole = "POLYGON((0 0,1 1,2 0),(5 5,6 6,7 5))";
    std::vector<ShapePart> parts;
    // Skips the 7 letters of "POLYGON", so the list starts at its outer bracket.
    EXPECT_TRUE(ParseWktPartList(whole, std::string_view(whole).substr(7), parts).Success);
    EXPECT_EQ(parts.size(), 2u);
    Point point{};
    // The step gets a separate "5", not a view into the whole text, yet reports 23: the offset
    // where "5" first occurs in the whole.
    const auto step = ParseWktPoint(whole, "5", point);
    EXPECT_FALSE(step.Success);
    EXPECT_EQ(step.Message, "Point does not have enough components. Count must be at least 2: (5). Error location: 23");
    std::vector<Point> points;
    // An empty list is a success with no points, not an error.
    EXPECT_TRUE(ParseWktPointList(whole, "", points).Success);
    EXPECT_TRUE(points.empty());
    // "1 2" does not occur in the whole text, hence the location -1.
    EXPECT_EQ(ParseWktPart(whole, "1 2", parts).Message,
              "Missing token ( at the begining: Part: 1 2. Error location: -1");
}
