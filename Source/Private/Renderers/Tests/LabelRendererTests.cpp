/*
 * Tests the label pass and the renderer that shows its result. The first tests call the pure
 * functions: ComputeLabels takes a LabellingInput snapshot and returns accepted labels grouped by
 * style. The LabelRendererTest cases drive ShapeAttributeRenderer with the test's thread as the UI
 * thread: a request starts a pass on the worker, and its result arrives only when the test pumps
 * its own queue, so labels are read after Settle(). Drawing goes to a Cairo surface whose pixels
 * are then checked. Both fixtures share a camera and georeferencer that put one world unit on one
 * pixel at zoom 2.
 */
#include <ZR/Renderers/General/ShapeAttributeRenderer.h>

#include <ZrTesting/MapTileFakes.h>

#include <Core/ObjectImpl.h>
#include <Outside/Gdi/Gdi.h>
#include <Platform/Threading/Threading.h>
#include <ZR/Spatial/Algorithm/InteriorPoint.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ZR::Renderers;
using namespace ZR::Renderers::General;
using MapTileFakes::PumpUntil;
using ZR::Spatial::Shape::impl::CreateShapeLayer;
using ZR::Structures::_STYLE;
using Point = Geometry::Point3<double>;

// Only the initialiser's side effect matters, not the value. It runs during static initialisation,
// so the variables are set before a test body can make Fontconfig read its configuration.
const int g_environment = [] {
    // The last argument 1 replaces a value from the caller's environment, so text is measured and
    // drawn with the test fonts. The 0 on the next call keeps a window backend that is already
    // set.
    setenv("FONTCONFIG_FILE", ZR_TEST_FONTS_CONF, 1);
    setenv("ZR_WINDOW_BACKEND", "offscreen", 0);
    return 0;
}();

constexpr int Width = 320;
constexpr int Height = 300;

// A render target over a Cairo image surface of the test's own.
class SurfaceTarget final : public Core::impl::ObjectImpl<Graphics::IRenderTarget> {
public:
    SurfaceTarget(int width, int height)
        : m_surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)), m_width(width), m_height(height) {}
    ~SurfaceTarget() override { cairo_surface_destroy(m_surface); }
    // Hands out one device context at a time: a second call before ReleaseDC returns false and
    // leaves *dc untouched. If creation fails, m_dc stays null, so a later call can try again.
    bool GetDC(bool, HDC* dc) override {
        if (m_dc != nullptr)
            return false;
        m_dc = ZRGdi_CreateSurfaceDC(m_surface, 0, 0, nullptr);
        *dc = m_dc;
        return m_dc != nullptr;
    }
    void ReleaseDC(RECT*) override {
        // Resetting m_dc after the delete is what lets the next GetDC succeed; without it the
        // target could be drawn to only once.
        ZRGdi_DeleteDC(m_dc);
        m_dc = nullptr;
    }
    void ResizeBuffers(std::uint32_t, std::uint32_t) override {}
    Graphics::RenderTargetType GetType() override { return Graphics::RenderTargetType::Software; }
    std::uint32_t GetWidth() override { return static_cast<std::uint32_t>(m_width); }
    std::uint32_t GetHeight() override { return static_cast<std::uint32_t>(m_height); }
    Graphics::PixelFormat GetFormat() override { return Graphics::FormatB8G8R8A8; }
    bool IsGdiCompatible() override { return true; }
    bool IsMultisampled() override { return false; }

    // 0xAARRGGBB (premultiplied).
    std::uint32_t Pixel(int x, int y) {
        cairo_surface_flush(m_surface);
        const unsigned char* data = cairo_image_surface_get_data(m_surface);
        return *reinterpret_cast<const std::uint32_t*>(data + y * cairo_image_surface_get_stride(m_surface) + x * 4);
    }
    void Fill(double r, double g, double b) {
        cairo_t* cr = cairo_create(m_surface);
        cairo_set_source_rgb(cr, r, g, b);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    // The pointer is borrowed: no reference is added, and the surface ends with this target.
    cairo_surface_t* Surface() const noexcept { return m_surface; }

private:
    cairo_surface_t* m_surface;
    HDC m_dc = nullptr;
    int m_width;
    int m_height;
};

// Compares a render with a stored picture: at most 1% of the pixels may differ by more than 64
// in a channel. ZR_UPDATE_PICTURES=1 stores the render instead.
void ExpectLooksLikeStored(cairo_surface_t* shot, const std::string& name) {
    cairo_surface_flush(shot);
    const std::string path = std::string(ZR_TEST_PICTURES) + "/" + name;
    // Only the exact value "1" switches to storing; an unset variable or another value compares. A
    // storing run checks nothing but that the file could be written.
    if (const char* update = std::getenv("ZR_UPDATE_PICTURES"); update != nullptr && std::string(update) == "1") {
        EXPECT_EQ(cairo_surface_write_to_png(shot, path.c_str()), CAIRO_STATUS_SUCCESS);
        return;
    }
    cairo_surface_t* stored = cairo_image_surface_create_from_png(path.c_str());
    const int width = cairo_image_surface_get_width(shot), height = cairo_image_surface_get_height(shot);
    // For a file it cannot read, Cairo returns a surface object with an error status, not null.
    // The status is therefore checked before the sizes and the pixel data are used.
    ASSERT_EQ(cairo_surface_status(stored), CAIRO_STATUS_SUCCESS) << path;
    ASSERT_EQ(cairo_image_surface_get_width(stored), width);
    ASSERT_EQ(cairo_image_surface_get_height(stored), height);
    cairo_surface_flush(stored);
    int differing = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t a = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(shot) +
                                                                           y * cairo_image_surface_get_stride(shot))[x];
            const std::uint32_t b = reinterpret_cast<const std::uint32_t*>(
                cairo_image_surface_get_data(stored) + y * cairo_image_surface_get_stride(stored))[x];
            // The break counts a pixel once however many channels differ. A difference of exactly
            // 64 still passes; 65 counts.
            for (int shift : {0, 8, 16, 24})
                if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 64) {
                    ++differing;
                    break;
                }
        }
    cairo_surface_destroy(stored);
    // For the 320 x 300 view the limit is 96000 / 100 = 960 pixels, which leaves room for small
    // changes in glyph edges.
    EXPECT_LE(differing, width * height / 100) << name;
}

