/*
 * Checks the spatial filter operations, the polyline relations, and the reading of filter operands
 * from text, WKB, GeoPackage blobs and shapes. Operands are first turned into a FilterGeometry, a
 * class number with a list of parts, and two of these are then passed to EvaluateSpatialOperation
 * with an operation code. One test compares the results with a table of expected answers, others
 * fix single edge cases by hand. The operand tests also show what a layer adds: operands outside
 * its extent can be emptied, and text in another coordinate system is transformed into that of the
 * layer.
 */
#include <ZR/Spatial/Shape/GeopackageGeometryInstance.h>
#include <ZR/Spatial/Shape/PolylineRelations.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/SpatialPredicates.h>
#include <ZR/Spatial/Shape/Wkb.h>
#include <ZR/Spatial/Shape/Wkt.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/Errors.h>

#include <Data/Array.h>
#include <gtest/gtest.h>

#include <cstring>

#include <array>
#include <string>
#include <vector>

using namespace ZR::Spatial::Shape;
namespace Op = ZR::Spatial::Shape::SpatialOperation;

namespace {

// The order is significant: entry i belongs to the code Op::Intersects + i and to digit i of the
// GEOS column in the case file.
constexpr std::array<const char*, 8> OperationNames{"INTERSECTS", "DISJOINT", "EQUALS",   "TOUCHES",
                                                    "CROSSES",    "WITHIN",   "CONTAINS", "OVERLAPS"};

// Reads a text operand without a layer. Class 0 marks text that could not be read; the expectation
// then records the text but lets the test go on with the empty geometry.
FilterGeometry Wkt(const std::string& text) {
    FilterGeometry geometry = FilterGeometryFromText(nullptr, text);
    EXPECT_NE(geometry.Class, 0) << text;
    return geometry;
}

// The value comes first and the filter second. The order matters for WITHIN and CONTAINS, which
// are converses: the value is within the filter, or the value contains it.
bool Evaluate(const std::string& value, const std::string& filter, std::int32_t operation) {
    const FilterGeometry v = Wkt(value);
    const FilterGeometry f = Wkt(filter);
    return EvaluateSpatialOperation(v.Class, v.Parts, f.Class, f.Parts, operation);
}

// Built from the vector's data pointer and size, so the tests keep their points in named vectors
// for as long as the line is used.
Polyline Line(const std::vector<PolylinePoint>& points) { return {points.data(), points.size()}; }

} // namespace

// The table of ordinary cases agrees with GEOS except for the boundary readings each
// line lists (the GEOS column itself is checked by predicates_geos.py).
TEST(SpatialPredicates, AgreeWithGeosOnOrdinaryCases) {
    const auto cases = ZrTesting::ReadCaseFile(ZrTesting::CaseFolder("Predicates") / "cases.txt");
    // A case file that yields no cases would otherwise let the test pass without checking
    // anything.
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        // Fields 0 and 1 are the two geometries, field 2 the GEOS answers as one digit per
        // operation, and field 3 the operations on which the answers differ.
        ASSERT_GE(c.Fields.size(), 4u) << c.Where();
        const std::string& geos = c.Fields[2];
        // The commas on both ends allow a search for whole names: "TOUCHES,WITHIN" becomes
        // ",TOUCHES,WITHIN,", and an empty field becomes ",,", in which no name is found.
        const std::string differs = "," + c.Fields[3] + ",";
        ASSERT_EQ(geos.size(), OperationNames.size()) << c.Where();
        for (std::size_t i = 0; i < OperationNames.size(); ++i) {
            const bool ours = Evaluate(c.Fields[0], c.Fields[1], Op::Intersects + static_cast<std::int32_t>(i));
            const bool theirs = geos[i] == '1';
            const bool listed = differs.find("," + std::string(OperationNames[i]) + ",") != std::string::npos;
            // Works in both directions. A difference that is not listed fails, and so does a
            // listed one that no longer occurs, so the list in the case file has to be kept up to
            // date.
            EXPECT_EQ(ours != theirs, listed) << c.Where() << " " << OperationNames[i] << ": " << c.Fields[0] << " / "
                                              << c.Fields[1] << " gives " << ours;
        }
    }
}

