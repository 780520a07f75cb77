/*
 * Holds the spatial predicates, the DE-9IM matrix and the polyline helpers against two kinds of
 * reference: GEOS, and answers written out by hand. The GEOS comparisons take pairs from case
 * files or seeded generators; where a script supplies the answers, the pairs go to a temporary
 * file and its output is read back in the same order, one record per pair. Where the library reads
 * boundaries differently from GEOS, the expected answer is adjusted before comparing. The
 * remaining tests cover how text, WKB, blobs and shapes become operands, with and without a layer.
 */
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Relations/PolylineRelations.h>
#include <ZR/Spatial/Relations/SpatialPredicates.h>
#include <ZR/Spatial/Relations/SpatialRelate.h>
#include <ZR/Spatial/Shape/Gpkg/GeopackageGeometryInstance.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/Wkb.h>
#include <ZR/Spatial/Shape/Wkt.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/Errors.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <Data/Array.h>
#include <gtest/gtest.h>

#include <cstring>

#include <array>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace ZR::Spatial::Shape;
namespace Op = ZR::Spatial::Shape::SpatialOperation;

namespace {

// The position of a name is its offset from Op::Intersects and also its column in the GEOS answer
// strings, so the order must not change.
constexpr std::array<const char*, 8> OperationNames{"INTERSECTS", "DISJOINT", "EQUALS",   "TOUCHES",
                                                    "CROSSES",    "WITHIN",   "CONTAINS", "OVERLAPS"};

// Class 0 marks text that could not be read. The check is an EXPECT because ASSERT cannot be used
// in a function that returns a value; the test goes on with the unreadable geometry after the
// failure is recorded.
FilterGeometry Wkt(const std::string& text) {
    FilterGeometry geometry = FilterGeometryFromText(nullptr, text);
    EXPECT_NE(geometry.Class, 0) << text;
    return geometry;
}

// The value comes first and the filter second, which matters for WITHIN and CONTAINS.
bool Evaluate(const std::string& value, const std::string& filter, std::int32_t operation) {
    const FilterGeometry v = Wkt(value);
    const FilterGeometry f = Wkt(filter);
    return EvaluateSpatialOperation(v.Class, v.Parts, f.Class, f.Parts, operation);
}

// Callers pass named vectors, so the pointer handed over stays valid for the whole comparison.
Polyline Line(const std::vector<PolylinePoint>& points) { return {points.data(), points.size()}; }

} // namespace

// The table of ordinary cases agrees with GEOS except for the boundary readings each
// line lists (the GEOS column itself is checked by Testing/Data/Predicates/predicates_geos.py).
TEST(SpatialPredicates, AgreeWithGeosOnOrdinaryCases) {
    const auto cases = ZrTesting::ReadCaseFile(ZrTesting::CaseFolder("Predicates") / "predicates.cases");
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        ASSERT_GE(c.Fields.size(), 4u) << c.Where();
        const std::string& geos = c.Fields[2];
        // Commas on both ends let the first and last names of the list be found like those in the
        // middle; an empty field becomes ",," and lists nothing.
        const std::string differs = "," + c.Fields[3] + ",";
        ASSERT_EQ(geos.size(), OperationNames.size()) << c.Where();
        for (std::size_t i = 0; i < OperationNames.size(); ++i) {
            const bool ours = Evaluate(c.Fields[0], c.Fields[1], Op::Intersects + static_cast<std::int32_t>(i));
            const bool theirs = geos[i] == '1';
            const bool listed = differs.find("," + std::string(OperationNames[i]) + ",") != std::string::npos;
            // This compares two booleans, so it fails both for a difference that is not listed and
            // for a listed one that no longer occurs.
            EXPECT_EQ(ours != theirs, listed) << c.Where() << " " << OperationNames[i] << ": " << c.Fields[0] << " / "
                                              << c.Fields[1] << " gives " << ours;
        }
    }
}

namespace {

// Random shapes on a 7 x 7 grid of integers, so that shared edges, vertices and stretches
// are common: points, lines (some of them closed rings), polygons with and without holes,
// and multi-polygons of two apart polygons.
class GridShapes {
public:
    // Every shape comes from one random sequence, so adding or removing a draw anywhere changes
    // all the shapes after it. The standard fixes the output of mt19937 but not that of
    // uniform_int_distribution, so another standard library may give other shapes for the same
    // seed.
    explicit GridShapes(unsigned seed) : m_random(seed) {}

