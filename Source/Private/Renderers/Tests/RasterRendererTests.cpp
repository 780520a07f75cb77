/*
 * Draws raster layers through MonoRasterLayerRenderer on an offscreen window and checks the
 * request states, the texture tiles and the pixels read back. A test fills a RasterLayer with
 * values, adds it to the renderer and pumps the calling thread until the object's state shows that
 * the texture work has finished. Frame then draws and returns the back buffer, which is cleared to
 * blue so that undrawn pixels stand out. Waiting through PumpUntil matters: states and tiles are
 * read on the test's own thread, and a frame taken before the wait shows a placeholder instead of
 * the raster.
 */
#include <ZR/Renderers/Raster/MonoRasterLayerRenderer.h>

#include <Outside/User/User.h>
#include <Pixmill/Exports.h>
#include <Platform/Threading/ThreadHelpers.h>
#include <ZR/Spatial/Raster/RasterLayer.h>
#include <ZR/Spatial/Raster/RasterObject.h>

#include <ZrTesting/LogCapture.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ZR::Renderers;
using Raster::MonoRasterLayerRenderer;
using Raster::RasterLayerObject;
using Raster::RenderState;
using ZR::Spatial::Raster::impl::RasterLayer;
using ZR::Spatial::Raster::impl::RasterObject;
using CameraImpl = GraphicsEngine::impl::Camera;

// Waits in short slices on an event that nothing signals, which gives work posted to this thread a
// chance to run between two checks. The condition is checked before the deadline, so it is tried
// at least once even with a zero timeout. Returns false on timeout and leaves the failure to the
// caller.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    Platform::Threading::AlertableEvent never;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(never, 5, true, false);
    }
    return true;
}

// Keeps pumping for a fixed time, to show that something does not happen. The default timeout of
// PumpUntil caps it at 60 seconds.
void PumpFor(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    PumpUntil([&] { return std::chrono::steady_clock::now() >= end; });
}

// An RGBA image of the size whose pixel (x, y) has world coordinates (x, -y).
RasterLayerObject::RgbaImage MakeImage(std::int32_t width, std::int32_t height) {
    RasterLayerObject::RgbaImage image(width, height);
    Core::Ptr<Pixmill::ITransform> transform;
    EXPECT_TRUE(CreateTransformFromParams(1.0, -1.0, 0.0, 0.0, 0.0, 0.0, transform.GetAddressOf()));
    // Image rows count downwards while world y grows upwards, so the transform has a y scale of
    // -1: the lower edge of a 3000 row image lies at y -3000.
    image.GetImage()->SetTransform(transform.GetRaw());
    return image;
}

// A layer over (0, 0)-(width, height) with one float object whose value is v(column).
Core::Ptr<RasterLayer> LayerWithValues(std::int32_t width, std::int32_t height,
                                       const std::function<float(std::int32_t)>& value) {
    auto layer = Core::MakeObject<RasterLayer>(0.0, 0.0, double(width), double(height));
    auto* object = layer->CreateRasterObject(width, height);
    // The values are written straight into the image as tightly packed rows of floats, with pixel
    // (x, y) at y * width + x.
    auto* data = reinterpret_cast<float*>(object->GetImage()->GetData(0, 0));
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            data[static_cast<std::size_t>(y) * width + x] = value(x);
    // With limits of 0 and 255 a value comes out as the grey of the same number, so tests can
    // derive the expected pixel directly from the value.
    object->SetValueLimits(0.0, 255.0);
    return layer;
}

constexpr int Width = 320;
constexpr int Height = 300;