TEST(SpatialPredicates, WrittenEdgeCases) {
    const std::string square = "POLYGON((0 0,2 0,2 2,0 2,0 0))";
    EXPECT_TRUE(Evaluate("POINT(1 1)", square, Op::Intersects));
    // The point lies on the right edge: the boundary belongs to the polygon for INTERSECTS.
    EXPECT_TRUE(Evaluate("POINT(2 1)", square, Op::Intersects));
    EXPECT_FALSE(Evaluate("POINT(3 1)", square, Op::Intersects));
    // z counts on lines, not in rings.
    EXPECT_FALSE(Evaluate("POINT Z(1 0 5)", "LINESTRING Z(0 0 0,2 0 0)", Op::Intersects));
    EXPECT_TRUE(Evaluate("POINT Z(1 1 5)", "POLYGON Z((0 0 0,2 0 0,2 2 0,0 2 0,0 0 0))", Op::Intersects));
    EXPECT_TRUE(Evaluate(square, "POINT(1 1)", Op::Contains));
    // Direction does not matter for lines, nor does the starting vertex for rings: on the next
    // line the same triangle starts at (1, 0) and not at (0, 0).
    EXPECT_TRUE(Evaluate("LINESTRING(0 0,1 1,2 2)", "LINESTRING(2 2,1 1,0 0)", Op::Equals));
    EXPECT_TRUE(Evaluate("POLYGON((0 0,1 0,1 1,0 0))", "POLYGON((1 0,1 1,0 0,1 0))", Op::Equals));
    // An unknown operation code throws, so it cannot be mistaken for a plain false.
    ZR_EXPECT_THROW_MESSAGE(Evaluate("POINT(1 1)", square, 4104), "Operation not implemented");
}

// Mended against the written walk: holes of the filter and later polygons of a
// multi-polygon count, and a line's last segment is tested for crossing.
TEST(SpatialPredicates, HolesMultiPartsAndLastSegments) {
    // A square from 0 to 10 with a hole from 4 to 6. The point (5, 5) is in the hole and therefore
    // outside the polygon.
    const std::string holed = "POLYGON((0 0,10 0,10 10,0 10,0 0),(4 4,6 4,6 6,4 6,4 4))";
    EXPECT_FALSE(Evaluate("POINT(5 5)", holed, Op::Intersects));
    EXPECT_TRUE(Evaluate("POINT(5 5)", holed, Op::Disjoint));
    // The edge of the hole still belongs to the polygon, just like its outer edge.
    EXPECT_TRUE(Evaluate("POINT(4 5)", holed, Op::Intersects));
    EXPECT_TRUE(
        Evaluate("POINT(5 5)", "MULTIPOLYGON(((0 0,1 0,1 1,0 1,0 0)),((4 4,6 4,6 6,4 6,4 4)))", Op::Intersects));
    // No vertex of the line lies in the square, and its first segment runs past at x = -1. Only
    // the last segment, along y = 1 from -1 to 3, crosses it, so leaving that segment out would
    // give false.
    EXPECT_TRUE(Evaluate("LINESTRING(-1 -1,-1 1,3 1)", "POLYGON((0 0,2 0,2 2,0 2,0 0))", Op::Intersects));
    // WITHIN is the converse of CONTAINS, for values of lower dimension too.
    EXPECT_TRUE(Evaluate("POINT(1 1)", "POLYGON((0 0,2 0,2 2,0 2,0 0))", Op::Within));
    EXPECT_FALSE(Evaluate("POINT(5 5)", holed, Op::Within));
    // The line ends at (2, 2), well before the hole begins at 4.
    EXPECT_TRUE(Evaluate("LINESTRING(1 1,2 2)", holed, Op::Within));
    // Lines that share a stretch or an end meet.
    EXPECT_TRUE(Evaluate("LINESTRING(0 0,1 0)", "LINESTRING(1 0,2 0)", Op::Intersects));
    // The shared end (1, 0) counts for INTERSECTS and TOUCHES alike.
    EXPECT_TRUE(Evaluate("LINESTRING(0 0,1 0)", "LINESTRING(1 0,2 0)", Op::Touches));
}

