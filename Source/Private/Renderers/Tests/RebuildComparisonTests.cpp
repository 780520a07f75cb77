// The rebuild against the serial one it replaced (SerialRebuild.h): on generated layers both
// give the same parts, styles, vertices and indices, bit for bit.
#include "SerialRebuild.h"

#include <ZR/Renderers/Shape/LayerGeometry.h>
#include <ZR/Renderers/Shape/LayerObjectLine.h>

#include <Outside/User/User.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace ZR::Renderers;
using ZR::Spatial::Shape::ShapePart;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;
using ZR::Structures::_STYLE;
using CameraImpl = GraphicsEngine::impl::Camera;
using Point = Geometry::Point3<double>;

constexpr int Width = 320;
constexpr int Height = 300;

// Styles, marks and shapes drawn from one seed.
class Generator {
public:
    // Every value comes from this one engine, so the order of the draws is part of the result: an
    // added or removed draw changes everything generated after it.
    explicit Generator(unsigned seed) : m_random(seed) {}

    double Uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(m_random); }
    // Both ends are included, unlike in Uniform, whose upper end is left out.
    int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    // Takes one draw from the engine whatever p is.
    bool Chance(double p) { return Uniform(0.0, 1.0) < p; }

    // A closed star-shaped ring around a centre.
    std::vector<Point> Ring(double cx, double cy, double radius, int count, double z) {
        // The angles are sorted so that the ring goes round its centre once; in random order its
        // edges would cross each other. The count must be at least 1, since the first point is
        // repeated at the end.
        std::vector<double> angles(static_cast<std::size_t>(count));
        for (double& a : angles)
            a = Uniform(0.0, 6.283185307179586);
        std::sort(angles.begin(), angles.end());
        std::vector<Point> ring;
        for (double a : angles) {
            // Each point lies between half the radius and the full radius, which gives the ring
            // dents and spikes.
            const double r = radius * Uniform(0.5, 1.0);
            ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a), z});
        }
        // The closing point makes the ring one longer than count: a count of 3 gives 4 points.
        ring.push_back(ring.front());
        return ring;
    }

    // A walk of small and zero steps.
    std::vector<Point> Walk(int count) {
        // The result always has count points, and a count of 1 gives a line of a single point.
        std::vector<Point> points;
        double x = Uniform(-200, 200), y = Uniform(-180, 180);
        for (int i = 0; i < count; ++i) {
            points.push_back({x, y, Uniform(-2, 2)});
            // About one step in ten is skipped, so the next point repeats x and y with a new z.
            // Such zero-length segments have no direction, an edge case for the band and arrow
            // writers.
            if (!Chance(0.1)) {
                x += Uniform(-6, 6);
                y += Uniform(-6, 6);
            }
        }
        return points;
    }

    // Selection, hover and marks over all of a part or one of its points.
    void Mark(ShapePart& part) {
        const std::size_t n = part.Points.size();
        // An empty part has no point to pick: the index range below would run from 0 to -1, and
        // Flags[0] would not exist.
        if (n == 0)
            return;
        // Each of the three flag bytes is set over the whole part in 8 percent of cases. Otherwise
        // a single random point gets it, in about 0.92 * 0.06 = 5.5 percent.
        for (std::size_t byte : {std::size_t{1}, std::size_t{2}, std::size_t{4}}) {
            if (Chance(0.08))
                part.Flags.SetByte(byte, 1);
            else if (Chance(0.06))
                part.Flags[static_cast<std::size_t>(Int(0, static_cast<int>(n) - 1))][byte] = 1;
        }
        if (Chance(0.05))
            part.Flags[0][1] = 1; // a hovered first point colours the band before the part
        if (Chance(0.03))
            part.Flags[0][0] = 1; // no marker at the start
    }

    // A shape's own style now and then: other colours, sizes and fill.
    void Style(ShapeObjectImpl* shape, const _STYLE& layerStyle) {
        // Seven shapes in ten return here and get no style of their own.
        if (!Chance(0.3))
            return;
        // Starts from a copy of the layer's style, so the symbols not touched below keep the
        // layer's values.
        _STYLE style = layerStyle;
        auto& fill = style.Symbols[_STYLE::Fill];
        // Enable and Show take the same draw, so the fill is either fully on or fully off.
        fill.Enable = fill.Show = Chance(0.7);
        fill.Color = {static_cast<float>(Uniform(0, 1)), 0.5f, 0.25f, static_cast<float>(Uniform(0, 1))};
        auto& outline = style.Symbols[_STYLE::Outline];
        outline.Enable = Chance(0.5);
        outline.Size = static_cast<float>(Uniform(0.5, 4));
        style.Symbols[_STYLE::Point].Enable = Chance(0.5);
        style.Symbols[_STYLE::LineDirection].Enable = Chance(0.5);
        style.Symbols[_STYLE::LineDirection].Flag = Chance(0.5);
        shape->SetStyle(ZR::Spatial::Shape::CreateStyleObject(style));
    }

    // Spread 1 puts about half the shapes in the view, 4 a few in a hundred.
    Core::Ptr<ShapeLayerImpl> Polygons(int shapes, bool filled, double spread = 1.0) {
        auto layer = Core::MakeObject<ShapeLayerImpl>(3);
        // The layer's style comes before the shapes, because Style copies the layer's record as it
        // stands when a shape is added.
        SetLayerStyle(*layer, filled);
        for (int s = 0; s < shapes; ++s) {
            std::vector<ShapePart> parts;
            // One shape in five has two outer rings, each followed by its own holes in the part
            // list.
            const int outers = Chance(0.2) ? 2 : 1;
            for (int o = 0; o < outers; ++o) {
                // Some inside the view, some across its edges, some outside.
                const double cx = Uniform(-260, 260) * spread, cy = Uniform(-240, 240) * spread, r = Uniform(2, 70);
                parts.emplace_back(Ring(cx, cy, r, Int(3, 24), Uniform(-5, 5)));
                for (int h = Int(0, 2); h > 0; --h) {
                    // With r = 50 the hole's points lie at most 15 from its centre, which is
                    // shifted by up to 5. The hole thus stays within 20 of the outer ring's
                    // centre, whose own points lie 25 to 50 away.
                    ShapePart hole(Ring(cx + Uniform(-0.1, 0.1) * r, cy, r * 0.3, Int(3, 8), 1.0));
                    hole.MarkHole(1);
                    parts.push_back(std::move(hole));
                }
            }
            for (ShapePart& part : parts)
                Mark(part);
            // The shape has to exist before it can take a style or be hidden.
            ShapeObjectImpl* shape = layer->AddShapeObject(parts, {});
            Style(shape, *layer->GetStyleRecord());
            // One shape in ten is hidden, so both builds also have to agree on what they leave
            // out.
            if (Chance(0.1))
                shape->SetVisible(false);
        }
        return layer;
    }

    Core::Ptr<ShapeLayerImpl> Lines(int shapes) {
        auto layer = Core::MakeObject<ShapeLayerImpl>(2);
        SetLayerStyle(*layer, false);
        for (int s = 0; s < shapes; ++s) {
            std::vector<ShapePart> parts;
            // The number of parts is drawn once, when the loop starts. One part in twenty is a
            // single point, which has no segment at all.
            for (int p = Chance(0.2) ? 2 : 1; p > 0; --p)
                parts.emplace_back(Walk(Chance(0.05) ? 1 : Int(2, 30)));
            for (ShapePart& part : parts)
                Mark(part);
            ShapeObjectImpl* shape = layer->AddShapeObject(parts, {});
            Style(shape, *layer->GetStyleRecord());
            if (Chance(0.1))
                shape->SetVisible(false);
        }
        return layer;
    }

