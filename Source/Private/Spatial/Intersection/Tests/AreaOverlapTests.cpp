// Area overlap evaluation: the shares of the two forms, the attribute names, the log
// lines, the 0/0 case, failures, serial against parallel runs and GEOS's shares.
#include "OverlapTestSupport.h"

#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/Intersection/ObjectIntersection.h>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <stdexcept>

using namespace OverlayTest;
using namespace OverlapTest;
using namespace ZR::Spatial::Shape::Intersection;
using LayerValue = ZR::Api::Spatial::Shape::ShapeLayer;
using ShapeValue = ZR::Api::Spatial::Shape::ShapeObject;

namespace {

// The values refer to the layer's own shapes, so a share stored through them can be read back from
// the layer.
std::vector<ShapeValue> ShapesOf(ShapeLayerImpl& layer) {
    std::vector<ShapeValue> shapes;
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i)
        shapes.emplace_back(layer.GetShapeObject(i));
    return shapes;
}

// The stored share; none for Null.
std::optional<double> Share(ZR::Interfaces::IShapeObject* shape, const std::string& name) {
    // Reads through the in-memory shape class, so the helper fits only shapes of such layers.
    const ::Data::Variant value = dynamic_cast<ShapeObjectImpl*>(shape)->GetAttributeValue(name).Value;
    if (value.GetType() == ::Data::Structures::ValueType::Null)
        return std::nullopt;
    // Reports a wrong type without ending the test; the value is still read afterwards.
    EXPECT_EQ(value.GetType(), ::Data::Structures::ValueType::Double);
    return value.ToDouble();
}

// Compares the whole message, not a part of it. An exception that is not a runtime_error is not
// caught here and fails the test through the framework.
void ExpectFailure(const std::function<void()>& call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "no failure, expected " << message;
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), message);
    }
}

// One shape, the features of the cover layer and the share expected from them; the name labels the
// case in failure output.
struct ShareCase {
    const char* name;
    Feature shape;
    std::vector<Feature> cover;
    double share;
};

} // namespace

TEST(EvaluateAreaIntersect, SharesOfTheShapeListForm) {
    // The overlapping covers span x from 0 to 6 and from 4 to 8, together 0 to 8, so 80 of 100 are
    // covered; adding their areas would give 100 and a share of 1. In the case of the shape's own
    // hole, the shape has 100 - 25 = 75, and the cover's 50 lose the same 25.
    const std::vector<ShareCase> cases = {
        {"inside the cover", {1, "s", Rectangle(2, 2, 4, 4), {}}, {{1, "c", Rectangle(0, 0, 10, 10), {}}}, 1.0},
        {"meeting no cover ring", {1, "s", Rectangle(0, 0, 1, 1), {}}, {{1, "c", Rectangle(5, 5, 6, 6), {}}}, 0.0},
        {"touching the cover only", {1, "s", Rectangle(0, 0, 5, 5), {}}, {{1, "c", Rectangle(5, 0, 9, 5), {}}}, 0.0},
        {"half by one, half by another",
         {1, "s", Rectangle(0, 0, 10, 10), {}},
         {{1, "c", Rectangle(0, 0, 5, 10), {}}, {2, "d", Rectangle(5, 0, 10, 10), {}}},
         1.0},
        {"overlapping covers count once",
         {1, "s", Rectangle(0, 0, 10, 10), {}},
         {{1, "c", Rectangle(0, 0, 6, 10), {}}, {2, "d", Rectangle(4, 0, 8, 10), {}}},
         0.8},
        {"a cover hole is not covered",
         {1, "s", Rectangle(0, 0, 10, 10), {}},
         {{1, "c", Rectangle(-1, -1, 11, 11), {Rectangle(0, 0, 5, 5)}}},
         0.75},
        {"a shape's hole counts nowhere",
         {1, "s", Rectangle(0, 0, 10, 10), {Rectangle(0, 0, 5, 5)}},
         {{1, "c", Rectangle(0, 0, 10, 5), {}}},
         25.0 / 75.0},
        // The triangle is a piece of its own, not a hole of the notched square.
        {"a piece touching another's outline at all its corners",
         {1, "s", Rectangle(0, 0, 10, 10), {}},
         NotchAndTriangle(),
         0.82},
    };
    for (const ShareCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds new layers, so no share or attribute carries over from the case before.
        auto layer = MakeLayer("shapes", "", {c.shape});
        auto cover = MakeLayer("forest", "Forest", c.cover);
        EvaluateAreaIntersect(ShapesOf(*layer), LayerValue(cover.GetRaw()));
        // The cover has both a name and a title here, and the title has to win.
        const auto share = Share(layer->GetShapeObject(0), "Forest.AreaOverlapRatio");
        // Stops the test before a missing share would be dereferenced below.
        ASSERT_TRUE(share);
        EXPECT_NEAR(*share, c.share, 1e-9);
    }
}

