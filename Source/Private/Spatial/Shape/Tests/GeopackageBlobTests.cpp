// GeoPackage geometry blobs: byte-exact headers, blobs GDAL reads, blobs GDAL writes.
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/GeopackageShapeBlob.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/Wkb.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <algorithm>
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

// Writes two lowercase digits per byte, high half first, so 0x47 becomes "47". The expected
// literals are lowercase too.
std::string Hex(const std::uint8_t* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

// Reads two digits per byte, the reverse of Hex. The size is halved rounding down, so an odd last
// digit is ignored.
std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes(hex.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, bytes[i], 16);
    return bytes;
}

// Returns the script's standard output, one element per line. A script that cannot run shows up as
// too few lines, which is why the callers assert the count before they use the rows.
std::vector<std::string> RunBlobScript(const std::string& arguments) {
    const std::string command = std::string("/usr/bin/python3 ") + ZR_SHAPE_TEST_DATA + "/GpkgBlobs.py " + arguments;
    // The deleter closes the pipe on every way out. If popen fails the pointer is null, the loop
    // does not run and the result is empty.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<std::string> lines;
    char buffer[8192];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) {
        // fgets keeps the newline, so it is stripped here. A line has to fit in 8191 characters to
        // arrive as one element.
        std::string line(buffer);
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Empty columns are kept: "a", tab, tab, "b" gives three elements. A line without a tab gives one,
// the line itself.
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

// Joins the points of all parts in order. Comparing two such lists checks coordinates and their
// order, but not where one part ends and the next begins.
std::vector<Point> AllPoints(const std::vector<ShapePart>& parts) {
    std::vector<Point> points;
    for (const auto& part : parts)
        points.insert(points.end(), part.Points.begin(), part.Points.end());
    return points;
}

} // namespace

TEST(GeopackageBlob, ThePointOfTheEdgeCaseIsByteExact) {
    auto layer = CreateShapeLayer(1);
    layer->SetTargetCrs(ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw());
    const Point p{1, 2, 0};
    ShapeObjectImpl* shape = layer->AddShapeObject(std::span(&p, 1));
    const GeopackageGeometryInstance blob = Gpkg::CreateGeometryInstance(*shape);
    // 56 is the 8-byte header plus an envelope of six doubles. 21 is the WKB point: one byte for
    // the byte order, four for the type, sixteen for x and y.
    ASSERT_EQ(blob.GetSize(), 56u + 21u);
    // "GP", version 0, then flags 0x05: bit 0 set means little-endian, and bits 1 to 3 hold
    // envelope indicator 2, which is x, y and z. The last four bytes are 0x0ed2, or 3794, low byte
    // first.
    EXPECT_EQ(Hex(blob.GetData(), 8), "47500005d20e0000");
    double envelope[6];
    std::memcpy(envelope, blob.GetData() + 8, 48);
    // The envelope stores minimum and maximum axis by axis, so the point (1, 2, 0) gives 1 1, 2 2,
    // 0 0.
    EXPECT_EQ(std::vector<double>(envelope, envelope + 6), (std::vector<double>{1, 1, 2, 2, 0, 0}));
    EXPECT_EQ(Hex(blob.GetData() + 56, 5), "0101000000");
    EXPECT_EQ(blob.GetSrsId(), 3794);

    auto bare = CreateShapeLayer(3);
    const GeopackageGeometryInstance empty = Gpkg::CreateGeometryInstance(*bare->AddNewShapeObject());
    // A shape without points still gets the full header and envelope, with no WKB behind them. A
    // layer that was given no CRS yields -1.
    EXPECT_EQ(empty.GetSize(), 56u);
    EXPECT_EQ(empty.GetSrsId(), -1);
}