// Makes the text symbol visible from zoom 0 to 16, so the fixture's zoom 2 lies well inside and
// tests can narrow the range to hide labels.
void ShowText(_STYLE& style, float size) {
    auto& text = style.Symbols[_STYLE::Text];
    text.Enable = text.Show = true;
    text.Size = size;
    text.Color = {0.0f, 0.0f, 0.0f, 1.0f};
    text.MinZoom = 0.0f;
    text.MaxZoom = 16.0f;
}

// A view of 320 x 300 pixels where one pixel is one world unit: world (x, y) is at screen
// (160 + x, 150 - y). The camera distance gives zoom level 2.
class LabelTest : public ::testing::Test {
protected:
    void SetUp() override {
        camera = Core::MakeObject<GraphicsEngine::impl::Camera>();
        camera->SetPosition(0.0, 0.0, -512.0);
        camera->LookAt({0.0, 0.0, -512.0}, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
        camera->SetViewport(Width, Height);
        geo = Core::MakeObject<Georeference::WorldGeoreferencer>(camera);
        geo->SetOrigin({0.0, 0.0, 0.0});
        // The z scale enters the zoom: with the camera at z -512 and -0.5 here, ComputeZoom gives
        // 2, the same level that Input() writes by hand. Changing one of the three means changing
        // the others.
        geo->SetScale({1.0, 1.0, -0.5});
    }

    Core::Ptr<ShapeLayer> PointLayer(float fontSize = 12.0f) {
        Core::Ptr<ShapeLayer> layer = CreateShapeLayer(1);
        ShowText(*layer->GetStyleRecord(), fontSize);
        return layer;
    }
    static ShapeObject* AddPoint(ShapeLayer& layer, double x, double y, const std::string& label) {
        // A point shape is a span of one vertex, and the name in its extras is the text that
        // becomes the label. An empty name gives a shape without a label.
        const Point point[1] = {{x, y, 0.0}};
        ShapeObject* shape = layer.AddShapeObject(std::span(point));
        shape->GetExtras().Name = label;
        return shape;
    }
    // Builds what a pass needs without a renderer. Change the camera before calling this: the
    // extent is computed here and the camera is cloned, so the input describes the view at the
    // time of the call.
    LabellingInput Input(const std::vector<Core::Ptr<ShapeLayer>>& layers, std::int32_t maximum = 500) {
        LabellingInput input;
        input.layers = layers;
        geo->GetViewExtent(input.extent);
        input.zoomLevel = 2;
        input.maxLabels = maximum;
        input.camera = camera->Clone();
        // The georeferencer is built over the cloned camera, not the fixture's, so that positions
        // computed from this input use one consistent view. Origin and scale are then copied
        // across by hand.
        input.georeferencer = Core::MakeObject<Georeference::WorldGeoreferencer>(input.camera);
        input.georeferencer->SetOrigin(geo->GetOrigin());
        input.georeferencer->SetScale(geo->GetScale());
        return input;
    }
    // Labels come out grouped by style, not in the order they were accepted. Tests with several
    // labels therefore sort, count or compare sizes.
    static std::vector<std::string> Texts(const LabellingResult& result) {
        std::vector<std::string> texts;
        for (const auto& style : result.styles)
            for (const auto& label : style.labels)
                texts.push_back(label.text);
        return texts;
    }

    Core::Ptr<GraphicsEngine::impl::Camera> camera;
    Core::Ptr<Georeference::WorldGeoreferencer> geo;
};

TEST(LabelEstimate, RectanglesColourKeysAndZoom) {
    // The width is (size - 2) per byte, wrapped at 100, and 5 is added on each side. Here (12 - 2)
    // * 10 = 100 wide and one line of 12 high gives halves of 50 + 5 and 6 + 5.
    EXPECT_EQ(EstimateLabelBox(12.0f, 10), (LabelRect{-55, -11, 55, 11}));
    EXPECT_EQ(EstimateLabelBox(12.0f, 30), (LabelRect{-55, -23, 55, 23})); // three lines of 12
    // A short text stays below the wrap: (22 - 2) * 2 = 40 wide and 22 high, so the halves are 20
    // + 5 and 11 + 5.
    EXPECT_EQ(EstimateLabelBox(22.0f, 2), (LabelRect{-25, -16, 25, 16}));
    // Sizes that leave no width count as 3: one byte wide per byte, finite.
    for (float size : {2.0f, 0.0f, -4.0f})
        EXPECT_EQ(EstimateLabelBox(size, 4), (LabelRect{-7, -6.5f, 7, 6.5f})) << size;

    // The key holds 16 bits per channel with red lowest and alpha highest. Fractions are cut, not
    // rounded: 0.5 * 65535 = 32767.5 becomes 32767.
    const std::uint64_t key = PackColourKey({1.0f, 0.5f, 0.0f, 1.0f});
    EXPECT_EQ(key & 0xFFFF, 65535u);
    EXPECT_EQ((key >> 16) & 0xFFFF, 32767u);
    EXPECT_EQ((key >> 32) & 0xFFFF, 0u);
    EXPECT_EQ((key >> 48) & 0xFFFF, 65535u);
    // Channels outside 0..1 are clamped and NaN becomes 0, so such a colour still gives a usable
    // key.
    const std::uint64_t clamped = PackColourKey({1.5f, -0.2f, NAN, 0.25f});
    EXPECT_EQ(clamped & 0xFFFF, 65535u);
    EXPECT_EQ((clamped >> 16) & 0xFFFF, 0u);
    EXPECT_EQ((clamped >> 32) & 0xFFFF, 0u);
    const Geometry::Color4<float> back = UnpackColourKey(clamped);
    EXPECT_FLOAT_EQ(back.r, 1.0f);
    // Cutting the fraction loses less than one step of 1/65535, hence this tolerance: 0.25 is
    // stored as 16383 and comes back as about 0.24999.
    EXPECT_NEAR(back.a, 0.25f, 1.0 / 65535);

    EXPECT_FLOAT_EQ(ComputeZoom(-512.0, -0.5), 2.0f);
    EXPECT_EQ(static_cast<int>(ComputeZoom(-512.0, -0.5)), 2);
    EXPECT_FLOAT_EQ(ComputeZoom(-64.0, -0.5), 0.0f); // the ratio 0.5 is raised to 1
    // A z scale of 0 must give a finite zoom of 0 as well.
    EXPECT_FLOAT_EQ(ComputeZoom(-512.0, 0.0), 0.0f);
}

TEST_F(LabelTest, AnchorsFollowTheGeometryType) {
    Core::Ptr<ShapeLayer> lines = CreateShapeLayer(2);
    const Point line[4] = {{0, 0, 0}, {1, 0, 0}, {9, 1, 0}, {10, 10, 0}}; // box centre (5, 5)
    ShapeObject* road = lines->AddShapeObject(std::span(line));
    const Box3 lineAnchor = GetLabelAnchor(*road, *lines);
    // A line is labelled at the vertex nearest its box centre. From (5, 5) the squared distance to
    // (9, 1) is 32, against 41 for (1, 0) and 50 for both ends.
    EXPECT_EQ(lineAnchor.min, (Point{9, 1, 0}));
    EXPECT_EQ(lineAnchor.max, lineAnchor.min);

    Core::Ptr<ShapeLayer> polygons = CreateShapeLayer(3);
    const Point square[5] = {{0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {0, 2, 0}, {0, 0, 0}};
    // The ring repeats its first vertex at the end. The mean of the four distinct corners is (2,
    // 1); counting the closing one too would give (1.6, 0.8).
    EXPECT_EQ(GetLabelAnchor(*polygons->AddShapeObject(std::span(square)), *polygons).min, (Point{2, 1, 0}));
    // A U whose vertex mean lies in its gap: the anchor is inside the U.
    const Point u[9] = {{0, 0, 0}, {9, 0, 0}, {9, 9, 0}, {6, 9, 0}, {6, 3, 0},
                        {3, 3, 0}, {3, 9, 0}, {0, 9, 0}, {0, 0, 0}};
    const Geometry::PolygonView<Point> ring{u, 9};
    EXPECT_FALSE(IsConvexRing(ring));
    EXPECT_TRUE(IsConvexRing({square, 5}));
    // The eight distinct vertices average to (4.5, 5.25), which lies between the arms (x 3 to 6)
    // and above the base (y 3). The mean alone would thus put the label outside the shape.
    const Point mean = Geometry::GetVertexMean(ring);
    EXPECT_FALSE(ring.ContainsPoint(mean, true));
    const Box3 uAnchor = GetLabelAnchor(*polygons->AddShapeObject(std::span(u)), *polygons);
    EXPECT_TRUE(ring.ContainsPoint(uAnchor.min, true)) << uAnchor.min.x << " " << uAnchor.min.y;

    Core::Ptr<ShapeLayer> points = PointLayer();
    ShapeObject* tree = AddPoint(*points, 3, 4, "t");
    // A point needs no search for a place: its own box is the anchor.
    EXPECT_EQ(GetLabelAnchor(*tree, *points), tree->Box);
}

TEST_F(LabelTest, OverlapsOrderSelectionAndTheMaximum) {
    Core::Ptr<ShapeLayer> layer = PointLayer();
    // 10 bytes at size 12: 110 x 22. Centres 110 apart only touch.
    AddPoint(*layer, -55, 0, "first text");
    AddPoint(*layer, 55, 0, "touching..");
    AddPoint(*layer, 0, 100, ""); // no label, takes no place
    AddPoint(*layer, 0, -100, "far below");
    LabellingResult result = ComputeLabels(Input({layer}));
    std::vector<std::string> texts = Texts(result);
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts.size(), 2u);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "far below"), 1);
    // The two collide, and which one is met first depends on the layer's search order, so the test
    // accepts either but not both.
    EXPECT_EQ(
        std::count(texts.begin(), texts.end(), "touching..") + std::count(texts.begin(), texts.end(), "first text"), 1);
    ASSERT_EQ(result.styles.size(), 1u);
    EXPECT_EQ(result.styles[0].appearance.fontSize, 12.0f);
    EXPECT_EQ(result.neededFontSizes, (std::unordered_set<float>{12.0f}));

    // A selected shape wins over an earlier overlapping one.
    Core::Ptr<ShapeLayer> chosen = PointLayer();
    AddPoint(*chosen, 0, 0, "plain one");
    ShapeObject* selected = AddPoint(*chosen, 3, 3, "selected!");
    ASSERT_TRUE(chosen->SelectShapeObject(selected, false).Success);
    EXPECT_EQ(Texts(ComputeLabels(Input({chosen}))), (std::vector<std::string>{"selected!"}));

    // Maximum 0: nothing; 1: the first candidate shown at the zoom with a text.
    Core::Ptr<ShapeLayer> spread = PointLayer();
    ShapeObject* hidden = AddPoint(*spread, -100, 0, "hidden");
    // The style is cloned so that switching the text off affects this one shape; the other points
    // keep the layer's own style.
    Core::Ptr<ZR::Interfaces::IShapeStyle> noText;
    ASSERT_TRUE(spread->GetStyleObject()->Clone(noText.GetAddressOf(), nullptr));
    noText->GetStyleRecord()->Symbols[_STYLE::Text].Show = false;
    hidden->SetStyle(noText);
    AddPoint(*spread, -50, -100, "");
    AddPoint(*spread, 0, 100, "shown");
    AddPoint(*spread, 100, 0, "later");
    const std::vector<std::string> one = Texts(ComputeLabels(Input({spread}, 1)));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_NE(one[0], "");
    EXPECT_EQ(Texts(ComputeLabels(Input({spread}, 0))).size(), 0u);
    // The four points lie too far apart to collide, and 10 leaves room for all. Two labels
    // therefore show that the shape with hidden text and the one with an empty name both drop out.
    EXPECT_EQ(Texts(ComputeLabels(Input({spread}, 10))).size(), 2u);

    // Layers in the order given: the second layer's label overlapping the first's is dropped.
    Core::Ptr<ShapeLayer> a = PointLayer(), b = PointLayer();
    AddPoint(*a, 0, 0, "layer a");
    AddPoint(*b, 1, 1, "layer b");
    EXPECT_EQ(Texts(ComputeLabels(Input({b, a}))), (std::vector<std::string>{"layer b"}));
    EXPECT_EQ(Texts(ComputeLabels(Input({a, b}))), (std::vector<std::string>{"layer a"}));
    // A hidden layer and a zoom outside the text's range give nothing.
    a->SetVisible(false);
    EXPECT_TRUE(Texts(ComputeLabels(Input({a}))).empty());
    // The input's zoom is 2, so a minimum of 3 leaves the layer visible but its text out of range.
    b->GetStyleRecord()->Symbols[_STYLE::Text].MinZoom = 3.0f;
    EXPECT_TRUE(Texts(ComputeLabels(Input({b}))).empty());
}

