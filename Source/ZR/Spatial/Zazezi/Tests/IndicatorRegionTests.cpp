/*
 * Tests how the indicator database keeps regions as GeoPackage blobs, finds them by point or box,
 * and exchanges them with shape layers. Helpers turn polygons or raw WKB into blobs, put them into
 * the Geometry column and reduce search results to names, so that a check covers both the hits and
 * their order. Several tests let Python, cs2cs or ogr2ogr produce the data or the expected answer,
 * read it as words from the output and compare. Blobs with a missing or false envelope, a cut body
 * or an unknown type show what a search skips and what a save refuses.
 */
#include "IndicatorTestSupport.h"

#include <ZR/Interfaces/IAttributeValue.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/Spatial/Projection/Exports.h>
#include <ZR/Spatial/Shape/Exports.h>
#include <ZR/Spatial/Shape/Gpkg/GeopackageGeometryInstance.h>
#include <ZrTesting/Exceptions.h>

#include <Data/Array.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <tuple>

namespace {

using namespace IndicatorTesting;
using ZR::Spatial::Shape::Gpkg::GeopackageGeometryInstance;
using ZR::Spatial::Shape::Gpkg::Polygon3;
using Ring3 = std::vector<Geometry::Point3<double>>;

const std::string ListOutNull = "Pointer to a pointer of struct Data::Interfaces::IObjectList must not be null! "
                                "Address of return must be specified!";
const std::string RowNotNull = "Pointer of struct Data::Interfaces::IRow must not be null!";

Ring3 Box(double x0, double y0, double x1, double y1) {
    return {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}, {x0, y0, 0}};
}

// Copies the bytes out, so tests can cut or change them while the encoded geometry stays as it
// was.
std::vector<std::uint8_t> Bytes(const GeopackageGeometryInstance& blob) {
    return {blob.GetData(), blob.GetData() + blob.GetSize()};
}

Data::Variant Blob(const std::vector<std::uint8_t>& bytes) {
    Data::Array array;
    array.GetInterface()->Assign(bytes.data(), 1, bytes.size());
    return Data::Variant(array.GetInterface());
}

// Reads the blob back from the row as a copy, which stays valid when the row pointer is replaced.
std::vector<std::uint8_t> GeometryOf(const RowPtr& row) {
    const Data::Array array = Data::Row(row).GetValue("Geometry", Data::Variant()).ToArray();
    const auto* data = static_cast<const std::uint8_t*>(array.GetData());
    return {data, data + array.GetSize()};
}

// Creates the row first and then fills in name and geometry. Tests that need an unusual blob call
// this with a plain box and overwrite the Geometry column afterwards.
RowPtr AddRegion(IIndicatorDatabase& database, const std::vector<Polygon3>& polygons, const char* name = "r") {
    RowPtr row;
    Checked([&](Core::IErrorCode** e) { return database.AddRegion(row.GetAddressOf(), e); });
    Set(row, "Name", Data::Variant::FromString(name));
    Set(row, "Geometry", Blob(Bytes(ZR::Spatial::Shape::Gpkg::CreateGeometryInstance(polygons, 4326))));
    return row;
}

std::vector<std::string> Names(const ListPtr& list) {
    std::vector<std::string> names;
    for (const RowPtr& row : Rows(list))
        names.push_back(Text(row, "Name"));
    return names;
}

// Returns the names in the order of the search result. A null crs means that x and y are already
// longitude and latitude in EPSG:4326.
std::vector<std::string> AtPoint(IIndicatorDatabase& database, double x, double y,
                                 ZR::Interfaces::ICrs* crs = nullptr) {
    ListPtr list;
    Checked([&](Core::IErrorCode** e) { return database.GetRegionsAtPoint(x, y, crs, list.GetAddressOf(), e); });
    return Names(list);
}

// The two corners are passed on as given and may come in either order.
std::vector<std::string> InBox(IIndicatorDatabase& database, double x1, double y1, double x2, double y2) {
    ListPtr list;
    Checked([&](Core::IErrorCode** e) {
        return database.GetRegionsInBoundingBox(x1, y1, x2, y2, nullptr, list.GetAddressOf(), e);
    });
    return Names(list);
}

TEST(IndicatorRegions, AnAddedRegionHoldsTheEmptyGeometryAndIsStoredAsIs) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "regions.sqlite";
    DatabasePtr database = OnFile(file);
    RowPtr region;
    ASSERT_TRUE(database->AddRegion(region.GetAddressOf(), nullptr));
    EXPECT_EQ(Int(region, "Fid"), 1);
    for (const char* column : {"PublicId", "Name", "Type", "Properties"})
        EXPECT_TRUE(IsNull(region, column)) << column;
    // The row is saved without its geometry being touched, so these are the bytes that AddRegion
    // itself put there.
    const std::string expected =
        "47500013E6100000FFFFFFFFFFFFEF7FFFFFFFFFFFFFEFFFFFFFFFFFFFFFEF7FFFFFFFFFFFFFEFFF0000000000";
    Save(*database);
    EXPECT_EQ(Sqlite(file, "SELECT hex(Geometry) FROM Regions;"), expected + "\n");
    EXPECT_EQ(database->GetRegionCount(nullptr), 1);
    // Added after the save, this row is still pending. The Fid goes on from the stored one, and
    // the count of 2 takes in stored and pending rows together.
    RowPtr again;
    ASSERT_TRUE(database->AddRegion(again.GetAddressOf(), nullptr));
    EXPECT_EQ(Int(again, "Fid"), 2);
    EXPECT_EQ(GeometryOf(again).size(), 45u);
    EXPECT_EQ(database->GetRegionCount(nullptr), 2);
    EXPECT_TRUE(AtPoint(*database, 0, 0).empty()) << "the empty geometry holds no place";
    // Even a box of nearly the whole range of double does not meet the empty geometry.
    EXPECT_TRUE(InBox(*database, -1e300, -1e300, 1e300, 1e300).empty());
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) { database->AddRegion(nullptr, e); }),
              "Pointer to a pointer of struct Data::Interfaces::IRow must not be null! Address of return must be "
              "specified!");
}

