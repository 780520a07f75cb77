/*
 * Draws point, line and polygon layers through a Direct3D 9 device on an offscreen window and
 * compares vertex arrays, state flags, log lines and single pixels with expected values. The
 * fixture opens the device, camera and georeferencer; a test paints a layer with RedLayer, makes a
 * layer object with Make, and then usually takes it through Rebuild, CommitBuffers and Draw
 * between Begin and End, which returns the frame. Other tests feed parts straight to SetPoints,
 * drive a MonoLayerRenderer with or without its loader thread, or compare the frame with a raster
 * made by GDAL.
 */
#include <ZR/Renderers/Shape/LayerObjectLine.h>
#include <ZR/Renderers/Shape/LayerRenderer.h>

#include <Core/LogRecord.h>
#include <Outside/User/User.h>
#include <UI/Theme.h>
#include <ZR/Spatial/Shape/Backends/Shapefile/ShapeFileIOImpl.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>

#include <ZrTesting/RealData.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace ZR::Renderers;
using Shape::LayerObject;
using Shape::LayerObjectLine;
using Shape::LayerObjectPoint;
using Shape::LayerObjectPolygon;
using Shape::MonoLayerRenderer;
using ZR::Spatial::Shape::ShapePart;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Structures::_STYLE;
using CameraImpl = GraphicsEngine::impl::Camera;
using Point = Geometry::Point3<double>;

struct Line {
    std::int32_t level;
    std::string message;
};
// A global, since the log hook is a plain function with no object to write to. SetUp empties it,
// and tests that count lines may empty it again first.
std::vector<Line> g_lines;
void Capture(std::int32_t level, const char*, const char*, std::int32_t, const char* message) {
    g_lines.push_back({level, message});
}

std::size_t CountLines(const std::string& text) {
    std::size_t n = 0;
    for (const Line& line : g_lines)
        n += line.message == text;
    return n;
}

constexpr int Width = 320;
constexpr int Height = 300;

// A device on an offscreen window, a camera at z -512 over a viewport of Width x Height
// (one pixel per scene unit) and a georeferencer where world and scene coincide.
class LayerObjectTest : public ::testing::Test {
protected:
    // Runs once, before the first window is made. The software switch makes Mesa render without
    // the graphics card, so that pixel values do not depend on the machine. The class name must be
    // the one that Open passes to CreateWindowExW.
    static void SetUpTestSuite() {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"ZR.Renderers.Shapes";
        RegisterClassExW(&wc);
    }
    void SetUp() override {
        g_lines.clear();
        // The hook goes in before Open and comes out after Close, so lines logged while the device
        // is made or torn down are captured as well.
        m_previous = Platform::Logger::SetLogHook(&Capture);
        Open(Width, Height);
    }
    void TearDown() override {
        Close();
        Platform::Logger::SetLogHook(m_previous);
    }
    // SetUp has already opened a window, so a test that wants another size calls Close first; Open
    // overwrites the handle and the pointers without destroying the old window.
    void Open(int width, int height) {
        width_ = width;
        height_ = height;
        top = CreateWindowExW(0, u"ZR.Renderers.Shapes", u"map", WS_OVERLAPPEDWINDOW, 0, 0, width, height, nullptr,
                              nullptr, nullptr, nullptr);
        ASSERT_NE(top, nullptr);
        auto made = Core::MakeObject<GraphicsEngine::impl::GraphicsDevice>();
        ASSERT_EQ(made->InitializeGraphicsDevice(top, top), S_OK);
        device = made;
        native = made->GetNativeDevice();
        camera = Core::MakeObject<CameraImpl>();
        camera->SetPosition(0.0, 0.0, -512.0);
        camera->LookAt({0.0, 0.0, -512.0}, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
        camera->SetViewport(width, height);
        geo = Core::MakeObject<Georeference::WorldGeoreferencer>(camera);
        geo->SetOrigin({0.0, 0.0, 0.0});
        geo->SetScale({1.0, 1.0, 1.0});
        // The viewport has to have the camera's size, or one scene unit would no longer cover one
        // pixel and the pixel positions in the tests would be off.
        D3DVIEWPORT9 viewport{0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0.0f, 1.0f};
        native->SetViewport(&viewport);
        // Without depth test, culling and lighting, triangles of either winding are drawn in call
        // order, and their vertex colours reach the frame unchanged.
        native->SetRenderState(D3DRS_ZENABLE, 0);
        native->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        native->SetRenderState(D3DRS_LIGHTING, 0);
    }
    void Close() {
        // The georeferencer, camera and device are let go before the window they were made for is
        // destroyed. Layer objects of an earlier size must not be drawn after this.
        geo = nullptr;
        camera = nullptr;
        device = nullptr;
        if (top != nullptr)
            DestroyWindow(top);
        top = nullptr;
    }

    // The layer's fills as a polygon object of it draws them on a cleared frame.
    std::vector<std::uint32_t> DrawFills(ShapeLayerImpl* layer);

    void Begin() {
        // The frame starts out black, so the counting helpers can take any colour other than 0 as
        // drawn.
        native->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        native->BeginScene();
    }
    // The back buffer after the scene, A8R8G8B8, rows from the top.
    std::vector<std::uint32_t> End() {
        native->EndScene();
        IDirect3DSurface9* back = nullptr;
        IDirect3DSurface9* copy = nullptr;
        native->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        native->CreateOffscreenPlainSurface(width_, height_, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
        // The back buffer is copied into a surface in system memory, which the processor can lock.
        // Direct3D asks for the same size and format on both sides, hence width_, height_ and
        // A8R8G8B8 above.
        native->GetRenderTargetData(back, copy);
        D3DLOCKED_RECT locked{};
        copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width_) * height_);
        // Copied row by row because Pitch, the bytes from one row to the next, may be larger than
        // width_ x 4.
        for (int y = 0; y < height_; ++y)
            std::memcpy(&pixels[static_cast<std::size_t>(y) * width_],
                        static_cast<const char*>(locked.pBits) + y * locked.Pitch, width_ * 4);
        copy->UnlockRect();
        copy->Release();
        back->Release();
        return pixels;
    }
    // Drops the alpha byte, so opaque black counts as 0. The coordinates are not checked against
    // the frame; callers keep them inside.
    std::uint32_t At(const std::vector<std::uint32_t>& pixels, int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * width_ + x] & 0xFFFFFFu;
    }
    // Lit pixels along a row or a column through a point.
    int RowWidth(const std::vector<std::uint32_t>& pixels, int y) const {
        int n = 0;
        for (int x = 0; x < width_; ++x)
            n += At(pixels, x, y) != 0;
        return n;
    }
    int ColumnHeight(const std::vector<std::uint32_t>& pixels, int x) const {
        int n = 0;
        for (int y = 0; y < height_; ++y)
            n += At(pixels, x, y) != 0;
        return n;
    }

public:
    // Public because Make, a free function, reads the device, camera and georeferencer from here.
    HWND top = nullptr;
    int width_ = 0, height_ = 0;
    Core::Ptr<GraphicsEngine::IGraphicsDevice> device;
    IDirect3DDevice9* native = nullptr;
    Core::Ptr<CameraImpl> camera;
    Core::Ptr<Georeference::WorldGeoreferencer> geo;

private:
    Platform::Logger::LogHook m_previous = nullptr;
};

// The layer's chosen symbols alone are drawn, in pure red.
void PaintRed(ShapeLayerImpl& layer, std::initializer_list<int> drawn, float size = 10.0f) {
    _STYLE style = *layer.GetStyleRecord();
    // Starts with everything off, so that what a new layer's style shows by default cannot add
    // pixels or vertices to a test.
    for (auto& symbol : style.Symbols) {
        symbol.Enable = false;
        symbol.Show = false;
    }
    for (int k : drawn) {
        auto& symbol = style.Symbols[k];
        symbol.Enable = symbol.Show = true;
        symbol.Color = {1.0f, 0.0f, 0.0f, 1.0f};
        symbol.Size = size;
        // A range wide enough for the views used here, so that symbols do not drop out by zoom
        // unless a test narrows it.
        symbol.MinZoom = 0.0f;
        symbol.MaxZoom = 16.0f;
    }
    layer.SetStyleRecord(style);
}

// A layer whose chosen symbols alone are drawn, in pure red.
Core::Ptr<ShapeLayerImpl> RedLayer(std::int32_t type, std::initializer_list<int> drawn, float size = 10.0f) {
    auto layer = Core::MakeObject<ShapeLayerImpl>(type);
    PaintRed(*layer, drawn, size);
    return layer;
}

// The tests keep the layer's own pointer for as long as they use the object. The georeferencer has
// to be set before Rebuild, which turns world points into scene points with it.
template <class Object>
std::unique_ptr<Object> Make(ShapeLayerImpl* layer, LayerObjectTest& test) {
    auto object = std::make_unique<Object>(layer, test.device, test.camera);
    object->SetGeoreferencer(test.geo.GetRaw());
    return object;
}

// Makes a new object on each call, so the frame always shows the georeferencer's present origin
// and scale. The order matters: Rebuild fills the arrays, CommitBuffers uploads them and Draw uses
// what was uploaded.
std::vector<std::uint32_t> LayerObjectTest::DrawFills(ShapeLayerImpl* layer) {
    auto object = Make<LayerObjectPolygon>(layer, *this);
    object->Rebuild();
    Begin();
    object->CommitBuffers(0);
    object->Draw();
    return End();
}

