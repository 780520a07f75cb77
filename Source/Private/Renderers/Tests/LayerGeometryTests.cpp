/*
 * Builds small layers in memory and tests how BuildLayerGeometry turns their shapes into parts
 * ready for drawing: thinned, moved into camera-relative units, clipped to the view and
 * triangulated. A test takes its camera and georeferencer from View, its rings and lines from
 * Part, Square and Line and its layer from Layer, then hands them to Build, which returns the
 * result flag together with the three output lists. The expected areas and coordinates follow from
 * the size and distance set in View, so a change there changes the numbers in the thinning and
 * clipping tests.
 */
#include <ZR/Renderers/Shape/LayerGeometry.h>

#include <ZR/Spatial/Algorithm/ComposedPolygon.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <thread>

namespace {

using ZR::Renderers::Georeference::WorldGeoreferencer;
using ZR::Renderers::Shape::BuildLayerGeometry;
using ZR::Spatial::Shape::ShapePart;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Structures::_STYLE;
using Camera = ZR::Renderers::GraphicsEngine::impl::Camera;
using Point = Geometry::Point3<double>;

// A 512 x 512 view at z -512: one pixel is one scene unit, the view spans -256 to 256
// around the camera; world and scene coincide.
struct View {
    Core::Ptr<Camera> camera = Core::MakeObject<Camera>();
    Core::Ptr<WorldGeoreferencer> geo;