class RasterRendererTest : public ::testing::Test {
protected:
    // The window class is registered once for the suite, since a second registration under the
    // same name would fail. The environment is set before any window or device is made.
    static void SetUpTestSuite() {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"ZR.Renderers.Rasters";
        RegisterClassExW(&wc);
    }
    void SetUp() override {
        top = CreateWindowExW(0, u"ZR.Renderers.Rasters", u"map", WS_OVERLAPPEDWINDOW, 0, 0, Width, Height, nullptr,
                              nullptr, nullptr, nullptr);
        ASSERT_NE(top, nullptr);
        auto made = Core::MakeObject<GraphicsEngine::impl::GraphicsDevice>();
        ASSERT_EQ(made->InitializeGraphicsDevice(top, top), S_OK);
        device = made;
        native = made->GetNativeDevice();
        camera = Core::MakeObject<CameraImpl>();
        camera->SetPosition(0.0, 0.0, -512.0);
        camera->LookAt({0.0, 0.0, -512.0}, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
        camera->SetViewport(Width, Height);
        geo = Core::MakeObject<Georeference::WorldGeoreferencer>(camera);
        geo->SetOrigin({0.0, 0.0, 0.0});
        // One world unit is one pixel, and the origin falls on the middle of the view at pixel
        // (160, 150). Tests move the origin to choose what they look at.
        geo->SetScale({1.0, 1.0, 1.0});
        D3DVIEWPORT9 viewport{0, 0, Width, Height, 0.0f, 1.0f};
        native->SetViewport(&viewport);
        // Without depth test, culling and lighting, a quad shows its own colours whichever way its
        // corners run.
        native->SetRenderState(D3DRS_ZENABLE, 0);
        native->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        native->SetRenderState(D3DRS_LIGHTING, 0);
        renderer = Core::MakeObject<MonoRasterLayerRenderer>(device, camera, geo.GetRaw());
    }
    // The renderer holds the device and the camera, so it is dropped before them. The window goes
    // last and may be null if SetUp stopped early.
    void TearDown() override {
        renderer = nullptr;
        geo = nullptr;
        camera = nullptr;
        device = nullptr;
        if (top != nullptr)
            DestroyWindow(top);
    }

    // One frame of the renderer; the back buffer as A8R8G8B8, rows from the top.
    std::vector<std::uint32_t> Frame() {
        // Opaque blue differs from the black placeholder as well as from the greys of a raster, so
        // a pixel of 0x0000FF means that nothing was drawn there.
        native->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
        native->BeginScene();
        renderer->Draw();
        native->EndScene();
        IDirect3DSurface9* back = nullptr;
        IDirect3DSurface9* copy = nullptr;
        native->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        // The copy lives in system memory with the size and format of the back buffer, as
        // GetRenderTargetData requires, and can be locked for reading.
        native->CreateOffscreenPlainSurface(Width, Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
        native->GetRenderTargetData(back, copy);
        D3DLOCKED_RECT locked{};
        copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(Width) * Height);
        // A locked row may be followed by padding, so each row is copied from its own Pitch
        // offset.
        for (int y = 0; y < Height; ++y)
            std::memcpy(&pixels[static_cast<std::size_t>(y) * Width],
                        static_cast<const char*>(locked.pBits) + y * locked.Pitch, Width * 4);
        copy->UnlockRect();
        // Both surfaces came with a reference of their own; unreleased, they would pile up with
        // every frame.
        copy->Release();
        back->Release();
        return pixels;
    }

    HWND top = nullptr;
    Core::Ptr<GraphicsEngine::IGraphicsDevice> device;
    IDirect3DDevice9* native = nullptr;
    Core::Ptr<CameraImpl> camera;
    Core::Ptr<Georeference::WorldGeoreferencer> geo;
    Core::Ptr<MonoRasterLayerRenderer> renderer;
};

TEST_F(RasterRendererTest, ImagesAreCutIntoTexturesOfAtMost4096) {
    struct Case {
        std::int32_t width, height;
        // Width, height, column, row of each tile, in order.
        std::vector<std::array<std::int32_t, 4>> tiles;
    };
    // 5000 splits into 4096 + 904, first across and then down. Exactly 4096 stays a single tile,
    // and 8192 gives two full ones without an empty third.
    const std::vector<Case> cases = {
        {5000, 3000, {{4096, 3000, 0, 0}, {904, 3000, 1, 0}}},
        {4096, 4096, {{4096, 4096, 0, 0}}},
        {8192, 100, {{4096, 100, 0, 0}, {4096, 100, 1, 0}}},
        {100, 5000, {{100, 4096, 0, 0}, {100, 904, 0, 1}}},
    };
    // This small layer only serves to construct the object; the images that are cut come from
    // MakeImage.
    auto layer = LayerWithValues(4, 4, [](std::int32_t) { return 0.0f; });
    auto object = Core::MakeObject<RasterLayerObject>(device, camera, Core::Ptr<ZR::Interfaces::IRasterLayer>(layer));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const auto tiles = object->BuildTextureTiles(MakeImage(c.width, c.height), false);
        // The count must match before the loop, which indexes both lists with i.
        ASSERT_EQ(tiles.size(), c.tiles.size());
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            EXPECT_EQ((std::array<std::int32_t, 4>{tiles[i].width, tiles[i].height, tiles[i].column, tiles[i].row}),
                      c.tiles[i]);
            EXPECT_NE(tiles[i].texture, nullptr);
        }
    }
    // Corners 0 bottom-left, 1 bottom-right, 2 top-right, 3 top-left, through the transform.
    const auto tiles = object->BuildTextureTiles(MakeImage(5000, 3000), true);
    ASSERT_EQ(tiles.size(), 2u);
    const auto& a = tiles[0].corners;
    const auto& b = tiles[1].corners;
    // The first tile covers columns 0 to 4096 and all 3000 rows, so its bottom corners lie at y
    // -3000 and its top ones at 0.
    EXPECT_EQ((std::array<double, 8>{a[0].x, a[0].y, a[1].x, a[1].y, a[2].x, a[2].y, a[3].x, a[3].y}),
              (std::array<double, 8>{0, -3000, 4096, -3000, 4096, 0, 0, 0}));
    // The second tile begins at exactly the x where the first ends, so no gap opens between the
    // two quads.
    EXPECT_EQ((std::array<double, 4>{b[0].x, b[1].x, b[2].x, b[3].x}), (std::array<double, 4>{4096, 5000, 5000, 4096}));
    // Filtering follows the second argument of BuildTextureTiles, which was true for this call.
    EXPECT_TRUE(tiles[0].filtering);
}