TEST(SpatialPredicates, Operands) {
    // A WKB operand far outside the layer's extent is kept for DISJOINT only; without a
    // layer nothing is outside.
    const std::vector<std::uint8_t> wkb{1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0x40};
    const FilterGeometry point = FilterGeometryFromWkb(wkb.data(), wkb.size());
    EXPECT_EQ(point.Class, 1);
    ASSERT_EQ(point.Parts.size(), 1u);
    EXPECT_EQ(point.Parts[0].Points[0].x, 1.0);
    EXPECT_EQ(point.Parts[0].Points[0].y, 2.0);
    // Big-endian type word, unreadable bytes and short arrays.
    const std::vector<std::uint8_t> bigEndian{0, 0, 0, 0, 1, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(FilterGeometryFromWkb(bigEndian.data(), bigEndian.size()).Class, 1);
    const std::vector<std::uint8_t> truncated{1, 2, 0, 0, 0, 9, 0, 0, 0};
    EXPECT_TRUE(FilterGeometryFromWkb(truncated.data(), truncated.size()).Parts.empty());
    // Without a layer, a string value is read as geometry text. Text that cannot be parsed and
    // values that are no geometry, such as the number 42, give class 0 and no exception.
    EXPECT_EQ(FilterGeometryFromValue(nullptr, ::Data::Variant::FromString("POINT(1 2)"), false).Class, 1);
    EXPECT_EQ(FilterGeometryFromValue(nullptr, ::Data::Variant::FromString("POINT(1"), false).Class, 0);
    EXPECT_EQ(FilterGeometryFromValue(nullptr, ::Data::Variant(42), false).Class, 0);
    // An empty operand: everything false but DISJOINT.
    const FilterGeometry empty;
    const FilterGeometry v = Wkt("POINT(1 1)");
    // Relies on the operation codes running without gaps from Intersects to Overlaps.
    for (std::int32_t op = Op::Intersects; op <= Op::Overlaps; ++op)
        EXPECT_EQ(EvaluateSpatialOperation(v.Class, v.Parts, empty.Class, empty.Parts, op), op == Op::Disjoint) << op;
    // Text parts carry the hole role into the first flag byte.
    const FilterGeometry holed = Wkt("POLYGON((0 0,10 0,10 10,0 0),(1 1,2 1,2 2,1 1))");
    // The outer ring comes first and its hole second; both checks below depend on this order.
    ASSERT_EQ(holed.Parts.size(), 2u);
    EXPECT_EQ(holed.Parts[1].Hole, 1);
    EXPECT_EQ(holed.Parts[1].Flags[0][0], 1);
}

TEST(PolylineRelations, WrittenEdgeCases) {
    const std::vector<PolylinePoint> forward{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const std::vector<PolylinePoint> backward{{2, 0, 0}, {1, 0, 0}, {0, 0, 0}};
    const std::vector<PolylinePoint> ring{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}};
    const std::vector<PolylinePoint> rotated{{1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 0, 0}};
    // The ring walked the other way, and starting from its second vertex, so equality has to allow
    // a turned start and a turned direction together.
    const std::vector<PolylinePoint> reversed{{1, 0, 0}, {0, 0, 0}, {1, 1, 0}, {1, 0, 0}};
    // Has as many points as the ring and the same first three, but does not return to its start,
    // so neither the count nor the beginning is enough to decide.
    const std::vector<PolylinePoint> open{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.5, 0.5, 0}};
    EXPECT_TRUE(PolylinesEqual(Line(forward), Line(backward)));
    EXPECT_TRUE(PolylinesEqual(Line(ring), Line(rotated)));
    EXPECT_TRUE(PolylinesEqual(Line(ring), Line(reversed)));
    EXPECT_FALSE(PolylinesEqual(Line(ring), Line(open)));
    // Two-point lines: reversed is equal, and no wrap-around reads a shifted line as equal.
    const std::vector<PolylinePoint> ab{{0, 0, 0}, {1, 0, 0}}, ba{{1, 0, 0}, {0, 0, 0}};
    EXPECT_TRUE(PolylinesEqual(Line(ab), Line(ba)));
    const std::vector<PolylinePoint> abc{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, bca{{1, 0, 0}, {2, 0, 0}, {0, 0, 0}};
    // The same points shifted by one place. Only closed rings may start at another vertex; for an
    // open line the shift describes a different path.
    EXPECT_FALSE(PolylinesEqual(Line(abc), Line(bca)));
    // z: ignored for equality, counted on segments.
    const std::vector<PolylinePoint> lifted{{0, 0, 5}, {1, 0, 5}, {2, 0, 5}};
    EXPECT_TRUE(PolylinesEqual(Line(forward), Line(lifted)));
    // The point is above the middle of the segment in x and y, but 5 away in z, and so is not on
    // it.
    EXPECT_FALSE(PointOnSegment({1, 0, 5}, {0, 0, 0}, {2, 0, 0}));
    EXPECT_TRUE(PointOnSegment({1, 0, 0}, {0, 0, 0}, {2, 0, 0}));
    const std::vector<PolylinePoint> left{{0, 0, 0}, {1, 0, 0}}, right{{1, 0, 0}, {2, 0, 0}};
    const std::vector<PolylinePoint> a{{0, 0, 0}, {2, 2, 0}}, b{{0, 2, 0}, {2, 0, 0}};
    EXPECT_TRUE(PolylinesTouch(Line(left), Line(right)));
    // The diagonals cross at (1, 1), inside both lines. Touching is true for left and right, which
    // meet only at their ends.
    EXPECT_FALSE(PolylinesTouch(Line(a), Line(b)));
    const std::vector<PolylinePoint> whole{{0, 0, 0}, {2, 0, 0}}, inner{{0.5, 0, 0}, {1.5, 0, 0}};
    EXPECT_TRUE(PolylineContains(Line(whole), Line(inner)));
    // The inner line runs from 0.5 to 1.5 and passes the vertex at 1, so no single segment of the
    // outer line covers it; two neighbouring segments together do.
    EXPECT_TRUE(PolylineContains(Line(forward), Line(inner)));
    EXPECT_FALSE(PolylineContains(Line(inner), Line(whole)));
    EXPECT_TRUE(SegmentsShareOneEndpoint({0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}));
    // Identical segments share both ends, and the relation asks for exactly one.
    EXPECT_FALSE(SegmentsShareOneEndpoint({0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0, 0}));
    const std::vector<PolylinePoint> overlap{{1, 0, 0}, {3, 0, 0}};
    // The lines have the stretch from 1 to 2 in common. Left and right on the next line meet in
    // one point only, which is not enough here, although PolylinesTouch accepts it.
    EXPECT_TRUE(PolylinesTouchAlong(Line(whole), Line(overlap)));
    EXPECT_FALSE(PolylinesTouchAlong(Line(left), Line(right)));
}

namespace {

::Data::Variant Bytes(const std::vector<std::uint8_t>& bytes) {
    ::Data::Array array;
    array.GetInterface()->Assign(bytes.data(), 1, bytes.size());
    return ::Data::Variant(array.GetInterface());
}

// Builds the 21 bytes of a WKB point: a 5-byte header, then x at offset 5 and y at offset 13. The
// doubles are copied in the byte order of the machine while the header is fixed to little-endian,
// so the helper presumes a little-endian machine.
std::vector<std::uint8_t> PointWkb(double x, double y) {
    std::vector<std::uint8_t> wkb{1, 1, 0, 0, 0};
    wkb.resize(21);
    std::memcpy(wkb.data() + 5, &x, 8);
    std::memcpy(wkb.data() + 13, &y, 8);
    return wkb;
}

} // namespace

// Blobs, WKB and shapes outside the layer's extent become empty; plain WKB is kept for
// DISJOINT.
TEST(SpatialPredicates, OperandsAgainstTheLayerExtent) {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    auto* square = layer->AddNewShapeObject();
    const std::vector<ShapePart::Point> ring{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}};
    square->AddPartPoints(ring.data(), static_cast<std::int32_t>(ring.size()), false);
    // Has to follow the adding of the points, since the operands below are compared with this
    // extent, 0 to 10 in x and y.
    layer->RecalculateExtent();

    const auto far = Bytes(PointWkb(100, 100));
    EXPECT_TRUE(FilterGeometryFromValue(layer.GetRaw(), far, false).Parts.empty());
    // The last argument is what keeps the far point: the same bytes are emptied with false and
    // kept with true. The point (5, 5) lies inside the extent and is kept with false as well.
    EXPECT_EQ(FilterGeometryFromValue(layer.GetRaw(), far, true).Parts.size(), 1u);
    EXPECT_EQ(FilterGeometryFromValue(layer.GetRaw(), Bytes(PointWkb(5, 5)), false).Parts.size(), 1u);

    const auto wkb = PointWkb(100, 100);
    ZR::Spatial::Shape::Gpkg::GeopackageGeometryInstance blob({{100, 100, 0}, {100, 100, 0}}, 4326, wkb.size());
    // The constructor is given only the envelope, the system number and the size of the WKB, so
    // the geometry bytes have to be copied into the blob before its data is read.
    std::memcpy(blob.GetWkb(), wkb.data(), wkb.size());
    const std::vector<std::uint8_t> blobBytes(blob.GetData(), blob.GetData() + blob.GetSize());
    // Unlike plain WKB, a blob outside the extent is emptied even when the last argument is true.
    EXPECT_TRUE(FilterGeometryFromValue(layer.GetRaw(), Bytes(blobBytes), true).Parts.empty());
    const FilterGeometry v = Wkt("POINT(1 1)");
    const FilterGeometry empty = FilterGeometryFromValue(layer.GetRaw(), Bytes(blobBytes), true);
    // Emptying the operand does not change the answer, because an empty operand is disjoint from
    // everything.
    EXPECT_TRUE(EvaluateSpatialOperation(v.Class, v.Parts, empty.Class, empty.Parts, Op::Disjoint));

    const ::Data::Variant shape{Core::Ptr<ZR::Interfaces::IShapeObject>(square)};
    const FilterGeometry fromShape = FilterGeometryFromValue(layer.GetRaw(), shape, false);
    // The class of a shape operand matches the kind of its layer, here 3, and all five points of
    // the ring arrive, the closing one included.
    EXPECT_EQ(fromShape.Class, 3);
    ASSERT_EQ(fromShape.Parts.size(), 1u);
    EXPECT_EQ(fromShape.Parts[0].Points.size(), ring.size());
    EXPECT_TRUE(FilterGeometryFromValue(layer.GetRaw(), Bytes({1, 2}), false).Parts.empty());
}

// An EWKT operand in another system is moved into the layer's system.
TEST(SpatialPredicates, EwktOperandsAreTransformed) {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(1);
    const auto wgs84 = CrsFromEpsgCode(4326);
    // Without the layer's system the transformation below would have no target, so the test stops
    // here.
    ASSERT_FALSE(wgs84.IsEmpty());
    layer->SetSourceCrs(wgs84.GetRaw());
    // The x value is the length in metres of one degree along the equator in EPSG:3857, so in the
    // layer's degrees the point is (1, 0).
    const FilterGeometry point = FilterGeometryFromText(layer.GetRaw(), "SRID=3857;POINT(111319.49079327357 0)");
    ASSERT_EQ(point.Parts.size(), 1u);
    EXPECT_NEAR(point.Parts[0].Points[0].x, 1.0, 1e-9);
    EXPECT_NEAR(point.Parts[0].Points[0].y, 0.0, 1e-9);
    const FilterGeometry plain = FilterGeometryFromText(layer.GetRaw(), "POINT(5 6)");
    // Text without an SRID is taken to be in the layer's system already, and its coordinates stay
    // as they are.
    EXPECT_EQ(plain.Parts[0].Points[0].x, 5.0);
}