private:
    static void SetLayerStyle(ShapeLayerImpl& layer, bool filled) {
        _STYLE style = *layer.GetStyleRecord();
        // These symbols are switched on and given a size, so the marker, band and arrow writers
        // have something to produce for the comparison.
        for (int k : {_STYLE::Point, _STYLE::Breakpoint, _STYLE::Outline, _STYLE::LineDirection, 6, 8}) {
            style.Symbols[k].Enable = style.Symbols[k].Show = true;
            style.Symbols[k].Size = 3.0f;
            style.Symbols[k].Color = {0.2f, 0.4f, 0.6f, 0.9f};
        }
        style.Symbols[_STYLE::LineDirection].Identifier = 1;
        // Only the fill depends on the caller; a polygon layer without fill still draws its
        // outlines.
        style.Symbols[_STYLE::Fill].Enable = style.Symbols[_STYLE::Fill].Show = filled;
        style.Symbols[_STYLE::Fill].Color = {1.0f, 0.6f, 0.0f, 0.8f};
        layer.SetStyleRecord(style);
    }

    std::mt19937 m_random;
};

// Compares the floating point members by their bytes, so 0.0 and -0.0 count as different while two
// NaNs with the same bits count as equal.
bool SameBits(const _STYLE& a, const _STYLE& b) {
    if (a.Kind != b.Kind)
        return false;
    for (int k = 0; k < _STYLE::SymbolCount; ++k) {
        // Works on copies, so clearing Owner leaves the styles themselves untouched. Owner takes
        // no part in the comparison: two separately built styles may hold different pointers there
        // and still draw the same.
        auto x = a.Symbols[k], y = b.Symbols[k];
        x.Owner = y.Owner = nullptr;
        // The last memcmp starts at MinZoom and spans two floats, so it also covers the member
        // that follows it.
        if (x.Enable != y.Enable || x.Show != y.Show || x.Flag != y.Flag ||
            std::memcmp(&x.Color, &y.Color, sizeof x.Color) != 0 || std::memcmp(&x.Size, &y.Size, sizeof x.Size) != 0 ||
            std::memcmp(x.Values, y.Values, sizeof x.Values) != 0 || x.Identifier != y.Identifier ||
            std::memcmp(&x.MinZoom, &y.MinZoom, 2 * sizeof(float)) != 0)
            return false;
    }
    return true;
}