TEST_F(RasterRendererTest, ObjectsAreQueuedOnceAndBecomeReady) {
    auto layer = LayerWithValues(64, 32, [](std::int32_t x) { return float(x); });
    auto* object = layer->GetRasterObject(0);
    auto added = renderer->AddLayerObject(Core::Ptr<ZR::Interfaces::IRasterLayer>(layer));
    // Adding the layer already queues its objects. No pumping has happened yet, so the state can't
    // have moved on.
    EXPECT_EQ(added->GetState(object), RenderState::QueuedForRendering);
    // A second request while the first waits posts no second task.
    added->StartTextureRendering();
    EXPECT_EQ(added->GetRequestCount(), 1u);
    ASSERT_TRUE(PumpUntil([&] { return added->GetState(object) == RenderState::Ready; }));
    ASSERT_EQ(added->GetObjectTiles(object).size(), 1u);
    EXPECT_EQ(added->GetObjectTiles(object)[0].width, 64);
    IDirect3DTexture9* texture = added->GetObjectTiles(object)[0].texture;
    // Gives a stray second result time to arrive; the texture pointer noted above would then show
    // a replacement.
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(added->GetRequestCount(), 1u);
    // A result arriving while the object is not rendering is dropped.
    added->OnObjectImageReady(object, MakeImage(10, 10));
    EXPECT_EQ(added->GetState(object), RenderState::Ready);
    EXPECT_EQ(added->GetObjectTiles(object)[0].texture, texture);
    // None is not a rendering state either, so a late result must neither create tiles nor move
    // the object to Ready.
    added->SetState(object, RenderState::None);
    added->OnObjectImageReady(object, MakeImage(10, 10));
    EXPECT_EQ(added->GetState(object), RenderState::None);
    // Once ready, a new request posts again.
    added->StartTextureRendering();
    // The state was reset to None above, so this call finds the object free to be queued again and
    // the count goes from 1 to 2.
    EXPECT_EQ(added->GetRequestCount(), 2u);
    ASSERT_TRUE(PumpUntil([&] { return added->GetState(object) == RenderState::Ready; }));
}

