// Crossings and distances to the neighbouring shapes of a layer.
#include <ZR/Data/ExpressionSolver/ExpressionSolver.h>

#include "ExpressionFixtures.h"

#include <Data/Exports.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/ShapeStandIns.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>

using namespace ZR::Data::ExpressionSolver::impl;
using ExpressionTests::Point;

namespace {

// Each call builds a fresh solver, so nothing carries over between measurements. A reported
// failure, or any count of values other than one, becomes a runtime_error. Exceptions thrown
// inside Evaluate pass through unchanged, and the tests for bad indexes and missing layers rely on
// that.
double Measure(const char* expression, ZR::Interfaces::IShapeObject* shape) {
    ExpressionSolver solver(expression);
    std::vector<ExpressionValue> values;
    const auto result = solver.Evaluate(shape, values);
    if (!result.Success || values.size() != 1)
        throw std::runtime_error("evaluation failed: " + result.Message);
    return values[0].Number;
}

// A line layer (type 2) that is filled shape by shape. The tests never release the pointers Add
// returns and use them only while this object is alive.
struct Lines {
    Core::Ptr<ExpressionTests::ShapeLayerImpl> Layer = ZR::Spatial::Shape::impl::CreateShapeLayer(2);
    ExpressionTests::ShapeObjectImpl* Add(std::vector<Point> points) {
        return Layer->AddShapeObject(std::span<const Point>(points));
    }
};

} // namespace

// The measure answers with a code: 0 for no crossing, 1 when the shape crosses itself, 2 when it
// crosses a neighbour. Lines a and b meet at (5, 0), inside both, so each of them reports 2.
TEST(ExpressionProximity, CrossingsOfTheShapeAndItsNeighbours) {
    Lines lines;
    auto* a = lines.Add({{0, 0, 0}, {10, 0, 0}});
    auto* b = lines.Add({{5, -5, 0}, {5, 5, 0}});
    auto* c = lines.Add({{0, 20, 0}, {10, 20, 0}});
    // The first segment, (30, 0) to (40, 10), and the last, (40, 0) to (30, 10), cut each other at
    // (35, 5). No other line comes near, so the 1 can only come from the shape itself.
    auto* selfCrossing = lines.Add({{30, 0, 0}, {40, 10, 0}, {40, 0, 0}, {30, 10, 0}});
    // Starts on the end point (10, 0) of the first line and runs away from it.
    auto* touching = lines.Add({{10, 0, 0}, {10, -8, 0}});
    EXPECT_EQ(Measure("LineIntersection()", a), 2.0);
    EXPECT_EQ(Measure("LineIntersection()", b), 2.0);
    EXPECT_EQ(Measure("LineIntersection()", c), 0.0);
    EXPECT_EQ(Measure("LineIntersection()", selfCrossing), 1.0);
    // Meeting at an end point is no crossing.
    EXPECT_EQ(Measure("LineIntersection()", touching), 0.0);
}

// The expected value is the root of the distance, not the distance: 15 gives about 3.87. The first
// line is 20 away from the third and so does not decide the result.
TEST(ExpressionProximity, DistanceToTheClosestObjectIsTheSquareRootOfTheDistance) {
    Lines lines;
    lines.Add({{0, 0, 0}, {10, 0, 0}});
    lines.Add({{5, -5, 0}, {5, 5, 0}});
    auto* c = lines.Add({{0, 20, 0}, {10, 20, 0}});
    // Nearest: the end (5, 5) of the second line, 15 below the third.
    EXPECT_EQ(Measure("DistanceToClosestObject()", c), std::sqrt(15.0));

    // With no neighbour in the layer there is no distance to take, and the measure returns the
    // largest signed 32-bit integer as its answer for nothing found.
    Lines alone;
    auto* only = alone.Add({{0, 0, 0}, {1, 1, 0}});
    EXPECT_EQ(Measure("DistanceToClosestObject()", only), 2147483647.0);
}