// Every part field, the points bit for bit, and the style each part reads.
void ExpectSameBuild(const std::vector<ShapePart>& parts, const std::vector<_STYLE*>& styles,
                     const std::vector<ShapePart>& serial, const std::vector<_STYLE*>& serialStyles,
                     const std::string& what) {
    // The size checks stop the function on a mismatch, because the loop indexes all four lists
    // with the same i. It also expects one style for each part.
    ASSERT_EQ(parts.size(), serial.size()) << what;
    ASSERT_EQ(styles.size(), serialStyles.size()) << what;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const ShapePart &a = parts[i], &b = serial[i];
        // This one has to be fatal too: the memcmp below reads as many points from the second part
        // as the first one has.
        ASSERT_EQ(a.Points.size(), b.Points.size()) << what << ", part " << i;
        // Empty parts are accepted before memcmp is reached, since data() of an empty vector may
        // be null.
        EXPECT_TRUE(a.Points.empty() ||
                    std::memcmp(a.Points.data(), b.Points.data(), a.Points.size() * sizeof(Point)) == 0)
            << what << ", part " << i;
        EXPECT_TRUE(a.Flags == b.Flags) << what << ", part " << i;
        EXPECT_EQ(std::vector<std::int32_t>(a.Indexes.begin(), a.Indexes.end()),
                  std::vector<std::int32_t>(b.Indexes.begin(), b.Indexes.end()))
            << what << ", part " << i;
        EXPECT_EQ(a.Counter, b.Counter) << what << ", part " << i;
        EXPECT_EQ(a.Hole, b.Hole) << what << ", part " << i;
        // The styles are compared by content and not by address, because each build hands out
        // pointers to its own records. No pointer may be null here.
        EXPECT_TRUE(SameBits(*styles[i], *serialStyles[i])) << what << ", part " << i;
    }
}

template <class T>
void ExpectSamePrefix(const std::vector<T>& a, const std::vector<T>& b, std::uint32_t count, const std::string& what) {
    // The arrays may be longer than the part in use, so only the first count elements are
    // compared; both must hold at least that many.
    ASSERT_LE(count, a.size()) << what;
    ASSERT_LE(count, b.size()) << what;
    for (std::uint32_t i = 0; i < count; ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(T)) != 0) {
            // Reports the first difference and stops, since one shifted vertex would otherwise
            // produce thousands of failures.
            ADD_FAILURE() << what << " differ first at " << i << " of " << count;
            return;
        }
}