TEST_F(LayerObjectTest, FlagsFollowRebuildCommitAndColourChanges) {
    auto layer = RedLayer(1, {_STYLE::Point});
    layer->AddShapeObject({ShapePart(std::vector<Point>{{1.0, 2.0, 0.0}})}, {});
    auto object = Make<LayerObjectPoint>(layer.GetRaw(), *this);
    // The pair reads as (built and waiting, uploaded). A rebuild gives (1, 0), the first commit
    // (1, 1), a commit with 255 ends the cycle with (0, 1), and ClearPending leads back to (0, 0).
    auto flags = [&] { return std::pair{object->GetPendingFlag(), object->GetUploadedFlag()}; };
    EXPECT_EQ(flags(), std::pair(0, 0));
    EXPECT_FALSE(object->IsPending().Success);
    object->Rebuild();
    EXPECT_EQ(flags(), std::pair(1, 0));
    ASSERT_EQ(object->GetMainVertexCount(), 1u);
    object->CommitBuffers(0);
    EXPECT_EQ(flags(), std::pair(1, 1));
    object->CommitBuffers(0);
    EXPECT_EQ(object->GetUploadCount(), 1u); // twice in a row uploads once
    object->CommitBuffers(255);
    EXPECT_EQ(flags(), std::pair(0, 1));
    // The colour is written into the finished vertex array, so the object becomes pending and not
    // uploaded again, and the next commit sends the change to the device.
    object->SetPointColor(0, 0xFF00FF00u);
    EXPECT_EQ(flags(), std::pair(1, 0));
    EXPECT_EQ(object->GetMainVertices()[0].colour, 0xFF00FF00u);
    // Past the written vertices: nothing changes.
    object->CommitBuffers(255);
    object->SetPointColor(1, 0xFF0000FFu);
    EXPECT_EQ(flags(), std::pair(0, 1));
    // SetDpi on a pending object uploads and clears.
    object->Rebuild();
    const auto uploads = object->GetUploadCount();
    object->SetDpi(144);
    EXPECT_EQ(flags(), std::pair(0, 1));
    EXPECT_EQ(object->GetUploadCount(), uploads + 1);
    object->ClearPending();
    EXPECT_EQ(flags(), std::pair(0, 0));
}

TEST_F(LayerObjectTest, ArraysGrowByATenthPlusOne) {
    auto layer = RedLayer(2, {_STYLE::Outline});
    auto object = Make<LayerObjectLine>(layer.GetRaw(), *this);
    std::vector<Shape::Vertex> vertices(50);
    std::vector<std::uint32_t> indices(50);
    // 100 vertices do not fit into 50, so the array grows to 100 + 100 / 10 + 1 = 111 and the new
    // capacity is returned.
    EXPECT_EQ(object->ReserveVertexArray(100, vertices, 50), 111u);
    EXPECT_EQ(vertices.size(), 111u);
    // The index array is sized at six indices for each of the 111 items: 666.
    EXPECT_EQ(object->ReserveIndexArray(100, indices, 50), 666u);
    EXPECT_EQ(indices.size(), 666u);
    // A return value of 0 means that nothing had to grow. 50 fits into 50, and 100 items need 600
    // indices, which are there.
    EXPECT_EQ(object->ReserveVertexArray(50, vertices, 50), 0u);
    EXPECT_EQ(object->ReserveIndexArray(100, indices, 600), 0u);
    EXPECT_EQ(vertices.size(), 111u);
}