TEST(IndicatorRegions, BlobAreaBoxAndContainmentFollowTheRings) {
    // A 4 x 4 square with a 2 x 2 hole, and a MultiPolygon of it and a unit square.
    const Polygon3 holed{Box(0, 0, 4, 4), Box(1, 1, 3, 3)};
    const auto one = ZR::Spatial::Shape::Gpkg::CreateGeometryInstance({holed}, 4326);
    // Flags 0x05 mean little-endian with an XYZ envelope of 48 bytes, so together with the 8
    // header bytes the WKB starts at byte 56.
    EXPECT_EQ(one.GetFlags(), 0x05);
    EXPECT_EQ(one.GetSrsId(), 4326);
    // The hole is subtracted: 4 x 4 less 2 x 2 gives 12. The unit square added below makes it 13.
    EXPECT_DOUBLE_EQ(one.GetGeometryArea(), 12.0);
    EXPECT_TRUE(one.ContainsPoint(0.5, 0.5));
    EXPECT_TRUE(one.ContainsPoint(4, 2)) << "the edge belongs to the polygon";
    EXPECT_FALSE(one.ContainsPoint(2, 2)) << "inside the hole";
    EXPECT_FALSE(one.ContainsPoint(5, 2));
    const auto two = ZR::Spatial::Shape::Gpkg::CreateGeometryInstance({holed, {Box(10, 10, 11, 11)}}, 4326);
    EXPECT_DOUBLE_EQ(two.GetGeometryArea(), 13.0);
    EXPECT_TRUE(two.ContainsPoint(10.5, 10.5));
    // The box spans both parts, from the 0 of the holed square to the 11 of the unit square.
    const auto box = two.GetBoundingBox();
    EXPECT_EQ(box.min.x, 0);
    EXPECT_EQ(box.max.y, 11);
    // A ring that is not closed counts 0.
    const auto open = ZR::Spatial::Shape::Gpkg::CreateGeometryInstance({{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}}}, 4326);
    EXPECT_EQ(open.GetGeometryArea(), 0.0);
    // A ring without any points is an error, unlike the open ring above, which merely adds no
    // area.
    const auto empty = ZR::Spatial::Shape::Gpkg::CreateGeometryInstance({{Ring3{}}}, 4326);
    ZR_EXPECT_THROW_MESSAGE(empty.GetGeometryArea(), "LinearRing is empty!");

    // The envelope constructor: 40 + size bytes, XY envelope.
    const GeopackageGeometryInstance envelope(GeopackageGeometryInstance::Box2{{1, 2}, {3, 4}}, 4326, 5);
    EXPECT_EQ(envelope.GetSize(), 45u);
    EXPECT_EQ(envelope.GetFlags(), 0x03);
    EXPECT_EQ(envelope.GetBoundingBox().max.y, 4);

    // Truncated bodies never read past the blob: every length throws.
    std::vector<std::uint8_t> bytes = Bytes(two);
    // Tries each length from 0 up to one byte less than the whole, so the cut falls once into each
    // part of the header, the envelope, the counts and the points. The MultiPolygon is used
    // because it has nested counts.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        const GeopackageGeometryInstance view(cut.data(), cut.size());
        EXPECT_THROW(view.GetGeometryArea(), std::runtime_error) << length;
    }
    // A ring count far beyond the bytes left is refused before anything is allocated.
    std::vector<std::uint8_t> huge = Bytes(one);
    // The WKB starts at byte 56 with 1 byte for the byte order and 4 for the type, so the ring
    // count takes bytes 61 to 64. Set to 0xFF they announce 4294967295 rings.
    const std::size_t rings = 56 + 5;
    huge[rings] = huge[rings + 1] = huge[rings + 2] = huge[rings + 3] = 0xFF;
    const GeopackageGeometryInstance bad(huge.data(), huge.size());
    ZR_EXPECT_THROW_MESSAGE(bad.GetGeometryArea(), "GeoPackage geometry blob is truncated!");
}

TEST(IndicatorRegions, SearchesTestThePolygonAndOrderBySize) {
    DatabasePtr database = InMemory();
    // The areas set the expected order: small has 4, the L 7 (a foot of 4 and an upright of 3),
    // big and big2 have 100 each. Equal areas keep the order in which the regions were added.
    AddRegion(*database, {{Box(0, 0, 10, 10)}}, "big");
    AddRegion(*database, {{Box(2, 2, 4, 4)}}, "small");
    AddRegion(*database, {{Box(0, 0, 10, 10)}}, "big2");
    // An L: its box holds (3, 3), its polygon does not.
    AddRegion(*database, {{{{0, 0, 0}, {4, 0, 0}, {4, 1, 0}, {1, 1, 0}, {1, 4, 0}, {0, 4, 0}, {0, 0, 0}}}}, "L");
    EXPECT_EQ(AtPoint(*database, 3, 3), (std::vector<std::string>{"small", "big", "big2"}));
    // (4, 4) is a corner of small and of the box around the L, but not a point of the L itself.
    EXPECT_EQ(AtPoint(*database, 4, 4), (std::vector<std::string>{"small", "big", "big2"})) << "edges count";
    // x = 0.5 lies in the upright part of the L, which is 1 wide, and left of small, which starts
    // at 2.
    EXPECT_EQ(AtPoint(*database, 0.5, 3), (std::vector<std::string>{"L", "big", "big2"}));
    EXPECT_TRUE(AtPoint(*database, 11, 3).empty());
    // Boxes meet by their boxes: the L's box is met too.
    EXPECT_EQ(InBox(*database, 5, 5, 3.5, 3.5), (std::vector<std::string>{"small", "L", "big", "big2"}));
    EXPECT_EQ(InBox(*database, 3.5, 3.5, 5, 5), InBox(*database, 5, 5, 3.5, 3.5));
    // This box starts at y = 4.5, above small and the L, which both end at 4. Its x range still
    // touches theirs at 4, so a meeting in one direction alone is not enough.
    EXPECT_EQ(InBox(*database, 5, 5, 4, 4.5), (std::vector<std::string>{"big", "big2"}));
    EXPECT_EQ(InBox(*database, 10, 10, 12, 12), (std::vector<std::string>{"big", "big2"})) << "touching counts";
    EXPECT_TRUE(InBox(*database, 10.5, 10.5, 12, 12).empty());

    // EPSG:4326 given is the same as none.
    Core::Ptr<ZR::Interfaces::ICrs> wgs84;
    ASSERT_TRUE(ZRSpatialProjection_CreateCrsFromEpsg(4326, wgs84.GetAddressOf(), nullptr));
    EXPECT_EQ(AtPoint(*database, 3, 3, wgs84.GetRaw()), AtPoint(*database, 3, 3));

    ListPtr list;
    EXPECT_EQ(
        ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) { database->GetRegionsAtPoint(0, 0, nullptr, nullptr, e); }),
        ListOutNull);
    RowPtr none;
    // An unknown Fid is no error: the call succeeds and leaves the row pointer empty.
    ASSERT_TRUE(database->GetRegionById(99, none.GetAddressOf(), nullptr));
    EXPECT_TRUE(none.IsEmpty());
    ASSERT_TRUE(database->GetRegionById(2, none.GetAddressOf(), nullptr));
    EXPECT_EQ(Text(none, "Name"), "small");
}