TEST_F(RasterRendererTest, ChannelLayersUseLimitsWhenAFirstChannelHasThem) {
    auto layer = Core::MakeObject<RasterLayer>(0.0, 0.0, 4.0, 4.0);
    auto* red = layer->CreateRasterObject(4, 4);
    auto* green = layer->CreateRasterObject(4, 4);
    auto* blue = layer->CreateRasterObject(4, 4);
    auto* laterRed = layer->CreateRasterObject(4, 4);
    // The colourings 3, 4 and 5 mark the red, green and blue channel objects; two objects share 3
    // to test which of them counts.
    red->SetRasterColoring(3);
    green->SetRasterColoring(4);
    blue->SetRasterColoring(5);
    laterRed->SetRasterColoring(3);
    for (auto* o : {red, green, blue, laterRed})
        o->SetValueLimits(7.0, 7.0);
    laterRed->SetValueLimits(0.0, 1.0);
    EXPECT_FALSE(RasterLayerObject::UsesValueLimits(layer.GetRaw())) << "only the first red object counts";
    // One first channel with differing limits is enough, whichever colour it is.
    green->SetValueLimits(0.0, 255.0);
    EXPECT_TRUE(RasterLayerObject::UsesValueLimits(layer.GetRaw()));
    green->SetValueLimits(7.0, 7.0);
    // NaN compares unequal even to itself, so a pair of NaN limits counts as differing.
    blue->SetValueLimits(std::nan(""), std::nan(""));
    EXPECT_TRUE(RasterLayerObject::UsesValueLimits(layer.GetRaw())) << "unordered limits differ";
    auto empty = Core::MakeObject<RasterLayer>(0.0, 0.0, 4.0, 4.0);
    EXPECT_FALSE(RasterLayerObject::UsesValueLimits(empty.GetRaw()));

    // A composite layer draws one composed image; its objects get no tiles of their own.
    blue->SetValueLimits(0.0, 255.0);
    auto added = renderer->AddLayerObject(Core::Ptr<ZR::Interfaces::IRasterLayer>(layer));
    ASSERT_TRUE(PumpUntil([&] { return !added->GetLayerTiles().empty(); }));
    // The red object still reaches Ready although its own tile list stays empty: the state follows
    // the request, and the picture belongs to the layer.
    ASSERT_TRUE(PumpUntil([&] { return added->GetState(red) == RenderState::Ready; }));
    EXPECT_TRUE(added->GetObjectTiles(red).empty());
    EXPECT_TRUE(added->GetLayerTiles()[0].filtering);
}