TEST_F(LayerObjectTest, HoverBeatsSelectionAndHiddenPointsKeepTheirAlpha) {
    auto layer = RedLayer(1, {_STYLE::Point});
    _STYLE style = *layer->GetStyleRecord();
    style.Symbols[_STYLE::Point].Color.a = 0.0f;
    layer->SetStyleRecord(style);
    ShapePart part(std::vector<Point>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    part.Flags[0][1] = 1; // hovered and selected
    part.Flags[0][2] = 1;
    part.Flags[1][2] = 1; // selected
    part.Flags[2][3] = 0; // hidden
    auto object = Make<LayerObjectPoint>(layer.GetRaw(), *this);
    // Parts handed over directly skip the build. A null style stands for the layer's own style,
    // which is why the cleared alpha above applies to these points.
    object->SetPoints({part}, {nullptr});
    ASSERT_EQ(object->GetMainVertexCount(), 4u);
    const auto& v = object->GetMainVertices();
    EXPECT_EQ(v[0].colour, 0xFFA0A0A0u);
    EXPECT_EQ(v[1].colour, 0xFF00AFAFu);
    EXPECT_EQ(v[2].colour, 0x00FF0000u); // the style's own alpha, 0
    // The style's alpha is 0 here as well, yet a visible point comes out opaque. Only the hidden
    // point keeps the style's alpha, which is what makes it vanish when blended.
    EXPECT_EQ(v[3].colour, 0xFFFF0000u);
}

// The selection colours follow the process's dark mode as it is when the object is made.
TEST_F(LayerObjectTest, SelectionColoursFollowDarkMode) {
    struct Case {
        bool dark;
        std::uint32_t line, fill;
    };
    for (const Case& c : {Case{false, 0x00CACAu, 0x00AFAFu}, Case{true, 0x5D94C1u, 0x5384ADu}}) {
        SCOPED_TRACE(c.dark ? "dark" : "light");
        UI::Internal::SetDarkMode(c.dark);
        auto layer = RedLayer(1, {_STYLE::Point});
        ShapePart part(std::vector<Point>{{0, 0, 0}, {1, 0, 0}});
        part.Flags[1][2] = 1; // selected
        auto object = Make<LayerObjectPoint>(layer.GetRaw(), *this);
        // Flipped before the points are written: an object that looked up the mode while writing
        // would take the other case's colours.
        UI::Internal::SetDarkMode(!c.dark); // read once, at construction
        object->SetPoints({part}, {nullptr});
        EXPECT_EQ(object->GetSelectedLineColour(), c.line);
        EXPECT_EQ(object->GetSelectedColour(), c.fill);
        ASSERT_EQ(object->GetMainVertexCount(), 2u);
        EXPECT_EQ(object->GetMainVertices()[0].colour, 0xFFFF0000u);
        EXPECT_EQ(object->GetMainVertices()[1].colour, 0xFF000000u | c.fill);
    }
    // The mode belongs to the whole process, and other tests expect the light selection colours.
    UI::Internal::SetDarkMode(false);
}

TEST_F(LayerObjectTest, StylesLeaveTheirZoomRangeAtTheNextRebuild) {
    auto layer = RedLayer(1, {_STYLE::Point});
    _STYLE style = *layer->GetStyleRecord();
    style.Symbols[_STYLE::Point].MaxZoom = 1.0f;
    layer->SetStyleRecord(style);
    layer->AddShapeObject({ShapePart(std::vector<Point>{{1.0, 1.0, 0.0}})}, {});
    auto* own = layer->AddShapeObject({ShapePart(std::vector<Point>{{2.0, 2.0, 0.0}})}, {});
    _STYLE ownStyle = style;
    ownStyle.Symbols[_STYLE::Point].MaxZoom = 16.0f;
    own->SetStyle(
        Core::Ptr<ZR::Interfaces::IShapeStyle>(Core::MakeObject<ZR::Spatial::Shape::impl::ShapeStyleImpl>(ownStyle)));
    // At z -512 and scale -0.5 the zoom value is log2(512 / 128) = 2.
    geo->SetScale({0.5, -0.5, -0.5});
    // Both styles start from MaxZoom 1, but the second shape's own style reaches to 16. At zoom
    // value 2 the layer's range has ended and the shape's own has not.
    auto object = Make<LayerObjectPoint>(layer.GetRaw(), *this);
    object->Rebuild();
    EXPECT_EQ(object->GetMainVertexCount(), 1u); // only the shape with its own range
    // At scale 1 the value is log2(512 / 256) = 1, equal to the layer's MaxZoom, so the upper end
    // of the range still counts as inside.
    geo->SetScale({1.0, 1.0, 1.0});              // zoom value 1: both show
    object->ClearPending();
    object->Rebuild();
    EXPECT_EQ(object->GetMainVertexCount(), 2u);
}

// The owner may change the layer's style under the layer's lock while the loader writes the
// arrays: they take the style the build read with the shapes, the next build the new one.
TEST_F(LayerObjectTest, ARebuildWritesTheStyleItReadWithItsShapes) {
    auto layer = RedLayer(1, {});
    _STYLE style = *layer->GetStyleRecord();
    // Not enabled: the parts take the layer's own point symbol.
    style.Symbols[_STYLE::Point].Color = {1.0f, 0.0f, 0.0f, 1.0f};
    style.Symbols[_STYLE::Point].MinZoom = 0.0f;
    style.Symbols[_STYLE::Point].MaxZoom = 16.0f;
    layer->SetStyleRecord(style);
    layer->AddShapeObject({ShapePart(std::vector<Point>{{1.0, 2.0, 0.0}})}, {});

    // Rebuild calls SetPoints once it has read the shapes and the style, so the override gives the
    // test a hook between reading and writing. The constructor names LayerObject itself because a
    // virtual base is initialised by the most derived class.
    struct Probe final : LayerObjectPoint {
        Probe(ShapeLayerImpl* layer, const Core::Ptr<GraphicsEngine::IGraphicsDevice>& device,
              const Core::Ptr<CameraImpl>& camera)
            : LayerObject(layer, device, camera), LayerObjectPoint(layer, device, camera) {}
        std::function<void()> BeforeWriting;
        void SetPoints(const Parts& parts, const PartStyles& styles) override {
            if (BeforeWriting)
                BeforeWriting();
            LayerObjectPoint::SetPoints(parts, styles);
        }
    };
    Probe object(layer.GetRaw(), device, camera);
    object.SetGeoreferencer(geo.GetRaw());
    std::atomic<int> stage{0};
    std::thread owner;
    // The owner can take the layer's lock at this point only if the build has already let it go;
    // otherwise the wait for stage 1 would never end.
    object.BeforeWriting = [&] {
        owner = std::thread([&] {
            layer->Lock();
            _STYLE blue = *layer->GetStyleRecord();
            blue.Symbols[_STYLE::Point].Color = {0.0f, 0.0f, 1.0f, 1.0f};
            layer->SetStyleRecord(blue);
            stage = 1;
            // Holds the lock until Rebuild has returned, so the writing of the arrays has to
            // manage without it.
            while (stage != 2)
                std::this_thread::yield();
            layer->Unlock();
        });
        while (stage != 1)
            std::this_thread::yield();
    };
    object.Rebuild();
    // Has to come before the join, since the owner thread waits for this value before it ends.
    stage = 2;
    owner.join();
    ASSERT_EQ(object.GetMainVertexCount(), 1u);
    // Red is the colour at the time of the read, although the layer's record was already blue when
    // the vertices were written.
    EXPECT_EQ(object.GetMainVertices()[0].colour & 0xFFFFFFu, 0xFF0000u);

    object.BeforeWriting = nullptr;
    object.ClearPending();
    object.Rebuild();
    ASSERT_EQ(object.GetMainVertexCount(), 1u);
    EXPECT_EQ(object.GetMainVertices()[0].colour & 0xFFFFFFu, 0x0000FFu);
}

// The owner zooms out and asks for a rebuild while the loader writes the arrays of the view
// before: the arrays are written for the view the build read (its zoom range), and the object
// waits for the next pass, which builds the new view, instead of passing for built.
TEST_F(LayerObjectTest, ARebuildAskedForDuringABuildIsBuiltByTheNextPass) {
    struct Probe final : LayerObjectPoint {
        Probe(ShapeLayerImpl* layer, const Core::Ptr<GraphicsEngine::IGraphicsDevice>& device,
              const Core::Ptr<CameraImpl>& camera)
            : LayerObject(layer, device, camera), LayerObjectPoint(layer, device, camera) {}
        std::function<void()> BeforeWriting;
        void SetPoints(const Parts& parts, const PartStyles& styles) override {
            if (BeforeWriting)
                BeforeWriting();
            LayerObjectPoint::SetPoints(parts, styles);
        }
    };
    // Both ways of asking: the drawing's refresh of the layer and the view's final commit.
    const struct {
        const char* name;
        std::function<void(Probe&)> ask;
    } cases[] = {{"refresh", [](Probe& object) { object.ClearPending(); }},
                 {"final commit", [](Probe& object) { object.CommitBuffers(255); }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The hook of the case before left the camera at -4096, where the point would be out of
        // its zoom range from the start.
        camera->SetDistance(-512.0);
        auto layer = RedLayer(1, {});
        _STYLE style = *layer->GetStyleRecord();
        style.Symbols[_STYLE::Point].MinZoom = 0.0f;
        style.Symbols[_STYLE::Point].MaxZoom = 1.0f; // z -512 at scale 1 is zoom value 1
        layer->SetStyleRecord(style);
        layer->AddShapeObject({ShapePart(std::vector<Point>{{1.0, 2.0, 0.0}})}, {});
        Probe object(layer.GetRaw(), device, camera);
        object.SetGeoreferencer(geo.GetRaw());
        object.BeforeWriting = [&] {
            // log2(4096 / 256) = 4 lies above the MaxZoom of 1, so a build that looked at the
            // camera again while writing would produce no vertex.
            camera->SetDistance(-4096.0); // zoom value 4: past the symbol's range
            c.ask(object);
        };
        object.Rebuild();
        EXPECT_EQ(object.GetMainVertexCount(), 1u);
        // The request made during the build wins over its completion. Were the object pending now,
        // the old view would pass for the new one and no further build would follow.
        EXPECT_FALSE(object.IsPending().Success);

        object.BeforeWriting = nullptr;
        object.Rebuild();
        // An empty result is still a finished build: no vertex passes the zoom range, yet the
        // object is pending.
        EXPECT_EQ(object.GetMainVertexCount(), 0u);
        EXPECT_TRUE(object.IsPending().Success);
    }
}

// What the loader reads under a layer's lock stays as it read it while it holds the lock: the
// owner's edits of the shapes, their selection marks, their style and the layer's visibility
// wait for it.
TEST_F(LayerObjectTest, EditsOfWhatABuildReadsWaitForTheLayersLock) {
    // A snapshot of what the edits below can change: the number of shapes, the visibility, the
    // selection mark of the first point and the identity of the shape's own style.
    struct Read {
        std::size_t shapes = 0;
        bool visible = false;
        std::uint8_t mark = 0;
        const void* style = nullptr;
        bool operator==(const Read&) const = default;
    };
    using ZR::Spatial::Shape::impl::ShapeObjectImpl;
    struct Case {
        const char* name;
        std::function<void(ShapeLayerImpl&, ShapeObjectImpl&)> edit;
    };
    const Case cases[] = {
        {"select", [](ShapeLayerImpl& layer, ShapeObjectImpl& shape) { layer.SelectShapeObject(&shape, false); }},
        {"deselect all", [](ShapeLayerImpl& layer, ShapeObjectImpl&) { layer.DeselectAllShapeObjects(); }},
        {"remove all", [](ShapeLayerImpl& layer, ShapeObjectImpl&) { layer.RemoveAllShapeObjects(); }},
        {"hide", [](ShapeLayerImpl& layer, ShapeObjectImpl&) { layer.SetVisible(false); }},
        {"own style",
         [](ShapeLayerImpl&, ShapeObjectImpl& shape) {
             shape.SetStyle(Core::Ptr<ZR::Interfaces::IShapeStyle>(
                 Core::MakeObject<ZR::Spatial::Shape::impl::ShapeStyleImpl>(_STYLE{})));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto layer = RedLayer(1, {_STYLE::Point});
        auto* shape = layer->AddShapeObject({ShapePart(std::vector<Point>{{1.0, 2.0, 0.0}})}, {});
        ASSERT_NE(shape, nullptr);
        // Something has to be selected first, or deselecting would change nothing and the last
        // check would fail.
        if (std::string_view(c.name) == "deselect all")
            layer->SelectShapeObject(shape, false);
        // Keeps the shape alive through the removal of all shapes, because read still looks at its
        // parts and style afterwards.
        const Core::Ptr<ShapeObjectImpl> kept(shape);
        const auto read = [&] {
            return Read{static_cast<std::size_t>(layer->GetShapeObjectCount()), layer->IsVisible(),
                        shape->Parts[0].Flags.empty() ? std::uint8_t{0} : shape->Parts[0].Flags[0][2],
                        shape->Style.GetRaw()};
        };
        std::atomic<int> stage{0};
        Read held, seen;
        std::thread loader([&] {
            layer->Lock();
            held = read();
            stage = 1;
            // Leaves the edit time to happen while the lock is held. An edit that did not wait for
            // the lock would show up in the second read.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            seen = read();
            layer->Unlock();
        });
        // The edit starts only once the loader has the lock and has taken its first snapshot.
        while (stage != 1)
            std::this_thread::yield();
        c.edit(*layer, *shape);
        loader.join();
        // Equal snapshots show that the edit waited; the check after it shows that the edit did
        // take place, so an edit without effect cannot pass.
        EXPECT_EQ(seen, held);
        EXPECT_FALSE(read() == held) << "the edit is made";
    }
}

TEST_F(LayerObjectTest, PointsDrawInTheirColourAndSize) {
    // Two window heights with the same expected 12 pixels show that the sprite size does not
    // follow the height of the viewport.
    for (int height : {300, 1000}) {
        Close();
        Open(Width, height);
        auto layer = RedLayer(1, {_STYLE::Point}, 10.0f);
        layer->AddShapeObject({ShapePart(std::vector<Point>{{0.0, 0.0, 0.0}})}, {});
        auto object = Make<LayerObjectPoint>(layer.GetRaw(), *this);
        object->Rebuild();
        Begin();
        object->CommitBuffers(0);
        object->Draw();
        const auto pixels = End();
        const int cx = Width / 2, cy = height / 2;
        EXPECT_EQ(At(pixels, cx, cy), 0xFF0000u) << height; // pure red
        EXPECT_NEAR(RowWidth(pixels, cy), 12, 1) << height;
        EXPECT_NEAR(ColumnHeight(pixels, cx), 12, 1) << height;
    }
}

// Line layers: bands of 1.024 x width pixels whatever the direction, arrows by mode.
TEST_F(LayerObjectTest, BandsAreAsWideInEveryDirection) {
    struct Case {
        std::vector<Point> points;
        bool horizontal;
    };
    const Case cases[] = {{{{-100, 0, 0}, {100, 0, 0}}, true},
                          {{{100, 0, 0}, {-100, 0, 0}}, true},
                          {{{0, -100, 0}, {0, 100, 0}}, false},
                          {{{0, 100, 0}, {0, -100, 0}}, false}};
    for (const Case& c : cases) {
        auto layer = RedLayer(2, {_STYLE::Outline}, 10.0f);
        layer->AddShapeObject({ShapePart(c.points)}, {});
        auto object = Make<LayerObjectLine>(layer.GetRaw(), *this);
        object->Rebuild();
        Begin();
        object->CommitBuffers(0);
        object->Draw();
        const auto pixels = End();
        // The band is measured across its direction: a horizontal line by the pixels in a column,
        // a vertical one by those in a row. Size 10 gives 10 x 1.024 = 10.24 pixels, which covers
        // 10 or 11 pixel centres.
        const int across = c.horizontal ? ColumnHeight(pixels, Width / 2) : RowWidth(pixels, Height / 2);
        EXPECT_GE(across, 10) << c.points[0].x << "," << c.points[0].y;
        EXPECT_LE(across, 11) << c.points[0].x << "," << c.points[0].y;
        EXPECT_EQ(At(pixels, Width / 2, Height / 2), 0xFF0000u);
    }
}

TEST_F(LayerObjectTest, ZeroLengthSegmentsGiveZeroWidthBands) {
    auto layer = RedLayer(2, {_STYLE::Outline}, 10.0f);
    auto object = Make<LayerObjectLine>(layer.GetRaw(), *this);
    ShapePart part(std::vector<Point>{{5, 5, 0}, {5, 5, 0}});
    object->SetPoints({part}, {nullptr});
    // A segment without length still writes its four vertices, all on the same point. That keeps
    // four vertices to a segment, which the position of a segment in the array relies on.
    ASSERT_EQ(object->GetLineVertexCount(), 4u);
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(object->GetLineVertices()[i].x, 5.0f);
        EXPECT_EQ(object->GetLineVertices()[i].y, 5.0f);
    }
}

// The band and arrow corners equal those of the written angles, alpha = atan(dy/dx) plus a
// little more than pi/2, beta = atan2(dy, dx) and gamma = beta less a little less than
// pi/2, within float rounding, in every direction and for tiny segments.
TEST_F(LayerObjectTest, BandAndArrowCornersFollowTheWrittenAngles) {
    auto layer = RedLayer(2, {_STYLE::Outline, _STYLE::LineDirection}, 7.0f);
    auto object = Make<LayerObjectLine>(layer.GetRaw(), *this);
    // Covers level, upright and repeated points as well as tiny steps. The square of 1e-200
    // underflows to 0 in double, so a length computed from plain squares would treat such a
    // segment as having none.
    std::vector<Point> points{{0, 0, 0},      {10, 0, 0},           {-10, 0, 0}, {-10, 10, 0},
                              {-10, -10, 0},  {3, -4, 0},           {3, -4, 0},  {0, 0, 0},
                              {1e-200, 0, 0}, {1e-200, -1e-200, 0}, {0, 0, 0},   {0, -1e-9, 0}};
    std::mt19937 random(2024);
    std::uniform_real_distribution<double> coordinate(-1000.0, 1000.0);
    for (int i = 0; i < 2000; ++i)
        points.push_back({coordinate(random), coordinate(random), 0.0});
    const ShapePart part(points);
    object->SetPoints({part}, {nullptr});
    // 12 fixed and 2000 random points make 2011 segments, hence 8044 band vertices and 6033 arrow
    // vertices.
    ASSERT_EQ(object->GetLineVertexCount(), 4 * (points.size() - 1));
    ASSERT_EQ(object->GetArrowVertexCount(), 3 * (points.size() - 1));
    const _STYLE& style = *layer->GetStyleRecord();
    const double z = std::fabs(camera->GetPosition().z);
    // Half the band's width for each unit of camera distance. The product is formed in float and
    // then widened; at size 7 and z 512 the half-width is 3.584 units.
    const double h = static_cast<double>(style.Symbols[_STYLE::Outline].Size * 0.001f);
    const auto& arrow = style.Symbols[_STYLE::LineDirection];
    // With Flag set the arrow grows with the camera distance, 7 x 0.09 x 512 = 322.56 units;
    // without it the arrow has a fixed size in the scene, 7 x 6 = 42 units.
    const double r = arrow.Flag ? static_cast<double>(arrow.Size * 0.09f) * z : static_cast<double>(arrow.Size * 6.0f);
    // The tolerance is relative for large values and absolute below 1: about 2e-4 at a coordinate
    // of 1000, close to the rounding step of a float there.
    auto near = [](float got, double expected) {
        return std::fabs(static_cast<double>(got) - expected) <= 2e-7 * std::max(1.0, std::fabs(expected));
    };
    for (std::size_t j = 1; j < points.size(); ++j) {
        const Point &p = points[j - 1], &q = points[j];
        const double dx = q.x - p.x, dy = q.y - p.y;
        double ox = 0.0, oy = 0.0;
        // With both differences 0, dy / dx would be NaN, so the expected offset stays 0. An
        // upright segment needs no such care: the quotient is infinite and atan gives a quarter
        // turn.
        if (dx != 0.0 || dy != 0.0) {
            const double alpha = std::atan(dy / dx) + 1.5707985162734985;
            // atan cannot tell a segment from its reverse, so the sign turns the offset round for
            // segments whose y falls. From (0, 0) to (10, 10) it points to negative x and positive
            // y; on the way back it points the opposite way.
            const double sigma = q.y < p.y ? -1.0 : 1.0;
            ox = sigma * std::cos(alpha) * h * z;
            oy = sigma * std::sin(alpha) * h * z;
        }
        const double beta = std::atan2(dy, dx), gamma = beta - 1.570796326794895;
        // The corner order in the array: both sides of the start, then both sides of the end, with
        // the positive offset first.
        const double band[4][2] = {
            {p.x + ox, p.y + oy}, {p.x - ox, p.y - oy}, {q.x + ox, q.y + oy}, {q.x - ox, q.y - oy}};
        // The wings lie r back from the end point and r to either side. For an arrow to the right
        // with r = 60 that ends at (100, 0), they are at (40, -60) and (40, 60).
        const double tips[2][2] = {
            {q.x + r * std::cos(gamma) - r * std::cos(beta), q.y + r * std::sin(gamma) - r * std::sin(beta)},
            {q.x - r * std::cos(gamma) - r * std::cos(beta), q.y - r * std::sin(gamma) - r * std::sin(beta)}};
        for (std::size_t c = 0; c < 4; ++c) {
            const auto& v = object->GetLineVertices()[4 * (j - 1) + c];
            EXPECT_TRUE(near(v.x, band[c][0]) && near(v.y, band[c][1]))
                << "segment " << j << " corner " << c << ": " << v.x << "," << v.y;
        }
        for (std::size_t c = 0; c < 2; ++c) {
            // Steps over the middle one of the arrow's three vertices: the wings are the first and
            // the third.
            const auto& v = object->GetArrowVertices()[3 * (j - 1) + 2 * c];
            EXPECT_TRUE(near(v.x, tips[c][0]) && near(v.y, tips[c][1]))
                << "segment " << j << " arrow " << c << ": " << v.x << "," << v.y;
        }
    }
}

TEST_F(LayerObjectTest, ArrowModesAndMarkers) {
    struct Case {
        std::int32_t mode;
        std::uint32_t indices;
    };
    // The mode changes the indices but not the vertices. Mode 0 uses four indices for each of the
    // two segments, mode 1 three, and the value 7 stands for a mode that draws no arrow.
    for (const Case& c : {Case{0, 8}, Case{1, 6}, Case{7, 0}}) {
        auto layer = RedLayer(2, {_STYLE::Outline, _STYLE::LineDirection, _STYLE::Point, _STYLE::Breakpoint});
        _STYLE style = *layer->GetStyleRecord();
        style.Symbols[_STYLE::LineDirection].Identifier = c.mode;
        layer->SetStyleRecord(style);
        ShapePart line(std::vector<Point>{{0, 0, 0}, {10, 0, 0}, {20, 0, 0}});
        ShapePart single(std::vector<Point>{{50, 50, 0}});
        layer->AddShapeObject({line}, {});
        layer->AddShapeObject({single}, {});
        auto object = Make<LayerObjectLine>(layer.GetRaw(), *this);
        // The points come first, because the line indices refer to the band vertices that
        // SetPoints has written.
        object->SetPoints({line, single}, {nullptr, nullptr});
        object->SetLineIndices({line, single}, {nullptr, nullptr});
        object->SetEndPoints({line, single}, {nullptr, nullptr});
        EXPECT_EQ(object->GetArrowVertexCount(), 6u);
        EXPECT_EQ(object->GetArrowIndexCount(), c.indices) << c.mode;
        // The three-point line has two segments, which makes 2 x 4 band vertices and 2 x 6 indices
        // for two triangles each.
        EXPECT_EQ(object->GetLineVertexCount(), 8u);
        EXPECT_EQ(object->GetLineIndexCount(), 12u);
        // The one-point part: no band, arrow or marker, but its two end sprites.
        EXPECT_EQ(object->GetMainVertexCount(), 3u);
        // Each part gets two end sprites, so entries 2 and 3 belong to the one-point part, whose
        // start and end are the same point.
        ASSERT_EQ(object->GetEndPointVertexCount(), 4u);
        EXPECT_EQ(object->GetEndPointVertices()[2].x, 50.0f);
        EXPECT_EQ(object->GetEndPointVertices()[3].x, 50.0f);
    }
    // The last point's marker follows the point before it.
    auto layer = RedLayer(2, {_STYLE::Point});
    ShapePart line(std::vector<Point>{{0, 0, 0}, {10, 0, 0}, {20, 0, 0}});
    auto object = Make<LayerObjectLine>(layer.GetRaw(), *this);
    line.Flags[2][0] = 1; // the last point's own flag is not read
    object->SetPoints({line}, {nullptr});
    EXPECT_EQ(object->GetMainVertexCount(), 3u);
    line.Flags[2][0] = 0;
    // Skipping the middle point takes the last one with it, which leaves the marker of the first
    // point alone.
    line.Flags[1][0] = 1; // the point before: neither it nor the last gets a marker
    object->SetPoints({line}, {nullptr});
    EXPECT_EQ(object->GetMainVertexCount(), 1u);
}

// Arrows without bands draw where they belong, whatever the draw before them left set.
TEST_F(LayerObjectTest, ArrowsWithoutBandsSetTheirOwnStates) {
    // The run with bands goes through the same checks, so both paths have to end in the same
    // picture around the arrow.
    for (const bool bands : {true, false}) {
        SCOPED_TRACE(bands ? "with bands" : "without bands");
        auto layer =
            bands ? RedLayer(2, {_STYLE::Outline, _STYLE::LineDirection}) : RedLayer(2, {_STYLE::LineDirection});
        _STYLE style = *layer->GetStyleRecord();
        // Mode 1 gives three indices to an arrow, a filled triangle, so the pixel half way along
        // it is covered.
        style.Symbols[_STYLE::LineDirection].Identifier = 1;
        // The point symbol's colour, which the arrow's point takes, is the layer's random
        // one unless set.
        style.Symbols[_STYLE::Point].Color = {0.0f, 0.0f, 1.0f, 1.0f};
        layer->SetStyleRecord(style);
        layer->AddShapeObject({ShapePart(std::vector<Point>{{-100, 0, 0}, {100, 0, 0}})}, {});
        auto object = Make<LayerObjectLine>(layer.GetRaw(), *this);
        object->Rebuild();
        Begin();
        // What another draw may leave: a far translation, screen vertices, a texture stage.
        const D3DMATRIX far = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5000, 5000, 0, 1}}};
        native->SetTransform(D3DTS_WORLD, &far);
        native->SetFVF(GraphicsEngine::ScreenVertex::Format);
        native->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        native->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        native->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF00FF00u);
        // The foreign states are set after Begin and before the commit, so nothing but the
        // object's own calls can put them right before its triangles are drawn.
        object->CommitBuffers(0);
        object->Draw();
        const auto pixels = End();
        // The arrow at (100, 0) points right, its wings 60 units back: red fading towards its
        // point, which takes the point symbol's blue; half way, half of each.
        const std::uint32_t middle = At(pixels, Width / 2 + 70, Height / 2);
        EXPECT_NEAR(double(middle >> 16), 128.0, 16.0) << std::hex << middle;
        EXPECT_EQ((middle >> 8) & 0xFFu, 0u) << std::hex << middle;
        EXPECT_NEAR(double(middle & 0xFFu), 128.0, 16.0) << std::hex << middle;
        // Half way between wings and point the arrow reaches 30 units to either side, so 40 is
        // outside it; 110 lies beyond its point at 100.
        EXPECT_EQ(At(pixels, Width / 2 + 70, Height / 2 - 40), 0u);
        EXPECT_EQ(At(pixels, Width / 2 + 110, Height / 2), 0u);
    }
}