    View() {
        camera->SetPosition(0.0, 0.0, -512.0);
        camera->LookAt({0.0, 0.0, -512.0}, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
        camera->SetViewport(512, 512);
        geo = Core::MakeObject<WorldGeoreferencer>(camera);
        geo->SetOrigin({0.0, 0.0, 0.0});
        geo->SetScale({1.0, 1.0, 1.0});
    }
};

// The entries of styles point into records. Moving a Built keeps the vectors' storage and so keeps
// those pointers valid, but the styles of a copy would still point into the records of the Built
// it was copied from.
struct Built {
    bool ok = false;
    std::vector<ShapePart> parts;
    std::vector<_STYLE*> styles;
    std::vector<_STYLE> records;
};

Built Build(const View& view, const Core::Ptr<ShapeLayerImpl>& layer, int dpi = 96, Point reference = {0, 0, 0}) {
    Built built;
    built.ok =
        BuildLayerGeometry(layer, view.geo, view.camera, dpi, reference, built.parts, built.styles, built.records);
    return built;
}

ShapePart Part(std::vector<Point> points, std::int32_t hole = 0) {
    ShapePart part(points);
    if (hole != 0)
        part.MarkHole(hole);
    return part;
}

// A closed ring of five points, the first repeated at the end. With x0 < x1 and y0 < y1 outer
// rings and holes run the same way round, so it is MarkHole, not the winding, that tells them
// apart.
std::vector<Point> Square(double x0, double y0, double x1, double y1, double z = 0.0) {
    return {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}, {x0, y0, z}};
}

// The style record is copied, changed and set back. With fill on, polygon layers are clipped and
// triangulated; with fill off their rings come back whole and without triangles.
Core::Ptr<ShapeLayerImpl> Layer(std::int32_t type, bool fill = true) {
    auto layer = Core::MakeObject<ShapeLayerImpl>(type);
    _STYLE style = *layer->GetStyleRecord();
    style.Symbols[_STYLE::Fill].Enable = fill;
    style.Symbols[_STYLE::Fill].Show = fill;
    layer->SetStyleRecord(style);
    return layer;
}

double Area(const std::vector<Point>& ring) { return Geometry::PolygonView<Point>{ring.data(), ring.size()}.Area(); }

// The triangles of a polygon are stored on its outer part, and their indexes run on through the
// points of the holes that follow it. With a closed outer square of 5 points, index 5 is the first
// point of the first hole. The holes must therefore be appended in list order before an index is
// looked up.
double TriangleSum(const std::vector<ShapePart>& parts, std::size_t outer, std::size_t holes) {
    std::vector<Point> all = parts[outer].Points;
    for (std::size_t k = 1; k <= holes; ++k)
        all.insert(all.end(), parts[outer + k].Points.begin(), parts[outer + k].Points.end());
    const auto& indexes = parts[outer].Indexes;
    double sum = 0.0;
    // Written as i + 2 < size so that an empty list, whose size is an unsigned 0, ends the loop at
    // once.
    for (std::size_t i = 0; i + 2 < indexes.size(); i += 3) {
        const Point &a = all[indexes[i]], &b = all[indexes[i + 1]], &c = all[indexes[i + 2]];
        // The absolute value keeps triangles of opposite winding from cancelling each other in the
        // sum.
        sum += std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2.0;
    }
    return sum;
}

std::vector<Point> Line(int count, double step) {
    std::vector<Point> points;
    for (int i = 0; i < count; ++i)
        points.push_back({i * step, 0.0, 0.0});
    return points;
}

TEST(BuildLayerGeometryTest, BusyOrHiddenLayerBuildsNothing) {
    View view;
    auto layer = Layer(2);
    layer->AddShapeObject({Part(Line(5, 1.0))}, {});
    // Held by another thread for the build.
    std::promise<void> locked, done;
    std::thread holder([&] {
        layer->Lock();
        locked.set_value();
        done.get_future().wait();
        layer->Unlock();
    });
    // Without this wait the build could run before the other thread has the lock, and would then
    // succeed.
    locked.get_future().wait();
    Built busy = Build(view, layer);
    // The holder lets go of the lock only after this call, so Build has to give up at once on a
    // busy layer. If it waited for the lock, the test would hang.
    done.set_value();
    holder.join();
    EXPECT_FALSE(busy.ok);
    EXPECT_TRUE(busy.parts.empty() && busy.styles.empty() && busy.records.empty());

    layer->SetVisible(false);
    Built hidden = Build(view, layer);
    EXPECT_FALSE(hidden.ok);
    EXPECT_TRUE(hidden.parts.empty());
    // The same layer builds once it is shown again, so the failures above come from the lock and
    // the visibility and not from its shapes.
    layer->SetVisible(true);
    EXPECT_TRUE(Build(view, layer).ok);
}

TEST(BuildLayerGeometryTest, ThinningToleranceFollowsDpiAndZoom) {
    // The comparison is exact, so the expected value repeats the float arithmetic before widening
    // to double; a double 0.09 would differ in the last digits. The sign of z does not count: -512
    // gives 0.09 x 512 / 32 = 1.44, and 144 DPI at 1024 gives 0.135 x 32 = 4.32.
    EXPECT_EQ(ZR::Renderers::Shape::ThinningTolerance(96, -512.0), static_cast<double>(0.09f) * 512.0 * 0.03125);
    EXPECT_EQ(ZR::Renderers::Shape::ThinningTolerance(144, 1024.0),
              static_cast<double>(144.0f / 96.0f * 0.09f) * 1024.0 * 0.03125);
    struct Case {
        int dpi;
        int points;
        std::vector<double> kept;
    };
    // At z -512 the tolerance is 1.44 scene units at 96 DPI and 2.88 at 192.
    const Case cases[] = {{96, 11, {0, 2, 4, 6, 8, 10}}, {192, 11, {0, 3, 6, 9, 10}}, {96, 2, {0, 1}}, {96, 1, {}}};
    // Points lie 1 unit apart. With a tolerance of 1.44 every second one stays; with 2.88 every
    // third one does, and the last point, 10, is kept although it is only 1 from point 9. A line
    // of two points is never shortened, and a single point leaves a part without points.
    for (const Case& c : cases) {
        View view;
        auto layer = Layer(2);
        layer->AddShapeObject({Part(Line(c.points, 1.0))}, {});
        Built built = Build(view, layer, c.dpi);
        ASSERT_TRUE(built.ok);
        ASSERT_EQ(built.parts.size(), 1u);
        std::vector<double> xs;
        for (const Point& p : built.parts[0].Points)
            xs.push_back(p.x);
        EXPECT_EQ(xs, c.kept) << c.dpi << " dpi, " << c.points << " points";
        EXPECT_EQ(built.parts[0].Flags.size(), built.parts[0].Points.size());
    }
}

// A part is thinned when its points share the same flags. One differing point keeps all 11, while
// the wholly selected part goes down to the 6 points 0, 2, 4, 6, 8 and 10 and stays selected.
TEST(BuildLayerGeometryTest, MixedPartsAreLeftAsTheyAre) {
    View view;
    auto layer = Layer(2);
    ShapePart partly = Part(Line(11, 1.0));
    partly.Flags[3][2] = 1; // one point selected
    ShapePart fully = Part(Line(11, 1.0));
    for (std::size_t i = 0; i < fully.Flags.size(); ++i)
        fully.Flags[i][2] = 1;
    layer->AddShapeObject({partly, fully}, {});
    Built built = Build(view, layer);
    ASSERT_EQ(built.parts.size(), 2u);
    EXPECT_EQ(built.parts[0].Points.size(), 11u);
    EXPECT_EQ(built.parts[1].Points.size(), 6u);
    for (std::size_t i = 0; i < built.parts[1].Flags.size(); ++i)
        EXPECT_EQ(built.parts[1].Flags[i][2], 1);
}

TEST(BuildLayerGeometryTest, PointsMoveIntoCameraRelativeSceneUnits) {
    View view;
    view.geo->SetOrigin({1000.0, 2000.0, 10.0});
    view.geo->SetScale({0.5, -0.5, -0.5});
    auto layer = Layer(1);
    layer->AddShapeObject({Part({{1010.0, 1990.0, 14.0}})}, {});
    // The origin is taken off, the result divided by the scale, then the reference taken off: x is
    // (1010 - 1000) / 0.5 - 3 = 17, y is (1990 - 2000) / -0.5 - 4 = 16 and z is (14 - 10) / -0.5 +
    // 512 = 504.
    Built built = Build(view, layer, 96, {3.0, 4.0, -512.0});
    ASSERT_EQ(built.parts.size(), 1u);
    ASSERT_EQ(built.parts[0].Points.size(), 1u); // points are never thinned
    EXPECT_EQ(built.parts[0].Points[0], (Point{20.0 - 3.0, 20.0 - 4.0, -8.0 + 512.0}));
    ASSERT_EQ(built.styles.size(), 1u);
    EXPECT_EQ(built.styles[0], &built.records[0]);
}

TEST(BuildLayerGeometryTest, ShapesComeInLayerOrder) {
    View view;
    auto layer = Layer(2, false);
    for (int i = 0; i < 5; ++i)
        layer->AddShapeObject({Part({{static_cast<double>(i), 0.0, 0.0}, {static_cast<double>(i), 5.0, 0.0}})}, {});
    Built built = Build(view, layer);
    ASSERT_EQ(built.parts.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(built.parts[i].Points[0].x, i);
}

TEST(BuildLayerGeometryTest, PolygonsAreClippedToTheView) {
    View view;
    auto layer = Layer(3);
    // Around the view (it reaches to 256) with a hole over all of it: found by its box,
    // then clipped away.
    layer->AddShapeObject({Part(Square(-400, -400, 400, 400)), Part(Square(-300, -300, 300, 300), 1)}, {});
    // Across the right edge, with a hole inside the view.
    layer->AddShapeObject({Part(Square(200, -10, 300, 90, 5.0)), Part(Square(210, 0, 220, 10, 7.0), 1)}, {});
    Built built = Build(view, layer);
    ASSERT_TRUE(built.ok);
    ASSERT_EQ(built.parts.size(), 2u);
    const ShapePart& outer = built.parts[0];
    const ShapePart& hole = built.parts[1];
    EXPECT_EQ(outer.Hole, 0);
    EXPECT_EQ(hole.Hole, 1);
    // The view cuts the square at x = 256, which leaves 56 of its 100 units in width. The hole
    // ends at 220 and keeps its whole area.
    EXPECT_NEAR(Area(outer.Points), 56.0 * 100.0, 1e-6);
    EXPECT_NEAR(Area(hole.Points), 100.0, 1e-6);
    for (const Point& p : outer.Points) {
        EXPECT_LE(p.x, 256.0);
        EXPECT_EQ(p.z, 5.0); // heights come from the input ring
    }
    for (const Point& p : hole.Points)
        EXPECT_EQ(p.z, 7.0);
    // Counter holds the number of points the triangles were made for. LayerObjectPolygon writes no
    // triangles for a part whose Counter does not match.
    EXPECT_EQ(outer.Counter, static_cast<std::int32_t>(outer.Points.size()));
    EXPECT_NEAR(TriangleSum(built.parts, 0, 1), 56.0 * 100.0 - 100.0, 1e-6);
    EXPECT_EQ(built.styles[0], built.styles[1]);
    for (std::size_t i = 0; i < outer.Flags.size(); ++i)
        EXPECT_EQ(outer.Flags[i], (ZR::Spatial::Shape::PointFlags{0, 0, 0, 1, 0}));
}

TEST(BuildLayerGeometryTest, ACutOpensTheHoleIntoTheBoundary) {
    View view;
    auto layer = Layer(3);
    // The hole straddles the view's edge at 256: the cut merges it into the outer ring.
    layer->AddShapeObject({Part(Square(200, 0, 300, 100)), Part(Square(250, 40, 270, 60), 1)}, {});
    Built built = Build(view, layer);
    ASSERT_EQ(built.parts.size(), 1u);
    // Of the hole only x 250 to 256 lies in the view, 6 by 20 units, so 5600 - 120 = 5480 is left,
    // in a single ring with no hole part.
    EXPECT_NEAR(Area(built.parts[0].Points), 56.0 * 100.0 - 6.0 * 20.0, 1e-6);
    EXPECT_NEAR(TriangleSum(built.parts, 0, 0), 56.0 * 100.0 - 6.0 * 20.0, 1e-6);
}

TEST(BuildLayerGeometryTest, UnfilledOrPartlySelectedPolygonsAreNotClipped) {
    View view;
    auto unfilled = Layer(3, false);
    unfilled->AddShapeObject({Part(Square(200, 0, 300, 100)), Part(Square(210, 10, 220, 20), 1)}, {});
    Built built = Build(view, unfilled);
    ASSERT_EQ(built.parts.size(), 2u);
    EXPECT_NEAR(Area(built.parts[0].Points), 100.0 * 100.0, 1e-6);
    EXPECT_TRUE(built.parts[0].Indexes.empty());

    auto filled = Layer(3);
    ShapePart partly = Part(Square(200, 0, 300, 100));
    partly.Flags[1][1] = 1; // one point hovered
    filled->AddShapeObject({partly}, {});
    // One flagged point is enough to stop the clipping: the ring keeps its full 10,000 square
    // units, where a cut at 256 would leave 5,600.
    built = Build(view, filled);
    ASSERT_EQ(built.parts.size(), 1u);
    EXPECT_NEAR(Area(built.parts[0].Points), 100.0 * 100.0, 1e-6);
    // Still filled: triangulated whole.
    EXPECT_NEAR(TriangleSum(built.parts, 0, 0), 100.0 * 100.0, 1e-6);
}

TEST(BuildLayerGeometryTest, ClippedPartsKeepAFullSelection) {
    View view;
    auto layer = Layer(3);
    ShapePart part = Part(Square(200, 0, 300, 100));
    for (std::size_t i = 0; i < part.Flags.size(); ++i)
        part.Flags[i][2] = 1;
    layer->AddShapeObject({part}, {});
    Built built = Build(view, layer);
    ASSERT_EQ(built.parts.size(), 1u);
    // The cut adds points at x = 256 that the input ring does not have, and these must carry the
    // selection too.
    for (std::size_t i = 0; i < built.parts[0].Flags.size(); ++i)
        EXPECT_EQ(built.parts[0].Flags[i], (ZR::Spatial::Shape::PointFlags{0, 0, 1, 1, 0}));
}

} // namespace
