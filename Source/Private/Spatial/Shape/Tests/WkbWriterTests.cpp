// WKB written from shapes: byte-exact headers, read back by our decoder and by GDAL.
#include <ZR/Spatial/Shape/GeometryInstance.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/Wkb.h>

#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

using namespace ZR::Spatial::Shape;
using namespace ZR::Spatial::Shape::impl;
using Point = ShapeLayerImpl::Point;

namespace {

// A failed GetWkb and a missing array both come back as an empty vector, so a test sees either one
// as a wrong size. The bytes are copied out, so the result does not depend on how long the array
// object lives.
std::vector<std::uint8_t> WkbOf(ShapeObjectImpl* shape) {
    Core::Ptr<::Data::Interfaces::IArray> array;
    if (!shape->GetWkb(array.GetAddressOf()) || !array)
        return {};
    const auto* data = static_cast<const std::uint8_t*>(array->GetData());
    return std::vector<std::uint8_t>(data, data + array->GetSize());
}

// Writes two lower-case digits per byte, high half first: 0xe9 gives 14 and 9, so "e9".
std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// GDAL's ISO WKT of each geometry.
std::vector<std::string> GdalWkt(const std::vector<std::vector<std::uint8_t>>& geometries) {
    ZrTesting::TempFolder folder;
    {
        // The inner scope closes and flushes the file before the script below opens it.
        std::ofstream file(folder / "wkb.txt");
        for (const auto& g : geometries)
            file << Hex(g) << "\n";
    }
    const std::string command =
        std::string("/usr/bin/python3 ") + ZR_SHAPE_TEST_DATA + "/WkbToWkt.py " + (folder / "wkb.txt");
    // The deleter closes the pipe on every way out and is not called for a null pipe. The script's
    // exit status is dropped, so a failed run shows only as missing lines.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<std::string> lines;
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The holes argument lists the indexes of parts that are holes: parts {ring, raised, hole} with
// {2} mark only the third.
ShapeObjectImpl* Shape(ShapeLayerImpl& layer, const std::vector<std::vector<Point>>& parts,
                       const std::vector<int>& holes = {}) {
    ShapeObjectImpl* shape = layer.AddNewShapeObject();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool hole = std::find(holes.begin(), holes.end(), static_cast<int>(i)) != holes.end();
        shape->AddPartPoints(parts[i].data(), static_cast<std::int32_t>(parts[i].size()), hole);
    }
    return shape;
}

} // namespace

TEST(WkbWriter, PointsAreByteExact) {
    auto layer = CreateShapeLayer(1);
    // One part with one point. A height of 0 makes the shape flat: 1 byte for the byte order, 4
    // for the type and 2 * 8 for x and y give 21.
    const auto flat = WkbOf(Shape(*layer, {{{1, 2, 0}}}));
    ASSERT_EQ(flat.size(), 21u);
    EXPECT_EQ(Hex(std::vector<std::uint8_t>(flat.begin(), flat.begin() + 5)), "0101000000");
    double x, y;
    // The doubles start at offsets 5 and 13, which are not aligned, so they are copied out rather
    // than read through a pointer.
    std::memcpy(&x, flat.data() + 5, 8);
    std::memcpy(&y, flat.data() + 13, 8);
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(y, 2.0);
    // The height adds a third double, 21 + 8 = 29, and 1000 to the type: 1001 is 0x3e9, stored low
    // byte first as e9 03 00 00.
    const auto high = WkbOf(Shape(*layer, {{{1, 2, 5}}}));
    ASSERT_EQ(high.size(), 29u);
    EXPECT_EQ(Hex(std::vector<std::uint8_t>(high.begin(), high.begin() + 5)), "01e9030000");
    EXPECT_TRUE(WkbOf(layer->AddNewShapeObject()).empty());
}

