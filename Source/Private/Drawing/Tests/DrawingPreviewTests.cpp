// The preview of the object being drawn and its measures, against shapely where a peer
// exists.
#include "DrawingTestSupport.h"

#include <ZR/Structures/Style.h>
#include <ZrTesting/RunCommand.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>

using namespace DrawingTesting;
namespace Measure = ZR::Spatial::Drawing::Measure;
using ZR::Structures::_STYLE;

namespace {

constexpr std::uint32_t Ctrl = 0x8;
constexpr std::uint32_t CtrlLeft = 0x9;

class PreviewTest : public DrawingTest {
protected:
    void SetUp() override {
        DrawingTest::SetUp();
        previousTolerance = ShapeDrawingImpl::pickTolerance;
        // A tolerance this small keeps the pointer where a test puts it; snapping to a nearby
        // vertex would change the measures. The value is static and shared, so TearDown restores
        // it.
        ShapeDrawingImpl::pickTolerance = 0.001;
    }
    void TearDown() override {
        ShapeDrawingImpl::pickTolerance = previousTolerance;
        DrawingTest::TearDown();
    }
    // A layer under edit in drawing mode 1 with the points pressed.
    Core::Ptr<ShapeLayerImpl> Drawing(std::int32_t type, const char* name, const std::vector<Point>& presses) {
        // Leaves an unfinished object behind: each press adds one vertex and nothing ends the
        // drawing, so the next move with Ctrl previews the vertex to follow.
        auto layer = Layer(type, name);
        drawing->AddShapeLayer(AsLayer(layer));
        drawing->SelectLayer(AsLayer(layer));
        drawing->SetDrawingMode(1);
        for (const Point& p : presses)
            drawing->OnLeftButtonDown(CtrlLeft, p);
        return layer;
    }
    // The reference leads into the sketch layer's own record, not to a copy, so it is fetched
    // after the move whose colours are checked.
    const _STYLE& PolygonSketchStyle() {
        return *dynamic_cast<ShapeLayerImpl*>(drawing->GetPolygonSketchLayer().Get())->GetStyleRecord();
    }