TEST(IndicatorRegions, BadBlobsAreSkippedWithAWarningAndAMissingEnvelopeIsComputed) {
    DatabasePtr database = InMemory();
    AddRegion(*database, {{Box(0, 0, 10, 10)}}, "good");
    // The same polygon without envelope (flags 0x01): found by its computed box.
    std::vector<std::uint8_t> bare = Bytes(ZR::Spatial::Shape::Gpkg::CreateGeometryInstance({{Box(0, 0, 5, 5)}}, 4326));
    // Removes the 48 envelope bytes that follow the 8 header bytes. The flags have to change with
    // them, otherwise a reader would take the first 48 bytes of the WKB for the envelope.
    bare.erase(bare.begin() + 8, bare.begin() + 56);
    bare[3] = 0x01;
    RowPtr row = AddRegion(*database, {{Box(0, 0, 1, 1)}}, "bare");
    Set(row, "Geometry", Blob(bare));
    // A blob cut inside its rings, and one of three bytes.
    std::vector<std::uint8_t> cut = Bytes(ZR::Spatial::Shape::Gpkg::CreateGeometryInstance({{Box(0, 0, 2, 2)}}, 4326));
    // Header and envelope stay whole and 20 bytes are missing at the end, so the damage shows only
    // when the points are read.
    cut.resize(cut.size() - 20);
    Set(AddRegion(*database, {{Box(0, 0, 1, 1)}}, "cut"), "Geometry", Blob(cut));
    // Three bytes are fewer than the 8 of the fixed header.
    Set(AddRegion(*database, {{Box(0, 0, 1, 1)}}, "short"), "Geometry", Blob({'G', 'P', 0}));
    LogCapture log;
    // Bare has an area of 25 and good one of 100, so bare comes first. The two damaged regions do
    // not make the search fail, but each leaves a warning.
    EXPECT_EQ(AtPoint(*database, 1, 1), (std::vector<std::string>{"bare", "good"}));
    EXPECT_EQ(LogCapture::CountStarting(Platform::Logger::LevelWarn, "Region skipped"), 2u);
}

// A GeoPackage blob around a WKB: "GP", version 0, little-endian XY envelope, srs 4326.
std::vector<std::uint8_t> GpBlob(const std::vector<std::uint8_t>& wkb, const std::array<double, 4>& envelope) {
    std::vector<std::uint8_t> blob{'G', 'P', 0, 0x03};
    const std::int32_t srs = 4326;
    blob.insert(blob.end(), reinterpret_cast<const std::uint8_t*>(&srs),
                reinterpret_cast<const std::uint8_t*>(&srs) + 4);
    for (const double value : envelope)
        blob.insert(blob.end(), reinterpret_cast<const std::uint8_t*>(&value),
                    reinterpret_cast<const std::uint8_t*>(&value) + 8);
    blob.insert(blob.end(), wkb.begin(), wkb.end());
    return blob;
}