// These measures compare vertices with vertices, not with the segments between them, and look at x
// and y only.
TEST(ExpressionProximity, VertexDistancesToNeighbours) {
    Lines lines;
    auto* a = lines.Add({{0, 0, 0}, {10, 0, 0}});
    lines.Add({{10, 0, 5}, {10, 10, 0}});
    auto* far = lines.Add({{0, 3, 0}, {0, 9, 0}});
    EXPECT_EQ(Measure("IsSnapped(1)", a), 1.0); // same x and y, other z
    EXPECT_EQ(Measure("IsSnapped(0)", a), 0.0);
    // From (0, 0) the nearest foreign vertex is (0, 3). The line's own other vertex at (10, 0)
    // does not count here.
    EXPECT_EQ(Measure("Closest(0)", a), 3.0);
    // The line has vertices 0 and 1 only. Index 5 is answered with the number for nothing found,
    // not with an error.
    EXPECT_EQ(Measure("Closest(5)", a), 2147483647.0);
    // Takes the smallest distance over all vertices of the shape: (0, 3) to (0, 0) is 3, while (0,
    // 9) is farther from every foreign vertex.
    EXPECT_EQ(Measure("SnapCheck()", far), 3.0);
}

// Generated lines in a 20 m square (every shape a neighbour of every other), some ends
// snapped to another line's vertex, measured here and by shapely.
TEST(ExpressionProximity, GeneratedLinesMeasureAsShapelyMeasures) {
    // The seed is fixed, but the standard leaves the algorithm of uniform_real_distribution to the
    // library, so the coordinates may differ between platforms. Expected values are therefore
    // computed at run time and not stored.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> coordinate(0.0, 20.0);
    std::vector<std::vector<Point>> all;
    std::string input;
    for (int i = 0; i < 40; ++i) {
        std::vector<Point> points;
        // Gives two to five vertices. At least two are needed, because the measures below ask for
        // vertices 0 and 1 of every line.
        const int count = 2 + static_cast<int>(random() % 4);
        for (int k = 0; k < count; ++k)
            points.push_back({coordinate(random), coordinate(random), 0});
        // One line in four starts on a vertex of an earlier one.
        if (i > 0 && random() % 4 == 0) {
            // The test for i > 0 keeps the modulo away from an empty list. The reference stays
            // valid because the list grows only after the vertex has been copied.
            const auto& other = all[random() % all.size()];
            points.front() = other[random() % other.size()];
        }
        all.push_back(points);
        // std::to_string keeps six decimals, so 3.14159265 is written as 3.141593. Equal vertices
        // give equal text, which keeps snapped ends snapped after the rounding.
        for (const Point& p : points)
            input += std::to_string(p.x) + "," + std::to_string(p.y) + " ";
        input += "\n";
    }
    // Prints seven numbers for each line, in the order of the measures array below. SnapCheck
    // becomes the large number when a vertex is shared, the closest object is sought only among
    // distances above 0, and a self-crossing (1) wins over a crossing with a neighbour (2). Since
    // repr writes a float so that it reads back unchanged, no precision is lost on the way.
    const char* script = R"(
import math, sys
from shapely.geometry import LineString, MultiPoint, Point
lines = [[tuple(map(float, p.split(","))) for p in row.split()] for row in sys.stdin.read().splitlines()]
big = 2147483647.0
for i, line in enumerate(lines):
    others = [l for j, l in enumerate(lines) if j != i]
    vertices = MultiPoint([p for l in others for p in l])
    row = []
    for k in (0, 1):
        row.append(Point(line[k]).distance(vertices))
    row.append(1.0 if row[0] == 0 else 0.0)
    rest = [p for n, p in enumerate(line) if n != 0]
    row.append(Point(line[0]).distance(MultiPoint(rest)))
    snap = min(Point(p).distance(vertices) for p in line)
    row.append(big if snap == 0 else snap)
    shape = LineString(line)
    positive = [shape.distance(LineString(o)) for o in others]
    positive = [d for d in positive if d > 0]
    row.append(math.sqrt(min(positive)) if positive else big)
    crossing = 1 if not shape.is_simple else (2 if any(shape.crosses(LineString(o)) for o in others) else 0)
    row.append(float(crossing))
    print(" ".join(repr(v) for v in row))
)";
    // Rewrite the layer's points from the printed text, so both sides measure the same numbers.
    Lines exact;
    // Holds the shapes in the order of the input rows, so entry i belongs to row i of the script's
    // output.
    std::vector<ExpressionTests::ShapeObjectImpl*> measured;
    {
        std::istringstream rows(input);
        std::string row;
        while (std::getline(rows, row)) {
            std::vector<Point> points;
            std::istringstream cells(row);
            std::string cell;
            // Extraction skips white space, so the blank at the end of each row yields no extra
            // cell.
            while (cells >> cell) {
                const std::size_t comma = cell.find(',');
                points.push_back({std::stod(cell.substr(0, comma)), std::stod(cell.substr(comma + 1)), 0});
            }
            measured.push_back(exact.Add(points));
        }
    }
    const auto python = ZrTesting::RunPython(script, {}, {input, true});
    // If Python or shapely cannot run, the test fails here and shows the output, before any number
    // is read from it.
    ASSERT_EQ(python.status, 0) << python.output;
    std::istringstream expected(python.output);
    // The order must match the row.append calls in the script. The numbers carry no labels, so
    // swapping two entries would compare each with the other's value.
    const char* measures[] = {"Closest(0)",        "Closest(1)",  "IsSnapped(0)",
                              "ClosestSelf(0)",    "SnapCheck()", "DistanceToClosestObject()",
                              "LineIntersection()"};
    int snapped = 0, crossing = 0;
    for (std::size_t i = 0; i < measured.size(); ++i) {
        for (const char* measure : measures) {
            double want = 0;
            // Stops the test when the script printed too few numbers; otherwise every later
            // comparison would run against the initial 0.
            ASSERT_TRUE(expected >> want) << python.output;
            SCOPED_TRACE(std::string(measure) + " of line " + std::to_string(i));
            const double got = Measure(measure, measured[i]);
            // Codes and the number for nothing found must match exactly. Real distances may differ
            // by rounding, within a tolerance that grows with the value: for 10 it is 1.1e-8.
            if (want >= 2147483647.0 || std::string(measure) == "IsSnapped(0)" ||
                std::string(measure) == "LineIntersection()")
                EXPECT_EQ(got, want);
            else
                EXPECT_NEAR(got, want, 1e-9 * (1 + want));
            // Both counters follow shapely's answers, not the solver's, so they tell whether the
            // generated data holds such cases at all.
            snapped += std::string(measure) == "IsSnapped(0)" && want == 1.0;
            crossing += std::string(measure) == "LineIntersection()" && want == 2.0;
        }
    }
    // The generated set holds each kind of answer.
    EXPECT_GT(snapped, 0);
    EXPECT_GT(crossing, 0);
}