// A device on an offscreen window, a camera at z -512 over Width x Height and a
// georeferencer where world and scene coincide.
class RebuildComparisonTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"ZR.Renderers.Rebuild";
        RegisterClassExW(&wc);
    }
    // Each test gets a fresh device and view; the layers come from the tests themselves.
    void SetUp() override {
        top = CreateWindowExW(0, u"ZR.Renderers.Rebuild", u"map", WS_OVERLAPPEDWINDOW, 0, 0, Width, Height, nullptr,
                              nullptr, nullptr, nullptr);
        ASSERT_NE(top, nullptr);
        auto made = Core::MakeObject<GraphicsEngine::impl::GraphicsDevice>();
        ASSERT_EQ(made->InitializeGraphicsDevice(top, top), S_OK);
        device = made;
        camera = Core::MakeObject<CameraImpl>();
        camera->SetPosition(0.0, 0.0, -512.0);
        camera->LookAt({0.0, 0.0, -512.0}, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
        camera->SetViewport(Width, Height);
        geo = Core::MakeObject<Georeference::WorldGeoreferencer>(camera);
        geo->SetOrigin({0.0, 0.0, 0.0});
        geo->SetScale({1.0, 1.0, 1.0});
    }
    // The georeferencer was built on the camera and goes first, and the window goes last because
    // the device was made for it.
    void TearDown() override {
        geo = nullptr;
        camera = nullptr;
        device = nullptr;
        if (top != nullptr)
            DestroyWindow(top);
    }

    // Both writers over the same parts: every count and every written vertex and index.
    template <class Object>
    void ExpectSameArrays(const Core::Ptr<ShapeLayerImpl>& layer, const std::vector<ShapePart>& parts,
                          const std::vector<_STYLE*>& styles, const std::string& what) {
        // The type of the object under test picks the matching serial writer, polygon or line, at
        // compile time.
        constexpr bool polygon = std::is_same_v<Object, Shape::LayerObjectPolygon>;
        Object object(layer.GetRaw(), device, camera);
        ZrTesting::SerialRebuild::Object<polygon> serial(layer.GetRaw(), device, camera);
        // Both objects get the same calls in the same order through their common base. The
        // georeferencer comes before the points, which are written with it.
        for (Shape::LayerObjectLine* o :
             {static_cast<Shape::LayerObjectLine*>(&object), static_cast<Shape::LayerObjectLine*>(&serial)}) {
            o->SetGeoreferencer(geo.GetRaw());
            o->SetPoints(parts, styles);
            o->SetLineIndices(parts, styles);
            o->SetEndPoints(parts, styles);
        }
        // The counts are checked without stopping, so one run shows every array whose size
        // differs.
        EXPECT_EQ(object.GetMainVertexCount(), serial.GetMainVertexCount()) << what;
        EXPECT_EQ(object.GetMarkedVertexCount(), serial.GetMarkedVertexCount()) << what;
        EXPECT_EQ(object.GetIndexCount(), serial.GetIndexCount()) << what;
        EXPECT_EQ(object.GetLineVertexCount(), serial.GetLineVertexCount()) << what;
        EXPECT_EQ(object.GetLineIndexCount(), serial.GetLineIndexCount()) << what;
        EXPECT_EQ(object.GetArrowVertexCount(), serial.GetArrowVertexCount()) << what;
        EXPECT_EQ(object.GetArrowIndexCount(), serial.GetArrowIndexCount()) << what;
        EXPECT_EQ(object.GetEndPointVertexCount(), serial.GetEndPointVertexCount()) << what;
        // The count passed in is the serial one. If the other array is too short for it,
        // ExpectSamePrefix fails instead of reading past the end.
        auto same = [&](const auto& a, const auto& b, std::uint32_t count, const char* name) {
            ExpectSamePrefix(a, b, count, what + ", " + name);
        };
        same(object.GetMainVertices(), serial.GetMainVertices(), serial.GetMainVertexCount(), "main vertices");
        same(object.GetMarkedVertices(), serial.GetMarkedVertices(), serial.GetMarkedVertexCount(), "marked vertices");
        same(object.GetIndices(), serial.GetIndices(), serial.GetIndexCount(), "fill indices");
        same(object.GetLineVertices(), serial.GetLineVertices(), serial.GetLineVertexCount(), "band vertices");
        same(object.GetLineIndices(), serial.GetLineIndices(), serial.GetLineIndexCount(), "band indices");
        same(object.GetArrowVertices(), serial.GetArrowVertices(), serial.GetArrowVertexCount(), "arrow vertices");
        same(object.GetArrowIndices(), serial.GetArrowIndices(), serial.GetArrowIndexCount(), "arrow indices");
        same(object.GetEndPointVertices(), serial.GetEndPointVertices(), serial.GetEndPointVertexCount(), "end points");
    }

public:
    HWND top = nullptr;
    Core::Ptr<GraphicsEngine::IGraphicsDevice> device;
    Core::Ptr<CameraImpl> camera;
    Core::Ptr<Georeference::WorldGeoreferencer> geo;
};