// Takes two digits for each byte; a single digit left over at the end is dropped.
std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Regions whose WKB shapely writes: polygons (big- and little-endian, a multipolygon), points
// (one with a header envelope far wider than itself), a line string, and blobs with a wrong
// magic or an unknown WKB type. Polygons hold what shapely's covers holds, points only
// themselves; the rest is skipped with a warning and never saved.
TEST(IndicatorRegions, OnlyPolygonsAndPointsAreRegionsWhereShapelyPutsThem) {
    // The script prints the shapes first and then the places with the expected names, sorted by
    // area and then by order of creation. A point counts as area 0, so at (0.5, 0.5) the order is
    // pt, square, bigendian.
    const ZrTesting::CommandResult peer = ZrTesting::RunPython(R"(
import sys
from shapely import wkb
from shapely.geometry import LineString, MultiPolygon, Point, box
shapes = [("square", box(0, 0, 1, 1), 1), ("bigendian", box(0, 0, 4, 4), 0),
          ("multi", MultiPolygon([box(2, 2, 3, 3), box(5, 5, 6, 6)]), 1), ("pt", Point(0.5, 0.5), 1),
          ("far", Point(3, 3), 1), ("line", LineString([(0, 0), (1, 1)]), 1)]
places = [(0.5, 0.5), (3, 3), (2.5, 2.5), (1, 1), (5.5, 5.5), (0.25, 0.75), (9, 9)]
for name, shape, order in shapes:
    print("shape", name, wkb.dumps(shape, hex=True, big_endian=order == 0))
for x, y in places:
    hits = []
    for index, (name, shape, order) in enumerate(shapes):
        if shape.geom_type == "Point":
            if shape.x == x and shape.y == y:
                hits.append((0.0, index, name))
        elif shape.geom_type.endswith("Polygon") and shape.covers(Point(x, y)):
            hits.append((shape.area, index, name))
    print("place", x, y, ",".join(name for _, _, name in sorted(hits)))
)");
    ASSERT_EQ(peer.status, 0) << peer.output;
    DatabasePtr database = InMemory();
    std::istringstream lines(peer.output);
    std::string kind;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> shapes;
    std::vector<std::tuple<double, double, std::string>> places;
    while (lines >> kind) {
        if (kind == "shape") {
            std::string name, hex;
            lines >> name >> hex;
            shapes.emplace_back(name, FromHex(hex));
        } else {
            double x = 0, y = 0;
            std::string rest;
            lines >> x >> y;
            // The names are read as the rest of the line because the list can be empty, as at (9,
            // 9). Reading it with >> would then take the first word of the next line. The one
            // blank before the names is cut off.
            std::getline(lines, rest);
            places.emplace_back(x, y, rest.empty() ? rest : rest.substr(1));
        }
    }
    // The first shape is reused below and the envelopes are looked up by name, so a short or
    // changed output has to stop the test here.
    ASSERT_EQ(shapes.size(), 6u);
    // The far point's header envelope covers 0 to 5 both ways; it is still found only at (3, 3).
    const std::map<std::string, std::array<double, 4>> envelopes{{"square", {0, 1, 0, 1}}, {"bigendian", {0, 4, 0, 4}},
                                                                 {"multi", {2, 6, 2, 6}},  {"pt", {0.5, 0.5, 0.5, 0.5}},
                                                                 {"far", {0, 5, 0, 5}},    {"line", {0, 1, 0, 1}}};
    // The plain box given to AddRegion is replaced at once, so only the blob built here takes part
    // in the searches.
    for (const auto& [name, wkb] : shapes)
        Set(AddRegion(*database, {{Box(0, 0, 1, 1)}}, name.c_str()), "Geometry", Blob(GpBlob(wkb, envelopes.at(name))));
    std::vector<std::uint8_t> magic = GpBlob(shapes[0].second, {0, 1, 0, 1});
    magic[0] = magic[1] = 'X';
    Set(AddRegion(*database, {{Box(0, 0, 1, 1)}}, "XX"), "Geometry", Blob(magic));
    std::vector<std::uint8_t> unknown = GpBlob(shapes[0].second, {0, 1, 0, 1});
    // Byte 40 holds the byte order and byte 41 the lowest byte of the type, since the square is
    // written little-endian. The type becomes 99 while the rest stays intact.
    unknown[40 + 1] = 99;
    Set(AddRegion(*database, {{Box(0, 0, 1, 1)}}, "type99"), "Geometry", Blob(unknown));
    for (const auto& [x, y, expected] : places) {
        SCOPED_TRACE(std::to_string(x) + " " + std::to_string(y));
        // A new capture for each place, because each search warns again about the same three
        // regions: the line, the wrong magic and the unknown type. They are reported wherever the
        // point lies.
        LogCapture log;
        std::string names;
        for (const std::string& name : AtPoint(*database, x, y))
            names += (names.empty() ? "" : ",") + name;
        EXPECT_EQ(names, expected);
        EXPECT_EQ(LogCapture::CountStarting(Platform::Logger::LevelWarn, "Region skipped"), 3u);
    }
    // Saving refuses the regions that are not polygons, naming the first, and stores nothing.
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) { database->SaveChanges(e); }),
              "Region 6 is not stored: Region geometry is not a polygon (WKB type 2)");
}