TEST(ExpressionProximity, PositionAndFeatureCounterOfTheLayer) {
    Lines lines;
    lines.Add({{0, 0, 0}, {1, 0, 0}});
    lines.Add({{0, 1, 0}, {1, 1, 0}});
    auto* third = lines.Add({{0, 2, 0}, {1, 2, 0}});
    // Packs two answers into one number: 3 * 1000 from Index plus 3 from NextFeatureId is 3003.
    // The third shape thus has position 3, counted from one.
    ExpressionSolver index("Index()*1000+NextFeatureId()");
    double number = 0;
    ASSERT_TRUE(index.Control(third, &number).Success);
    EXPECT_EQ(number, 3003.0);
}

namespace {

class StandInLayer;

// A shape of another library's layer: its geometry is that of a shape of our own.
class StandInShape final : public ZrTesting::UnusedShapeOperations {
public:
    // Takes ownership of neither pointer. The layer may be null, which makes a shape that belongs
    // to no layer.
    StandInShape(StandInLayer* layer, ExpressionTests::ShapeObjectImpl* inner) : m_layer(layer), m_inner(inner) {}
    // Reference counting does nothing, because the shape lives in its layer's list or on a test's
    // stack. Releasing the last reference must not delete it.
    void AddReference() override {}
    void Release() override {}
    void Lock() override {}
    bool TryLock() override { return true; }
    void Unlock() override {}
    ZR::Interfaces::IShapeLayer* GetShapeLayer() override;
    const Point* GetPartPointsConst(std::int32_t index) const override { return m_inner->GetPartPointsConst(index); }
    std::uint64_t CountPartPoints(std::int32_t index) const override { return m_inner->CountPartPoints(index); }
    std::uint64_t CountParts() const override { return m_inner->CountParts(); }
    ZR::Interfaces::IShapeHeader* GetShapeHeader() override { return m_inner->GetShapeHeader(); }
    bool GetBoundingBox(ZR::Interfaces::IBoundingBox3d** out) override { return m_inner->GetBoundingBox(out); }
    std::int32_t GetIndex() const override { return m_inner->GetIndex(); }
    double GetArea() const override { return m_inner->GetArea(); }
    // Lets the layer translate between its own shapes and those of the layer it wraps.
    ExpressionTests::ShapeObjectImpl* Inner() const { return m_inner; }

private:
    StandInLayer* m_layer;
    ExpressionTests::ShapeObjectImpl* m_inner;
};

// A layer of another library with the proximity query: the shapes whose boxes meet
// the box around the point.
class StandInLayer final : public ZrTesting::UnusedLayerOperations {
public:
    explicit StandInLayer(std::int32_t type) : m_inner(ZR::Spatial::Shape::impl::CreateShapeLayer(type)) {}
    // The tests keep these layers on the stack, so counting is switched off here as well, and a
    // layer must outlive whatever still refers to it.
    void AddReference() override {}
    void Release() override {}
    void Lock() override {}
    bool TryLock() override { return true; }
    void Unlock() override {}