    std::string Any() {
        switch (Pick(3)) {
        case 0: return Points();
        case 1: return Lines();
        default: return Polygons();
        }
    }

private:
    // Gives 0 to count - 1. The count must be at least 1, since a distribution whose upper bound
    // is below its lower one is undefined; the callers' arithmetic keeps to that.
    int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(m_random); }
    int Coordinate() { return Pick(7); }
    static std::string Xy(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

    std::string Points() {
        // One to three points; a multipoint may hold the same point twice.
        const int count = 1 + Pick(3);
        if (count == 1)
            return "POINT(" + Xy(Coordinate(), Coordinate()) + ")";
        std::string text = "MULTIPOINT(";
        for (int i = 0; i < count; ++i)
            text += (i ? ",(" : "(") + Xy(Coordinate(), Coordinate()) + ")";
        return text + ")";
    }

    std::string Path() {
        const int count = 2 + Pick(3);
        int x = Coordinate(), y = Coordinate();
        std::string text = "(" + Xy(x, y);
        for (int i = 1; i < count; ++i) {
            int nx = 0, ny = 0;
            // Drawing again until the point differs from the one before keeps out segments of no
            // length. The path may still cross itself or come back to an earlier vertex.
            do {
                nx = Coordinate();
                ny = Coordinate();
            } while (nx == x && ny == y);
            x = nx;
            y = ny;
            text += "," + Xy(x, y);
        }
        return text + ")";
    }

    // Needs x0 < x1 and y0 < y1; the ring then runs counter-clockwise and repeats its first point
    // to close.
    static std::string Box(int x0, int y0, int x1, int y1) {
        return "(" + Xy(x0, y0) + "," + Xy(x1, y0) + "," + Xy(x1, y1) + "," + Xy(x0, y1) + "," + Xy(x0, y0) + ")";
    }

    // A box at least size wide and high.
    std::array<int, 4> RandomBox(int size) {
        // With size 3, x0 is 0 to 3. At x0 = 0 the far side is 3 + Pick(4), so 3 to 6; at x0 = 3
        // it is 6 + Pick(1), which is 6. The box thus stays on the grid and Pick's argument stays
        // at least 1.
        const int x0 = Pick(7 - size), y0 = Pick(7 - size);
        return {x0, y0, x0 + size + Pick(7 - size - x0), y0 + size + Pick(7 - size - y0)};
    }

    std::string Lines() {
        // One draw in four gives two paths, one a closed box outline, and the other two a single
        // path.
        switch (Pick(4)) {
        case 0: return "MULTILINESTRING(" + Path() + "," + Path() + ")";
        case 1: {
            const auto b = RandomBox(1);
            return "LINESTRING" + Box(b[0], b[1], b[2], b[3]);
        }
        default: return "LINESTRING" + Path();
        }
    }

    std::string Polygons() {
        switch (Pick(4)) {
        case 0: {
            const auto b = RandomBox(1);
            return "POLYGON(" + Box(b[0], b[1], b[2], b[3]) + ")";
        }
        case 1: {
            int x[3], y[3];
            // Equal products mean the three corners lie on one line or coincide, and they are
            // drawn again. The numbers are small integers, so the test is exact; the triangle may
            // wind either way.
            do {
                for (int i = 0; i < 3; ++i) {
                    x[i] = Coordinate();
                    y[i] = Coordinate();
                }
            } while ((x[1] - x[0]) * (y[2] - y[0]) == (y[1] - y[0]) * (x[2] - x[0]));
            return "POLYGON((" + Xy(x[0], y[0]) + "," + Xy(x[1], y[1]) + "," + Xy(x[2], y[2]) + "," + Xy(x[0], y[0]) +
                   "))";
        }
        case 2: {
            // A hole inside the box, apart from its edges or touching one.
            const auto b = RandomBox(3);
            // A box at least 3 wide is needed to leave room. From 0 to 3, the hole can only run
            // from 1 to 2; from 0 to 6, hx0 is 1 to 4 and hx1 is hx0 + 1 to 5.
            const int hx0 = b[0] + 1 + Pick(b[2] - b[0] - 2), hy0 = b[1] + 1 + Pick(b[3] - b[1] - 2);
            const int hx1 = hx0 + 1 + Pick(b[2] - hx0 - 1), hy1 = hy0 + 1 + Pick(b[3] - hy0 - 1);
            return "POLYGON(" + Box(b[0], b[1], b[2], b[3]) + "," + Box(hx0, hy0, hx1, hy1) + ")";
        }
        default: {
            // The split keeps the two boxes apart in x whatever their heights. With split = 4 the
            // first ends at x = 3 and the second starts at 4 or 5 and ends at 6, so they cannot
            // share an edge or a corner.
            const int split = 2 + Pick(3);
            const int y0 = Pick(5), y1 = y0 + 1 + Pick(6 - y0);
            const int v0 = Pick(5), v1 = v0 + 1 + Pick(6 - v0);
            return "MULTIPOLYGON((" + Box(Pick(split - 1), y0, split - 1 + Pick(1), y1) + "),(" +
                   Box(split + Pick(6 - split), v0, 6, v1) + "))";
        }
        }
    }

    std::mt19937 m_random;
};

// The answers this library gives where GEOS gives geos (the boundary readings listed in
// SpatialPredicates.h), from GEOS's own answers and facts.
std::string KeptReadings(std::string geos, const std::string& facts, std::uint8_t cV, std::uint8_t cF) {
    // Indexes into the answer string, in the order of OperationNames.
    enum { Intersects, Disjoint, Equals, Touches, Crosses, Within, Contains, Overlaps };
    // Both answers are read before anything is overwritten, because the steps below change these
    // columns and still need what GEOS said.
    const bool crosses = geos[Crosses] == '1', overlaps = geos[Overlaps] == '1';
    // The facts are '0' or '1' characters too and replace the answer outright: the first for
    // points as the value, the second, below, for points as the filter.
    if (cV == 1)
        geos[Within] = facts[0];
    if (cF == 1)
        geos[Contains] = facts[1];
    // With points on either side CROSSES is false here. Where the value alone is points, the next
    // step passes what GEOS called crossing on to OVERLAPS.
    if (cV == 1 || cF == 1)
        geos[Crosses] = '0';
    if (cV == 1 && cF != 1)
        geos[Overlaps] = crosses ? '1' : '0';
    // A line against a polygon is changed only when the third fact holds as well: an answer of
    // crossing alone then becomes touching and overlapping. Without that fact the GEOS answers
    // stay as they are.
    if (cV == 2 && cF == 3 && crosses && facts[2] == '1') {
        geos[Touches] = '1';
        geos[Crosses] = '0';
        geos[Overlaps] = '1';
    }
    // Two polygons that overlap are also said to cross; OVERLAPS itself is kept.
    if (cV == 3 && cF == 3)
        geos[Crosses] = overlaps ? '1' : '0';
    // The reverse order, polygon against line, is not a mirror of the line case above: CROSSES
    // stays and OVERLAPS copies it.
    if (cV == 3 && cF == 2)
        geos[Overlaps] = crosses ? '1' : '0';
    return geos;
}

} // namespace