TEST_F(LayerObjectTest, PolygonFillWithHole) {
    auto layer = RedLayer(3, {_STYLE::Fill});
    layer->AddShapeObject(
        {ShapePart(std::vector<Point>{{-50, -50, 0}, {50, -50, 0}, {50, 50, 0}, {-50, 50, 0}, {-50, -50, 0}}),
         [] {
             ShapePart hole(std::vector<Point>{{-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}, {-10, -10, 0}});
             hole.MarkHole(1);
             return hole;
         }()},
        {});
    auto object = Make<LayerObjectPolygon>(layer.GetRaw(), *this);
    // The rebuild makes the triangles of the ring and its hole; without current triangles the fill
    // would stay empty.
    object->Rebuild();
    Begin();
    object->CommitBuffers(0);
    object->Draw();
    const auto pixels = End();
    const int cx = Width / 2, cy = Height / 2;
    EXPECT_EQ(At(pixels, cx + 30, cy), 0xFF0000u);
    EXPECT_EQ(At(pixels, cx, cy), 0u); // the hole
    EXPECT_EQ(At(pixels, cx + 60, cy), 0u);
    // The row 30 units off the centre misses the hole, which reaches 10, and so crosses the full
    // width of the square.
    EXPECT_NEAR(RowWidth(pixels, cy - 30), 100, 1);
}