// Polygons whose GeoPackage header envelopes lie (shifted, shrunk, or far away): each region is
// found where shapely's covers puts its geometry, and a box finds the regions whose geometry's
// bounds meet it, whatever the header says. Several seeds of random boxes and stars.
TEST(IndicatorRegions, RegionsAreFoundByTheirGeometryNotTheirHeaderEnvelope) {
    for (const int seed : {3, 17, 2024}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Three kinds of false envelope take turns by index: the true box moved by 30, one shrunk
        // to 0.01 at its lower corner, and one at 100 to 101. Areas and bounds for the expected
        // answers come from the shapes themselves. The shapes are printed first, so all regions
        // exist before the first search.
        const ZrTesting::CommandResult peer = ZrTesting::RunPython(R"(
import math, random, sys
from shapely import wkb
from shapely.geometry import Point, Polygon, box
rng = random.Random(int(sys.argv[1]))
shapes = []
for index in range(12):
    x, y = rng.uniform(-20, 20), rng.uniform(-20, 20)
    if index % 2 == 0:
        shape = box(x, y, x + rng.uniform(0.5, 6), y + rng.uniform(0.5, 6))
    else:
        points = 5 + index % 4
        shape = Polygon([(x + (3 if k % 2 else 1.2) * math.cos(math.pi * k / points),
                          y + (3 if k % 2 else 1.2) * math.sin(math.pi * k / points)) for k in range(2 * points)])
    minx, miny, maxx, maxy = shape.bounds
    lie = [(minx + 30, maxx + 30, miny + 30, maxy + 30), (minx, minx + 0.01, miny, miny + 0.01),
           (100, 101, 100, 101)][index % 3]
    shapes.append(("r%d" % index, shape))
    print("shape", "r%d" % index, wkb.dumps(shape, hex=True), *lie)
for _ in range(60):
    # Most places inside some region's bounds, where the geometry decides.
    minx, miny, maxx, maxy = rng.choice(shapes)[1].bounds
    x, y = rng.uniform(minx - 0.5, maxx + 0.5), rng.uniform(miny - 0.5, maxy + 0.5)
    hits = sorted((s.area, i, n) for i, (n, s) in enumerate(shapes) if s.covers(Point(x, y)))
    print("place", repr(x), repr(y), ",".join(n for _, _, n in hits) or "-")
for _ in range(30):
    x, y = rng.uniform(-25, 25), rng.uniform(-25, 25)
    w, h = rng.uniform(0.1, 8), rng.uniform(0.1, 8)
    hits = sorted((s.area, i, n) for i, (n, s) in enumerate(shapes)
                  if s.bounds[0] <= x + w and x <= s.bounds[2] and s.bounds[1] <= y + h and y <= s.bounds[3])
    print("box", repr(x), repr(y), repr(x + w), repr(y + h), ",".join(n for _, _, n in hits) or "-")
)",
                                                                   {std::to_string(seed)});
        ASSERT_EQ(peer.status, 0) << peer.output;
        DatabasePtr database = InMemory();
        std::istringstream lines(peer.output);
        std::string kind;
        int places = 0, boxes = 0, hits = 0;
        // Writes "-" for an empty list, as the script does. Each expected answer is then exactly
        // one word, and the reading below stays in step.
        const auto joined = [](const std::vector<std::string>& names) {
            std::string text;
            for (const std::string& name : names)
                text += (text.empty() ? "" : ",") + name;
            return text.empty() ? std::string("-") : text;
        };
        while (lines >> kind) {
            if (kind == "shape") {
                std::string name, hex;
                // The order min x, max x, min y, max y is that of the script and of GpBlob, so the
                // values are passed straight through.
                std::array<double, 4> lie{};
                lines >> name >> hex >> lie[0] >> lie[1] >> lie[2] >> lie[3];
                Set(AddRegion(*database, {{Box(0, 0, 1, 1)}}, name.c_str()), "Geometry",
                    Blob(GpBlob(FromHex(hex), lie)));
            } else if (kind == "place") {
                double x = 0, y = 0;
                std::string expected;
                lines >> x >> y >> expected;
                EXPECT_EQ(joined(AtPoint(*database, x, y)), expected) << x << " " << y;
                ++places;
                // Counts the places where at least one region is expected; the check after the
                // loop uses it to make sure that the comparison is not mostly between empty lists.
                hits += expected != "-";
            } else {
                double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
                std::string expected;
                lines >> x1 >> y1 >> x2 >> y2 >> expected;
                // Boxes are compared with the bounds of the geometry, not with its outline, so a
                // star is found even if the box only meets an empty corner of its bounds.
                EXPECT_EQ(joined(InBox(*database, x1, y1, x2, y2)), expected) << x1 << " " << y1;
                ++boxes;
            }
        }
        // The loop simply ends when the words run out, so these counts show that the whole output
        // was read.
        EXPECT_EQ(places, 60);
        EXPECT_EQ(boxes, 30);
        EXPECT_GT(hits, 15) << "the places meet some regions";
    }
    // The case as a user meets it: a 0..1 square whose header says 5..6.
    DatabasePtr database = InMemory();
    const auto square = ZR::Spatial::Shape::Gpkg::CreateGeometryInstance({{Box(0, 0, 1, 1)}}, 4326);
    GeopackageGeometryInstance located(square.GetData(), square.GetSize());
    // The position of the WKB is worked out first, and only then are its pointer and size read.
    // The bare WKB is then wrapped again under a header that puts it elsewhere.
    located.LocateWkb();
    const std::vector<std::uint8_t> wkb(located.GetWkbConst(), located.GetWkbConst() + located.GetWkbSize());
    Set(AddRegion(*database, {{Box(0, 0, 1, 1)}}, "square"), "Geometry", Blob(GpBlob(wkb, {5, 6, 5, 6})));
    EXPECT_EQ(AtPoint(*database, 0.5, 0.5), std::vector<std::string>{"square"});
    EXPECT_TRUE(AtPoint(*database, 5.5, 5.5).empty());
    // The box lies wholly inside the false envelope from 5 to 6 and still finds nothing.
    EXPECT_TRUE(InBox(*database, 5.2, 5.2, 5.8, 5.8).empty());
    EXPECT_EQ(InBox(*database, 0.2, 0.2, 0.8, 0.8), std::vector<std::string>{"square"});
}

TEST(IndicatorRegions, ARegionsTableWithoutItsGeometryIsRefusedOnOpen) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "regions.sqlite";
    // The returned database is dropped at the end of the statement. What remains is a file with
    // the tables in place and no open handle, ready to be altered.
    OnFile(file);
    Sqlite(file, "ALTER TABLE Regions DROP COLUMN Geometry;");
    DatabasePtr database;
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                  ZRSpatialIndicators_CreateIndicatorDatabase(file.c_str(), true, database.GetAddressOf(), e);
              }),
              "Table Regions has no column Geometry!");
    // A refused file leaves the out pointer empty, so no half-opened database reaches the caller.
    EXPECT_TRUE(database.IsEmpty());
}