TEST(GeopackageBlob, GdalReadsOurBlobs) {
    auto points = CreateShapeLayer(1), lines = CreateShapeLayer(2), polygons = CreateShapeLayer(3);
    for (auto* layer : {points.GetRaw(), lines.GetRaw(), polygons.GetRaw()})
        layer->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw());
    std::vector<ShapeObjectImpl*> shapes;
    shapes.push_back(points->AddShapeObjectFromWkt("POINT(500000 100000)"));
    shapes.push_back(lines->AddShapeObjectFromWkt("MULTILINESTRING((0 0,1 1),(2 2,3 3))"));
    shapes.push_back(polygons->AddShapeObjectFromWkt("POLYGON((0 0,4 0,4 4,0 0),(1 1,2 1,2 2,1 1))"));
    // Heights that differ from zero make the polygon come back as "POLYGON Z"; the closing point
    // repeats the first one's height.
    const Point raised[4] = {{0, 0, 1}, {4, 0, 2}, {4, 4, 3}, {0, 0, 1}};
    ShapeObjectImpl* high = polygons->AddNewShapeObject();
    high->AddPartPoints(raised, 4, false);
    shapes.push_back(high);
    const char* expected[] = {"POINT (500000 100000)", "MULTILINESTRING ((0 0,1 1),(2 2,3 3))",
                              "POLYGON ((0 0,4 0,4 4,0 0),(1 1,2 1,2 2,1 1))", "POLYGON Z ((0 0 1,4 0 2,4 4 3,0 0 1))"};
    ZrTesting::TempFolder folder;
    {
        // The inner block closes the file before the script opens it, so no blob is left in the
        // stream's buffer.
        std::ofstream file(folder / "blobs.txt");
        for (ShapeObjectImpl* shape : shapes) {
            const GeopackageGeometryInstance blob = Gpkg::CreateGeometryInstance(*shape);
            file << Hex(blob.GetData(), blob.GetSize()) << "\n";
        }
    }
    const auto gdal = RunBlobScript("write " + (folder / "ours.gpkg") + " " + (folder / "blobs.txt"));
    // The loop below indexes expected by the number of rows read, so the count has to be settled
    // first.
    ASSERT_EQ(gdal.size(), shapes.size()) << "GDAL (/usr/bin/python3 with osgeo) read nothing";
    for (std::size_t i = 0; i < gdal.size(); ++i)
        EXPECT_EQ(gdal[i], expected[i]);
}

TEST(GeopackageBlob, GdalsBlobsReadHere) {
    ZrTesting::TempFolder folder;
    const auto rows = RunBlobScript("read " + (folder / "gdal.gpkg"));
    // Without this, an empty result would skip the loop and pass.
    ASSERT_GE(rows.size(), 8u) << "GDAL (/usr/bin/python3 with osgeo) wrote nothing";
    for (const std::string& row : rows) {
        SCOPED_TRACE(row);
        const auto columns = Split(row);
        ASSERT_EQ(columns.size(), 4u);
        // Column 0 is the GeoPackage blob and column 1 the plain WKB of the same geometry, both in
        // hex. Column 2 is the envelope as text, and column 3 is "1" for an empty geometry.
        const std::vector<std::uint8_t> bytes = FromHex(columns[0]), iso = FromHex(columns[1]);
        GeopackageGeometryInstance blob(bytes.data(), bytes.size());
        blob.LocateWkb();
        EXPECT_EQ(blob.GetSrsId(), 3794);
        EXPECT_EQ(blob.IsEmptyGeometry(), columns[3] == "1");
        // The size worked out from the WKB itself must equal the size the blob reports, so no
        // bytes are left over behind the geometry.
        EXPECT_EQ(blob.GetWkbSize(), Gpkg::GetWkbSize(blob.GetWkbConst(), blob.GetWkbSize()));
        const auto ours = ReadWkbParts(blob.GetWkbConst(), blob.GetWkbSize());
        const auto theirs = ReadWkbParts(iso.data(), iso.size());
        // For an empty geometry both readers have already run above, but points and envelope are
        // not compared.
        if (columns[3] == "1")
            continue;
        EXPECT_EQ(AllPoints(ours), AllPoints(theirs));
        const auto envelope = blob.GetEnvelope2d();
        // The script's numbers carry a decimal part, so ".0" is added to each. This works for
        // whole numbers only: 4 becomes "4.0", while 2.5 would become "2.5.0".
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
    // Byte order 1 and type 1, little-endian, make a WKB point; the zeros that follow are its
    // coordinates.
    blob[56] = 1;
    blob[57] = 1;
    GeopackageGeometryInstance view(blob.data(), blob.size());
    view.LocateWkb();
    // The pointer lies inside the caller's buffer: the view copies nothing, so the buffer has to
    // outlive it.
    EXPECT_EQ(view.GetWkbConst(), blob.data() + 56);
    EXPECT_EQ(view.GetWkbSize(), 21u);
    // A minimum above the maximum marks the empty box.
    EXPECT_GT(view.GetEnvelope2d().min.x, view.GetEnvelope2d().max.x);
    try {
        view.Allocate(10);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "GeopackageGeometryInstance was constructed as a data view. Allocation size does not "
                               "match the view size!");
    }
    // 0 and 4 bytes are shorter than the header, 8 ends before the envelope and 40 ends inside it,
    // so none of them reaches the WKB at byte 56.
    for (std::size_t length : {0u, 4u, 8u, 40u}) {
        GeopackageGeometryInstance truncated(blob.data(), length);
        EXPECT_THROW(truncated.LocateWkb(), std::runtime_error) << length;
    }
    // Null data is no error, whatever length comes with it: LocateWkb returns and the WKB size is
    // 0.
    GeopackageGeometryInstance none(nullptr, 10);
    none.LocateWkb();
    EXPECT_EQ(none.GetWkbSize(), 0u);
}

