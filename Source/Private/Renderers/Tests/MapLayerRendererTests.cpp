/*
 * Drives a map layer renderer through fake tile fetchers and checks its layer list, its drawing
 * and the hand-over of vector layers to the labels. Window, device, camera and renderer are made
 * anew for each test, while the folder and two PNG tiles are shared by the suite. Drawing is what
 * makes layers ask for tiles, so Serve alternates frames with answers until no request is open,
 * and Frame returns the centre pixel to compare. A layer that a test removes but still holds must
 * be reset by that test, since TearDown reaches only those still in the list.
 */
#include <ZR/Renderers/Maps/MapLayerRenderer.h>

#include <ZrTesting/MapTileFakes.h>

#include <Core/TypeName.h>
#include <Outside/User/User.h>
#include <Platform/Logger.h>
#include <Platform/Threading/Threading.h>
#include <ZR/Renderers/Maps/MapLayerVector.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>

#include <ZrTesting/Exceptions.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ZR::Renderers;
using namespace MapTileFakes;
using Maps::impl::MapLayerBaseImpl;
using Maps::impl::MapLayerRendererImpl;
using Maps::impl::MapLayerVectorImpl;
using Fetcher = MapServices::Interfaces::ITileFetcher;

constexpr int Width = 320;
constexpr int Height = 300;

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class MapLayerRendererTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Set before a window or device exists, as the choice of software rendering and window
        // backend has to be in place when they are created.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
        s_data = new ZrTesting::TempFolder();
        setenv("XDG_DATA_HOME", (s_data->Path() / "data").c_str(), 1);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"ZR.Renderers.MapLayerRenderer";
        RegisterClassExW(&wc);
        // Plain red and plain blue tiles, written by GDAL.
        const std::string script = R"(