    // The new shape stores the address of this layer, so the layer must stay where it is once
    // shapes exist. Holding shapes by unique_ptr keeps returned pointers valid when the list
    // grows.
    StandInShape* Add(std::vector<Point> points) {
        auto* inner = m_inner->AddShapeObject(std::span<const Point>(points));
        m_shapes.push_back(std::make_unique<StandInShape>(this, inner));
        return m_shapes.back().get();
    }

    // Treats dx and dy as half widths and ignores z: the point (10, 0) with dx = dy = 2 searches x
    // from 8 to 12 and y from -2 to 2. The count is never negative, so the result is true even for
    // an empty list, and the error argument stays untouched.
    bool GetClosestShapes(double x, double y, double, double dx, double dy, double,
                          ::Data::Interfaces::IObjectList** out, Core::IErrorCode**) override {
        return Collect(x - dx, y - dy, x + dx, y + dy, out) >= 0;
    }
    std::uint32_t GetShapeObjectsInBoundingBox(double x1, double y1, double x2, double y2,
                                               ::Data::Interfaces::IObjectList** out) override {
        return static_cast<std::uint32_t>(Collect(x1, y1, x2, y2, out));
    }
    bool GetExtent(ZR::Interfaces::IBoundingBox3d** out) override { return m_inner->GetExtent(out); }
    const char* GetName() override { return "stand-in"; }
    // The cast is unchecked, so only shapes made as StandInShape may be passed.
    std::int32_t IndexOf(ZR::Interfaces::IShapeObject* shape) override {
        return m_inner->IndexOf(static_cast<StandInShape*>(shape)->Inner());
    }
    ZR::Interfaces::IShapeHeader* GetShapeHeader() override { return m_inner->GetShapeHeader(); }

private:
    std::int64_t Collect(double x1, double y1, double x2, double y2, ::Data::Interfaces::IObjectList** out) {
        Core::Ptr<::Data::Interfaces::IObjectList> found;
        m_inner->GetShapeObjectsInBoundingBox(x1, y1, x2, y2, found.GetAddressOf());
        Core::Ptr<::Data::Interfaces::IObjectList> list;
        Data_CreateObjectList(list.GetAddressOf());
        // Hits and wrapped shapes are matched by object identity, after a cast to the base type
        // that the list stores. The order of the hits is kept.
        for (std::size_t i = 0; i < found->GetCount(); ++i)
            for (const auto& shape : m_shapes)
                if (static_cast<Core::IObject*>(shape->Inner()) == found->GetAt(i))
                    list->Add(shape.get());
        *out = list.Detach();
        return static_cast<std::int64_t>((*out)->GetCount());
    }