TEST(EvaluateAreaIntersect, AttributeNamesAndLogLines) {
    auto first = MakeLayer("first", "", {{1, "a", Rectangle(0, 0, 2, 2), {}}});
    auto second = MakeLayer("second", "", {{1, "b", Rectangle(10, 10, 12, 12), {}}});
    auto untitled = MakeLayer("forest", "", {{1, "c", Rectangle(0, 0, 11, 11), {}}});
    std::vector<ShapeValue> shapes = ShapesOf(*first);
    // The list now mixes shapes of two layers, which is what makes the attribute appear on both.
    shapes.push_back(ShapesOf(*second).front());
    {
        LogCapture log;
        EvaluateAreaIntersect(shapes, LayerValue(untitled.GetRaw()));
        // Both layers receive the attribute, named after the cover layer's name.
        EXPECT_NEAR(*Share(first->GetShapeObject(0), "forest.AreaOverlapRatio"), 1.0, 1e-12);
        // The shape reaches from 10 to 12 and the cover ends at 11, so 1 of 4 square units is
        // covered.
        EXPECT_NEAR(*Share(second->GetShapeObject(0), "forest.AreaOverlapRatio"), 0.25, 1e-12);
        // The cover layer lends its name but must not receive the attribute itself.
        EXPECT_FALSE(untitled->ContainsAttribute("forest.AreaOverlapRatio"));
        EXPECT_EQ(log.Messages(Platform::Logger::LevelInfo, ""),
                  (std::vector<std::string>{"Preparing geometry for spatial operations for layer forest",
                                            "Evaluating area for layer forest and 2 objects", "2 objects processed"}));
        // The stopwatch reports once per call; the time varies, so only the start of the line is
        // given.
        EXPECT_EQ(log.Messages(0xED00, "[Performance] IntersectArea (Time: ").size(), 1u);
    }

    // An empty list is no error: the cover is still prepared and all three lines are logged with a
    // count of 0.
    LogCapture empty;
    EvaluateAreaIntersect({}, LayerValue(untitled.GetRaw()));
    EXPECT_EQ(empty.Messages(Platform::Logger::LevelInfo, ""),
              (std::vector<std::string>{"Preparing geometry for spatial operations for layer forest",
                                        "Evaluating area for layer forest and 0 objects", "0 objects processed"}));
}