TEST(IndicatorRegions, APlaceInAnotherSystemIsTransformedAsCs2csDoes) {
    const std::string peer = ZrTesting::RunShell("echo '500000 100000' | cs2cs -f %.12f EPSG:3794 EPSG:4326");
    std::istringstream words(peer);
    double lat = 0, lon = 0;
    // cs2cs prints EPSG:4326 as latitude, longitude.
    ASSERT_TRUE(words >> lat >> lon) << peer;
    DatabasePtr database = InMemory();
    // 1e-8 degrees is about 1 mm.
    const double d = 1e-8;
    // The tiny box reaches 1e-8 degrees to each side of the point from cs2cs, so a larger
    // deviation misses it. The second box starts 10 times as far to the east and must stay out.
    // Both are given as longitude, latitude, the reverse of the cs2cs output.
    AddRegion(*database, {{Box(lon - d, lat - d, lon + d, lat + d)}}, "tiny");
    AddRegion(*database, {{Box(lon + 10 * d, lat - d, lon + 12 * d, lat + d)}}, "beside");
    Core::Ptr<ZR::Interfaces::ICrs> slovenia;
    ASSERT_TRUE(ZRSpatialProjection_CreateCrsFromEpsg(3794, slovenia.GetAddressOf(), nullptr));
    EXPECT_EQ(AtPoint(*database, 500000, 100000, slovenia.GetRaw()), (std::vector<std::string>{"tiny"}));
    ListPtr list;
    // The box is half a millimetre wide in metres of EPSG:3794. After the transformation it still
    // touches tiny and ends well before the box beside it.
    ASSERT_TRUE(database->GetRegionsInBoundingBox(500000, 100000, 500000.0005, 100000.0005, slovenia.GetRaw(),
                                                  list.GetAddressOf(), nullptr));
    EXPECT_EQ(Names(list), (std::vector<std::string>{"tiny"}));
}

} // namespace

namespace {

using LayerPtr = Core::Ptr<ZR::Interfaces::IShapeLayer>;

// Creates the layer without loading anything: it has no shapes until LoadRegionsIntoLayer fills
// it.
LayerPtr RegionsLayer(IIndicatorDatabase& database) {
    LayerPtr layer;
    Checked([&](Core::IErrorCode** e) { return database.CreateRegionsLayer(layer.GetAddressOf(), e); });
    return layer;
}

// Reads through the attribute object of the shape and copies the value out, so the result does not
// depend on that object.
Data::Variant Attribute(ZR::Interfaces::IShapeObject& shape, const char* name) {
    Core::Ptr<ZR::Interfaces::IAttributeValue> value;
    Checked([&](Core::IErrorCode** e) { return shape.GetAttributeValueByNameOrAlias(name, value.GetAddressOf(), e); });
    Data::Variant result;
    value->GetValue(&result);
    return result;
}

void SetAttribute(ZR::Interfaces::IShapeObject& shape, const char* name, const Data::Variant& value) {
    Checked([&](Core::IErrorCode** e) { return shape.SetAttributeValueByNameOrAlias(name, &value, e); });
}

TEST(IndicatorRegionLayers, RegionsTravelThroughAShapeLayerAndBack) {
    DatabasePtr database = InMemory();
    AddRegion(*database, {{Box(0, 0, 1, 1)}}, "one");
    AddRegion(*database, {{Box(0, 0, 2, 2), Box(0.5, 0.5, 1, 1)}}, "two");
    // Saving between the second and the third region leaves two stored and one pending, so loading
    // has to collect from both places.
    Save(*database);
    AddRegion(*database, {{Box(5, 5, 6, 6)}, {Box(7, 7, 8, 8)}}, "pending");

    LayerPtr layer = RegionsLayer(*database);
    EXPECT_EQ(layer->GetShapeObjectCount(), 0);
    ASSERT_NE(layer->GetSourceCrs(), nullptr);
    EXPECT_EQ(layer->GetSourceCrs()->GetSrsId(), 4326);
    Checked([&](Core::IErrorCode** e) { return database->LoadRegionsIntoLayer(layer.GetRaw(), e); });
    ASSERT_EQ(layer->GetShapeObjectCount(), 3);
    std::vector<std::int64_t> fids;
    for (int i = 0; i < 3; ++i)
        fids.push_back(Attribute(*layer->GetShapeObject(i), "Fid").ToInt64());
    EXPECT_EQ(fids, (std::vector<std::int64_t>{1, 2, 3})) << "stored first, then pending";

    // A changed shape is written; an unchanged one is not, whatever it holds.
    ZR::Interfaces::IShapeObject& first = *layer->GetShapeObject(0);
    ZR::Interfaces::IShapeObject& second = *layer->GetShapeObject(1);
    // Setting an attribute is enough for the shape to be written on save; nothing else marks it
    // here.
    SetAttribute(first, "Name", Data::Variant::FromString("renamed"));
    SetAttribute(second, "Name", Data::Variant::FromString("ignored"));
    // The mark has to be cleared after the attribute is set, since the change would otherwise be
    // written. Region 2 keeps the name "two".
    second.SetModified(false);
    Checked([&](Core::IErrorCode** e) { return database->SaveRegionsFromLayer(layer.GetRaw(), e); });
    RowPtr row;
    ASSERT_TRUE(database->GetRegionById(1, row.GetAddressOf(), nullptr));
    EXPECT_EQ(Text(row, "Name"), "renamed");
    // The saved geometry is a blob with an XYZ envelope in srs 4326, the same form that
    // CreateGeometryInstance gives, with the area of the unit square unchanged.
    const std::vector<std::uint8_t> bytes = GeometryOf(row);
    const GeopackageGeometryInstance view(bytes.data(), bytes.size());
    EXPECT_EQ(view.GetFlags(), 0x05);
    EXPECT_EQ(view.GetSrsId(), 4326);
    EXPECT_DOUBLE_EQ(view.GetGeometryArea(), 1.0);
    row = RowPtr();
    ASSERT_TRUE(database->GetRegionById(2, row.GetAddressOf(), nullptr));
    EXPECT_EQ(Text(row, "Name"), "two");
    // Saving from the layer has updated rows by their Fid and added none.
    EXPECT_EQ(database->GetRegionCount(nullptr), 3);

    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) { database->SaveRegionsFromLayer(nullptr, e); }),
              "Pointer of struct ZR::Interfaces::IShapeLayer must not be null!");
}