// The three outputs of one build belong together: styles holds plain pointers that own nothing, so
// what they point to has to live as long as they are read.
struct Built {
    std::vector<ShapePart> parts;
    std::vector<_STYLE*> styles;
    std::vector<_STYLE> records;
};

// Layers of every kind in several views: small ones stay on the calling thread, large ones
// go to the pool; the serial build sees the same layer and view.
TEST_F(RebuildComparisonTest, GeometryAndArraysMatchTheSerialRebuild) {
    struct Case {
        const char* name;
        int type;
        int shapes;
        bool filled;
        Point origin, scale, reference;
        int dpi;
        // Centres fall in an area of 520 x 480 times the spread in each direction. At 1 the view
        // of 320 x 300 covers about 38 percent of it, at 4 about 2.4 percent, so nearly all shapes
        // can be culled.
        double spread = 1.0;
    };
    const Case cases[] = {
        {"filled polygons", 3, 400, true, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, 96},
        {"many filled polygons", 3, 6000, true, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, 96},
        {"polygons without fill", 3, 3000, false, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, 96},
        {"polygons mostly outside the view", 3, 8000, true, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, 96, 4.0},
        {"polygons, shifted and scaled", 3, 2000, true, {10, -20, 3}, {0.75, -1.5, 2}, {3, -4, -512}, 144},
        {"lines", 2, 300, false, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, 96},
        {"many lines", 2, 5000, false, {5, 5, 0}, {1.25, 1.25, 1}, {1, 2, 0}, 192},
    };
    unsigned seed = 137;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own seed, counting up from 137, so a change in the number of draws in
        // one case leaves the others as they were.
        Generator generate(seed++);
        auto layer = c.type == 3 ? generate.Polygons(c.shapes, c.filled, c.spread) : generate.Lines(c.shapes);
        // Each case sets the view before both builds, so nothing is left over from the case
        // before.
        geo->SetOrigin(c.origin);
        geo->SetScale(c.scale);
        Built built, serial;
        ASSERT_TRUE(Shape::BuildLayerGeometry(layer, geo, camera, c.dpi, c.reference, built.parts, built.styles,
                                              built.records));
        ASSERT_TRUE(ZrTesting::SerialRebuild::BuildLayerGeometry(layer, geo, camera, c.dpi, c.reference, serial.parts,
                                                                 serial.styles, serial.records));
        // Two empty results would compare as equal, so the case must have produced something.
        ASSERT_FALSE(built.parts.empty());
        ExpectSameBuild(built.parts, built.styles, serial.parts, serial.styles, c.name);
        // Both writers get the parts of the new build, so a difference in the arrays comes from
        // the writers and not from the geometry step compared just above.
        if (c.type == 3)
            ExpectSameArrays<Shape::LayerObjectPolygon>(layer, built.parts, built.styles, c.name);
        else
            ExpectSameArrays<Shape::LayerObjectLine>(layer, built.parts, built.styles, c.name);
    }
}

// At the vertex limit the bands stop after a part, and the fill after another: both as before.
TEST_F(RebuildComparisonTest, ArraysAtTheVertexLimitMatchTheSerialWriters) {
    Generator generate(7);
    // This one-line layer is only there to construct the objects; the parts that are written are
    // made by hand below.
    auto layer = generate.Lines(1);
    std::vector<ShapePart> parts;
    std::vector<_STYLE*> styles;
    // Five parts of 40000 points make 200000 in all, and each part is large enough that the limit
    // is reached between parts after only a few of them.
    for (int p = 0; p < 5; ++p) {
        std::vector<Point> points(40000);
        for (std::size_t i = 0; i < points.size(); ++i)
            points[i] = {static_cast<double>(i % 300), static_cast<double>(p * 10 + (i % 7)), 0.0};
        ShapePart part(points);
        // Random marks make the marker and marked vertices differ between parts, so a writer that
        // stops after the wrong part shows up.
        generate.Mark(part);
        parts.push_back(std::move(part));
        // There are no styles of their own here, so both writers must cope with null entries. The
        // style comparison, which needs real pointers, isn't used in this test.
        styles.push_back(nullptr);
    }
    ExpectSameArrays<Shape::LayerObjectLine>(layer, parts, styles, "lines at the limit");
    // The same parts go through the polygon writers as well, which adds the fill indices to what
    // has to match.
    ExpectSameArrays<Shape::LayerObjectPolygon>(layer, parts, styles, "rings at the limit");
}

} // namespace