TEST(EvaluateAreaIntersect, ThreeLayerFormMeasuresThePartInsideB) {
    // "out" lies far from both shapes of B. As the other two do meet B, the link map is not empty,
    // and "out" is left without a reference area instead of being measured whole.
    auto a = MakeLayer("stands", "",
                       {{1, "in", Rectangle(0, 0, 10, 10), {}},
                        {2, "out", Rectangle(100, 100, 110, 110), {}},
                        {3, "half", Rectangle(20, 0, 30, 10), {}}});
    auto b = MakeLayer("corridor", "", {{1, "b", Rectangle(0, 0, 10, 4), {}}, {2, "b", Rectangle(20, 0, 25, 10), {}}});
    auto c = MakeLayer("trees", "", {{1, "c", Rectangle(0, 0, 5, 10), {}}, {2, "c", Rectangle(20, 0, 30, 5), {}}});
    LogCapture log;
    // "in" gives 20 of 40 and "half" gives 25 of 50. Measured as whole shapes they would also
    // reach 0.5, so "out" is the shape that shows the restriction to B.
    ResultLayer result = EvaluateAreaIntersect(LayerValue(a.GetRaw()), LayerValue(b.GetRaw()), LayerValue(c.GetRaw()));
    ASSERT_TRUE(result);
    // Part inside B of "in" is 10 x 4, C covers 5 x 4 of it; "half": 5 x 10, C covers 5 x 5.
    EXPECT_NEAR(*Share(a->GetShapeObject(0), "trees"), 0.5, 1e-12);
    EXPECT_NEAR(*Share(a->GetShapeObject(2), "trees"), 0.5, 1e-12);
    // No part inside B: no reference area, stored as Null (not NaN).
    EXPECT_FALSE(Share(a->GetShapeObject(1), "trees"));
    // The result holds copies of A's shapes with the values; C is not changed.
    ASSERT_EQ(result->GetShapeObjectCount(), 3);
    // Different addresses show that the result has shapes of its own and not those of A.
    EXPECT_NE(result->GetShapeObject(0), a->GetShapeObject(0));
    EXPECT_NEAR(*Share(result->GetShapeObject(0), "trees"), 0.5, 1e-12);
    EXPECT_FALSE(Share(result->GetShapeObject(1), "trees"));
    // The evaluation works on a copy of C, so neither an attribute nor a shape may be added to the
    // original.
    EXPECT_FALSE(c->ContainsAttribute("trees"));
    EXPECT_EQ(c->GetShapeObjectCount(), 2);
    EXPECT_EQ(log.Messages(Platform::Logger::LevelInfo, {"Intersecting", "Preparing", "Evaluating", "3 objects"}),
              (std::vector<std::string>{"Intersecting stands with corridor",
                                        "Preparing geometry for spatial operations for layer trees",
                                        "Evaluating area for layer trees and 3 objects", "3 objects processed"}));
}

TEST(EvaluateAreaIntersect, ThreeLayerFormWithoutBOrWithoutMeetingB) {
    auto features = RandomPolygons(200, 5, 0.0);
    auto cover = MakeLayer("cover", "", RandomPolygons(200, 6, 1.0));
    // Holds the same features as layer a below, so that the list form supplies the expected
    // shares.
    auto listed = MakeLayer("listed", "", features);
    EvaluateAreaIntersect(ShapesOf(*listed), LayerValue(cover.GetRaw()));

    auto a = MakeLayer("a", "", features);
    auto farB = MakeLayer("far", "", {{1, "b", Rectangle(5000, 5000, 5001, 5001), {}}});
    // First no B at all, then a B that no shape meets. Both leave the link map empty, and so both
    // have to measure the whole shapes.
    for (const LayerValue& b : {LayerValue(), LayerValue(farB.GetRaw())}) {
        // The second pass runs on the same layer a, which already has the attribute and the shares
        // of the first.
        EvaluateAreaIntersect(LayerValue(a.GetRaw()), b, LayerValue(cover.GetRaw()));
        for (std::int32_t i = 0; i < a->GetShapeObjectCount(); ++i) {
            const auto expected = Share(listed->GetShapeObject(i), "cover.AreaOverlapRatio");
            const auto actual = Share(a->GetShapeObject(i), "cover");
            ASSERT_TRUE(expected && actual);
            // Exact equality is intended: both forms put the same rings through the same
            // measurement, so not even rounding may differ.
            EXPECT_EQ(*actual, *expected);
        }
    }
}

