// Vector tiles from a real XYZ server: GDAL's MVT driver writes the tiles of a GeoJSON, Python's
// http.server serves them on loopback as {z}/{x}/{y}.pbf, and the drawn view is compared with
// gdal_rasterize of the same GeoJSON.

#include <ZR/Renderers/Maps/MapLayerVector.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>

#include <ZrTesting/MapTileFakes.h>

#include <Outside/User/User.h>
#include <Pixmill/Exports.h>
#include <Pixmill/ImageBase.h>
#include <Tms/TmsFetcherImpl.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <ZrTesting/PythonServer.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ZR::Renderers;
using namespace MapTileFakes;
using Maps::impl::MapLayerVectorImpl;

// The window, the Direct3D viewport, the readback and the mask all have this size, so pixel (x, y)
// of the drawing and of the mask share the index y * Width + x and can be compared one to one.
constexpr int Width = 320;
constexpr int Height = 300;
// The view: Web Mercator metres around Ljubljana, 20 m a pixel.
constexpr double CentreX = 1614000.0;
constexpr double CentreY = 5789000.0;
// At 20 m a pixel the view spans 320 * 20 = 6400 m by 300 * 20 = 6000 m, so x runs from 1610800 to
// 1617200 and y from 5786000 to 5792000.
constexpr double MetresPerPixel = 20.0;

// Seventeen significant digits bring a double back unchanged from text, so the Python script and
// gdal_rasterize work with exactly the coordinates of the view.
std::string Number(double value) {
    std::ostringstream out;
    out.precision(17);
    out << value;
    return out.str();
}

// The folder, the tiles and the server are made once and shared by the suite, while each test gets
// its own window, device, camera and renderer.
class MapVectorPeerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Mesa reads this variable when it sets up a GL context and then renders in software. It
        // has to be set before the first device exists.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"ZR.Renderers.VectorPeer";
        RegisterClassExW(&wc);
        s_folder = new ZrTesting::TempFolder();
        // Programs that follow the XDG base directories now keep their data in the temporary
        // folder and leave the user's own data directory alone.
        setenv("XDG_DATA_HOME", (s_folder->Path() / "data").c_str(), 1);
        // Rectangles, a ring with a hole and triangles of the corridor in EPSG:3857.
        const std::string script = R"(
import json, sys
cx, cy = float(sys.argv[2]), float(sys.argv[3])
features = []
def ring(points):
    return points + [points[0]]
def add(rings):
    features.append({'type': 'Feature', 'properties': {}, 'geometry': {'type': 'Polygon', 'coordinates': rings}})
for i in range(5):
    x0 = cx - 2800 + i * 1150
    add([ring([[x0, cy - 2500], [x0 + 700, cy - 2500], [x0 + 700, cy - 1200], [x0, cy - 1200]])])
add([ring([[cx - 2000, cy - 600], [cx + 2000, cy - 600], [cx + 2000, cy + 1400], [cx - 2000, cy + 1400]]),
     ring([[cx - 1000, cy], [cx - 1000, cy + 800], [cx + 1000, cy + 800], [cx + 1000, cy]])])
for i in range(4):
    x0 = cx - 2600 + i * 1400
    add([ring([[x0, cy + 1800], [x0 + 1000, cy + 1800], [x0 + 300, cy + 2700]])])