TEST(GeopackageBlob, EnvelopesOfEveryIndicatorAndByteOrder) {
    auto blobWith = [](std::uint8_t flags, std::vector<double> envelope, bool bigEndian) {
        // The srs bytes 00 00 0e d2 read as 3794 high byte first and as 0xd20e0000 low byte first,
        // so the id shows which order the reader took from the flags.
        std::vector<std::uint8_t> blob{'G', 'P', 0, flags, 0, 0, 0x0e, 0xd2};
        for (double value : envelope) {
            std::uint8_t raw[8];
            std::memcpy(raw, &value, 8);
            if (bigEndian)
                std::reverse(raw, raw + 8);
            blob.insert(blob.end(), raw, raw + 8);
        }
        // The WKB has its own byte order mark and stays little-endian whatever the header uses.
        const std::uint8_t point[21] = {1, 1, 0, 0, 0};
        blob.insert(blob.end(), point, point + 21);
        return blob;
    };
    // Bits 1 to 3 of the flags give the indicator: 0x03 is 1 with four doubles, 0x05 is 2 and 0x07
    // is 3 with six, 0x09 is 4 with eight. 0x0b is 5, which the format does not define, and no
    // envelope is written for it.
    struct Case {
        std::uint8_t Flags;
        std::size_t Doubles;
        bool BigEndian;
        bool HasBox;
    } cases[] = {{0x03, 4, false, true},  {0x02, 4, true, true},   {0x05, 6, false, true}, {0x04, 6, true, true},
                 {0x07, 6, false, false}, {0x09, 8, false, false}, {0x0b, 0, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Flags));
        std::vector<double> envelope{1, 3, 2, 4, 5, 6, 7, 8};
        // The list runs min x, max x, min y, max y, so 1, 3, 2, 4 is the box from (1, 2) to (3,
        // 4). Cutting it to the case's length moves the WKB's start with it.
        envelope.resize(c.Doubles);
        const auto bytes = blobWith(c.Flags, envelope, c.BigEndian);
        GeopackageGeometryInstance blob(bytes.data(), bytes.size());
        blob.LocateWkb();
        EXPECT_EQ(blob.GetWkbSize(), 21u);
        EXPECT_EQ(blob.GetSrsId(), c.BigEndian ? 3794 : static_cast<std::int32_t>(0xd20e0000u));
        const auto box = blob.GetEnvelope2d();
        if (c.HasBox) {
            EXPECT_EQ(box, (GeopackageGeometryInstance::Box2{{1, 2}, {3, 4}}));
        } else {
            EXPECT_GT(box.min.x, box.max.x);
        }
    }
    // An envelope whose minimum lies above its maximum gives the empty box.
    const auto inverted = blobWith(0x03, {3, 1, 2, 4}, false);
    GeopackageGeometryInstance view(inverted.data(), inverted.size());
    EXPECT_GT(view.GetEnvelope2d().min.x, view.GetEnvelope2d().max.x);
}