// The accepted labels of 10,000 random candidates equal those of a Python model of the rule:
// candidates in order, estimated rectangles, touching rectangles meet, at most 500.
TEST_F(LabelTest, TenThousandCandidatesFollowTheModel) {
    ZrTesting::TempFolder folder;
    // A view of 4000 x 3000 pixels, room for more than the maximum.
    camera->SetViewport(4000, 3000);
    Core::Ptr<ShapeLayer> layer = PointLayer(12.0f);
    std::vector<Core::Ptr<ZR::Interfaces::IShapeStyle>> styles;
    for (float size : {9.0f, 12.0f, 16.0f}) {
        // Works on a copy of the layer's record, so the layer's style stays as it is while each
        // clone gets its own font size.
        _STYLE record(*layer->GetStyleRecord());
        ShowText(record, size);
        Core::Ptr<ZR::Interfaces::IShapeStyle> style;
        ASSERT_TRUE(layer->GetStyleObject()->Clone(style.GetAddressOf(), nullptr));
        ASSERT_TRUE(style->SetStyleRecord(&record, nullptr));
        styles.push_back(style);
    }
    // The fixed seed keeps a failure repeatable.
    std::mt19937 random(20261229);
    std::uniform_real_distribution<double> x(-2050.0, 2050.0), y(-1550.0, 1550.0);
    std::uniform_int_distribution<int> length(4, 24), pick(0, 2);
    std::map<ShapeObject*, std::pair<int, float>> facts; // index, font size
    for (int i = 0; i < 10000; ++i) {
        std::string text = std::to_string(i);
        // The index comes first and 'x' pads it to the drawn length, never cutting digits: index 7
        // with length 5 is "7xxxx". This varies the width and still lets the index be read back
        // from an accepted label.
        text.resize(std::max<std::size_t>(text.size(), static_cast<std::size_t>(length(random))), 'x');
        ShapeObject* shape = AddPoint(*layer, x(random), y(random), text);
        const int s = pick(random);
        shape->SetStyle(styles[static_cast<std::size_t>(s)]);
        facts[shape] = {i, s == 0 ? 9.0f : s == 1 ? 12.0f : 16.0f};
    }
    const LabellingInput input = Input({layer}, 500);
    // The candidates in the order the pass meets them, with their screen positions.
    Box2 query = input.extent;
    // The search is wider than the view in x only, here -2010 to 2010. Model and pass must see the
    // same candidates in the same order, because an accepted label decides which later ones are
    // dropped.
    query.min.x -= 10.0;
    query.max.x += 10.0;
    std::ostringstream rows;
    for (ShapeObject* shape : layer->GetShapesInBoundingBox(query)) {
        const auto [index, size] = facts.at(shape);
        // The screen position comes from the same function and input as the pass, so the model
        // checks the choice of labels and not the projection.
        const auto position =
            LabelPosition(*input.camera, *input.georeferencer, {shape->Box.min.x, shape->Box.min.y}, input.dpi);
        rows << index << "," << position.x << "," << position.y << "," << size << "," << shape->GetLabelText().size()
             << "\n";
    }
    const auto csv = folder.Path() / "candidates.csv";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // Python opens it.
    std::ofstream(csv) << rows.str();
    const std::string model = R"(
import csv, math, sys
accepted = []
out = []
for index, x, y, size, n in csv.reader(open(sys.argv[1])):
    if len(out) == 500:
        break
    s = max(float(size), 3.0); n = int(n)
    length = (s - 2) * n
    w = min(length, 100.0)
    h = math.ceil(length / w) * s
    r = (float(x) - w / 2 - 5, float(y) - h / 2 - 5, float(x) + w / 2 + 5, float(y) + h / 2 + 5)
    if any(a[0] <= r[2] and r[0] <= a[2] and a[1] <= r[3] and r[1] <= a[3] for a in accepted):
        continue
    accepted.append(r)
    out.append(index)
print(" ".join(sorted(out, key=int)))
)";
    const auto python = ZrTesting::RunCommand({"/usr/bin/python3", "-c", model, csv.string()}, true);
    ASSERT_EQ(python.status, 0) << python.output;
    const LabellingResult result = ComputeLabels(input);
    std::vector<int> ours;
    // Cutting at the first 'x' recovers the index. A text without padding, such as "1234" drawn
    // with length 4, has no 'x'; find then returns npos and substr keeps the whole text.
    for (const auto& style : result.styles)
        for (const auto& label : style.labels)
            ours.push_back(std::stoi(label.text.substr(0, label.text.find('x'))));
    std::sort(ours.begin(), ours.end());
    std::ostringstream joined;
    for (std::size_t i = 0; i < ours.size(); ++i)
        joined << (i ? " " : "") << ours[i];
    EXPECT_EQ(ours.size(), 500u);
    // Python's print ends its output with a line feed, which is added here. Both sides are sorted
    // by number, so the comparison is of sets and not of acceptance order.
    EXPECT_EQ(joined.str() + "\n", python.output);
    // All shapes share three style objects, one for each font size, and each of them has at least
    // one accepted label.
    EXPECT_EQ(result.styles.size(), 3u);
}