json.dump({'type': 'FeatureCollection', 'crs': {'type': 'name', 'properties': {'name': 'EPSG:3857'}},
           'features': features}, open(sys.argv[1], 'w'))
)";
        const std::string geojson = (s_folder->Path() / "shapes.geojson").string();
        // After -c, Python puts the remaining arguments at sys.argv[1] onwards: the output path,
        // then the x and y of the centre around which the script lays out its shapes.
        auto made =
            ZrTesting::RunCommand({"/usr/bin/python3", "-c", script, geojson, Number(CentreX), Number(CentreY)}, true);
        ASSERT_EQ(made.status, 0) << made.output;
        const std::string root = (s_folder->Path() / "root").string();
        // Only the parent folder is made here; ogr2ogr creates root/mvt itself.
        std::filesystem::create_directories(root);
        // The layer name "base" must equal the one in the style rule of the test. A zoom 12 tile
        // is about 9784 m wide and has 4096 units of about 2.4 m; at zoom 10 a unit is about 9.6
        // m. Rounding to tile units thus stays below the 20 m pixel that the comparison leaves out
        // around edges. COMPRESS=YES stores the tiles gzipped, and the plain file server names no
        // encoding for them, so the reading side has to unpack them unprompted.
        auto tiles =
            ZrTesting::RunCommand({"ogr2ogr", "-f", "MVT", "-dsco", "MINZOOM=10", "-dsco", "MAXZOOM=12", "-dsco",
                                   "COMPRESS=YES", "-dsco", "FORMAT=DIRECTORY", "-nln", "base", root + "/mvt", geojson},
                                  true);
        ASSERT_EQ(tiles.status, 0) << tiles.output;
        // Port 0 lets the system pick a free port, so parallel runs don't collide. The script
        // prints that port for the caller, and it must flush: serve_forever doesn't return, and
        // buffered output to a pipe would stay unsent.
        const std::string server = R"(