    double previousTolerance = 0.0;
};

TEST_F(PreviewTest, LineFromTheOriginMeasuresTheRubberBand) {
    Drawing(2, "Spans", {{0, 0, 0}});
    drawing->OnMouseMove(Ctrl, {3, 4, 0});
    const auto& info = drawing->GetInfoValues();
    EXPECT_EQ(info.layerName, u"Spans");
    // Just the pressed vertex is counted. The pointer is not, though the band to it makes up
    // distance and perimeter (3-4-5), and its direction is atan2(4, 3), about 53.13 degrees.
    EXPECT_EQ(info.pointCount, 1);
    EXPECT_DOUBLE_EQ(info.distance2D, 5.0);
    EXPECT_DOUBLE_EQ(info.distance3D, 5.0);
    EXPECT_DOUBLE_EQ(info.perimeter, 5.0);
    EXPECT_NEAR(info.angle, 53.13, 0.005);
    EXPECT_EQ(drawing->GetInfoText(), u"[Spans]\nObject: Arc (1)\nCoordinate: {3.00 4.00 0.00}\nDistance 2D: 5.00 m\n"
                                      u"Distance 3D: 5.00 m\nPerimeter: 5.00 m\nAngle: 53.13 \u00b0\nIncline: 0.00 "
                                      u"\u00b0\nIncline: 0.00 %");
    // The rubber band and the pointer marker.
    EXPECT_EQ(drawing->GetLineSketchLayer()->GetShapeObjectCount(), 1);
    EXPECT_EQ(drawing->GetPointSketchLayer()->GetShapeObjectCount(), 1);
}

TEST_F(PreviewTest, PolygonRingMeasuresAreaPerimeterAndTurnsInTheWholeText) {
    Drawing(3, "Parcels", {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
    // The pointer supplies the fourth corner: the three pressed points enclose 50, with (0, 10)
    // the ring is the full square of 100, and the perimeter includes the closing edge back to (0,
    // 0).
    drawing->OnMouseMove(Ctrl, {0, 10, 0});
    const auto& info = drawing->GetInfoValues();
    EXPECT_DOUBLE_EQ(info.area, 100.0);
    EXPECT_DOUBLE_EQ(info.perimeter, 40.0);
    // The measures keep their shortened pi: 90 within 1e-9.
    EXPECT_NEAR(info.angle, 90.0, 1e-9);
    EXPECT_NEAR(info.angleEnd, 90.0, 1e-9);
    EXPECT_EQ(info.pointCount, 4);
    EXPECT_EQ(drawing->GetInfoText(),
              u"[Parcels]\nObject: Polygon (4)\nCoordinate: {0.00 10.00 0.00}\nDistance 2D: 10.00 m\n"
              u"Distance 3D: 10.00 m\nPerimeter: 40.00 m\nArea: 100.00 \u33a1\nAngle Current: 90.00 \u00b0\n"
              u"Angle End: 90.00 \u00b0\nIncline: 0.00 \u00b0\nIncline: 0.00 %");
    // The previewed ring, the rubber band and its closing edge.
    EXPECT_EQ(drawing->GetPolygonSketchLayer()->GetShapeObjectCount(), 1);
    EXPECT_EQ(drawing->GetLineSketchLayer()->GetShapeObjectCount(), 2);
    EXPECT_FLOAT_EQ(PolygonSketchStyle().Symbols[_STYLE::Fill].Color.a, 0.2f);
}

TEST_F(PreviewTest, AShrinkingRingTurnsThePreviewRed) {
    auto layer = Drawing(3, "Parcels", {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
    // This is a copy, so the new point colour reaches the layer only through SetStyleRecord. The
    // outline of the growing ring is expected with the same blue of 1.
    _STYLE own = *layer->GetStyleRecord();
    own.Symbols[_STYLE::Point].Show = true;
    own.Symbols[_STYLE::Point].Color = {0.0f, 0.5f, 1.0f, 1.0f};
    layer->SetStyleRecord(own);
    // The pressed triangle has area 50. With (9, 1) as the next vertex the ring encloses 10, so
    // the preview warns; with (0, 10) it encloses 100 and the normal look must come back.
    drawing->OnMouseMove(Ctrl, {9, 1, 0});
    const _STYLE& shrinking = PolygonSketchStyle();
    EXPECT_FLOAT_EQ(shrinking.Symbols[_STYLE::Fill].Color.a, 0.5f);
    EXPECT_FLOAT_EQ(shrinking.Symbols[_STYLE::Outline].Color.r, 240.0f / 255.0f);
    EXPECT_FLOAT_EQ(shrinking.Symbols[_STYLE::Outline].Color.g, 15.0f / 255.0f);
    drawing->OnMouseMove(Ctrl, {0, 10, 0});
    const _STYLE& growing = PolygonSketchStyle();
    EXPECT_FLOAT_EQ(growing.Symbols[_STYLE::Fill].Color.a, 0.2f);
    EXPECT_FLOAT_EQ(growing.Symbols[_STYLE::Outline].Color.b, 1.0f);
}

TEST_F(PreviewTest, ValidationMessagesFollowTheText) {
    Drawing(2, "Spans", {{0, 0, 0}});
    auto* drawn = dynamic_cast<ShapeObjectImpl*>(drawing->GetDrawnObject().Get());
    ASSERT_NE(drawn, nullptr);
    // The violations are written straight into the object, so the test needs no rule to run. Just
    // their messages reach the text, in list order, and only with automatic validation on.
    drawn->GetExtras().RuleViolations = {{0, {}, "Too short"}, {1, {0}, "Crosses a road"}};
    drawing->OnMouseMove(Ctrl, {3, 4, 0});
    const std::u16string plain = drawing->GetInfoText();
    EXPECT_EQ(plain.find(u"Validation"), std::u16string::npos);
    drawing->SetAutomaticValidation(true);
    drawing->OnMouseMove(Ctrl, {3, 4, 0});
    EXPECT_EQ(drawing->GetInfoText(), plain + u"\n\nValidation errors:\n\nToo short\n\nCrosses a road");
}

TEST_F(PreviewTest, PointLayersAndLoneVerticesGetTheShortText) {
    Drawing(1, "Poles", {});
    drawing->OnMouseMove(Ctrl, {1, 2, 3});
    EXPECT_EQ(drawing->GetInfoText(), u"[Poles]\nObject: Point\nCoordinate: {1.00 2.00 3.00}");
    // Without a layer under edit nothing is previewed.
    drawing->SelectLayer(nullptr);
    drawing->OnMouseMove(Ctrl, {1, 2, 3});
    EXPECT_TRUE(drawing->GetInfoText().empty());
}

TEST_F(PreviewTest, EightVertexRingMatchesShapely) {
    std::vector<Point> ring;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> radius(40.0, 90.0);
    for (int k = 0; k < 8; ++k) {
        // The angle rises by 45 degrees per vertex, so whatever the radii, the ring does not cross
        // itself. The heights differ, but shapely gets x and y alone, so area and perimeter must
        // ignore z.
        const double angle = k * 3.14159265358979323846 / 4.0;
        const double r = radius(random);
        ring.push_back({500000.25 + r * std::cos(angle), 100000.5 + r * std::sin(angle), k * 0.5});
    }
    Drawing(3, "Parcels", std::vector<Point>(ring.begin(), ring.end() - 1));
    drawing->OnMouseMove(Ctrl, ring.back());
    std::ostringstream coordinates;
    // Seventeen significant digits carry a double through text and back unchanged; fewer could
    // give shapely a slightly different ring.
    coordinates.precision(17);
    for (const Point& p : ring)
        coordinates << p.x << ' ' << p.y << ' ';
    const auto result = ZrTesting::RunPython("import sys\n"
                                             "from shapely.geometry import Polygon\n"
                                             "v = [float(t) for t in sys.argv[1].split()]\n"
                                             "p = Polygon(list(zip(v[0::2], v[1::2])))\n"
                                             "print(repr(p.area), repr(p.length))\n",
                                             {coordinates.str()});
    ASSERT_EQ(result.status, 0) << result.output;
    double area = 0.0, length = 0.0;
    ASSERT_EQ(std::sscanf(result.output.c_str(), "%lf %lf", &area, &length), 2) << result.output;
    const auto& info = drawing->GetInfoValues();
    // The area bound is relative, 0.00001 for an area of 10000, while the perimeter's is absolute.
    EXPECT_NEAR(info.area, area, 1e-9 * area);
    EXPECT_NEAR(info.perimeter, length, 1e-9);
}

TEST(Measures, TurnAngleStaysDefinedWhereRoundingPassesOne) {
    // Edges back along one line: the product of the unit vectors is 1 and often a
    // rounding step more.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> coordinate(-1000.0, 1000.0);
    std::uniform_real_distribution<double> scale(0.1, 3.0);
    int aboveOne = 0;
    for (int i = 0; i < 2000; ++i) {
        const Point corner{coordinate(random), coordinate(random), 0};
        const double dx = coordinate(random), dy = coordinate(random);
        const double s = scale(random);
        const Point before{corner.x - dx, corner.y - dy, 0};
        const Point after{corner.x - dx * s, corner.y - dy * s, 0};
        // The product as the measure forms it.
        const double ux = corner.x - before.x, uy = corner.y - before.y;
        const double vx = corner.x - after.x, vy = corner.y - after.y;
        const double lu = std::sqrt(ux * ux + uy * uy), lv = std::sqrt(vx * vx + vy * vy);
        aboveOne += (vx / lv) * (ux / lu) + (vy / lv) * (uy / lu) > 1.0;
        // The arc cosine of a value above 1 is NaN, so the measure has to cope with the excess.
        // Near 1 the angle reacts strongly: an error of 2.2e-16 in the cosine is about 1.2e-6
        // degrees, which the bound of 1e-5 allows for.
        const double angle = Measure::TurnAngle(before, after, {before, corner, after}, 3, 0);
        ASSERT_TRUE(std::isfinite(angle)) << i;
        EXPECT_NEAR(std::fabs(angle), 180.0, 1e-5);
    }
    // Shows that the samples reached the critical case; with a count of zero the loop would pass
    // without testing it.
    EXPECT_GT(aboveOne, 0);
}

TEST(Measures, InclineOfASegmentWithoutPlanLength) {
    struct Case {
        Point a, b;
        double degrees, percent;
    };
    // A vertical segment has no plan length to divide by: it gives 90 or -90 degrees by the sign
    // of the height change, and 0 percent. The last case rises 1 over 4, which is 25 percent and
    // atan(0.25), about 14.04 degrees.
    for (const Case& c : {Case{{0, 0, 0}, {0, 0, 2}, 90.0, 0.0}, Case{{1, 1, 5}, {1, 1, 2}, -90.0, 0.0},
                          Case{{1, 1, 5}, {1, 1, 5}, 0.0, 0.0}, Case{{0, 0, 0}, {4, 0, 1}, 14.036243467926479, 25.0}}) {
        // No case expects -1, so an output left unwritten is caught.
        double degrees = -1.0, percent = -1.0;
        Measure::Incline(c.a, c.b, degrees, percent);
        EXPECT_NEAR(degrees, c.degrees, 1e-9);
        EXPECT_DOUBLE_EQ(percent, c.percent);
    }
}

TEST(Measures, RingAreaNeedsAClosedRing) {
    // The triangle with legs 4 and 3 has area 6. The same corners without the repeated first point
    // count as no ring and give 0, as do two equal points.
    EXPECT_DOUBLE_EQ(Measure::RingArea({{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 0, 0}}), 6.0);
    EXPECT_DOUBLE_EQ(Measure::RingArea({{0, 0, 0}, {4, 0, 0}, {4, 3, 0}}), 0.0);
    EXPECT_DOUBLE_EQ(Measure::RingArea({{0, 0, 0}, {0, 0, 0}}), 0.0);
}

} // namespace