    Core::Ptr<ExpressionTests::ShapeLayerImpl> m_inner;
    std::vector<std::unique_ptr<StandInShape>> m_shapes;
};

// Defined only here because turning a StandInLayer pointer into an IShapeLayer pointer needs the
// complete class.
ZR::Interfaces::IShapeLayer* StandInShape::GetShapeLayer() { return m_layer; }

} // namespace

// Repeats the vertex measures on a layer that the solver can reach only through its interface. The
// shared cases must give the same numbers as on the library's own layer.
TEST(ExpressionProximity, VertexDistancesThroughTheLayersProximityQuery) {
    StandInLayer lines(2);
    auto* a = lines.Add({{0, 0, 0}, {10, 0, 0}});
    lines.Add({{10, 0, 5}, {10, 10, 0}});
    auto* far = lines.Add({{0, 3, 0}, {0, 9, 0}});
    EXPECT_EQ(Measure("IsSnapped(1)", a), 1.0); // the same x and y, another z
    EXPECT_EQ(Measure("IsSnapped(0)", a), 0.0);
    EXPECT_EQ(Measure("Closest(0)", a), 3.0);
    EXPECT_EQ(Measure("Closest(1)", a), 0.0);
    EXPECT_EQ(Measure("Closest(5)", a), 2147483647.0);
    // Index 2 equals the number of vertices and throws, whereas 5 above gives the number for
    // nothing found.
    EXPECT_THROW(Measure("Closest(2)", a), std::out_of_range);
    EXPECT_EQ(Measure("SnapCheck()", far), 3.0);
    // A shared vertex is reported as nothing found.
    EXPECT_EQ(Measure("SnapCheck()", a), 2147483647.0);
    EXPECT_EQ(Measure("LineIntersection()", a), 0.0);
    // The end (0, 3) lies 3 above the first line, and the measure returns the root of that.
    EXPECT_EQ(Measure("DistanceToClosestObject()", far), std::sqrt(3.0));

    StandInLayer polygons(3);
    auto* square = polygons.Add(ExpressionTests::Square);
    polygons.Add({{12, 0, 0}, {20, 0, 0}, {20, 10, 0}, {12, 0, 0}});
    // The repeated first point of a ring is left out on both sides.
    EXPECT_EQ(Measure("SnapCheck()", square), 2.0);
    // With the closing copy of vertex 0 included, the distance would be 0 instead of the side
    // length.
    EXPECT_EQ(Measure("ClosestSelf(0)", square), 10.0);
}

TEST(ExpressionProximity, AShapeWithoutLayer) {
    StandInLayer lines(2);
    auto* inLayer = lines.Add({{0, 0, 0}, {3, 4, 0}});
    // Borrows the geometry of a shape that does have a layer, so any difference in the results
    // comes from the null layer alone.
    StandInShape free(nullptr, inLayer->Inner());
    const std::string gone =
        "Parent ShapeLayer does not exists anymore! ShapeLayer lifetime already ended before this ShapeObject";
    for (const char* expression : {"Closest(0)", "IsSnapped(0)", "ClosestSelf(0)", "SnapCheck()", "LineIntersection()",
                                   "DistanceToClosestObject()"}) {
        // The exception is caught by hand because its text is compared as well as its type.
        try {
            Measure(expression, &free);
            ADD_FAILURE() << expression;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), gone) << expression;
        }
    }
    // NextFeatureId fails with a different message from the measures above, so it has a check of
    // its own.
    try {
        Measure("NextFeatureId()", &free);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "Null pointer exception! Interface is not accessible: struct ZR::Interfaces::IShapeLayer");
    }
    // The measures of the shape itself need no layer.
    EXPECT_EQ(Measure("SegmentLength(0)+Perimeter()", &free), 10.0);
    // Control reports a failure with the shape's layer, which it cannot name here.
    ExpressionSolver solver("1+Closest(0)");
    double number = 0;
    EXPECT_THROW(solver.Control(&free, &number), std::runtime_error);
    // The same solver still works after the exception. This shape is alone in its layer, so
    // Closest gives the number for nothing found and 1 is added; a double holds the sum exactly.
    ASSERT_TRUE(solver.Control(inLayer, &number).Success);
    EXPECT_EQ(number, 1.0 + 2147483647.0);
}