// The renderer on the test's thread as the UI thread, with its worker.
class LabelRendererTest : public LabelTest {
protected:
    void SetUp() override {
        LabelTest::SetUp();
        worker = Platform::Threading::GetThreadWorker("TextRendering worker");
        renderer = Core::MakeObject<ShapeAttributeRenderer>(worker);
        renderer->SetDpi(96);
        renderer->SetGeoreferencer(geo);
        renderer->SetCamera(camera);
        target = Core::MakeObject<SurfaceTarget>(Width, Height);
        target->Fill(1.0, 1.0, 1.0);
    }
    void TearDown() override {
        if (renderer) {
            // The target is released while the renderer is still held. The null check is needed
            // because a test may already have dropped the renderer itself.
            renderer->ReleaseRenderTarget();
            renderer = nullptr;
        }
        // Steps still queued for the test's thread.
        PumpUntil([] { return true; }, std::chrono::milliseconds(20));
    }
    // Pumps the test thread's queue until the renderer reports no work. Waiting without pumping
    // would never end, since a pass finishes with a step on this thread. The result is false when
    // the time runs out, so callers assert it.
    bool Settle() {
        return PumpUntil([&] { return renderer->IsIdle(); });
    }
    void Attach() {
        renderer->SetRenderTarget(Core::Ptr<Graphics::IRenderTarget>(target.GetRaw()));
        // The tests read these back from the layouts: 2 aligns a text of one line, 0 a text with a
        // line feed, and the second 2 is the paragraph alignment.
        renderer->SetTextLayoutOptions(2, 0, 2, {1000.0f, 500.0f});
    }