// The matrix on the classes of relate.cases is GEOS's (through shapely).
TEST(SpatialRelate, CaseClassesMatchGeos) {
    const auto cases = ZrTesting::ReadCaseFile(ZrTesting::CaseFolder("Predicates") / "relate.cases");
    ASSERT_FALSE(cases.empty());
    ZrTesting::TempFolder folder;
    const auto list = folder.Path() / "pairs.txt";
    {
        // The inner block closes the stream, so the pairs are fully written before the script
        // opens the file.
        std::ofstream out(list);
        for (const auto& c : cases)
            out << c.Fields.at(0) << "\t" << c.Fields.at(1) << "\n";
    }
    const auto run =
        ZrTesting::RunCommand({"/usr/bin/python3", (ZrTesting::CaseFolder("Predicates") / "relate_shapely.py").string(),
                               list.string(), "--self-touching"});
    ASSERT_EQ(run.status, 0) << "shapely (/usr/bin/python3) did not answer";
    std::istringstream lines(run.output);
    for (const auto& c : cases) {
        std::string answers, matrix;
        // The predicate answers are read just to reach the matrix behind them; this test does not
        // compare them.
        ASSERT_TRUE(lines >> answers >> matrix) << c.Where();
        // A dash stands for a pair without a matrix. The random test below passes over such pairs,
        // but here each case must have one.
        ASSERT_NE(matrix, "-") << c.Where();
        const FilterGeometry v = FilterGeometryFromText(nullptr, c.Fields[0]);
        const FilterGeometry f = FilterGeometryFromText(nullptr, c.Fields[1]);
        EXPECT_EQ(Relate(v.Class, v.Parts, f.Class, f.Parts).ToString(), matrix)
            << c.Where() << ": " << c.Fields[0] << " / " << c.Fields[1];
    }
}