import sys
import numpy as np
from osgeo import gdal
mem = gdal.GetDriverByName('MEM')
png = gdal.GetDriverByName('PNG')
for name, rgb in (('red.png', (255, 0, 0)), ('blue.png', (0, 0, 255))):
    ds = mem.Create('', 256, 256, 3, gdal.GDT_Byte)
    for i, v in enumerate(rgb):
        ds.GetRasterBand(i + 1).WriteArray(np.full((256, 256), v, dtype=np.uint8))
    png.CreateCopy(sys.argv[1] + '/' + name, ds)
)";
        // GDAL's PNG driver can only copy a finished dataset, so the script fills one in memory
        // and copies it to the file.
        auto result = ZrTesting::RunCommand({"/usr/bin/python3", "-c", script, s_data->Path().string()}, true);
        ASSERT_EQ(result.status, 0) << result.output;
        s_red = ReadFile(s_data->Path() / "red.png");
        s_blue = ReadFile(s_data->Path() / "blue.png");
    }
    static void TearDownTestSuite() {
        delete s_data;
        s_data = nullptr;
    }

    void SetUp() override {
        top = CreateWindowExW(0, u"ZR.Renderers.MapLayerRenderer", u"map", WS_OVERLAPPEDWINDOW, 0, 0, Width, Height,
                              nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(top, nullptr);
        auto made = Core::MakeObject<GraphicsEngine::impl::GraphicsDevice>();
        ASSERT_EQ(made->InitializeGraphicsDevice(top, top), S_OK);
        // Both pointers name one object, as the concrete device and as the interface that the
        // renderers take; native is a plain pointer and holds nothing alive.
        engine = made;
        device = made;
        native = device->GetNativeDevice();
        camera = Core::MakeObject<GraphicsEngine::impl::Camera>();
        camera->SetPosition(0.0, 0.0, -512.0);
        camera->LookAt({0.0, 0.0, -512.0}, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
        camera->SetViewport(Width, Height);
        geo = Core::MakeObject<Georeference::WorldGeoreferencer>(camera);
        geo->SetOrigin({14.5, 46.05, 0.0});
        geo->SetScale({1e-5, 1e-5, -0.5});
        renderer = Core::MakeObject<MapLayerRendererImpl>(device, camera, geo.GetRaw());
        renderer->SetSwapRedBlue(!engine->Is9On12());
        renderer->SetTargetCrs(ZR::Spatial::Projection::CrsFromEpsg(4326));
    }
    void TearDown() override {
        // The layers are reached through the renderer, so they are reset before it goes. The
        // device follows once nothing here draws with it, and then the window it was made for.
        for (const auto& layer : *renderer)
            layer->Reset();
        renderer = nullptr;
        geo = nullptr;
        camera = nullptr;
        device = nullptr;
        engine = nullptr;
        if (top != nullptr)
            DestroyWindow(top);
    }

    static Core::Ptr<Fetcher> AsFetcher(const Core::Ptr<FakeFetcher>& fake) {
        return Core::Ptr<Fetcher>(fake.GetRaw());
    }
    // Lists the layers from the bottom one to the top one, as they are drawn, with their fetchers'
    // addresses standing for them.
    std::vector<const Fetcher*> Order() const {
        std::vector<const Fetcher*> order;
        for (const auto& layer : *renderer)
            order.push_back(layer->GetTileFetcher().GetRaw());
        return order;
    }
    // One frame of the renderer; the centre pixel of the back buffer as 0xAARRGGBB.
    std::uint32_t Frame() {
        // Opaque black, so a frame without any tile yields 0xFF000000, which cannot be taken for
        // the red or the blue tile.
        native->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        native->BeginScene();
        renderer->Draw();
        native->EndScene();
        IDirect3DSurface9* back = nullptr;
        IDirect3DSurface9* copy = nullptr;
        native->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        // GetRenderTargetData copies the back buffer into a system-memory surface, which must have
        // the same size and format and can then be locked for reading.
        native->CreateOffscreenPlainSurface(Width, Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
        native->GetRenderTargetData(back, copy);
        D3DLOCKED_RECT locked{};
        copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        std::uint32_t pixel = 0;
        // A row may take more than Width * 4 bytes, so it is found by the pitch: the pixel at
        // column 160 of row 150 lies at 150 * Pitch + 640.
        std::memcpy(&pixel, static_cast<const char*>(locked.pBits) + (Height / 2) * locked.Pitch + (Width / 2) * 4, 4);
        copy->UnlockRect();
        copy->Release();
        back->Release();
        return pixel;
    }
    // Frames until every open request of the fetchers is answered with its bytes.
    void Serve(const std::vector<std::pair<Core::Ptr<FakeFetcher>, std::string>>& served) {
        // Remembers the requests already answered, as the list is walked again in each round;
        // insert reports true only the first time, and cancelled requests are passed over. The
        // frame comes first in a round because it may open further requests, and the pending count
        // is read last because an answered tile can still be in work. The fetchers must have been
        // added to the renderer beforehand, since FindLayer's result is used at once.
        std::set<FakeRequest*> answered;
        ASSERT_TRUE(PumpUntil([&] {
            Frame();
            bool open = false;
            for (const auto& [fetcher, bytes] : served) {
                for (const auto& request : fetcher->requests)
                    if (!request->IsCancelled() && answered.insert(request.GetRaw()).second)
                        request->Deliver(BytesOf(bytes));
                auto layer = renderer->FindLayer(fetcher.GetRaw());
                open = open || layer->GetPendingCount() != 0;
            }
            return !open;
        }));
        Frame();
    }

    static inline ZrTesting::TempFolder* s_data = nullptr;
    // The bytes of the PNG files as a server would send them, not decoded pixels.
    static inline std::string s_red, s_blue;

    HWND top = nullptr;
    Core::Ptr<GraphicsEngine::impl::GraphicsDevice> engine;
    Core::Ptr<GraphicsEngine::IGraphicsDevice> device;
    IDirect3DDevice9* native = nullptr;
    Core::Ptr<GraphicsEngine::impl::Camera> camera;
    Core::Ptr<Georeference::WorldGeoreferencer> geo;
    Core::Ptr<MapLayerRendererImpl> renderer;
};

constexpr std::int32_t Warn = 5;
constexpr std::int32_t Error = 6;

TEST_F(MapLayerRendererTest, LayersAreAddedMovedAndRemovedWithTheirTexts) {
    // Made before the failing calls, as their messages are looked up in it further down.
    ZrTesting::LogCapture log;
    ZR_EXPECT_THROW_MESSAGE(renderer->AddLayerObject({}), "Interface is not accessible: " + Core::TypeName<Fetcher>());
    auto a = Core::MakeObject<FakeFetcher>(), b = Core::MakeObject<FakeFetcher>(), c = Core::MakeObject<FakeFetcher>();
    auto first = renderer->AddLayerObject(AsFetcher(a));
    auto second = renderer->AddLayerObject(AsFetcher(b));
    EXPECT_EQ(first->GetKind(), 0);
    EXPECT_NE(dynamic_cast<Maps::impl::MapLayerRasterImpl*>(first.GetRaw()), nullptr);
    EXPECT_EQ(first->GetSwapRedBlue(), !engine->Is9On12());
    EXPECT_NE(first->GetDisplayCrs(), nullptr);
    EXPECT_EQ(renderer->FindLayer(b.GetRaw()), second);
    EXPECT_FALSE(renderer->FindLayer(c.GetRaw()));
    EXPECT_EQ(renderer->IndexOf(second.GetRaw()), 1);
    EXPECT_EQ(renderer->IndexOf(nullptr), -1);
    EXPECT_EQ(Order(), (std::vector<const Fetcher*>{a.GetRaw(), b.GetRaw()}));

    // Down means towards the end of the list, which is drawn last and so lies on top: a, b becomes
    // b, a.
    EXPECT_TRUE(renderer->MoveLayerDown(a.GetRaw()).Success);
    EXPECT_EQ(Order(), (std::vector<const Fetcher*>{b.GetRaw(), a.GetRaw()}));
    // Past either end: success, nothing moves.
    EXPECT_TRUE(renderer->MoveLayerDown(a.GetRaw()).Success);
    EXPECT_TRUE(renderer->MoveLayerUp(b.GetRaw()).Success);
    EXPECT_EQ(Order(), (std::vector<const Fetcher*>{b.GetRaw(), a.GetRaw()}));
    EXPECT_TRUE(renderer->MoveLayerUp(a.GetRaw()).Success);
    EXPECT_EQ(Order(), (std::vector<const Fetcher*>{a.GetRaw(), b.GetRaw()}));

    struct Failure {
        Platform::Logger::AppResult result;
        std::int32_t level;
        const char* message;
    };
    // The four calls run here, while the array is filled. The loop then checks result and log, and
    // the order read afterwards shows that they changed nothing.
    const Failure failures[] = {
        {renderer->MoveLayerUp(nullptr), Error, "Nullptr!"},
        {renderer->MoveLayerDown(c.GetRaw()), Warn, "ShapeLayer doesn't belong to the current LayerRenderer!"},
        {renderer->RemoveLayerObject(nullptr), Error, "layer == nullptr"},
        {renderer->RemoveLayerObject(c.GetRaw()), Warn, "MapLayer doesn't exist in current LayerRenderer!"},
    };
    for (const Failure& f : failures) {
        EXPECT_FALSE(f.result.Success) << f.message;
        EXPECT_EQ(f.result.Message, f.message);
        EXPECT_FALSE(log.Messages(f.level, f.message).empty()) << f.message;
    }
    EXPECT_EQ(Order(), (std::vector<const Fetcher*>{a.GetRaw(), b.GetRaw()}));

    renderer->SetCurrentLayer(first);
    const auto removed = renderer->RemoveLayerObject(a.GetRaw());
    EXPECT_TRUE(removed.Success);
    EXPECT_EQ(removed.Message, "");
    EXPECT_FALSE(renderer->GetCurrentLayer());
    EXPECT_EQ(Order(), (std::vector<const Fetcher*>{b.GetRaw()}));
    // Layers added later take the display reference system; a new one goes to every layer.
    auto crs = ZR::Spatial::Projection::CrsFromEpsg(3857);
    renderer->SetTargetCrs(crs);
    EXPECT_EQ(second->GetDisplayCrs(), crs.GetRaw());
    EXPECT_EQ(renderer->AddLayerObject(AsFetcher(c))->GetDisplayCrs(), crs.GetRaw());
    renderer->RemoveAllLayers();
    EXPECT_TRUE(renderer->GetLayers().empty());
    first->Reset();
    second->Reset();
}

TEST_F(MapLayerRendererTest, LayersDrawBottomFirstAndHiddenOnesRequestNothing) {
    auto a = Core::MakeObject<FakeFetcher>(), b = Core::MakeObject<FakeFetcher>();
    renderer->AddLayerObject(AsFetcher(a));
    renderer->AddLayerObject(AsFetcher(b));
    // Both layers cover the centre, so its colour tells which one was drawn last.
    Serve({{a, s_red}, {b, s_blue}});
    EXPECT_EQ(Frame() & 0xFFFFFF, 0x0000FFu) << "the second layer is on top";
    EXPECT_TRUE(renderer->MoveLayerDown(a.GetRaw()).Success);
    EXPECT_EQ(Frame() & 0xFFFFFF, 0xFF0000u) << "moved down, the first layer draws last";

    // A hidden layer is neither updated nor drawn.
    auto hidden = Core::MakeObject<FakeFetcher>();
    renderer->AddLayerObject(AsFetcher(hidden))->SetVisible(false);
    // The frame is needed: layers ask for tiles when drawn, so without it the empty list would
    // prove nothing.
    Frame();
    EXPECT_TRUE(hidden->requests.empty());

    // The sampler ends with point filtering whatever it had, with and without anisotropy.
    for (bool anisotropic : {false, true}) {
        renderer->SetAnisotropicFiltering(anisotropic);
        // Set to linear before the frame, so that point filtering read afterwards must come from
        // Draw and not from an earlier state.
        native->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        native->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        EXPECT_EQ(Frame() & 0xFFFFFF, 0xFF0000u);
        DWORD mag = 0, min = 0;
        native->GetSamplerState(0, D3DSAMP_MAGFILTER, &mag);
        native->GetSamplerState(0, D3DSAMP_MINFILTER, &min);
        EXPECT_EQ(mag, static_cast<DWORD>(D3DTEXF_POINT));
        EXPECT_EQ(min, static_cast<DWORD>(D3DTEXF_POINT));
    }
}

TEST_F(MapLayerRendererTest, VectorLayersHandTheirShapeLayersToTheLabels) {
    auto labels =
        Core::MakeObject<General::ShapeAttributeRenderer>(Platform::Threading::GetThreadWorker("TextRendering worker"));
    // Without a label renderer a vector layer only draws.
    auto first = Core::MakeObject<FakeFetcher>();
    // The tile type is set before the fetcher is added, since AddLayerObject picks the kind of
    // layer by it: type 1 gives a vector layer.
    first->SetTileType(1);
    renderer->AddLayerObject(AsFetcher(first));
    renderer->SetLabelRenderer(labels);
    // Keys 3 to 42 make 40 entries, past the limit of 32, against a single brush. Adding the next
    // vector layer empties the fonts and leaves the brushes.
    for (int i = 0; i < 40; ++i)
        labels->FontCache()[static_cast<float>(i + 3)] = nullptr;
    labels->BrushCache()[1] = nullptr;
    auto vector = Core::MakeObject<FakeFetcher>();
    vector->SetTileType(1);
    auto layer = renderer->AddLayerObject(AsFetcher(vector));
    EXPECT_EQ(layer->GetKind(), 1);
    auto* made = dynamic_cast<MapLayerVectorImpl*>(layer.GetRaw());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetShapeLayerRenderer().GetRaw(), renderer->GetShapeLayerRenderer().GetRaw());
    EXPECT_TRUE(labels->FontCache().empty()) << "a cache past 32 entries is emptied";
    EXPECT_EQ(labels->BrushCache().size(), 1u);
    // Built from both tile readers in layer order and compared in that order. The first layer
    // counts too, though it was added before the renderer had labels.
    std::vector<Core::Ptr<MapLayerVectorImpl::ShapeLayer>> expected;
    for (auto* vectorLayer : {dynamic_cast<MapLayerVectorImpl*>(renderer->FindLayer(first.GetRaw()).GetRaw()), made})
        for (const auto& shapes : vectorLayer->GetTileReader()->GetCurrentLayers())
            expected.push_back(shapes);
    EXPECT_EQ(labels->GetLayerList(), expected);
    EXPECT_EQ(expected.size(), 8u);

    // A hidden vector layer gives no layers; removing the layers leaves none to label.
    renderer->FindLayer(first.GetRaw())->SetVisible(false);
    EXPECT_TRUE(renderer->RemoveLayerObject(vector.GetRaw()).Success);
    EXPECT_TRUE(labels->GetLayerList().empty());
    // Visible again, so the empty list after RemoveAllLayers comes from the removal and not from
    // the hiding.
    renderer->FindLayer(first.GetRaw())->SetVisible(true);
    renderer->RemoveAllLayers();
    EXPECT_TRUE(labels->GetLayerList().empty());
    // The worker may still have label work, so the test waits for it before labels goes out of
    // scope.
    PumpUntil([&] { return labels->IsIdle(); });
    layer->Reset();
}

} // namespace