TEST(EvaluateAreaIntersect, Failures) {
    auto shapes = MakeLayer("shapes", "", {{1, "s", Rectangle(0, 0, 10, 10), {}}});
    auto far = MakeLayer("far", "", {{1, "s", Rectangle(100, 100, 110, 110), {}}});
    // Four corners without a closing point: the ring starts at (0, 0) and ends at (0, 5).
    auto open = MakeRawLayer({{{0, 0, 0}, {5, 0, 0}, {5, 5, 0}, {0, 5, 0}}});
    // Built as shapes that are not polygons, to be refused when they are measured.
    auto lines = MakeLayer("lines", "", {{1, "l", Rectangle(0, 0, 10, 10), {}}}, 2);
    const std::string nullLayer =
        "Null pointer exception! Interface is not accessible: struct ZR::Interfaces::IShapeLayer";

    ExpectFailure([&] { EvaluateAreaIntersect(ShapesOf(*shapes), LayerValue(open.GetRaw())); },
                  "First and last point need to have same coordinates!");
    // A ring of fewer than 3 points fails only the shapes whose box meets it.
    auto shortRing = MakeRawLayer({{{0, 0, 0}, {0, 0, 0}}});
    // The box of the short ring is the single point (0, 0), which touches the corner of the
    // shape's box; touching is enough to make the ring a candidate.
    ExpectFailure([&] { EvaluateAreaIntersect(ShapesOf(*shapes), LayerValue(shortRing.GetRaw())); },
                  "Expected at least 3 points");
    // Here the boxes are far apart, so the ring is never a candidate and the call has to complete
    // without an exception.
    EvaluateAreaIntersect(ShapesOf(*far), LayerValue(shortRing.GetRaw()));
    ExpectFailure([&] { EvaluateAreaIntersect(ShapesOf(*lines), LayerValue(shapes.GetRaw())); },
                  "ShapeObject is not of polygon type");
    // The next three calls leave out the cover, layer A and layer C in turn. Only B may be
    // missing.
    ExpectFailure([&] { EvaluateAreaIntersect(ShapesOf(*shapes), LayerValue()); }, nullLayer);
    ExpectFailure([&] { EvaluateAreaIntersect(LayerValue(), LayerValue(), LayerValue(shapes.GetRaw())); }, nullLayer);
    ExpectFailure([&] { EvaluateAreaIntersect(LayerValue(shapes.GetRaw()), LayerValue(), LayerValue()); }, nullLayer);
    // With one thread and with 15, the failure inside the parallel loop has to reach the caller
    // with its message unchanged.
    for (unsigned threads : {1u, 15u}) {
        ParallelismScope parallelism(threads);
        ExpectFailure(
            [&] { EvaluateAreaIntersect(LayerValue(shapes.GetRaw()), LayerValue(), LayerValue(shortRing.GetRaw())); },
            "Expected at least 3 points");
    }
}

// The order in which threads finish must not show in the result.
TEST(EvaluateAreaIntersect, ParallelRunEqualsSerialRun) {
    const auto features = RandomPolygons(1500, 31, 0.0);
    auto b = MakeLayer("b", "", RandomPolygons(1500, 32, 4.0));
    auto c = MakeLayer("c", "", RandomPolygons(1500, 33, -3.0));
    auto measure = [&](unsigned threads) {
        ParallelismScope parallelism(threads);
        // A is rebuilt for every run because the shares are stored on it; b and c only serve as
        // input and are shared.
        auto a = MakeLayer("a", "", features);
        ResultLayer result =
            EvaluateAreaIntersect(LayerValue(a.GetRaw()), LayerValue(b.GetRaw()), LayerValue(c.GetRaw()));
        std::vector<std::optional<double>> shares;
        // Read from the returned layer, so the order of the inserted copies is tested along with
        // the values.
        for (std::int32_t i = 0; i < result->GetShapeObjectCount(); ++i)
            shares.push_back(Share(result->GetShapeObject(i), "c"));
        return shares;
    };
    const auto serial = measure(1);
    ASSERT_EQ(serial.size(), features.size());
    // Repeated because a race need not show in a single run. The comparison is exact and includes
    // shapes without a share.
    for (int run = 0; run < 3; ++run)
        EXPECT_EQ(measure(15), serial);
}