TEST_F(LayerObjectTest, RendererKeepsItsListsInOrder) {
    auto renderer = Core::MakeObject<MonoLayerRenderer>(device, camera, geo.GetRaw());
    auto a = RedLayer(1, {_STYLE::Point}), b = RedLayer(2, {_STYLE::Outline}), c = RedLayer(3, {_STYLE::Fill});
    c->SetName("C");
    auto* oa = renderer->CreateLayerObject(a.GetRaw());
    auto* ob = renderer->CreateLayerObject(b.GetRaw());
    auto* oc = renderer->CreateLayerObject(c.GetRaw());
    EXPECT_EQ(renderer->GetRegularObjects(), (std::vector<LayerObject*>{oa, ob, oc}));
    // Up means towards the front of the list: c changes places with b, the entry before it. The
    // first entry cannot move further.
    EXPECT_TRUE(renderer->MoveLayerUp(c.GetRaw()).Success);
    EXPECT_EQ(renderer->GetRegularObjects(), (std::vector<LayerObject*>{oa, oc, ob}));
    g_lines.clear();
    EXPECT_FALSE(renderer->MoveLayerUp(a.GetRaw()).Success);
    EXPECT_EQ(CountLines("ShapeLayer is on top!"), 1u);
    EXPECT_EQ(g_lines.back().level, 4);
    // Called twice on purpose: the second call must not add the object to the support list again.
    renderer->ChangeToSupportLayer(a.GetRaw());
    renderer->ChangeToSupportLayer(a.GetRaw());
    EXPECT_EQ(renderer->GetSupportObjects(), (std::vector<LayerObject*>{oa}));
    // a has left the regular list, within which layers are moved, so the move fails although a
    // still belongs to the renderer.
    EXPECT_FALSE(renderer->MoveLayerDown(a.GetRaw()).Success);
    EXPECT_EQ(g_lines.back().message, "ShapeLayer is on bottom!");
    EXPECT_EQ(g_lines.back().level, 5);

    // Layer types 1, 2 and 3 have an object class. Another type gives a null object and a log
    // line, and the lists stay as they are.
    auto bad = Core::MakeObject<ShapeLayerImpl>(4);
    EXPECT_EQ(renderer->CreateLayerObject(bad.GetRaw()), nullptr);
    EXPECT_EQ(CountLines("Invalid shape type!"), 1u);
    EXPECT_EQ(renderer->CreateLayerObject(nullptr), nullptr);
    EXPECT_EQ(CountLines("BadPtr!"), 1u);
    // Counts the regular list alone: b and c, without a in the support list and without the two
    // failed creations.
    EXPECT_EQ(renderer->GetLayerCount(), 2u);
    EXPECT_FALSE(renderer->RemoveLayerObject(nullptr).Success);
    EXPECT_EQ(CountLines("pLayer = nullptr!"), 1u);

    // A null layer is turned down without a log line, unlike in RemoveLayerObject, so the number
    // of lines must not change.
    const auto lines = g_lines.size();
    EXPECT_FALSE(renderer->SetForegroundLayer(nullptr).Success);
    EXPECT_EQ(g_lines.size(), lines);
    auto stranger = RedLayer(2, {});
    stranger->SetName("Stranger");
    EXPECT_FALSE(renderer->SetForegroundLayer(stranger.GetRaw()).Success);
    EXPECT_EQ(CountLines("ShapeLayer [Stranger] does not belong to the current renderer!"), 1u);
    EXPECT_TRUE(renderer->SetForegroundLayer(c.GetRaw()).Success);
    EXPECT_EQ(renderer->GetForegroundObject(), oc);
    EXPECT_TRUE(renderer->RemoveLayerObject(c.GetRaw()).Success);
    // Removing the foreground layer must also clear the foreground pointer, which would otherwise
    // still name the removed object.
    EXPECT_EQ(renderer->GetForegroundObject(), nullptr);
    EXPECT_FALSE(renderer->ContainsLayerObject(oc));

    // The information box: drawn only with a text.
    Begin();
    renderer->Draw();
    End();
    EXPECT_EQ(renderer->GetInformationRectangle(), (std::array<int, 4>{0, 0, 0, 0}));
    renderer->SetInformationText("info");
    Begin();
    renderer->Draw();
    const auto pixels = End();
    EXPECT_EQ(renderer->GetInformationRectangle(), (std::array<int, 4>{0, 0, 210, 110}));
    // (100, 50) lies inside the 210 x 110 box in the top left corner, (220, 50) just to the right
    // of it.
    EXPECT_NE(At(pixels, 100, 50), 0u);
    EXPECT_EQ(At(pixels, 220, 50), 0u);
}