TEST(WkbWriter, EveryTypeReadsBackHereAndInGdal) {
    auto points = CreateShapeLayer(1), lines = CreateShapeLayer(2), polygons = CreateShapeLayer(3);
    // The hole runs in the same direction as the outer rings, so its flag and its place after a
    // ring mark it as a hole, not its winding.
    const std::vector<Point> ring{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 0, 0}};
    const std::vector<Point> hole{{1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 1, 0}};
    const std::vector<Point> raised{{10, 10, 1.5}, {14, 10, 2}, {14, 14, 3}, {10, 10, 1.5}};
    // Each expected text also fixes how the type is chosen: two points in one part become a
    // multipoint, two outer rings a multipolygon, and one height other than 0 turns the whole
    // shape into its Z form, with the flat points written at height 0.
    struct Case {
        ShapeObjectImpl* Shape;
        const char* Wkt;
    } cases[] = {
        {Shape(*points, {{{1.5, -2, 0}}}), "POINT (1.5 -2)"},
        {Shape(*points, {{{0.1, 0.2, 0}, {3, 4, 7}}}), "MULTIPOINT Z ((0.1 0.2 0),(3 4 7))"},
        {Shape(*lines, {{{0, 0, 0}, {1, 1, 0}}}), "LINESTRING (0 0,1 1)"},
        {Shape(*lines, {{{0, 0, 1}, {1, 1, 2}}, {{5, 5, 0}, {6, 6, 0}}}),
         "MULTILINESTRING Z ((0 0 1,1 1 2),(5 5 0,6 6 0))"},
        {Shape(*polygons, {ring, hole}, {1}), "POLYGON ((0 0,4 0,4 4,0 0),(1 1,2 1,2 2,1 1))"},
        {Shape(*polygons, {ring, raised, hole}, {2}), "MULTIPOLYGON Z (((0 0 0,4 0 0,4 4 0,0 0 0)),((10 10 1.5,14 10 "
                                                      "2,14 14 3,10 10 1.5),(1 1 0,2 1 0,2 2 0,1 1 0)))"},
    };
    std::vector<std::vector<std::uint8_t>> written;
    for (const Case& c : cases) {
        written.push_back(WkbOf(c.Shape));
        // The size must be asked for with the number of coordinates per point that the writer
        // used, 3 once the shape has heights.
        ASSERT_EQ(written.back().size(), c.Shape->GetWkbSize(c.Shape->GetZFlag() ? 3 : 2));
        // Read back: the same points in the same order (a multipoint's points come back one per part).
        const auto parts = ReadWkbParts(written.back().data(), written.back().size());
        std::vector<Point> read, given;
        std::vector<int> readHoles, givenHoles;
        for (const ShapePart& part : parts) {
            read.insert(read.end(), part.Points.begin(), part.Points.end());
            readHoles.push_back(part.Hole);
        }
        for (const ShapePart& part : c.Shape->Parts) {
            given.insert(given.end(), part.Points.begin(), part.Points.end());
            givenHoles.push_back(part.Hole);
        }
        EXPECT_EQ(read, given) << c.Wkt;
        // The two points given as one part are read back as two parts, so the hole lists of a
        // multipoint differ in length and cannot be compared.
        if (c.Shape->GetGeometryType() != 4) {
            EXPECT_EQ(readHoles, givenHoles) << c.Wkt;
        }
    }
    // Results are matched to cases by position, so the line count is asserted before anything is
    // indexed.
    const auto gdal = GdalWkt(written);
    ASSERT_EQ(gdal.size(), std::size(cases)) << "GDAL (/usr/bin/python3 with osgeo) read nothing";
    for (std::size_t i = 0; i < gdal.size(); ++i)
        EXPECT_EQ(gdal[i], cases[i].Wkt);
}

TEST(WkbWriter, SizesAndViews) {
    auto lines = CreateShapeLayer(2);
    ShapeObjectImpl* line = Shape(*lines, {{{0, 0, 0}, {1, 1, 0}}});
    // 1 byte order + 4 type + 4 point count + 2 points * 2 coordinates * 8 bytes = 41.
    EXPECT_EQ(line->GetWkbSize(2), 41u);
    // One byte short of the 41 the line needs. The view lies over this array, so the writer has to
    // refuse instead of writing past its end.
    std::uint8_t buffer[40];
    GeometryInstance view(buffer, sizeof buffer);
    try {
        WriteWkb(view, 2, line->Parts, 2);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "GeometryInstance was constructed as a data view. Allocation size does not match the view size!");
    }
    // A polygon from a 1003 WKB whose heights are all 0 is written as type 3.
    auto polygons = CreateShapeLayer(3);
    ShapeObjectImpl* flat = Shape(*polygons, {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}}});
    // Byte 1 is the low byte of the type; with heights it would be 0xeb, from 1003 = 0x3eb.
    EXPECT_EQ(WkbOf(flat)[1], 3);
    GeometryInstance owned;
    // One part without points. The target is not a view here, so the exception comes from the
    // empty part and not from a size mismatch.
    std::vector<ShapePart> empty(1);
    EXPECT_THROW(WriteWkb(owned, 2, empty, 2), std::runtime_error);
    EXPECT_THROW(WriteWkb(owned, 3, empty, 2), std::runtime_error);
}