    Platform::Threading::ThreadWorker worker;
    Core::Ptr<ShapeAttributeRenderer> renderer;
    Core::Ptr<SurfaceTarget> target;
};

TEST_F(LabelRendererTest, PassesRunOnTheWorkerAndOnlyWhenSomethingChanged) {
    EXPECT_EQ(renderer->GetMaximumLabels(), 800);
    EXPECT_EQ(renderer->GetCanvas()->GetDpi().x, 96.0f);
    Core::Ptr<ShapeLayer> a = PointLayer(), b = PointLayer();
    AddPoint(*a, 0, 0, "one");
    AddPoint(*b, 0, 100, "two\nlines");
    renderer->SetLayers({a, b});
    // The count rises as soon as a pass is started, before the worker has finished it. That is why
    // it can be checked before Settle().
    EXPECT_EQ(renderer->GetPassCount(), 1u);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(renderer->GetLabelCount(), 2u);
    // Order and duplicates do not matter when layers are compared: {b, a, b} is the same set as
    // {a, b}.
    renderer->SetLayers({b, a, b});
    EXPECT_EQ(renderer->GetPassCount(), 1u) << "the same set requests nothing";
    Attach();
    EXPECT_EQ(renderer->GetViewportRect(), (LabelRect{0, 0, Width, Height}));
    renderer->Draw();
    EXPECT_EQ(renderer->GetZoomLevel(), 2);
    EXPECT_EQ(renderer->GetPassCount(), 1u) << "an unchanged extent requests nothing";
    // Labels from before the target have layouts: the alignment follows the line feed.
    ASSERT_TRUE(Settle());
    for (const auto& style : renderer->GetLabels())
        for (const auto& label : style.labels) {
            ASSERT_TRUE(label.layout);
            EXPECT_EQ(label.layout->GetTextAlignment(), label.text == "one" ? 2 : 0) << label.text;
            EXPECT_EQ(label.layout->GetParagraphAlignment(), 2);
            EXPECT_GT(label.box[2], 5.0f);
            // The box is relative to the anchor and centred on it, so left is the negative of
            // right.
            EXPECT_FLOAT_EQ(label.box[0], -label.box[2]);
        }
    camera->SetPosition(30.0, 0.0, -512.0);
    renderer->Draw();
    EXPECT_EQ(renderer->GetPassCount(), 2u) << "a moved view relabels";
    ASSERT_TRUE(Settle());

    // Requests during a pass fold into one retry, which finds the pass still running: one
    // more pass follows the running one.
    std::atomic<bool> release{false};
    // Keeps the worker busy so that the next pass cannot finish. The lambda refers to a local, so
    // nothing between here and the release may return early; otherwise the worker would go on
    // reading a variable that is gone.
    worker->Post([&release] {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // The first call starts pass 3, which waits behind the blocked worker. The other two share a
    // single retry, so the total ends at 4 and not 5.
    renderer->Update();
    renderer->Update();
    renderer->Update();
    // The condition is never true, so this pumps for the full 50 ms and lets the retry run while
    // pass 3 is still held.
    PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    release = true;
    ASSERT_TRUE(Settle());
    // Pumps once more after the renderer is idle, so that a surplus pass would have time to show
    // up in the count.
    PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(renderer->GetPassCount(), 4u);

    renderer->ReleaseRenderTarget();
    EXPECT_EQ(renderer->GetLabelCount(), 0u);
    EXPECT_TRUE(renderer->FontCache().empty());
    renderer->ReleaseRenderTarget(); // without a target: nothing
    EXPECT_EQ(renderer->GetPassCount(), 4u);
    renderer->SetMaximumLabels(1);
    // Labelling works without a target too: changing the maximum starts a pass even though the
    // target has been released.
    EXPECT_EQ(renderer->GetPassCount(), 5u);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(renderer->GetLabelCount(), 1u);
    renderer->SetLayers({});
    ASSERT_TRUE(Settle());
    EXPECT_EQ(renderer->GetLabelCount(), 0u);
    // Dropping a layer also takes the renderer's handlers off it.
    EXPECT_TRUE(a->VisibilityHandlers.Empty());
}

TEST_F(LabelRendererTest, BeforeTheFirstFrameTheZoomComesFromTheCameraAndDroppedBrushesReturn) {
    // Shown at zoom 2 only: the camera at z -512 with a z scale of -0.5 is zoom 2.
    geo->SetScale({1.0, 1.0, -0.5});
    Core::Ptr<ShapeLayer> layer = PointLayer();
    // Minimum and maximum are both 2, so the label appears only if the zoom is already right, and
    // only because both limits belong to the range. No frame has been drawn before this pass.
    layer->GetStyleRecord()->Symbols[_STYLE::Text].MinZoom = 2.0f;
    layer->GetStyleRecord()->Symbols[_STYLE::Text].MaxZoom = 2.0f;
    AddPoint(*layer, 0, 0, "zoom two");
    renderer->SetLayers({layer});
    ASSERT_TRUE(Settle());
    EXPECT_EQ(renderer->GetLabelCount(), 1u);
    // The owner empties the caches; the next frame makes what its labels need again.
    Attach();
    renderer->BrushCache().clear();
    renderer->FontCache().clear();
    target->Fill(1.0, 1.0, 1.0);
    renderer->Draw();
    EXPECT_EQ(renderer->BrushCache().size(), 1u); // text and background share the default colour key
    EXPECT_EQ(renderer->FontCache().size(), 1u);
    int dark = 0;
    for (int y = 140; y < 160; ++y)
        for (int x = 130; x < 190; ++x)
            dark += (target->Pixel(x, y) & 0xFF) < 128;
    EXPECT_GT(dark, 10) << "the text is drawn";
}

TEST_F(LabelRendererTest, LayerEventsRelabelFromAnyThread) {
    Core::Ptr<ShapeLayer> layer = PointLayer();
    ShapeObject* shape = AddPoint(*layer, 0, 0, "moving");
    renderer->SetLayers({layer});
    ASSERT_TRUE(Settle());
    const std::uint32_t start = renderer->GetPassCount();
    // The argument is a mask of changed symbols: bit 0x1 must not start a pass, while 0x10 below
    // must.
    layer->NotifyStyleChanged(0x1); // a point symbol: not the labels' concern
    EXPECT_EQ(renderer->GetPassCount(), start);
    layer->NotifyStyleChanged(0x10);
    EXPECT_EQ(renderer->GetPassCount(), start + 1);
    ASSERT_TRUE(Settle());
    layer->SetVisible(false);
    EXPECT_EQ(renderer->GetPassCount(), start + 2);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(renderer->GetLabelCount(), 0u);
    layer->SetVisible(true);
    ASSERT_TRUE(Settle());
    // From another thread the request is posted to the UI thread.
    const std::uint32_t before = renderer->GetPassCount();
    std::thread([&] { shape->AfterPointsMoved(0, 0); }).join();
    // The thread has been joined, so its handler has returned, yet the count is unchanged: the
    // request sits in this thread's queue until the next line pumps it.
    EXPECT_EQ(renderer->GetPassCount(), before);
    ASSERT_TRUE(PumpUntil([&] { return renderer->GetPassCount() == before + 1; }));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(renderer->GetLabelCount(), 1u);
}

// The layer stores its flag after its visibility handlers return; a pass that runs on the
// worker before then still sees the new flag.
TEST_F(LabelRendererTest, APassRunBeforeTheLayerStoresItsVisibilityUsesTheNewFlag) {
    Core::Ptr<ShapeLayer> layer = PointLayer();
    AddPoint(*layer, 0, 0, "hidden");
    renderer->SetLayers({layer});
    ASSERT_TRUE(Settle());
    ASSERT_EQ(renderer->GetLabelCount(), 1u);
    // After the renderer's handler: wait until the worker has run the pass it posted.
    const std::uint64_t id = layer->NextHandlerId();
    layer->VisibilityHandlers.Add(id, [&](auto*, auto*, bool) {
        // The promise is shared with the posted step, so it outlives this handler if the wait
        // times out while the worker still has to set it.
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> ran = done->get_future();
        worker->Post([done] { done->set_value(); });
        // The worker runs its steps in order, so when this marker has run, the pass posted before
        // it has run too. The pass must not wait for the UI thread, which is blocked here.
        EXPECT_EQ(ran.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return false;
    });
    // The layer starts visible, so each of the three values is a real change that starts a new
    // pass.
    for (const bool visible : {false, true, false}) {
        layer->SetVisible(visible);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(renderer->GetLabelCount(), visible ? 1u : 0u) << visible;
    }
    layer->RemoveHandler(id);
}

TEST_F(LabelRendererTest, DestroyedMidPassItEndsAfterItsStepsAndLateEventsFindItGone) {
    Core::Ptr<ShapeLayer> layer = PointLayer();
    ShapeObject* shape = AddPoint(*layer, 0, 0, "late");
    std::atomic<bool> release{false};
    // Holds the worker so that the renderer is dropped with a pass in progress. As this step
    // refers to a local, the checks before the release are EXPECTs, which do not leave the test.
    worker->Post([&release] {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    renderer->SetLayers({layer});
    layer->SetVisible(false); // a retry step now waits on the UI thread as well
    EXPECT_TRUE(renderer->IsPassPending());
    renderer = nullptr; // the pass and the retry keep it
    // The handlers are still registered because the renderer lives on through its pending steps;
    // only the fixture's reference is gone.
    EXPECT_FALSE(layer->VisibilityHandlers.Empty());
    release = true;
    // Pumping runs the remaining steps on this thread. When the last one lets go, the renderer
    // ends and removes its handlers, which is the sign waited for here.
    ASSERT_TRUE(PumpUntil([&] { return layer->VisibilityHandlers.Empty(); }));
    EXPECT_TRUE(layer->StyleChangedHandlers.Empty());
    EXPECT_TRUE(layer->PointChangedHandlers.Empty());

    // A handler copy that runs after the renderer went (registries run snapshots).
    renderer = Core::MakeObject<ShapeAttributeRenderer>(worker);
    renderer->SetGeoreferencer(geo);
    renderer->SetCamera(camera);
    renderer->SetLayers({layer});
    // Settled first, so that no pass or retry holds the renderer and dropping the reference below
    // ends it at once.
    ASSERT_TRUE(Settle());
    std::atomic<bool> inHandler{false}, goOn{false};
    // Key 0 runs before the renderer's handler, whose copy then runs after the renderer went.
    layer->PointChangedHandlers.Add(0, [&](auto*, std::int32_t, std::int32_t) {
        inHandler = true;
        while (!goOn.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // The event comes from a second thread, so this thread is free to drop the renderer while the
    // handlers are being run.
    std::thread other([&] { shape->AfterPointsMoved(0, 0); });
    ASSERT_TRUE(PumpUntil([&] { return inHandler.load(); }));
    renderer = nullptr; // removes its handlers while the snapshot still holds them
    goOn = true;
    other.join();
    // Gives a step that the late handler might have posted the time to run here, where it would
    // touch the renderer that is gone.
    PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    layer->PointChangedHandlers.Remove(0);
    EXPECT_TRUE(layer->VisibilityHandlers.Empty());
}

TEST_F(LabelRendererTest, BackgroundsFillTheirShapeBehindTheText) {
    Core::Ptr<ShapeLayer> layer = PointLayer();
    auto& background = layer->GetStyleRecord()->Symbols[_STYLE::TextShade];
    background.Enable = background.Show = true;
    background.Color = {1.0f, 0.0f, 0.0f, 1.0f};
    background.Size = 5.0f;
    background.MinZoom = 0.0f;
    background.MaxZoom = 16.0f;
    AddPoint(*layer, 0, 0, "MMMM");
    Attach();
    struct Case {
        const char* name;
        std::int32_t kind;
        bool shown;
        float maxZoom;
        // Expected results at two sample points: corner is near the box corner, inside a rectangle
        // but outside an ellipse; side is just inside the left edge at mid height, inside both.
        bool corner, side;
    };
    const Case cases[] = {
        {"rectangle", 0, true, 16.0f, true, true},
        {"ellipse", 1, true, 16.0f, false, true},
        {"hidden", 0, false, 16.0f, false, false},
        {"out of zoom", 0, true, 1.0f, false, false},
    };
    for (const Case& c : cases) {
        background.Identifier = c.kind;
        background.Show = c.shown;
        background.MaxZoom = c.maxZoom;
        // The style record is edited directly, which notifies nobody, and setting the same layer
        // again requests nothing. Emptying the list first forces a new pass with the changed
        // style.
        renderer->SetLayers({});
        renderer->SetLayers({layer});
        ASSERT_TRUE(Settle());
        target->Fill(1.0, 1.0, 1.0);
        renderer->Draw();
        // The label is counted in every case: a background that is hidden or out of zoom does not
        // remove its text.
        ASSERT_EQ(renderer->GetLabelCount(), 1u) << c.name;
        const LabelRect box = renderer->GetLabels()[0].labels[0].box;
        // The label is centred on (160, 150); its rectangle grows by the padding of 5.
        const int left = 160 + static_cast<int>(std::floor(box[0])) - 5;
        const int top = 150 + static_cast<int>(std::floor(box[1])) - 5;
        const std::uint32_t red = 0xFFFF0000u, white = 0xFFFFFFFFu;
        EXPECT_EQ(target->Pixel(left + 1, top + 1), c.corner ? red : white) << c.name;
        EXPECT_EQ(target->Pixel(left + 2, 150), c.side ? red : white) << c.name;
        EXPECT_EQ(target->Pixel(left - 2, 150), white) << c.name;
    }
}

TEST_F(LabelRendererTest, ALabelledViewLooksLikeItsStoredPicture) {
    Core::Ptr<ShapeLayer> points = PointLayer(12.0f);
    auto& background = points->GetStyleRecord()->Symbols[_STYLE::TextShade];
    background.Enable = background.Show = true;
    background.Color = {1.0f, 1.0f, 0.6f, 0.9f};
    background.Size = 2.0f;
    background.MaxZoom = 16.0f;
    AddPoint(*points, -100, 100, "Oak 12 m");
    AddPoint(*points, 60, 90, "Birch\nnear span 4");
    AddPoint(*points, 0, 0, "Pylon 17");
    // Only 5 units away from "Pylon 17", so the estimated rectangles overlap and one of the two is
    // dropped. That leaves four labels out of five.
    AddPoint(*points, 5, 5, "hidden by the pylon");
    Core::Ptr<ShapeLayer> lines = CreateShapeLayer(2);
    ShowText(*lines->GetStyleRecord(), 16.0f);
    lines->GetStyleRecord()->Symbols[_STYLE::Text].Color = {0.0f, 0.2f, 0.7f, 1.0f};
    auto& ellipse = lines->GetStyleRecord()->Symbols[_STYLE::TextShade];
    ellipse.Enable = ellipse.Show = true;
    ellipse.Identifier = 1;
    ellipse.Color = {0.7f, 0.9f, 1.0f, 1.0f};
    ellipse.Size = 6.0f;
    ellipse.MaxZoom = 16.0f;
    // The box centre is (-5, -105) and the nearest vertex is (-20, -90), so the label is centred
    // at screen (140, 240), well below the point labels.
    const Point line[3] = {{-150, -100, 0}, {-20, -90, 0}, {140, -120, 0}};
    lines->AddShapeObject(std::span(line))->GetExtras().Name = "Line 110 kV";
    Attach();
    renderer->SetLayers({points, lines});
    ASSERT_TRUE(Settle());
    EXPECT_EQ(renderer->GetLabelCount(), 4u);
    // The fill comes before Draw, which paints over what the target holds. The tint lets the
    // partly transparent point backgrounds show in the picture.
    target->Fill(0.85, 0.92, 0.85);
    renderer->Draw();
    ExpectLooksLikeStored(target->Surface(), "labels-view.png");
}

} // namespace