// Random pairs of grid shapes: the matrix of where they meet is GEOS's (for lines that do
// not cross themselves), and the predicates
// are GEOS's but for the library's own boundary readings.
TEST(SpatialPredicates, AgreeWithGeosOnRandomGridShapes) {
    GridShapes shapes(52);
    std::vector<std::pair<std::string, std::string>> pairs;
    // Every tenth pair, 200 of the 2000, sets a shape against itself, since two independent draws
    // would seldom be equal.
    for (int i = 0; i < 2000; ++i) {
        std::string value = shapes.Any();
        // Some pairs are a shape and itself.
        std::string filter = i % 10 == 0 ? value : shapes.Any();
        pairs.emplace_back(std::move(value), std::move(filter));
    }
    ZrTesting::TempFolder folder;
    const auto list = folder.Path() / "pairs.txt";
    {
        std::ofstream out(list);
        for (const auto& [value, filter] : pairs)
            out << value << "\t" << filter << "\n";
    }
    const auto run = ZrTesting::RunCommand(
        {"/usr/bin/python3", (ZrTesting::CaseFolder("Predicates") / "relate_shapely.py").string(), list.string()});
    ASSERT_EQ(run.status, 0) << "shapely (/usr/bin/python3) did not answer";
    std::istringstream lines(run.output);
    // Counts the pairs that have a matrix. Without the check at the end, a run in which the script
    // answered nothing but dashes would pass with no matrix compared.
    std::size_t compared = 0;
    for (const auto& [value, filter] : pairs) {
        std::string answers, matrix;
        ASSERT_TRUE(lines >> answers >> matrix);
        // Eight predicate answers followed by the three facts KeptReadings needs; the string is
        // split at 8 below.
        ASSERT_EQ(answers.size(), 11u);
        const FilterGeometry v = Wkt(value);
        const FilterGeometry f = Wkt(filter);
        SCOPED_TRACE(value + " / " + filter + ", GEOS " + answers + " " + matrix);
        if (matrix != "-") {
            ++compared;
            EXPECT_EQ(Relate(v.Class, v.Parts, f.Class, f.Parts).ToString(), matrix);
        }
        const std::string expected = KeptReadings(answers.substr(0, 8), answers.substr(8), v.Class, f.Class);
        std::string ours;
        // The operation codes follow one another in the order of the answer string, so appending
        // in this loop lines up with the expected text. The predicates are compared even for pairs
        // without a matrix.
        for (std::int32_t op = Op::Intersects; op <= Op::Overlaps; ++op)
            ours += EvaluateSpatialOperation(v.Class, v.Parts, f.Class, f.Parts, op) ? '1' : '0';
        EXPECT_EQ(ours, expected);
    }
    // The generator makes enough pairs without self-crossing lines to check the matrix.
    EXPECT_GT(compared, pairs.size() / 2);
}

TEST(SpatialPredicates, WrittenEdgeCases) {
    const std::string square = "POLYGON((0 0,2 0,2 2,0 2,0 0))";
    EXPECT_TRUE(Evaluate("POINT(1 1)", square, Op::Intersects));
    EXPECT_TRUE(Evaluate("POINT(2 1)", square, Op::Intersects));
    EXPECT_FALSE(Evaluate("POINT(3 1)", square, Op::Intersects));
    // z counts on lines, not in rings.
    EXPECT_FALSE(Evaluate("POINT Z(1 0 5)", "LINESTRING Z(0 0 0,2 0 0)", Op::Intersects));
    // The same kind of point 5 above the shape as in the line case before it, but here z does not
    // keep it out.
    EXPECT_TRUE(Evaluate("POINT Z(1 1 5)", "POLYGON Z((0 0 0,2 0 0,2 2 0,0 2 0,0 0 0))", Op::Intersects));
    EXPECT_TRUE(Evaluate("POINT Z(1 1 1)", "LINESTRING Z(0 0 0,2 2 2)", Op::Intersects));
    // Neither 0.1 nor 0.3 is exact in binary, yet the three coordinates of each point are equal,
    // so the point still lies on the line.
    EXPECT_TRUE(Evaluate("POINT Z(0.1 0.1 0.1)", "LINESTRING Z(0 0 0,0.3 0.3 0.3)", Op::Intersects));
    // In x and y the point is the middle of the line, where z is 1, so it misses by z alone.
    EXPECT_FALSE(Evaluate("POINT Z(1 1 1.5)", "LINESTRING Z(0 0 0,2 2 2)", Op::Intersects));
    // A point exactly on a sloped line (its projection rounds off the line): GEOS 0FFFFF102.
    for (const auto& [point, line] :
         {std::pair{"POINT(6 12)", "LINESTRING(0 6,47 53)"}, std::pair{"POINT(34 26)", "LINESTRING(5 55,55 5)"},
          std::pair{"POINT(34 26)", "LINESTRING(55 5,5 55)"}, std::pair{"POINT(0.1 0.1)", "LINESTRING(0 0,0.3 0.3)"}}) {
        // For (6, 12) the line runs along (47, 47), and the point is 6/47 of the way, a fraction
        // doubles cannot hold. The leading 0 of the matrix says the point is inside the line;
        // rounding it off the line would put it outside.
        const FilterGeometry v = Wkt(point), f = Wkt(line);
        EXPECT_EQ(Relate(v.Class, v.Parts, f.Class, f.Parts).ToString(), "0FFFFF102") << point << " / " << line;
    }
    EXPECT_TRUE(Evaluate(square, "POINT(1 1)", Op::Contains));
    // Equality does not depend on the direction of a line nor, in the next case, on the vertex a
    // ring starts from.
    EXPECT_TRUE(Evaluate("LINESTRING(0 0,1 1,2 2)", "LINESTRING(2 2,1 1,0 0)", Op::Equals));
    EXPECT_TRUE(Evaluate("POLYGON((0 0,1 0,1 1,0 0))", "POLYGON((1 0,1 1,0 0,1 0))", Op::Equals));
    // An unknown operation throws instead of answering false.
    ZR_EXPECT_THROW_MESSAGE(Evaluate("POINT(1 1)", square, 4104), "Operation not implemented");
}