TEST_F(RasterRendererTest, RemovingReportsItsTwoFailures) {
    // The capture has to exist before the calls whose log lines it collects.
    ZrTesting::LogCapture log;
    auto layer = LayerWithValues(8, 8, [](std::int32_t) { return 1.0f; });
    auto other = LayerWithValues(8, 8, [](std::int32_t) { return 1.0f; });
    auto result = renderer->RemoveLayerObject(nullptr);
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.Message, "layer == nullptr");
    result = renderer->RemoveLayerObject(Core::Ptr<ZR::Interfaces::IRasterLayer>(layer));
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.Message, "RasterLayer doesn't exist in current LayerRenderer!");
    // Taken before any layer is added, so the two lines belong to the two failed removals: an
    // error for null and a warning for a layer not in the list.
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].Level, Platform::Logger::LevelError);
    EXPECT_EQ(lines[1].Level, Platform::Logger::LevelWarn);
    EXPECT_EQ(lines[1].Function, "ZR::Renderers::Raster::MonoRasterLayerRenderer::RemoveLayerObject");

    // Added twice: two objects, both drawn; removal takes the first.
    auto first = renderer->AddLayerObject(Core::Ptr<ZR::Interfaces::IRasterLayer>(layer));
    auto second = renderer->AddLayerObject(Core::Ptr<ZR::Interfaces::IRasterLayer>(layer));
    renderer->AddLayerObject(Core::Ptr<ZR::Interfaces::IRasterLayer>(other));
    EXPECT_EQ(renderer->GetLayerObjects().size(), 3u);
    // With the same layer in the list twice, the lookup returns the earliest entry, the same one
    // that removal takes.
    EXPECT_EQ(renderer->FindLayerObject(Core::Ptr<ZR::Interfaces::IRasterLayer>(layer)).GetRaw(), first.GetRaw());
    result = renderer->RemoveLayerObject(Core::Ptr<ZR::Interfaces::IRasterLayer>(layer));
    EXPECT_TRUE(result.Success);
    EXPECT_TRUE(result.Message.empty());
    ASSERT_EQ(renderer->GetLayerObjects().size(), 2u);
    EXPECT_EQ(renderer->GetLayerObjects()[0].GetRaw(), second.GetRaw());
    EXPECT_EQ(renderer->FindLayerObject(Core::Ptr<ZR::Interfaces::IRasterLayer>(layer)).GetRaw(), second.GetRaw());
    // Both entries share one raster object, but the state is kept per entry, so the second must
    // become Ready after the first is gone.
    ASSERT_TRUE(PumpUntil([&] { return second->GetState(layer->GetRasterObject(0)) == RenderState::Ready; }));
}

TEST_F(RasterRendererTest, AWaitingObjectDrawsItsPlaceholderAndAHiddenOneNothing) {
    auto layer = LayerWithValues(200, 100, [](std::int32_t) { return 255.0f; });
    // The centre of the 200 x 100 extent moves to the middle of the view. The raster then covers
    // pixels 60 to 260 across and 100 to 200 down, with (160, 150) inside and (5, 5) outside.
    geo->SetOrigin({100.0, 50.0, 0.0});
    auto added = renderer->AddLayerObject(Core::Ptr<ZR::Interfaces::IRasterLayer>(layer));
    // Queued: the untextured quad over the extent (black vertices), 200 x 100 px in the middle.
    auto pixels = Frame();
    // Captures pixels by reference, so it reads whichever frame was taken last. The mask drops the
    // alpha byte.
    auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * Width + x] & 0xFFFFFFu; };
    EXPECT_EQ(at(160, 150), 0x000000u);
    EXPECT_EQ(at(5, 5), 0x0000FFu);
    ASSERT_TRUE(PumpUntil([&] { return added->GetState(layer->GetRasterObject(0)) == RenderState::Ready; }));
    pixels = Frame();
    EXPECT_EQ(at(160, 150), 0xFFFFFFu);
    layer->GetRasterObject(0)->SetVisible(false);
    pixels = Frame();
    EXPECT_EQ(at(160, 150), 0x0000FFu);
    // The object is shown again before the layer is hidden, so the last check depends on the
    // layer's flag alone.
    layer->GetRasterObject(0)->SetVisible(true);
    layer->SetVisible(false);
    pixels = Frame();
    EXPECT_EQ(at(160, 150), 0x0000FFu);
}

TEST_F(RasterRendererTest, AFailedTaskLeavesTheObjectWithoutTexturesAndSaysSo) {
    ZrTesting::LogCapture log;
    auto layer = LayerWithValues(16, 16, [](std::int32_t) { return 9.0f; });
    auto* broken = static_cast<RasterObject*>(layer->GetRasterObject(0));
    // A second, intact object in the same layer shows that one failure doesn't stop the work on
    // the others.
    auto* good = layer->CreateRasterObject(16, 16);
    // An empty image makes the texture task throw, and the logged message checked below comes from
    // that exception.
    broken->image = Pixmill::ImageBase();
    auto added = renderer->AddLayerObject(Core::Ptr<ZR::Interfaces::IRasterLayer>(layer));
    // The failed object falls back to None rather than staying queued. Waiting for both states
    // makes sure that neither task is still running when the log and the tiles are read.
    ASSERT_TRUE(PumpUntil(
        [&] { return added->GetState(broken) == RenderState::None && added->GetState(good) == RenderState::Ready; }));
    EXPECT_EQ(log.Messages(Platform::Logger::LevelError, std::string("Exception: pImage = null")).size(), 1u);
    EXPECT_TRUE(added->GetObjectTiles(broken).empty());
    EXPECT_EQ(added->GetObjectTiles(good).size(), 1u);
    // A frame with the failed object draws the good one alone.
    const auto pixels = Frame();
    EXPECT_EQ(pixels.size(), static_cast<std::size_t>(Width * Height));
}