// A layer that ogr2ogr wrote to a GeoPackage (12 polygons in EPSG:3794, a Name column, its own
// fid) holds no regions yet: saving regions from it, as loaded, stores each shape as a new region
// with its Name, in WGS 84 as pyproj computes, and leaves the layer's own ids alone. The file
// read back by sqlite3 and shapely, and the search at the polygons' points, agree with shapely.
TEST(IndicatorRegionLayers, ALayerOfAnotherOriginIsStoredAsNewRegions) {
    for (const int seed : {230, 11}) {
        SCOPED_TRACE(seed);
        ZrTesting::TempFolder folder;
        const std::string source = folder / "parcels.geojson";
        const std::string file = folder / "parcels.gpkg";
        const std::string regions = folder / "regions.sqlite";
        // The corners are in metres of EPSG:3794, but GeoJSON does not say so here. The ogr2ogr
        // call below assigns that system without moving the coordinates.
        const ZrTesting::CommandResult written = ZrTesting::RunPython(R"(
import json, math, random, sys
rng = random.Random(int(sys.argv[2]))
features = []
for i in range(12):
    cx, cy = 480000 + rng.uniform(0, 40000), 90000 + rng.uniform(0, 20000)
    n = rng.randint(3, 9)
    ring = [[cx + rng.uniform(20, 300) * math.cos(2 * math.pi * k / n), cy + rng.uniform(20, 300) * math.sin(2 * math.pi * k / n)]
            for k in range(n)]
    features.append({"type": "Feature", "properties": {"Name": "p%d" % i},
                     "geometry": {"type": "Polygon", "coordinates": [ring + [ring[0]]]}})
json.dump({"type": "FeatureCollection", "features": features}, open(sys.argv[1], "w"))
)",
                                                                      {source, std::to_string(seed)});
        ASSERT_EQ(written.status, 0) << written.output;
        const std::string converted =
            ZrTesting::RunShell("ogr2ogr -f GPKG -a_srs EPSG:3794 -nln parcels '" + file + "' '" + source + "' 2>&1");
        ASSERT_TRUE(std::ifstream(file).good()) << converted;
        LayerPtr layer;
        Checked([&](Core::IErrorCode** e) {
            return ZRSpatialShape_LoadShapeLayerFromGeopackage(
                file.c_str(), "parcels", 0, static_cast<std::uint64_t>(-1), nullptr, layer.GetAddressOf(), e);
        });
        ASSERT_EQ(layer->GetShapeObjectCount(), 12);
        DatabasePtr database = OnFile(regions);
        // This region takes Fid 1, the same number as the first feature of the layer. If the
        // layer's own ids were taken for region ids, the first parcel would overwrite it.
        AddRegion(*database, {{Box(0, 0, 1, 1)}}, "own");
        // None of the shapes is marked as modified first: shapes that are not regions yet are
        // stored all the same.
        Checked([&](Core::IErrorCode** e) { return database->SaveRegionsFromLayer(layer.GetRaw(), e); });
        EXPECT_EQ(database->GetRegionCount(nullptr), 13);
        EXPECT_EQ(Attribute(*layer->GetShapeObject(0), "fid").ToInt64(), 1) << "the layer's own id stays";
        Save(*database);
        std::string expected = "1|own\n";
        // Region 1 is the one added by hand, so the parcel p0 becomes Fid 2 and p11 becomes Fid
        // 13.
        for (int i = 0; i < 12; ++i)
            expected += std::to_string(i + 2) + "|p" + std::to_string(i) + "\n";
        EXPECT_EQ(Sqlite(regions, "SELECT Fid, Name FROM Regions ORDER BY Fid;"), expected);
        // Each stored geometry is the source polygon in WGS 84; each representative point of a
        // source polygon finds the regions shapely says cover it.
        const ZrTesting::CommandResult peer = ZrTesting::RunPython(R"(
import json, sqlite3, struct, sys
from pyproj import Transformer
from shapely import wkb
from shapely.geometry import shape
from shapely.ops import transform
to_wgs84 = Transformer.from_crs(3794, 4326, always_xy=True).transform
sources = [(f["properties"]["Name"], shape(f["geometry"])) for f in json.load(open(sys.argv[1]))["features"]]
stored = {}
for name, blob in sqlite3.connect(sys.argv[2]).execute("SELECT Name, Geometry FROM Regions WHERE Name <> 'own'"):
    envelope = {0: 0, 1: 32, 2: 48, 3: 48, 4: 64}[(blob[3] >> 1) & 7]
    stored[name] = wkb.loads(bytes(blob[8 + envelope:]))
for name, polygon in sources:
    expected = transform(to_wgs84, polygon)
    print("same" if stored[name].equals_exact(expected, 1e-9) else "differs " + name)
for name, polygon in sources:
    p = polygon.representative_point()
    hits = sorted((s.area, n) for n, s in sources if s.covers(p))
    print("place", repr(p.x), repr(p.y), ",".join(n for _, n in hits))
)",
                                                                   {source, regions});
        ASSERT_EQ(peer.status, 0) << peer.output;
        Core::Ptr<ZR::Interfaces::ICrs> slovenia;
        ASSERT_TRUE(ZRSpatialProjection_CreateCrsFromEpsg(3794, slovenia.GetAddressOf(), nullptr));
        std::istringstream lines(peer.output);
        std::string word;
        int same = 0, places = 0;
        while (lines >> word) {
            if (word == "same") {
                ++same;
            } else if (word == "place") {
                double x = 0, y = 0;
                std::string names;
                lines >> x >> y >> names;
                std::string found;
                // The points are in EPSG:3794, so the search needs that system passed along to
                // compare them with the regions stored in WGS 84.
                for (const std::string& name : AtPoint(*database, x, y, slovenia.GetRaw()))
                    found += (found.empty() ? "" : ",") + name;
                EXPECT_EQ(found, names) << x << " " << y;
                ++places;
            } else {
                // The words "differs" and the name after it, or any traceback text, end up here
                // and fail with the full output.
                ADD_FAILURE() << word << peer.output;
            }
        }
        EXPECT_EQ(same, 12);
        EXPECT_EQ(places, 12);
    }
}