import functools, http.server, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format, *args):
        pass
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Handler, directory=sys.argv[1]))
print(server.server_address[1], flush=True)
server.serve_forever()
)";
        s_port = ZrTesting::StartPythonServer({"-c", server, root}, s_pid);
        ASSERT_NE(s_port, 0);
    }
    // The server stops first because it serves files out of the folder that is removed next.
    static void TearDownTestSuite() {
        ZrTesting::StopPythonServer(s_pid);
        delete s_folder;
        s_folder = nullptr;
    }

    void SetUp() override {
        top = CreateWindowExW(0, u"ZR.Renderers.VectorPeer", u"map", WS_OVERLAPPEDWINDOW, 0, 0, Width, Height, nullptr,
                              nullptr, nullptr, nullptr);
        ASSERT_NE(top, nullptr);
        auto made = Core::MakeObject<GraphicsEngine::impl::GraphicsDevice>();
        ASSERT_EQ(made->InitializeGraphicsDevice(top, top), S_OK);
        device = made;
        native = made->GetNativeDevice();
        camera = Core::MakeObject<GraphicsEngine::impl::Camera>();
        camera->SetPosition(0.0, 0.0, -512.0);
        camera->LookAt({0.0, 0.0, -512.0}, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
        camera->SetViewport(Width, Height);
        geo = Core::MakeObject<Georeference::WorldGeoreferencer>(camera);
        geo->SetOrigin({CentreX, CentreY, 0.0});
        // Row 0 of the mask lies at the northern edge, and the drawing must come out the same way
        // up for the comparison; the sign of the y scale matters for that.
        geo->SetScale({MetresPerPixel, -MetresPerPixel, -0.0104});
        D3DVIEWPORT9 viewport{0, 0, Width, Height, 0.0f, 1.0f};
        native->SetViewport(&viewport);
        // With depth test and lighting off, the draw order and the plain colours decide each
        // pixel. With culling off, rings of either winding show.
        native->SetRenderState(D3DRS_ZENABLE, 0);
        native->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        native->SetRenderState(D3DRS_LIGHTING, 0);
        vertices = std::make_unique<GraphicsEngine::DynamicVertexBuffer<GraphicsEngine::TexturedVertex>>(native, 6);
        renderer = Core::MakeObject<Shape::MonoLayerRenderer>(device, camera, geo.GetRaw());
    }
    // The objects built on the device go before the device, and the window it was made for goes
    // last. Googletest also calls this after a failed assertion in SetUp, hence the test for a
    // null window.
    void TearDown() override {
        renderer = nullptr;
        vertices.reset();
        geo = nullptr;
        camera = nullptr;
        device = nullptr;
        if (top != nullptr)
            DestroyWindow(top);
    }

    // The update and the pending rebuilds come before the drawing, so a frame can show what its
    // own update brought in.
    std::vector<std::uint32_t> Frame(MapLayerVectorImpl& layer) {
        layer.Update(*geo);
        renderer->RebuildPendingObjects();
        // Opaque black leaves the green channel at 0 wherever nothing is drawn; the comparison
        // decides by that channel.
        native->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        native->BeginScene();
        layer.Draw(*vertices, *geo);
        native->EndScene();
        IDirect3DSurface9* back = nullptr;
        IDirect3DSurface9* copy = nullptr;
        native->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        // GetRenderTargetData needs a system memory surface of the same size and format as the
        // render target. That copy can be locked, which an ordinary back buffer can't.
        native->CreateOffscreenPlainSurface(Width, Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
        native->GetRenderTargetData(back, copy);
        D3DLOCKED_RECT locked{};
        copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(Width) * Height);
        // The rows are copied one by one because Pitch may be larger than Width * 4.
        for (int y = 0; y < Height; ++y)
            std::memcpy(&pixels[static_cast<std::size_t>(y) * Width],
                        static_cast<const char*>(locked.pBits) + y * locked.Pitch, Width * 4);
        copy->UnlockRect();
        copy->Release();
        back->Release();
        return pixels;
    }

    // gdal_rasterize of the GeoJSON over the view: 255 inside a polygon, 0 outside.
    std::vector<std::uint8_t> Rasterize() {
        const std::string out = (s_folder->Path() / "mask.tif").string();
        // Without an old file in place, gdal_rasterize starts from a new raster of zeros and not
        // from earlier pixels.
        std::filesystem::remove(out);
        const double halfW = Width / 2.0 * MetresPerPixel;
        const double halfH = Height / 2.0 * MetresPerPixel;
        // The extent goes in as xmin, ymin, xmax, ymax. With 320 x 300 cells over it, each cell is
        // the same 20 m square as a pixel of the view.
        auto made = ZrTesting::RunCommand({"gdal_rasterize", "-q", "-burn", "255", "-ot", "Byte", "-te",
                                           Number(CentreX - halfW), Number(CentreY - halfH), Number(CentreX + halfW),
                                           Number(CentreY + halfH), "-ts", std::to_string(Width),
                                           std::to_string(Height), (s_folder->Path() / "shapes.geojson").string(), out},
                                          true);
        EXPECT_EQ(made.status, 0) << made.output;
        Core::Ptr<Pixmill::ITiffImage> image;
        std::vector<std::uint8_t> mask;
        if (!OpenTiffImage(out.c_str(), image.GetAddressOf()) || !image)
            return mask;
        // Pixels are appended row by row, giving the same index order as Frame. If the file
        // couldn't be opened the mask stays empty, and the size check in the test fails.
        Pixmill::ImageBase base{Core::Ptr<Pixmill::IImage>(image.GetRaw())};
        for (int row = 0; row < Height; ++row)
            for (int column = 0; column < Width; ++column)
                mask.push_back(*base.GetPixelAddress(column, row));
        return mask;
    }

    // Writes nothing unless ZR_TEST_SCREENSHOTS names a folder.
    static void SavePng(const std::vector<std::uint32_t>& pixels, const std::string& name) {
        const char* keep = std::getenv("ZR_TEST_SCREENSHOTS");
        if (keep == nullptr)
            return;
        Pixmill::TiffImage<Pixmill::PixelDataRGBA8> image(Width, Height);
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) {
                const std::uint32_t p = pixels[static_cast<std::size_t>(y) * Width + x];
                // Splits an A8R8G8B8 value and forces full alpha: 0xFF00FF00 becomes {0, 255, 0,
                // 255}.
                image.SetPixel(x, y, {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p), 255});
            }
        image.GetImage()->SaveToFile((std::filesystem::path(keep) / name).c_str());
    }

    static inline ZrTesting::TempFolder* s_folder = nullptr;
    static inline pid_t s_pid = 0;
    static inline int s_port = 0;

    HWND top = nullptr;
    Core::Ptr<GraphicsEngine::IGraphicsDevice> device;
    IDirect3DDevice9* native = nullptr;
    Core::Ptr<GraphicsEngine::impl::Camera> camera;
    Core::Ptr<Georeference::WorldGeoreferencer> geo;
    std::unique_ptr<GraphicsEngine::DynamicVertexBuffer<GraphicsEngine::TexturedVertex>> vertices;
    Core::Ptr<Shape::MonoLayerRenderer> renderer;
};