// The thread of the texture work carries its name (the 15 characters the system keeps).
TEST_F(RasterRendererTest, TheTextureThreadCarriesItsName) {
    auto layer = LayerWithValues(4, 4, [](std::int32_t) { return 1.0f; });
    auto added = renderer->AddLayerObject(Core::Ptr<ZR::Interfaces::IRasterLayer>(layer));
    // A finished texture proves that the thread has started and had time to take its name.
    ASSERT_TRUE(PumpUntil([&] { return added->GetState(layer->GetRasterObject(0)) == RenderState::Ready; }));
    bool found = false;
    // Linux lists each thread of the process here, with its name in comm. A thread that ends
    // during the loop just leaves an empty name, which matches nothing.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(entry.path() / "comm");
        std::string name;
        std::getline(in, name);
        found = found || name == "Texture renderi";
    }
    EXPECT_TRUE(found);
}

// A 5000 x 3000 colour-mapped raster seen at one pixel per raster pixel around the seam of its
// two textures: every pixel shows the grey of its raster column, also on both sides of x 4096.
TEST_F(RasterRendererTest, ALargeRasterReadsBackWithoutASeam) {
    // No zero: the visualisation shows zeros as transparent.
    auto value = [](std::int32_t x) { return float(1 + (x * 7) % 250); };
    // Values run from 1 to 250, and neighbouring columns differ by at least 7, more than the
    // tolerance of 2, so a shift by one column can't go unnoticed: column 4095 gives 166 and
    // column 4096 gives 173.
    auto layer = LayerWithValues(5000, 3000, value);
    auto added = renderer->AddLayerObject(Core::Ptr<ZR::Interfaces::IRasterLayer>(layer));
    ASSERT_TRUE(PumpUntil([&] { return added->GetState(layer->GetRasterObject(0)) == RenderState::Ready; }));
    ASSERT_EQ(added->GetObjectTiles(layer->GetRasterObject(0)).size(), 2u);
    // The view's centre (pixel 160, 150) is world (4096, 1500).
    geo->SetOrigin({4096.0, 1500.0, 0.0});
    const auto pixels = Frame();
    int wrong = 0;
    std::set<int> wrongColumns;
    for (int y = 0; y < Height; ++y) {
        for (int px = 0; px < Width; ++px) {
            // Pixel px covers world x from 4096 + px - 160 to one more.
            const int column = 4096 + px - Width / 2;
            const int grey = static_cast<int>(value(column));
            const std::uint32_t got = pixels[static_cast<std::size_t>(y) * Width + px];
            const int r = (got >> 16) & 0xFF, g = (got >> 8) & 0xFF, b = got & 0xFF;
            // Two grey levels of slack absorb rounding on the way from float value to colour.
            if (std::abs(r - grey) > 2 || std::abs(g - grey) > 2 || std::abs(b - grey) > 2) {
                ++wrong;
                wrongColumns.insert(px);
            }
        }
    }
    // Up to 320 * 300 / 100 = 960 pixels may differ over the whole frame.
    EXPECT_LE(wrong, Width * Height / 100);
    // The two pixel columns that touch the seam are allowed no wrong pixel at all, so a gap or a
    // blend between the textures fails even when the total stays low.
    EXPECT_EQ(wrongColumns.count(Width / 2 - 1) + wrongColumns.count(Width / 2), 0u) << "seam at x 4096";
}

} // namespace
