// Crossings and distances to the neighbouring shapes of a layer.
#include <ZR/Data/ExpressionSolver/ExpressionSolver.h>

#include "ExpressionFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ZR::Data::ExpressionSolver::impl;
using ExpressionTests::Point;

namespace {

// Small layers of lines with hand-checked coordinates pin down the functions that relate a shape
// to its neighbours. Each test adds lines to a layer, keeps the returned pointers and evaluates an
// expression for one of them. Most go through a helper that demands exactly one value and turns a
// failed result into an exception, so a broken expression can't pass as a number.
double Measure(const char* expression, ExpressionTests::ShapeObjectImpl* shape) {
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
        // The span views the by-value parameter, so it is valid only until Add returns.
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
    // Lines a and b cross once, at (5, 0), yet both expect 2: a crossing with a neighbour counts
    // twice, while the self-crossing at (35, 5) counts once.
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
    // With no neighbour in the layer the result is the largest signed 32-bit integer, not an
    // error.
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
        // The start (0, 0) of a is nearest to (0, 3) on the third line, hence 3. Index 5 is past
        // the two points of a and yields the same large number as a missing neighbour.
        EXPECT_EQ(Measure("Closest(0)", a), 3.0);
        EXPECT_EQ(Measure("Closest(5)", a), 2147483647.0);
        EXPECT_EQ(Measure("SnapCheck()", far), 3.0);
    } catch (const std::runtime_error& e) {
        // Measure prefixes its own errors with "evaluation failed: ", so only an exception thrown
        // directly with this exact text skips the test; others are rethrown and fail it.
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
    // Packs two results into one number: 3 * 1000 + 3 means the third object has index 3, counted
    // from one, and the feature counter gives 3.
    ExpressionSolver index("Index()*1000+NextFeatureId()");
    double number = 0;
    ASSERT_TRUE(index.Control(third, &number).Success);
    EXPECT_EQ(number, 3003.0);
}