TEST_F(MapVectorPeerTest, DrawnTilesMatchGdalRasterizeWithinAPixelOfEdges) {
    auto fetcher = Core::MakeObject<MapServices::Tms::impl::TmsFetcherImpl>(
        "http://127.0.0.1:" + std::to_string(s_port) + "/mvt/{z}/{x}/{y}.pbf", 0);
    auto layer = Core::MakeObject<MapLayerVectorImpl>(
        device, camera, Core::Ptr<MapServices::Interfaces::ITileFetcher>(fetcher.GetRaw()),
        Core::Ptr<Shape::LayerRenderer>(renderer.GetRaw()));
    // The tiles, the GeoJSON and the view are all in EPSG:3857, so no reprojection blurs the
    // comparison.
    layer->SetTargetCrs(ZR::Spatial::Projection::CrsFromEpsg(3857).GetRaw());
    // Fills and outlines in one opaque colour.
    ZR::Structures::_STYLE style({0.0f, 1.0f, 0.0f, 1.0f}, 1.0f, 1.0f);
    // A translucent fill over black could miss the green threshold of 128: an alpha of 0.4 would
    // leave about 102.
    style.Symbols[ZR::Structures::_STYLE::Fill].Color.a = 1.0f;
    layer->GetTileReader()->Style().AddRule("base", nullptr, style);
    layer->Reset();
    std::vector<std::uint32_t> pixels;
    int frames = 0;
    // The pending count can be 0 before the first request goes out, so an empty queue alone
    // doesn't mean the tiles have arrived. The minimum of 30 frames gives the requests time to
    // start.
    ASSERT_TRUE(PumpUntil(
        [&] {
            pixels = Frame(*layer);
            ++frames;
            return frames >= 30 && layer->GetPendingCount() == 0;
        },
        std::chrono::seconds(60)));
    // Catches the case where the queue ran empty without a single tile being loaded.
    EXPECT_GT(layer->GetLoadedCount(), 0u);
    pixels = Frame(*layer);
    SavePng(pixels, "vector-peer.png");
    const std::vector<std::uint8_t> mask = Rasterize();
    ASSERT_EQ(mask.size(), pixels.size());

    // Pixels further than one pixel from an edge of the mask must agree.
    std::size_t compared = 0, wrong = 0, inside = 0;
    // The outermost rows and columns are left out so that the 3 x 3 neighbourhood stays inside the
    // mask.
    for (int y = 1; y + 1 < Height; ++y)
        for (int x = 1; x + 1 < Width; ++x) {
            const std::uint8_t m = mask[static_cast<std::size_t>(y) * Width + x];
            bool edge = false;
            for (int dy = -1; dy <= 1 && !edge; ++dy)
                for (int dx = -1; dx <= 1 && !edge; ++dx)
                    edge = mask[static_cast<std::size_t>(y + dy) * Width + x + dx] != m;
            if (edge)
                continue;
            const std::uint32_t p = pixels[static_cast<std::size_t>(y) * Width + x];
            // Green sits in bits 8 to 15: a filled pixel 0xFF00FF00 gives 255, the cleared
            // 0xFF000000 gives 0.
            const bool drawn = ((p >> 8) & 0xFF) > 128;
            ++compared;
            inside += m != 0;
            wrong += drawn != (m != 0);
        }
    // Keeps an empty mask from passing. The rectangles cover about 5 * 35 * 65 = 11375 pixels, the
    // ring 20000 - 4000 = 16000 and the triangles 4 * 1125 = 4500, so the floor of 5000 lies far
    // below the expected count.
    EXPECT_GT(inside, 5000u);
    EXPECT_EQ(wrong, 0u) << "of " << compared << " pixels";
}

} // namespace