TEST(EvaluateAreaIntersect, SharesMatchGeos) {
    const auto features = RandomPolygons(300, 41, 0.0);
    const auto coverFeatures = RandomPolygons(300, 42, 2.5);
    auto layer = MakeLayer("shapes", "", features);
    auto cover = MakeLayer("cover", "", coverFeatures);
    EvaluateAreaIntersect(ShapesOf(*layer), LayerValue(cover.GetRaw()));
    const auto geos = GeosAreas("ratio", features, coverFeatures);
    ASSERT_EQ(geos.size(), features.size());
    // Counts the shapes that are neither fully covered nor fully free, the ones where the clipping
    // really matters.
    std::size_t partly = 0;
    for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i) {
        const auto share = Share(layer->GetShapeObject(i), "cover.AreaOverlapRatio");
        ASSERT_TRUE(share);
        // The layer keeps the order of the features, so one index serves both; GEOS's value is
        // then looked up by id.
        const Feature& feature = features[static_cast<std::size_t>(i)];
        const double expected = geos.at(feature.id);
        // The tolerance is an area, and dividing by the shape's area turns it into one for the
        // share: 0.01 on an area of 50 allows 0.0002.
        EXPECT_NEAR(*share, expected, GridTolerance(feature) / Area(layer->GetShapeObject(i))) << feature.id;
        partly += expected > 1e-6 && expected < 1.0 - 1e-6 ? 1 : 0;
    }
    // Guards against a test that passes on shares of 0 and 1 alone.
    EXPECT_GT(partly, 20u);
}

// Metre-sized polygons in degrees near longitude 170, latitude 60 (1 unit = 1e-5 degrees),
// below the fixed 0.0001-unit grid: the shares still agree with GEOS's, on the grid of
// 1e-9 degrees fitted to the coordinates.
TEST(EvaluateAreaIntersect, SharesInDegreesMatchGeos) {
    // Takes the features by value, so the moved coordinates do not reach the caller's list.
    auto inDegrees = [](std::vector<Feature> features) {
        auto move = [](Ring& ring) {
            // An offset of (250, 100) units becomes longitude 170.0025 and latitude 60.001;
            // heights are kept.
            for (Point& p : ring)
                p = {170.0 + p.x * 1e-5, 60.0 + p.y * 1e-5, p.z};
        };
        for (Feature& feature : features) {
            move(feature.outer);
            for (Ring& hole : feature.holes)
                move(hole);
        }
        return features;
    };
    const auto features = inDegrees(RandomPolygons(300, 41, 0.0));
    const auto coverFeatures = inDegrees(RandomPolygons(300, 42, 2.5));
    auto layer = MakeLayer("shapes", "", features);
    auto cover = MakeLayer("cover", "", coverFeatures);
    // The CRS makes the layers geographic, so the grid is fitted to the degrees. Without it the
    // fixed grid would apply, whose step equals 10 of these units.
    const auto crs = ZR::Spatial::Projection::CrsFromEpsg(4326);
    layer->SetSourceCrs(crs.GetRaw());
    cover->SetSourceCrs(crs.GetRaw());
    EvaluateAreaIntersect(ShapesOf(*layer), LayerValue(cover.GetRaw()));
    // GEOS receives the same coordinates in degrees, so both sides measure areas in the same unit
    // and the ratios can be compared.
    const auto geos = GeosAreas("ratio", features, coverFeatures);
    ASSERT_EQ(geos.size(), features.size());
    std::size_t partly = 0;
    for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i) {
        const auto share = Share(layer->GetShapeObject(i), "cover.AreaOverlapRatio");
        ASSERT_TRUE(share);
        const Feature& feature = features[static_cast<std::size_t>(i)];
        const double expected = geos.at(feature.id);
        // The tolerance has to be computed for the fitted grid; the one for the default grid would
        // be far too wide to prove anything here.
        EXPECT_NEAR(*share, expected, GridTolerance(feature, 1e-9) / Area(layer->GetShapeObject(i))) << feature.id;
        partly += expected > 1e-6 && expected < 1.0 - 1e-6 ? 1 : 0;
    }
    // The same guard as in the test above: enough shapes have to be partly covered for the
    // comparison to mean something.
    EXPECT_GT(partly, 20u);
}