// A layer of another origin whose shape cannot be a region (a line) is refused before any region
// is made: nothing half-made stays pending.
TEST(IndicatorRegionLayers, AShapeThatCannotBeStoredLeavesNothingPending) {
    DatabasePtr database = InMemory();
    AddRegion(*database, {{Box(0, 0, 1, 1)}}, "own");
    Core::Ptr<ZR::Interfaces::IShapeLayer> lines;
    Checked([&](Core::IErrorCode** e) { return ZRSpatialShape_CreateShapeLayer(2, lines.GetAddressOf(), e); });
    const std::string wkt = "LINESTRING(0 0,1 1)";
    // The creation is asserted, because an empty layer would give the save nothing to refuse.
    ASSERT_NE(lines->CreateShapeObjectFromWkt(wkt.c_str(), wkt.size()), nullptr);
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) { database->SaveRegionsFromLayer(lines.GetRaw(), e); }),
              "ShapeObject is not of polygon type");
    EXPECT_EQ(database->GetRegionCount(nullptr), 1);
}

TEST(IndicatorRegionLayers, SavingALayerTwiceAddsItsNewRegionsOnce) {
    DatabasePtr source = InMemory();
    AddRegion(*source, {{Box(0, 0, 1, 1)}}, "a");
    AddRegion(*source, {{Box(0, 0, 2, 2)}}, "b");
    DatabasePtr target = InMemory();
    AddRegion(*target, {{Box(9, 9, 10, 10)}}, "own");
    Save(*target);
    // With the cache cleared, the database has to find out from the file that Fid 1 is in use.
    Checked([&](Core::IErrorCode** e) { return target->ClearCache(e); });
    LayerPtr layer = RegionsLayer(*target);
    // The layer is made by the target but filled by the source, so its shapes carry Fids that were
    // given out by another database.
    Checked([&](Core::IErrorCode** e) { return source->LoadRegionsIntoLayer(layer.GetRaw(), e); });
    ASSERT_EQ(layer->GetShapeObjectCount(), 2);
    // The shapes carry the source's Fids 1 and 2; 1 is taken in the target's file.
    for (int i = 0; i < 2; ++i)
        layer->GetShapeObject(i)->SetModified(true);
    // Shape 1 meets the stored region of the same Fid and overwrites it, shape 2 finds none and
    // becomes a new region. That makes 2 regions, not 3.
    Checked([&](Core::IErrorCode** e) { return target->SaveRegionsFromLayer(layer.GetRaw(), e); });
    EXPECT_EQ(target->GetRegionCount(nullptr), 2) << "Fid 1 names the stored region, Fid 2 is new";
    EXPECT_EQ(Attribute(*layer->GetShapeObject(1), "Fid").ToInt64(), 2);
    Save(*target);
    Checked([&](Core::IErrorCode** e) { return target->ClearCache(e); });
    for (int i = 0; i < 2; ++i)
        layer->GetShapeObject(i)->SetModified(true);
    // The second save is made with both shapes marked again, so it really writes. Both Fids are
    // now in the file, and the count stays at 2.
    Checked([&](Core::IErrorCode** e) { return target->SaveRegionsFromLayer(layer.GetRaw(), e); });
    Save(*target);
    EXPECT_EQ(target->GetRegionCount(nullptr), 2);
    RowPtr row;
    ASSERT_TRUE(target->GetRegionById(1, row.GetAddressOf(), nullptr));
    // Region 1 was "own" and now bears the name of the source's first region.
    EXPECT_EQ(Text(row, "Name"), "a");
}

TEST(IndicatorRegionLayers, AShapeInAnotherSystemIsStoredInWgs84AsCs2csComputes) {
    DatabasePtr database = InMemory();
    // Written with EPSG:3794 coordinates; the layer then says so.
    AddRegion(*database, {{Box(500000, 100000, 500100, 100200)}}, "si");
    LayerPtr layer = RegionsLayer(*database);
    Checked([&](Core::IErrorCode** e) { return database->LoadRegionsIntoLayer(layer.GetRaw(), e); });
    Core::Ptr<ZR::Interfaces::ICrs> slovenia;
    ASSERT_TRUE(ZRSpatialProjection_CreateCrsFromEpsg(3794, slovenia.GetAddressOf(), nullptr));
    // This changes the system the layer claims to be in; the coordinates stay 500000 and 100000.
    // The save then has to transform them to EPSG:4326.
    layer->SetSourceCrs(slovenia.GetRaw());
    // Marks the shape so that the save writes it; its attributes have not been touched.
    layer->GetShapeObject(0)->SetModified(true);
    Checked([&](Core::IErrorCode** e) { return database->SaveRegionsFromLayer(layer.GetRaw(), e); });
    RowPtr row;
    ASSERT_TRUE(database->GetRegionById(1, row.GetAddressOf(), nullptr));
    const std::vector<std::uint8_t> bytes = GeometryOf(row);
    const GeopackageGeometryInstance view(bytes.data(), bytes.size());
    EXPECT_EQ(view.GetFlags(), 0x05);
    EXPECT_EQ(view.GetSrsId(), 4326);
    const auto polygons = view.ReadPolygons();
    ASSERT_EQ(polygons.size(), 1u);
    // The five points repeat the ring that Box builds, with the same start, direction and closing
    // point, because the comparison below goes point by point.
    const std::string peer = ZrTesting::RunShell(
        "printf '500000 100000\\n500100 100000\\n500100 100200\\n500000 100200\\n500000 100000\\n' | cs2cs -f %.12f "
        "EPSG:3794 EPSG:4326");
    std::istringstream lines(peer);
    // cs2cs prints latitude, longitude and height. The height has to be read as well, or the next
    // line would start one number too early.
    for (const auto& point : polygons[0][0]) {
        double lat = 0, lon = 0, h = 0;
        ASSERT_TRUE(lines >> lat >> lon >> h) << peer;
        // 1 mm is about 9e-9 degrees of latitude.
        EXPECT_NEAR(point.x, lon, 1.3e-8);
        EXPECT_NEAR(point.y, lat, 9e-9);
    }
}

} // namespace
