// GeoPackage geometry blobs: byte-exact headers, blobs GDAL reads, blobs GDAL writes.
#include <ZR/Spatial/Shape/GeopackageGeometryInstance.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/Wkb.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

using namespace ZR::Spatial::Shape;
using namespace ZR::Spatial::Shape::impl;
using Gpkg::GeopackageGeometryInstance;
using Point = ShapeLayerImpl::Point;

namespace {

std::string Hex(const std::uint8_t* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes(hex.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, bytes[i], 16);
    return bytes;
}

std::vector<std::string> RunBlobScript(const std::string& arguments) {
    const std::string command = std::string("/usr/bin/python3 ") + ZR_SHAPE_TEST_DATA + "/GpkgBlobs.py " + arguments;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<std::string> lines;
    char buffer[8192];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) {
        std::string line(buffer);
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> columns;
    std::size_t start = 0, tab;
    while ((tab = line.find('\t', start)) != std::string::npos) {
        columns.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    columns.push_back(line.substr(start));
    return columns;
}

std::vector<Point> AllPoints(const std::vector<ShapePart>& parts) {
    std::vector<Point> points;
    for (const auto& part : parts)
        points.insert(points.end(), part.Points.begin(), part.Points.end());
    return points;
}

} // namespace

TEST(GeopackageBlob, ThePointOfTheEdgeCaseIsByteExact) {
    auto layer = CreateShapeLayer(1);
    layer->SetTargetCrs(CrsFromEpsgCode(3794).GetRaw());
    const Point p{1, 2, 0};
    ShapeObjectImpl* shape = layer->AddShapeObject(std::span(&p, 1));
    const GeopackageGeometryInstance blob = Gpkg::CreateGeometryInstance(*shape);
    ASSERT_EQ(blob.GetSize(), 56u + 21u);
    EXPECT_EQ(Hex(blob.GetData(), 8), "47500005d20e0000");
    double envelope[6];
    std::memcpy(envelope, blob.GetData() + 8, 48);
    EXPECT_EQ(std::vector<double>(envelope, envelope + 6), (std::vector<double>{1, 1, 2, 2, 0, 0}));
    EXPECT_EQ(Hex(blob.GetData() + 56, 5), "0101000000");
    EXPECT_EQ(blob.GetSrsId(), 3794);

    auto bare = CreateShapeLayer(3);
    const GeopackageGeometryInstance empty = Gpkg::CreateGeometryInstance(*bare->AddNewShapeObject());
    EXPECT_EQ(empty.GetSize(), 56u);
    EXPECT_EQ(empty.GetSrsId(), -1);
}

TEST(GeopackageBlob, GdalReadsOurBlobs) {
    auto points = CreateShapeLayer(1), lines = CreateShapeLayer(2), polygons = CreateShapeLayer(3);
    for (auto* layer : {points.GetRaw(), lines.GetRaw(), polygons.GetRaw()})
        layer->SetSourceCrs(CrsFromEpsgCode(3794).GetRaw());
    std::vector<ShapeObjectImpl*> shapes;
    shapes.push_back(points->AddShapeObjectFromWkt("POINT(500000 100000)"));
    shapes.push_back(lines->AddShapeObjectFromWkt("MULTILINESTRING((0 0,1 1),(2 2,3 3))"));
    shapes.push_back(polygons->AddShapeObjectFromWkt("POLYGON((0 0,4 0,4 4,0 0),(1 1,2 1,2 2,1 1))"));
    const Point raised[4] = {{0, 0, 1}, {4, 0, 2}, {4, 4, 3}, {0, 0, 1}};
    ShapeObjectImpl* high = polygons->AddNewShapeObject();
    high->AddPartPoints(raised, 4, false);
    shapes.push_back(high);
    const char* expected[] = {"POINT (500000 100000)", "MULTILINESTRING ((0 0,1 1),(2 2,3 3))",
                              "POLYGON ((0 0,4 0,4 4,0 0),(1 1,2 1,2 2,1 1))", "POLYGON Z ((0 0 1,4 0 2,4 4 3,0 0 1))"};
    ZrTesting::TempFolder folder;
    {
        std::ofstream file(folder / "blobs.txt");
        for (ShapeObjectImpl* shape : shapes) {
            const GeopackageGeometryInstance blob = Gpkg::CreateGeometryInstance(*shape);
            file << Hex(blob.GetData(), blob.GetSize()) << "\n";
        }
    }
    const auto gdal = RunBlobScript("write " + (folder / "ours.gpkg") + " " + (folder / "blobs.txt"));
    ASSERT_EQ(gdal.size(), shapes.size()) << "GDAL (/usr/bin/python3 with osgeo) read nothing";
    for (std::size_t i = 0; i < gdal.size(); ++i)
        EXPECT_EQ(gdal[i], expected[i]);
}

TEST(GeopackageBlob, GdalsBlobsReadHere) {
    ZrTesting::TempFolder folder;
    const auto rows = RunBlobScript("read " + (folder / "gdal.gpkg"));
    ASSERT_GE(rows.size(), 8u) << "GDAL (/usr/bin/python3 with osgeo) wrote nothing";
    for (const std::string& row : rows) {
        SCOPED_TRACE(row);
        const auto columns = Split(row);
        ASSERT_EQ(columns.size(), 4u);
        const std::vector<std::uint8_t> bytes = FromHex(columns[0]), iso = FromHex(columns[1]);
        GeopackageGeometryInstance blob(bytes.data(), bytes.size());
        blob.LocateWkb();
        EXPECT_EQ(blob.GetSrsId(), 3794);
        EXPECT_EQ(blob.IsEmptyGeometry(), columns[3] == "1");
        EXPECT_EQ(blob.GetWkbSize(), Gpkg::GetWkbSize(blob.GetWkbConst(), blob.GetWkbSize()));
        const auto ours = ReadWkbParts(blob.GetWkbConst(), blob.GetWkbSize());
        const auto theirs = ReadWkbParts(iso.data(), iso.size());
        if (columns[3] == "1")
            continue;
        EXPECT_EQ(AllPoints(ours), AllPoints(theirs));
        const auto envelope = blob.GetEnvelope2d();
        const std::string text = WktNumber(envelope.min.x) + ".0," + WktNumber(envelope.max.x) + ".0," +
                                 WktNumber(envelope.min.y) + ".0," + WktNumber(envelope.max.y) + ".0";
        EXPECT_EQ(text, columns[2]);
    }
}

TEST(GeopackageBlob, ViewsAreCheckedAgainstTheirLength) {
    std::vector<std::uint8_t> blob(56 + 21, 0);
    blob[0] = 'G';
    blob[1] = 'P';
    blob[3] = 0x07; // indicator 3: 48 bytes of envelope, which gives no 2-D box here
    blob[56] = 1;
    blob[57] = 1;
    GeopackageGeometryInstance view(blob.data(), blob.size());
    view.LocateWkb();
    EXPECT_EQ(view.GetWkbConst(), blob.data() + 56);
    EXPECT_EQ(view.GetWkbSize(), 21u);
    EXPECT_GT(view.GetEnvelope2d().min.x, view.GetEnvelope2d().max.x);
    try {
        view.Allocate(10);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "GeopackageGeometryInstance was constructed as a data view. Allocation size does not "
                               "match the view size!");
    }
    for (std::size_t length : {0u, 4u, 8u, 40u}) {
        GeopackageGeometryInstance truncated(blob.data(), length);
        EXPECT_THROW(truncated.LocateWkb(), std::runtime_error) << length;
    }
    GeopackageGeometryInstance none(nullptr, 10);
    none.LocateWkb();
    EXPECT_EQ(none.GetWkbSize(), 0u);
}