// Mended against the written walk: holes of the filter and later polygons of a
// multi-polygon count, and a line's last segment is tested for crossing.
TEST(SpatialPredicates, HolesMultiPartsAndLastSegments) {
    const std::string holed = "POLYGON((0 0,10 0,10 10,0 10,0 0),(4 4,6 4,6 6,4 6,4 4))";
    // The point is the middle of the hole, which spans 4 to 6, so it is outside the polygon; (4,
    // 5) below lies on the hole's edge and still belongs to it.
    EXPECT_FALSE(Evaluate("POINT(5 5)", holed, Op::Intersects));
    EXPECT_TRUE(Evaluate("POINT(5 5)", holed, Op::Disjoint));
    EXPECT_TRUE(Evaluate("POINT(4 5)", holed, Op::Intersects));
    EXPECT_TRUE(
        Evaluate("POINT(5 5)", "MULTIPOLYGON(((0 0,1 0,1 1,0 1,0 0)),((4 4,6 4,6 6,4 6,4 4)))", Op::Intersects));
    // The first segment stays at x = -1, clear of the square, and the last runs through it at y =
    // 1. A walk that stopped one segment early would answer false.
    EXPECT_TRUE(Evaluate("LINESTRING(-1 -1,-1 1,3 1)", "POLYGON((0 0,2 0,2 2,0 2,0 0))", Op::Intersects));
    // WITHIN is the converse of CONTAINS, for values of lower dimension too.
    EXPECT_TRUE(Evaluate("POINT(1 1)", "POLYGON((0 0,2 0,2 2,0 2,0 0))", Op::Within));
    EXPECT_FALSE(Evaluate("POINT(5 5)", holed, Op::Within));
    EXPECT_TRUE(Evaluate("LINESTRING(1 1,2 2)", holed, Op::Within));
    // Lines that share a stretch or an end meet.
    EXPECT_TRUE(Evaluate("LINESTRING(0 0,1 0)", "LINESTRING(1 0,2 0)", Op::Intersects));
    // The lines meet in (1, 0), an end of both, so they touch as well as intersect.
    EXPECT_TRUE(Evaluate("LINESTRING(0 0,1 0)", "LINESTRING(1 0,2 0)", Op::Touches));
}

