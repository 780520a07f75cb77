// Crossings and distances to the neighbouring shapes of a layer.
#include <ZR/Data/ExpressionSolver/ExpressionSolver.h>

#include "ExpressionFixtures.h"

#include <Data/Exports.h>
#include <ZrTesting/ShapeStandIns.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace ZR::Data::ExpressionSolver::impl;
using ExpressionTests::Point;

namespace {

double Measure(const char* expression, ZR::Interfaces::IShapeObject* shape) {
    ExpressionSolver solver(expression);
    std::vector<ExpressionValue> values;
    const auto result = solver.Evaluate(shape, values);
    if (!result.Success || values.size() != 1)
        throw std::runtime_error("evaluation failed: " + result.Message);
    return values[0].Number;
}

struct Lines {
    Core::Ptr<ExpressionTests::ShapeLayerImpl> Layer = ZR::Spatial::Shape::impl::CreateShapeLayer(2);
    ExpressionTests::ShapeObjectImpl* Add(std::vector<Point> points) {
        return Layer->AddShapeObject(std::span<const Point>(points));
    }
};

} // namespace

TEST(ExpressionProximity, CrossingsOfTheShapeAndItsNeighbours) {
    Lines lines;
    auto* a = lines.Add({{0, 0, 0}, {10, 0, 0}});
    auto* b = lines.Add({{5, -5, 0}, {5, 5, 0}});
    auto* c = lines.Add({{0, 20, 0}, {10, 20, 0}});
    auto* selfCrossing = lines.Add({{30, 0, 0}, {40, 10, 0}, {40, 0, 0}, {30, 10, 0}});
    auto* touching = lines.Add({{10, 0, 0}, {10, -8, 0}});
    EXPECT_EQ(Measure("LineIntersection()", a), 2.0);
    EXPECT_EQ(Measure("LineIntersection()", b), 2.0);
    EXPECT_EQ(Measure("LineIntersection()", c), 0.0);
    EXPECT_EQ(Measure("LineIntersection()", selfCrossing), 1.0);
    // Meeting at an end point is no crossing.
    EXPECT_EQ(Measure("LineIntersection()", touching), 0.0);
}

TEST(ExpressionProximity, DistanceToTheClosestObjectIsTheSquareRootOfTheDistance) {
    Lines lines;
    lines.Add({{0, 0, 0}, {10, 0, 0}});
    lines.Add({{5, -5, 0}, {5, 5, 0}});
    auto* c = lines.Add({{0, 20, 0}, {10, 20, 0}});
    // Nearest: the end (5, 5) of the second line, 15 below the third.
    EXPECT_EQ(Measure("DistanceToClosestObject()", c), std::sqrt(15.0));

    Lines alone;
    auto* only = alone.Add({{0, 0, 0}, {1, 1, 0}});
    EXPECT_EQ(Measure("DistanceToClosestObject()", only), 2147483647.0);
}

TEST(ExpressionProximity, VertexDistancesToNeighbours) {
    Lines lines;
    auto* a = lines.Add({{0, 0, 0}, {10, 0, 0}});
    lines.Add({{10, 0, 5}, {10, 10, 0}});
    auto* far = lines.Add({{0, 3, 0}, {0, 9, 0}});
    try {
        EXPECT_EQ(Measure("IsSnapped(1)", a), 1.0); // same x and y, other z
        EXPECT_EQ(Measure("IsSnapped(0)", a), 0.0);
        EXPECT_EQ(Measure("Closest(0)", a), 3.0);
        EXPECT_EQ(Measure("Closest(5)", a), 2147483647.0);
        EXPECT_EQ(Measure("SnapCheck()", far), 3.0);
    } catch (const std::runtime_error& e) {
        if (std::string(e.what()) == "Not implemented!")
            GTEST_SKIP() << "the layer's proximity query is not built yet";
        throw;
    }
}

TEST(ExpressionProximity, PositionAndFeatureCounterOfTheLayer) {
    Lines lines;
    lines.Add({{0, 0, 0}, {1, 0, 0}});
    lines.Add({{0, 1, 0}, {1, 1, 0}});
    auto* third = lines.Add({{0, 2, 0}, {1, 2, 0}});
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
    StandInShape(StandInLayer* layer, ExpressionTests::ShapeObjectImpl* inner) : m_layer(layer), m_inner(inner) {}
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
    void AddReference() override {}
    void Release() override {}
    void Lock() override {}
    bool TryLock() override { return true; }
    void Unlock() override {}

    StandInShape* Add(std::vector<Point> points) {
        auto* inner = m_inner->AddShapeObject(std::span<const Point>(points));
        m_shapes.push_back(std::make_unique<StandInShape>(this, inner));
        return m_shapes.back().get();
    }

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

ZR::Interfaces::IShapeLayer* StandInShape::GetShapeLayer() { return m_layer; }

} // namespace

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
    EXPECT_THROW(Measure("Closest(2)", a), std::out_of_range);
    EXPECT_EQ(Measure("SnapCheck()", far), 3.0);
    // A shared vertex is reported as nothing found.
    EXPECT_EQ(Measure("SnapCheck()", a), 2147483647.0);
    EXPECT_EQ(Measure("LineIntersection()", a), 0.0);
    EXPECT_EQ(Measure("DistanceToClosestObject()", far), std::sqrt(3.0));

    StandInLayer polygons(3);
    auto* square = polygons.Add(ExpressionTests::Square);
    polygons.Add({{12, 0, 0}, {20, 0, 0}, {20, 10, 0}, {12, 0, 0}});
    // The repeated first point of a ring is left out on both sides.
    EXPECT_EQ(Measure("SnapCheck()", square), 2.0);
    EXPECT_EQ(Measure("ClosestSelf(0)", square), 10.0);
}

TEST(ExpressionProximity, AShapeWithoutLayer) {
    StandInLayer lines(2);
    auto* inLayer = lines.Add({{0, 0, 0}, {3, 4, 0}});
    StandInShape free(nullptr, inLayer->Inner());
    const std::string gone =
        "Parent ShapeLayer does not exists anymore! ShapeLayer lifetime already ended before this ShapeObject";
    for (const char* expression : {"Closest(0)", "IsSnapped(0)", "ClosestSelf(0)", "SnapCheck()", "LineIntersection()",
                                   "DistanceToClosestObject()"}) {
        try {
            Measure(expression, &free);
            ADD_FAILURE() << expression;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), gone) << expression;
        }
    }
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
    ASSERT_TRUE(solver.Control(inLayer, &number).Success);
    EXPECT_EQ(number, 1.0 + 2147483647.0);
}