// The loader's thread takes up an edit by itself, on one of its next passes (how soon is a
// matter of the machine's load, so it is not timed here).
TEST_F(LayerObjectTest, LoaderDrawsAnEditByItself) {
    auto renderer = Core::MakeObject<MonoLayerRenderer>(device, camera, geo.GetRaw());
    auto layer = RedLayer(1, {_STYLE::Point});
    auto* object = renderer->CreateLayerObject(layer.GetRaw());
    auto loader = Core::MakeObject<Shape::impl::LayerLoader>();
    EXPECT_EQ(loader->GetName(), "LayerLoader");
    EXPECT_EQ(loader->GetPeriod(), 25u);
    loader->AddLayer(renderer);
    loader->Start();
    // Polls for up to 10,000 steps of at least a millisecond. The limit is there to end a hanging
    // test, not to measure the loader.
    auto waitPending = [&] {
        for (int i = 0; i < 10000 && !object->IsPending().Success; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return object->IsPending().Success;
    };
    // The first pass builds the layer while it is still empty. Waiting for it and committing it
    // first makes sure that the next pending state belongs to the edit.
    ASSERT_TRUE(waitPending());
    renderer->CommitLayerObjects(false);
    EXPECT_EQ(object->GetMainVertexCount(), 0u);
    // The loader reads shapes under this lock, so the edit is made under it as well.
    layer->Lock();
    layer->AddShapeObject({ShapePart(std::vector<Point>{{3.0, 4.0, 0.0}})}, {});
    layer->Unlock();
    // Marks the objects as waiting again, so that a later pass of the loader reads the new shape.
    renderer->InvalidateLayerObjects();
    ASSERT_TRUE(waitPending());
    renderer->CommitLayerObjects(false);
    EXPECT_EQ(object->GetMainVertexCount(), 1u);
    loader->Stop();
}

TEST_F(LayerObjectTest, ListChangesWhileTheLoaderRuns) {
    auto renderer = Core::MakeObject<MonoLayerRenderer>(device, camera, geo.GetRaw());
    std::vector<Core::Ptr<ShapeLayerImpl>> layers;
    for (int i = 0; i < 6; ++i) {
        // The types run 1, 2, 3, 1, 2, 3, so that objects of each kind are in the lists while the
        // loader works on them.
        layers.push_back(RedLayer(1 + i % 3, {_STYLE::Point, _STYLE::Outline, _STYLE::Fill}));
        layers.back()->AddShapeObject(
            {ShapePart(std::vector<Point>{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}})}, {});
    }
    auto loader = Core::MakeObject<Shape::impl::LayerLoader>();
    loader->AddLayer(renderer);
    loader->Start();
    // What the lists must hold: objects in order, the first of a layer found regular first.
    std::vector<LayerObject*> regular, support;
    LayerObject* foreground = nullptr;
    // A layer may have several objects, since creating one does not look for others. Calls that
    // name a layer act on the first one found, with the regular list searched before the support
    // list.
    auto find = [&](ShapeLayerImpl* layer) -> LayerObject* {
        for (std::vector<LayerObject*>* list : {&regular, &support})
            for (LayerObject* object : *list)
                if (object->GetShapeLayer() == layer)
                    return object;
        return nullptr;
    };
    auto erase = [](std::vector<LayerObject*>& list, LayerObject* object) {
        const auto found = std::find(list.begin(), list.end(), object);
        if (found == list.end())
            return false;
        list.erase(found);
        return true;
    };
    // A fixed seed repeats the same steps in each run, so the step number in a failure message is
    // enough to find it again.
    std::mt19937 random(7);
    for (int i = 0; i < 10000; ++i) {
        ShapeLayerImpl* layer = layers[random() % layers.size()].GetRaw();
        // Looked up before the renderer is called, since the call may remove the object or move it
        // to the other list.
        LayerObject* first = find(layer);
        // Equals the end of the list when the layer has no object or when its first one is a
        // support object; the moves below then change nothing.
        const auto inRegular = std::find(regular.begin(), regular.end(), first);
        switch (random() % 8) {
        case 0: regular.push_back(renderer->CreateLayerObject(layer)); break;
        case 1:
            renderer->RemoveLayerObject(layer);
            // The support list is tried only when the regular list does not hold the object. A
            // successful removal clears the foreground whichever object was in front.
            if (first != nullptr && (erase(regular, first) || erase(support, first)))
                foreground = nullptr;
            break;
        case 2:
            renderer->MoveLayerUp(layer);
            // Moving the first entry up, or the last one down in the next case, has no effect, and
            // so the model leaves its list alone too.
            if (first != nullptr && inRegular != regular.end() && inRegular != regular.begin())
                std::iter_swap(inRegular, inRegular - 1);
            break;
        case 3:
            renderer->MoveLayerDown(layer);
            if (first != nullptr && inRegular != regular.end() && inRegular + 1 != regular.end())
                std::iter_swap(inRegular, inRegular + 1);
            break;
        case 4:
            renderer->ChangeToSupportLayer(layer);
            if (first != nullptr) {
                erase(regular, first);
                // An object that is already a support object keeps its place and is not added a
                // second time.
                if (std::find(support.begin(), support.end(), first) == support.end())
                    support.push_back(first);
            }
            break;
        case 5:
            renderer->SetForegroundLayer(layer);
            if (first != nullptr)
                foreground = first;
            break;
        case 6: renderer->InvalidateLayerObjects(); break;
        default:
            // One in 50 of these steps empties the renderer, about one in 400 overall, so that the
            // lists have time to grow in between.
            if (random() % 50 == 0) {
                renderer->RemoveAllLayerObjects();
                regular.clear();
                support.clear();
                foreground = nullptr;
            }
            break;
        }
        // The three comparisons are made under one lock, as the loader's thread uses the renderer
        // at the same time.
        renderer->Lock();
        const bool same = renderer->GetRegularObjects() == regular && renderer->GetSupportObjects() == support &&
                          renderer->GetForegroundObject() == foreground;
        renderer->Unlock();
        ASSERT_TRUE(same) << "step " << i;
    }
    // The loader is stopped before the renderer and the layers go out of scope.
    loader->Stop();
    EXPECT_EQ(renderer->GetLayerCount(), regular.size());
}

} // namespace

namespace {

// A star-shaped ring around a centre: simple, with radii in [low, high].
std::vector<Point> StarRing(std::mt19937& random, double cx, double cy, double low, double high, int count) {
    std::uniform_real_distribution<double> radius(low, high);
    std::vector<Point> ring;
    for (int i = 0; i < count; ++i) {
        // The angle grows with each point, so whatever the radii are, the edges cannot cross each
        // other.
        const double angle = 2.0 * M_PI * i / count;
        const double r = radius(random);
        ring.push_back({cx + r * std::cos(angle), cy + r * std::sin(angle), 0.0});
    }
    // Repeats the first point to close the ring, as GeoJSON asks for. It needs a count of at least
    // 1.
    ring.push_back(ring.front());
    return ring;
}

// The values of a raw raster file (GDAL's ENVI) of `count` values; none when it cannot be read whole.
template <class T>
std::vector<T> ReadRaster(const std::string& path, std::size_t count) {
    std::vector<T> values(count);
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr)
        return {};
    // The file holds bare values without a header, so T has to match the type given to
    // gdal_rasterize: Byte for unsigned char, Int32 for std::int32_t. A short file gives an empty
    // vector, which the callers' size check catches.
    const bool whole = std::fread(values.data(), sizeof(T), count, in) == count;
    std::fclose(in);
    return whole ? values : std::vector<T>();
}

std::string Ring(const std::vector<Point>& ring) {
    std::string text = "[";
    for (std::size_t i = 0; i < ring.size(); ++i)
        text +=
            Core::StringFormat("%s[%.9f,%.9f]", i ? "," : "", ring[i].x, -ring[i].y); // GDAL's rows run down from y max
    return text + "]";
}