TEST(SpatialPredicates, Operands) {
    // A WKB operand far outside the layer's extent is kept for DISJOINT only; without a
    // layer nothing is outside.
    const std::vector<std::uint8_t> wkb{1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0x40};
    const FilterGeometry point = FilterGeometryFromWkb(wkb.data(), wkb.size());
    EXPECT_EQ(point.Class, 1);
    // An ASSERT, because the next lines index the first part and must not run on an empty vector.
    ASSERT_EQ(point.Parts.size(), 1u);
    EXPECT_EQ(point.Parts[0].Points[0].x, 1.0);
    EXPECT_EQ(point.Parts[0].Points[0].y, 2.0);
    // Big-endian type word, unreadable bytes and short arrays.
    const std::vector<std::uint8_t> bigEndian{0, 0, 0, 0, 1, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(FilterGeometryFromWkb(bigEndian.data(), bigEndian.size()).Class, 1);
    const std::vector<std::uint8_t> truncated{1, 2, 0, 0, 0, 9, 0, 0, 0};
    // Bytes that cannot be read give a geometry without parts, not an exception.
    EXPECT_TRUE(FilterGeometryFromWkb(truncated.data(), truncated.size()).Parts.empty());
    EXPECT_EQ(FilterGeometryFromValue(nullptr, ::Data::Variant::FromString("POINT(1 2)"), false).Class, 1);
    // Text that breaks off and a value that is no geometry both give class 0.
    EXPECT_EQ(FilterGeometryFromValue(nullptr, ::Data::Variant::FromString("POINT(1"), false).Class, 0);
    EXPECT_EQ(FilterGeometryFromValue(nullptr, ::Data::Variant(42), false).Class, 0);
    // An empty operand: everything false but DISJOINT.
    const FilterGeometry empty;
    const FilterGeometry v = Wkt("POINT(1 1)");
    for (std::int32_t op = Op::Intersects; op <= Op::Overlaps; ++op)
        EXPECT_EQ(EvaluateSpatialOperation(v.Class, v.Parts, empty.Class, empty.Parts, op), op == Op::Disjoint) << op;
    // Text parts carry the hole role into the first flag byte.
    const FilterGeometry holed = Wkt("POLYGON((0 0,10 0,10 10,0 0),(1 1,2 1,2 2,1 1))");
    ASSERT_EQ(holed.Parts.size(), 2u);
    // Parts keep the order of the text: the outer ring is part 0 and the hole part 1.
    EXPECT_EQ(holed.Parts[1].Hole, 1);
    EXPECT_EQ(holed.Parts[1].Flags[0][0], 1);
}

TEST(PolylineRelations, WrittenEdgeCases) {
    const std::vector<PolylinePoint> forward{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const std::vector<PolylinePoint> backward{{2, 0, 0}, {1, 0, 0}, {0, 0, 0}};
    const std::vector<PolylinePoint> ring{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}};
    // The same ring started one vertex later. The repeated closing point changes with the start,
    // so a comparison position by position would fail.
    const std::vector<PolylinePoint> rotated{{1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 0, 0}};
    const std::vector<PolylinePoint> reversed{{1, 0, 0}, {0, 0, 0}, {1, 1, 0}, {1, 0, 0}};
    // As many points as the ring and the same first three, but it does not return to its start, so
    // it must not equal the ring.
    const std::vector<PolylinePoint> open{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.5, 0.5, 0}};
    EXPECT_TRUE(PolylinesEqual(Line(forward), Line(backward)));
    EXPECT_TRUE(PolylinesEqual(Line(ring), Line(rotated)));
    EXPECT_TRUE(PolylinesEqual(Line(ring), Line(reversed)));
    EXPECT_FALSE(PolylinesEqual(Line(ring), Line(open)));
    // Two-point lines: reversed is equal, and no wrap-around reads a shifted line as equal.
    const std::vector<PolylinePoint> ab{{0, 0, 0}, {1, 0, 0}}, ba{{1, 0, 0}, {0, 0, 0}};
    EXPECT_TRUE(PolylinesEqual(Line(ab), Line(ba)));
    // The second line has the points of the first, shifted by one. A new start is allowed on
    // closed rings alone; on an open line it is another path.
    const std::vector<PolylinePoint> abc{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, bca{{1, 0, 0}, {2, 0, 0}, {0, 0, 0}};
    EXPECT_FALSE(PolylinesEqual(Line(abc), Line(bca)));
    // z: ignored for equality, counted on segments.
    const std::vector<PolylinePoint> lifted{{0, 0, 5}, {1, 0, 5}, {2, 0, 5}};
    EXPECT_TRUE(PolylinesEqual(Line(forward), Line(lifted)));
    // The point is the middle of the segment in x and y but 5 above it.
    EXPECT_FALSE(PointOnSegment({1, 0, 5}, {0, 0, 0}, {2, 0, 0}));
    EXPECT_TRUE(PointOnSegment({1, 0, 0}, {0, 0, 0}, {2, 0, 0}));
    const std::vector<PolylinePoint> left{{0, 0, 0}, {1, 0, 0}}, right{{1, 0, 0}, {2, 0, 0}};
    const std::vector<PolylinePoint> a{{0, 0, 0}, {2, 2, 0}}, b{{0, 2, 0}, {2, 0, 0}};
    EXPECT_TRUE(PolylinesTouch(Line(left), Line(right)));
    // These lines cross at (1, 1), inside both, which is a crossing and not a touch.
    EXPECT_FALSE(PolylinesTouch(Line(a), Line(b)));
    const std::vector<PolylinePoint> whole{{0, 0, 0}, {2, 0, 0}}, inner{{0.5, 0, 0}, {1.5, 0, 0}};
    EXPECT_TRUE(PolylineContains(Line(whole), Line(inner)));
    // The containing line has a vertex at x = 1, so the inner one, from 0.5 to 1.5, lies in
    // neither of its segments alone; containment must carry on across vertices.
    EXPECT_TRUE(PolylineContains(Line(forward), Line(inner)));
    EXPECT_FALSE(PolylineContains(Line(inner), Line(whole)));
    EXPECT_TRUE(SegmentsShareOneEndpoint({0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}));
    // The same segment twice shares both ends, and exactly one is asked for.
    EXPECT_FALSE(SegmentsShareOneEndpoint({0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0, 0}));
    const std::vector<PolylinePoint> overlap{{1, 0, 0}, {3, 0, 0}};
    // The lines share the stretch from x = 1 to 2. The pair below has a single point in common,
    // which PolylinesTouch accepts and this function does not.
    EXPECT_TRUE(PolylinesTouchAlong(Line(whole), Line(overlap)));
    EXPECT_FALSE(PolylinesTouchAlong(Line(left), Line(right)));
}

namespace {

::Data::Variant Bytes(const std::vector<std::uint8_t>& bytes) {
    ::Data::Array array;
    array.GetInterface()->Assign(bytes.data(), 1, bytes.size());
    return ::Data::Variant(array.GetInterface());
}

// Five header bytes and two doubles make 21. The doubles go in by memcpy because offsets 5 and 13
// are not aligned for them, and they keep the machine's byte order, which has to be the
// little-endian one the header announces.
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
    // The operands below are compared with this extent, 0 to 10 both ways, so it is computed once
    // the ring is in.
    layer->RecalculateExtent();

    const auto far = Bytes(PointWkb(100, 100));
    // The last argument decides for plain WKB outside the extent: false drops the point at (100,
    // 100), true keeps it. The point at (5, 5) is inside and needs no such leave.
    EXPECT_TRUE(FilterGeometryFromValue(layer.GetRaw(), far, false).Parts.empty());
    EXPECT_EQ(FilterGeometryFromValue(layer.GetRaw(), far, true).Parts.size(), 1u);
    EXPECT_EQ(FilterGeometryFromValue(layer.GetRaw(), Bytes(PointWkb(5, 5)), false).Parts.size(), 1u);

    const auto wkb = PointWkb(100, 100);
    // The constructor is given the length of the WKB, and the bytes are then copied to where
    // GetWkb points, so the two must agree.
    ZR::Spatial::Shape::Gpkg::GeopackageGeometryInstance blob({{100, 100, 0}, {100, 100, 0}}, 4326, wkb.size());
    std::memcpy(blob.GetWkb(), wkb.data(), wkb.size());
    const std::vector<std::uint8_t> blobBytes(blob.GetData(), blob.GetData() + blob.GetSize());
    // The argument that kept the plain WKB above does not keep a blob. DISJOINT still comes out
    // true below, because an empty operand is disjoint from everything.
    EXPECT_TRUE(FilterGeometryFromValue(layer.GetRaw(), Bytes(blobBytes), true).Parts.empty());
    const FilterGeometry v = Wkt("POINT(1 1)");
    const FilterGeometry empty = FilterGeometryFromValue(layer.GetRaw(), Bytes(blobBytes), true);
    EXPECT_TRUE(EvaluateSpatialOperation(v.Class, v.Parts, empty.Class, empty.Parts, Op::Disjoint));

    const ::Data::Variant shape{Core::Ptr<ZR::Interfaces::IShapeObject>(square)};
    const FilterGeometry fromShape = FilterGeometryFromValue(layer.GetRaw(), shape, false);
    EXPECT_EQ(fromShape.Class, 3);
    ASSERT_EQ(fromShape.Parts.size(), 1u);
    // All five points arrive, the repeated closing one included.
    EXPECT_EQ(fromShape.Parts[0].Points.size(), ring.size());
    EXPECT_TRUE(FilterGeometryFromValue(layer.GetRaw(), Bytes({1, 2}), false).Parts.empty());
}

// An EWKT operand in another system is moved into the layer's system.
TEST(SpatialPredicates, EwktOperandsAreTransformed) {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(1);
    const auto wgs84 = ZR::Spatial::Projection::CrsFromEpsg(4326);
    ASSERT_FALSE(wgs84.IsEmpty());
    // The layer's system has to be set before the operand is read, as it is the target of the
    // transformation.
    layer->SetSourceCrs(wgs84.GetRaw());
    // One degree of longitude at the equator is about 111319.49 m in Web Mercator, so the point
    // must arrive at x = 1. The comparison allows 1e-9 for the rounding of the projection.
    const FilterGeometry point = FilterGeometryFromText(layer.GetRaw(), "SRID=3857;POINT(111319.49079327357 0)");
    ASSERT_EQ(point.Parts.size(), 1u);
    EXPECT_NEAR(point.Parts[0].Points[0].x, 1.0, 1e-9);
    EXPECT_NEAR(point.Parts[0].Points[0].y, 0.0, 1e-9);
    // Text without an SRID is taken to be in the layer's system already, so its coordinates come
    // through unchanged and are compared exactly.
    const FilterGeometry plain = FilterGeometryFromText(layer.GetRaw(), "POINT(5 6)");
    EXPECT_EQ(plain.Parts[0].Points[0].x, 5.0);
}

// Triangles in degrees and lines through their vertices and through points halfway along
// their edges, which lie a rounding off the edge: the matrix is GEOS's, whose orientation
// is exact (a rounded one takes a point 1e-19 inside for one on the edge). Where a vertex
// lies a rounding outside an edge, GEOS rounds the crossing beside it onto the vertex and
// is not the reference.
TEST(SpatialPredicates, DegreesMatricesAreExact) {
    std::vector<std::pair<std::string, std::string>> pairs{
        {"POLYGON ((14.500165 46.050095, 14.500215 46.050095, 14.50019 46.05011, 14.500165 46.050095))",
         "LINESTRING (14.5002025 46.050102499999994, 14.50019 46.05011, 14.50022 46.050095)"}};
    std::mt19937 random(2281);
    std::uniform_int_distribution<int> step(0, 40);
    // Seventeen significant digits bring back the same double when read, so the script and the
    // library work on identical coordinates. With the stream's default of six, 14.500165 would
    // become 14.5002 and the near misses would be lost.
    auto text = [](double x, double y) {
        std::ostringstream out;
        out.precision(17);
        out << x << ' ' << y;
        return out.str();
    };
    for (int i = 0; i < 400; ++i) {
        double x[3], y[3];
        do {
            for (int k = 0; k < 3; ++k) {
                // Corners lie on a grid of 41 by 41 steps of 5e-6 degrees, from 14.5 to 14.5002 in
                // x.
                x[k] = 14.5 + step(random) * 5e-6;
                y[k] = 46.05 + step(random) * 5e-6;
            }
        } while ((x[1] - x[0]) * (y[2] - y[0]) == (y[1] - y[0]) * (x[2] - x[0]));
        const std::string polygon = "POLYGON ((" + text(x[0], y[0]) + ", " + text(x[1], y[1]) + ", " +
                                    text(x[2], y[2]) + ", " + text(x[0], y[0]) + "))";
        // The edge changes with each i and the vertex with every third, so nine rounds in a row
        // pair each edge with each vertex: i = 5 gives edge 2 and vertex 1.
        const int e = i % 3, v = (i / 3) % 3;
        const double mx = (x[e] + x[(e + 1) % 3]) / 2.0, my = (y[e] + y[(e + 1) % 3]) / 2.0;
        // The line starts at the midpoint of the edge, bends at the vertex and ends at a random
        // grid point.
        pairs.emplace_back(polygon, "LINESTRING (" + text(mx, my) + ", " + text(x[v], y[v]) + ", " +
                                        text(14.5 + step(random) * 5e-6, 46.05 + step(random) * 5e-6) + ")");
    }
    ZrTesting::TempFolder folder;
    const auto list = folder.Path() / "pairs.txt";
    {
        std::ofstream out(list);
        for (const auto& [value, filter] : pairs)
            out << value << "\t" << filter << "\n";
    }
    const auto run =
        ZrTesting::RunCommand({"/usr/bin/python3", (ZrTesting::CaseFolder("Predicates") / "relate_shapely.py").string(),
                               list.string(), "--near"});
    ASSERT_EQ(run.status, 0) << "shapely (/usr/bin/python3) did not answer";
    std::istringstream lines(run.output);
    // Counts the compared pairs the script marks as near-inside. The check at the end makes sure
    // the delicate case really occurs; otherwise the test could pass on easy triangles alone.
    std::size_t nearInside = 0;
    for (const auto& [value, filter] : pairs) {
        std::string answers, matrix, near;
        // All three words are read before a pair is skipped, which keeps the output in step with
        // the list.
        ASSERT_TRUE(lines >> answers >> matrix >> near);
        if (matrix == "-" || near == "near-outside")
            continue;
        nearInside += near == "near-inside" ? 1 : 0;
        const FilterGeometry p = Wkt(value), l = Wkt(filter);
        EXPECT_EQ(Relate(p.Class, p.Parts, l.Class, l.Parts).ToString(), matrix) << value << " / " << filter;
    }
    // The first pair and many others have a vertex a rounding inside an edge.
    EXPECT_GT(nearInside, 50u);
}