// Our fill of random polygons with holes against gdal_rasterize of the same polygons: the
// two differ only within one pixel of an edge. Direct3D's pixel centres lie on whole
// coordinates, GDAL's half a pixel further: its extent moves by half a pixel.
TEST_F(LayerObjectTest, PolygonFillMatchesGdalRasterize) {
    Close();
    Open(1024, 1024);
    auto layer = RedLayer(3, {_STYLE::Fill});
    std::mt19937 random(11);
    // Centres reach to 480 and radii to 30, so the polygons stay within 510 units of the middle,
    // inside the frame.
    std::uniform_real_distribution<double> place(-480.0, 480.0);
    std::string json = R"({"type":"FeatureCollection","features":[)";
    for (int i = 0; i < 2000; ++i) {
        const double cx = place(random), cy = place(random);
        const auto outer = StarRing(random, cx, cy, 12.0, 30.0, 9);
        // The hole stays inside its ring: its points are at most 6 from the centre, while the
        // edges between the nine outer points come no closer than 12 x cos(20°), about 11.3.
        const auto inner = StarRing(random, cx, cy, 3.0, 6.0, 7);
        ShapePart hole(inner);
        hole.MarkHole(1);
        layer->AddShapeObject({ShapePart(outer), hole}, {});
        json += Core::StringFormat(
            R"(%s{"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":[%s,%s]}})", i ? "," : "",
            Ring(outer).c_str(), Ring(inner).c_str());
    }
    json += "]}";
    ZrTesting::TempFolder folder;
    const std::string source = (folder.Path() / "polygons.geojson").string();
    const std::string burnt = (folder.Path() / "burnt.bin").string();
    {
        std::FILE* file = std::fopen(source.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(json.data(), 1, json.size(), file);
        std::fclose(file);
    }
    // The extent is 1024 units on 1024 pixels. The first column covers -512.5 to -511.5 with its
    // centre at -512, where Direct3D has the centre of its first column; the top row is centred on
    // y = 512, which is -512 in the scene.
    const auto run = ZrTesting::RunCommand({"gdal_rasterize", "-q", "-burn", "255", "-ot", "Byte", "-of", "ENVI", "-te",
                                            "-512.5", "-511.5", "511.5", "512.5", "-ts", "1024", "1024", source, burnt},
                                           {std::nullopt, true});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<unsigned char> gdal = ReadRaster<unsigned char>(burnt, 1024 * 1024);
    ASSERT_EQ(gdal.size(), 1024u * 1024u);

    const auto pixels = DrawFills(layer.GetRaw());
    auto ours = [&](int x, int y) { return At(pixels, x, y) != 0; };
    auto theirs = [&](int x, int y) { return gdal[static_cast<std::size_t>(y) * 1024 + x] != 0; };
    // A differing pixel lies next to an edge of one of the two rasters.
    int differing = 0, filled = 0, far = 0;
    // The outermost rows and columns are left out so that the 3 x 3 search below stays inside both
    // rasters.
    for (int y = 1; y < 1023; ++y)
        for (int x = 1; x < 1023; ++x) {
            filled += ours(x, y);
            if (ours(x, y) == theirs(x, y))
                continue;
            ++differing;
            bool nearEdge = false;
            for (int dy = -1; dy <= 1 && !nearEdge; ++dy)
                for (int dx = -1; dx <= 1 && !nearEdge; ++dx)
                    nearEdge = theirs(x + dx, y + dy) != theirs(x, y) || ours(x + dx, y + dy) != ours(x, y);
            far += !nearEdge;
        }
    // Two empty pictures would agree perfectly, so the test also asks for a large filled area.
    EXPECT_GT(filled, 300000);
    EXPECT_EQ(far, 0) << differing << " pixels differ";
    EXPECT_LT(differing, filled / 20);
}

// Neighbouring real polygons (counties, census tracts) from an overview scale, where the
// build thins them most, to closer views, against gdal_rasterize of the same file burning each
// polygon's number: a pixel that GDAL fills at a border that two polygons share is filled
// here too (no crack), as is every pixel inside one polygon, and none is filled well outside
// the layer. Pixels within two pixels of the layer's outer border are not compared.
TEST_F(LayerObjectTest, NeighbouringPolygonsLeaveNoCrack) {
    Close();
    Open(1024, 1024);
    ZrTesting::TempFolder folder;
    const std::string burnt = (folder.Path() / "burnt.bin").string();
    for (const char* file : {"sf/shape/nc.shp", "spData/shapes/NY8_utm18.shp", "spData/shapes/columbus.shp"}) {
        const std::filesystem::path path = ZrTesting::RealData(file);
        auto layer = Core::MakeObject<ShapeLayerImpl>(0);
        ASSERT_TRUE(ZR::Spatial::Shape::Backends::impl::ShapeFileIOImpl().Load(path.string(), *layer)) << file;
        PaintRed(*layer, {_STYLE::Fill});
        // Starting from the infinities, the first point replaces all four bounds.
        double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
        for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i)
            for (const ShapePart& part : layer->GetShapeObjectAt(static_cast<std::uint64_t>(i))->Parts)
                for (const Point& p : part.Points) {
                    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
                    minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
                }
        const double cx = (minX + maxX) / 2.0, cy = (minY + maxY) / 2.0;
        // The whole layer on 900 pixels, then 4 and 16 times closer.
        for (const double zoom : {1.0, 4.0, 16.0}) {
            SCOPED_TRACE(std::string(file) + " at zoom " + std::to_string(zoom));
            // World units for one pixel. At zoom 1 the longer side of the layer covers 900 of the
            // 1024 pixels; at zoom 4 it would cover 3600, so the frame shows only the middle of
            // the layer.
            const double s = std::max(maxX - minX, maxY - minY) / 900.0 / zoom;
            geo->SetOrigin({cx, cy, 0.0});
            // The y scale is negative because world y grows upwards while the rows of the frame
            // run down.
            geo->SetScale({s, -s, 1.0});
            // Direct3D's pixel centres lie on whole scene coordinates, GDAL's half a pixel on.
            const auto run =
                ZrTesting::RunCommand({"gdal_rasterize",
                                       "-q",
                                       "-dialect",
                                       "SQLite",
                                       "-sql",
                                       "SELECT rowid + 1 AS n, geometry FROM \"" + path.stem().string() + "\"",
                                       "-a",
                                       "n",
                                       "-ot",
                                       "Int32",
                                       "-of",
                                       "ENVI",
                                       "-te",
                                       Core::StringFormat("%.17g", cx - 512.5 * s),
                                       Core::StringFormat("%.17g", cy - 511.5 * s),
                                       Core::StringFormat("%.17g", cx + 511.5 * s),
                                       Core::StringFormat("%.17g", cy + 512.5 * s),
                                       "-ts",
                                       "1024",
                                       "1024",
                                       path.string(),
                                       burnt},
                                      {std::nullopt, true});
            ASSERT_EQ(run.status, 0) << run.output;
            const std::vector<std::int32_t> gdal = ReadRaster<std::int32_t>(burnt, 1024 * 1024);
            ASSERT_EQ(gdal.size(), 1024u * 1024u);
            const auto pixels = DrawFills(layer.GetRaw());
            auto ours = [&](int x, int y) { return At(pixels, x, y) != 0; };
            // The number burnt here is the row number plus 1, so that 0 is left over to mean a
            // pixel outside the polygons.
            auto polygon = [&](int x, int y) { return gdal[static_cast<std::size_t>(y) * 1024 + x]; };
            int cracks = 0, shared = 0, holes = 0, inside = 0, spills = 0;
            // Starts 2 pixels in, since each pixel is judged by the 5 x 5 pixels around it.
            for (int y = 2; y < 1022; ++y)
                for (int x = 2; x < 1022; ++x) {
                    int filled = 0, others = 0;
                    for (int dy = -2; dy <= 2; ++dy)
                        for (int dx = -2; dx <= 2; ++dx) {
                            filled += polygon(x + dx, y + dy) != 0;
                            others +=
                                std::abs(dx) <= 1 && std::abs(dy) <= 1 && polygon(x + dx, y + dy) != polygon(x, y);
                        }
                    // Sorts pixels by their neighbourhood: none of the 25 in a polygon means well
                    // outside, all 25 with another polygon next to the pixel means a shared
                    // border, and all 25 without one means inside. Counts from 1 to 24 lie near
                    // the outer border and fall through uncounted.
                    if (filled == 0)
                        spills += ours(x, y);
                    else if (filled == 25 && others > 0)
                        ++shared, cracks += !ours(x, y);
                    else if (filled == 25)
                        ++inside, holes += !ours(x, y);
                }
            // Makes sure that the view does show shared borders; with none in it, zero cracks
            // would prove nothing.
            EXPECT_GT(shared, 1000);
            EXPECT_EQ(cracks, 0) << "of " << shared << " pixels at shared borders";
            EXPECT_EQ(holes, 0) << "of " << inside << " pixels inside";
            EXPECT_EQ(spills, 0);
        }
    }
}

// Fill alpha is the vertex alpha times the fill alpha; a part without current triangles stays unfilled.
TEST_F(LayerObjectTest, FillAlphaAndStaleTriangles) {
    auto layer = RedLayer(3, {_STYLE::Fill});
    _STYLE style = *layer->GetStyleRecord();
    style.Symbols[_STYLE::Fill].Color = {1.0f, 0.0f, 0.0f, 0.5f};
    layer->SetStyleRecord(style);
    const std::vector<Point> square{{-50, -50, 0}, {50, -50, 0}, {50, 50, 0}, {-50, 50, 0}, {-50, -50, 0}};
    layer->AddShapeObject({ShapePart(square)}, {});
    auto object = Make<LayerObjectPolygon>(layer.GetRaw(), *this);
    object->Rebuild();
    // The fill's alpha becomes visible only through blending: red 255 x 0.5 over black gives about
    // 128.
    native->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    native->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    native->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    Begin();
    object->CommitBuffers(0);
    object->Draw();
    const auto pixels = End();
    EXPECT_NEAR(static_cast<int>(At(pixels, Width / 2, Height / 2) >> 16), 128, 2); // opaque vertex x 0.5
    native->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);

    ShapePart stale(square);
    // A Counter of 0 does not match the five points, so the part's triangles count as out of date
    // and no index is written.
    stale.Counter = 0;
    object->SetPoints({stale}, {nullptr});
    object->SetLineIndices({stale}, {nullptr});
    EXPECT_EQ(object->GetIndexCount(), 0u);
    EXPECT_EQ(object->GetMainVertexCount(), 5u); // its fill vertices are still made
}

// Vertex sprites of a line layer: size 10 at 96 DPI is 12 px across; marked ones, with
// shrink 0.75, twice that.
TEST_F(LayerObjectTest, VertexSpritesAndShrink) {
    auto layer = RedLayer(2, {_STYLE::Point}, 10.0f);
    ShapePart part(std::vector<Point>{{-60, 0, 0}, {60, 0, 0}});
    // A marked point goes into an array of its own, which is why one marked vertex is expected,
    // and is drawn at its own size.
    part.Flags[1][4] = 1; // marked
    layer->AddShapeObject({part}, {});
    layer->SetMarkedDisplay(true, 0);
    auto object = Make<LayerObjectLine>(layer.GetRaw(), *this);
    // The parts are handed over without a Rebuild, so the camera position they are written for is
    // set by hand.
    object->SetBuildPosition(camera->GetPosition());
    object->SetPoints({part}, {nullptr});
    ASSERT_EQ(object->GetMarkedVertexCount(), 1u);
    Begin();
    object->UploadBuffers();
    object->Draw();
    const auto pixels = End();
    int left = 0, right = 0;
    for (int y = 0; y < Height; ++y) {
        // Counts the lit pixels in the two columns that go through the sprites' centres, at x =
        // 100 and x = 220.
        left += At(pixels, Width / 2 - 60, y) != 0;
        right += At(pixels, Width / 2 + 60, y) != 0;
    }
    EXPECT_NEAR(left, 12, 1);
    EXPECT_NEAR(right, 24, 1);
}

} // namespace

namespace {

// At the 512,000 edge the line indices stop where the bands stopped: none names a vertex
// that was not written.
TEST_F(LayerObjectTest, LineIndicesStopWhereTheBandsStopped) {
    auto layer = RedLayer(2, {_STYLE::Outline, _STYLE::LineDirection});
    auto object = Make<LayerObjectLine>(layer.GetRaw(), *this);
    std::vector<Point> points(200000);
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = {static_cast<double>(i), 0.0, 0.0};
    const ShapePart part(points);
    object->SetPoints({part, part}, {nullptr, nullptr});
    object->SetLineIndices({part, part}, {nullptr, nullptr});
    // The first part alone writes 799,996 vertices, more than 512,000, and is still written whole;
    // the second part then gets none. The indices have to stop at the same part: 6 x 199,999 and
    // no more.
    EXPECT_EQ(object->GetLineVertexCount(), 4u * 199999u);
    EXPECT_EQ(object->GetLineIndexCount(), 6u * 199999u);
    std::uint32_t highest = 0;
    for (std::uint32_t i = 0; i < object->GetLineIndexCount(); ++i)
        highest = std::max(highest, object->GetLineIndices()[i]);
    // An index equal to or above the vertex count would make the device read past the vertices
    // that were written.
    EXPECT_LT(highest, object->GetLineVertexCount());
    highest = 0;
    for (std::uint32_t i = 0; i < object->GetArrowIndexCount(); ++i)
        highest = std::max(highest, object->GetArrowIndices()[i]);
    EXPECT_LT(highest, object->GetArrowVertexCount());
}

// Point sprites take the point texture's alpha.
TEST_F(LayerObjectTest, SpritesTakeThePointTexturesAlpha) {
    for (std::uint8_t alpha : {0, 255}) {
        IDirect3DTexture9* native9 = nullptr;
        ASSERT_EQ(native->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &native9, nullptr), S_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(native9->LockRect(0, &locked, nullptr, 0), S_OK);
        // Pitch counts bytes, so it is divided by 4 to step from row to row in texels. The texels
        // are white, which leaves the alpha as the one thing that differs between the two runs.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                static_cast<std::uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x] =
                    (static_cast<std::uint32_t>(alpha) << 24) | 0xFFFFFFu;
        native9->UnlockRect(0);
        auto texture = Core::MakeObject<GraphicsEngine::Texture>(native, native9);
        // Gives back the reference that CreateTexture returned; from here on the test reaches the
        // texture through the wrapper.
        native9->Release();
        auto layer = RedLayer(1, {_STYLE::Point});
        layer->AddShapeObject({ShapePart(std::vector<Point>{{0.0, 0.0, 0.0}})}, {});
        auto object = Make<LayerObjectPoint>(layer.GetRaw(), *this);
        object->SetPointTexture(texture.GetRaw());
        object->Rebuild();
        // Without blending the alpha would have no effect on the frame, and both runs would show
        // red.
        native->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        native->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        native->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        Begin();
        object->CommitBuffers(0);
        object->Draw();
        const auto pixels = End();
        // Unbinds the texture so that later draws on this device do not sample it.
        native->SetTexture(0, nullptr);
        native->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        EXPECT_EQ(At(pixels, Width / 2, Height / 2), alpha == 0 ? 0u : 0xFF0000u) << int(alpha);
    }
}

} // namespace

namespace {

// Bands against each segment buffered alone with flat caps (shapely), both rasterised by
// gdal_rasterize: they differ only next to an edge.
TEST_F(LayerObjectTest, BandsMatchFlatCappedBuffers) {
    Close();
    Open(1024, 1024);
    auto layer = RedLayer(2, {_STYLE::Outline}, 10.0f);
    std::mt19937 random(5);
    std::uniform_real_distribution<double> place(-480.0, 480.0), step(-60.0, 60.0);
    std::string segments;
    for (int i = 0; i < 400; ++i) {
        const double x = place(random), y = place(random);
        // The end points may fall outside the frame, up to 540 from the middle; both rasters cut
        // such bands off at the same border.
        const Point p{x, y, 0.0}, q{x + step(random), y + step(random), 0.0};
        layer->AddShapeObject({ShapePart(std::vector<Point>{p, q})}, {});
        // One line for each segment, read by the script from its standard input. y is negated
        // because GDAL's rows start at the largest y.
        segments += Core::StringFormat("%.9f %.9f %.9f %.9f\n", p.x, -p.y, q.x, -q.y);
    }
    ZrTesting::TempFolder folder;
    const std::string source = (folder.Path() / "bands.geojson").string();
    const std::string burnt = (folder.Path() / "bands.bin").string();
    // Half-width 10 x 0.001 x 512 scene units.
    const std::string script = R"(
import json, sys
from shapely.geometry import LineString, mapping
features = []
for line in sys.stdin:
    x0, y0, x1, y1 = map(float, line.split())
    band = LineString([(x0, y0), (x1, y1)]).buffer(5.12, cap_style=2)
    features.append({"type": "Feature", "properties": {}, "geometry": mapping(band)})
json.dump({"type": "FeatureCollection", "features": features}, open(sys.argv[1], "w"))
)";
    // Each segment is buffered on its own, so joined or overlapping bands are not merged before
    // the rasterising; pixels covered twice are simply burnt twice.
    const auto made = ZrTesting::RunCommand({"/usr/bin/python3", "-c", script, source}, {segments, true});
    ASSERT_EQ(made.status, 0) << made.output;
    const auto run = ZrTesting::RunCommand({"gdal_rasterize", "-q", "-burn", "255", "-ot", "Byte", "-of", "ENVI", "-te",
                                            "-512.5", "-511.5", "511.5", "512.5", "-ts", "1024", "1024", source, burnt},
                                           {std::nullopt, true});
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<unsigned char> gdal(1024 * 1024);
    {
        std::FILE* file = std::fopen(burnt.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fread(gdal.data(), 1, gdal.size(), file), gdal.size());
        std::fclose(file);
    }
    auto object = Make<LayerObjectLine>(layer.GetRaw(), *this);
    object->Rebuild();
    Begin();
    object->CommitBuffers(0);
    object->Draw();
    const auto pixels = End();
    auto ours = [&](int x, int y) { return At(pixels, x, y) != 0; };
    auto theirs = [&](int x, int y) { return gdal[static_cast<std::size_t>(y) * 1024 + x] != 0; };
    int differing = 0, filled = 0, far = 0;
    // The same comparison as for the polygon fill: a differing pixel is accepted if one of its
    // eight neighbours differs from it in either raster.
    for (int y = 1; y < 1023; ++y)
        for (int x = 1; x < 1023; ++x) {
            filled += ours(x, y);
            if (ours(x, y) == theirs(x, y))
                continue;
            ++differing;
            bool nearEdge = false;
            for (int dy = -1; dy <= 1 && !nearEdge; ++dy)
                for (int dx = -1; dx <= 1 && !nearEdge; ++dx)
                    nearEdge = theirs(x + dx, y + dy) != theirs(x, y) || ours(x + dx, y + dy) != ours(x, y);
            far += !nearEdge;
        }
    EXPECT_GT(filled, 100000);
    EXPECT_EQ(far, 0) << differing << " pixels differ";
    // The limit is looser than the twentieth allowed for polygons, because a band about 10 pixels
    // wide has far more edge for its area.
    EXPECT_LT(differing, filled / 8);
}

} // namespace

namespace {

// The bounds overlay outlines each shape's box in the view once switched on.
TEST_F(LayerObjectTest, BoundsOverlayOutlinesShapeBoxes) {
    auto renderer = Core::MakeObject<MonoLayerRenderer>(device, camera, geo.GetRaw());
    // The layer draws none of its symbols, so any lit pixel comes from the overlay.
    auto layer = RedLayer(1, {});
    layer->AddShapeObject({ShapePart(std::vector<Point>{{-40.0, -30.0, 0.0}, {40.0, 30.0, 0.0}})}, {});
    renderer->CreateLayerObject(layer.GetRaw());
    Begin();
    renderer->Draw();
    // The box runs from y = -30 to 30, so this row lies on one of its long sides. It must be empty
    // while the overlay is off.
    EXPECT_EQ(RowWidth(End(), Height / 2 - 30), 0);
    renderer->SetDrawObjectBounds(true);
    Begin();
    renderer->Draw();
    const auto pixels = End();
    // From x = -40 to 40 with both ends lit makes 81 pixels. The two checks after it look at the
    // left side of the box and at its middle, which stays empty.
    EXPECT_NEAR(RowWidth(pixels, Height / 2 - 30), 81, 2);
    EXPECT_EQ(At(pixels, Width / 2 - 40, Height / 2), 0xBF100Au);
    EXPECT_EQ(At(pixels, Width / 2, Height / 2), 0u);
}

// A layer that follows another's shapes shows no boxes, and leaves the renderer with the
// layer it follows; removing it alone leaves its parent.
TEST_F(LayerObjectTest, LinkedLayersShowNoBoundsAndGoWithTheirParent) {
    auto renderer = Core::MakeObject<MonoLayerRenderer>(device, camera, geo.GetRaw());
    auto parent = RedLayer(1, {}), linked = RedLayer(1, {}), other = RedLayer(1, {});
    // The linked layer gets the same shape as in the test before, whose box would light this row;
    // the parent and the other layer have none.
    linked->AddShapeObject({ShapePart(std::vector<Point>{{-40.0, -30.0, 0.0}, {40.0, 30.0, 0.0}})}, {});
    using ZR::Spatial::Shape::impl::ShapeObjectImpl;
    // Called to make a linked shape from a parent's shape. Returning null adds none, so the linked
    // layer keeps just the shape given to it here.
    auto none = [](ShapeObjectImpl*, ShapeLayerImpl*) { return static_cast<ShapeObjectImpl*>(nullptr); };
    ASSERT_TRUE(parent->AddNewShapeLink(linked.GetRaw(), none).Success);
    auto* parentObject = renderer->CreateLayerObject(parent.GetRaw());
    auto* linkedObject = renderer->CreateLayerObject(linked.GetRaw());
    auto* otherObject = renderer->CreateLayerObject(other.GetRaw());
    renderer->SetDrawObjectBounds(true);
    Begin();
    renderer->Draw();
    EXPECT_EQ(RowWidth(End(), Height / 2 - 30), 0);

    EXPECT_TRUE(renderer->RemoveLayerObject(parent.GetRaw()).Success);
    EXPECT_FALSE(renderer->ContainsLayerObject(parentObject));
    EXPECT_FALSE(renderer->ContainsLayerObject(linkedObject));
    // Removing the parent took the linked object along but left the unrelated layer in place.
    EXPECT_EQ(renderer->GetRegularObjects(), (std::vector<LayerObject*>{otherObject}));

    auto* again = renderer->CreateLayerObject(parent.GetRaw());
    renderer->CreateLayerObject(linked.GetRaw());
    // The other way round the link does not pull: the new parent object stays, together with the
    // unrelated layer, which makes the count of 2.
    EXPECT_TRUE(renderer->RemoveLayerObject(linked.GetRaw()).Success);
    EXPECT_TRUE(renderer->ContainsLayerObject(again));
    EXPECT_EQ(renderer->GetLayerCount(), 2u);
}

} // namespace
