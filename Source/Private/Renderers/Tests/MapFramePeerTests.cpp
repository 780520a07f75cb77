// A whole map frame as the host draws it, in a window on a headless X server: the base-map and
// detailed-map renderers over gdal2tiles' tiles from a loopback server, a raster layer, shape
// layers and 500 labels. The window's picture (ImageMagick's import) is compared with a stored
// one, and the base map where nothing covers it with gdalwarp of the tiles' source.

#include <ZR/Renderers/General/ShapeAttributeRenderer.h>
#include <ZR/Renderers/Maps/MapLayerRenderer.h>
#include <ZR/Renderers/Raster/MonoRasterLayerRenderer.h>

#include <Outside/Gdi/Gdi.h>
#include <Outside/User/User.h>
#include <Pixmill/Exports.h>
#include <Pixmill/ImageBase.h>
#include <Platform/Threading/Threading.h>
#include <Tms/TmsFetcherImpl.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Raster/RasterLayer.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <ZrTesting/PythonServer.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>
#include <ZrTesting/XServerTest.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ZR::Renderers;
using ZR::Spatial::Shape::impl::CreateShapeLayer;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Structures::_STYLE;
using Point = Geometry::Point3<double>;

// The window, the viewport, the warped reference, the cover map and the stored picture all have
// this size. The literals 400 and 300 in the cover calls are its halves, so a change here has to
// reach them too.
constexpr int Width = 800;
constexpr int Height = 600;
constexpr double WorldHalf = 20037508.342789244;
// About 38.2185 metres per pixel: the Web Mercator side of 40075016.69 metres over 4096 tiles of
// 256 pixels. Source, view and warped reference share this pixel size, which is why they can be
// compared one to one.
const double Resolution12 = 2.0 * WorldHalf / (256.0 * 4096.0);

// 17 significant digits bring a double through text and back unchanged. The stream's default of
// six would turn 20037508.34 into 2.00375e+07, more than eight metres off.
std::string Number(double value) {
    std::ostringstream out;
    out.precision(17);
    out << value;
    return out.str();
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The labels' render target: the host window's own drawing, over which the chain presents.
class WindowTarget final : public Core::impl::ObjectImpl<Graphics::IRenderTarget> {
public:
    explicit WindowTarget(HWND window) : m_window(window) {}
    // Keeps the context in m_dc because ReleaseDC is not handed it back, so the calls must come in
    // pairs, one context at a time. On failure the caller gets a null context and false.
    bool GetDC(bool, HDC* dc) override {
        m_dc = ::GetDC(m_window);
        *dc = m_dc;
        return m_dc != nullptr;
    }
    void ReleaseDC(RECT*) override {
        ::ReleaseDC(m_window, m_dc);
        m_dc = nullptr;
    }
    void ResizeBuffers(std::uint32_t, std::uint32_t) override {}
    Graphics::RenderTargetType GetType() override { return Graphics::RenderTargetType::Software; }
    std::uint32_t GetWidth() override { return Width; }
    std::uint32_t GetHeight() override { return Height; }
    Graphics::PixelFormat GetFormat() override { return Graphics::FormatB8G8R8A8; }
    bool IsGdiCompatible() override { return true; }
    bool IsMultisampled() override { return false; }

private:
    HWND m_window;
    HDC m_dc = nullptr;
};

// Runs window messages and the thread's posted work until the condition holds (bounded).
bool Pump(const std::function<bool()>& condition) {
    return ZrTesting::PumpAlertably(condition, std::chrono::seconds(90));
}

void Show(_STYLE& style, int symbol, Geometry::Color4<float> colour, float size) {
    auto& s = style.Symbols[symbol];
    s.Enable = s.Show = true;
    s.Color = {colour.r, colour.g, colour.b, colour.a};
    s.Size = size;
    s.MinZoom = 0.0f;
    s.MaxZoom = 64.0f;
}

// Tiles, HTTP server and X server are made once for the suite and reached through static members.
// The column and row found here place both the source raster and the view's centre, so the two
// cannot drift apart.
class MapFramePeerTest : public ZrTesting::XServerTest<> {
protected:
    static void SetUpTestSuite() {
        s_folder = new ZrTesting::TempFolder();
        setenv("XDG_DATA_HOME", (s_folder->Path() / "data").c_str(), 1);
        StartXServer({.screen = "1024x768x24", .fonts = ZR_TEST_FONTS_CONF, .softwareGl = true});
        const double lat = 46.05 * M_PI / 180.0;
        // The level-12 tile that holds longitude 14.5 and latitude 46.05: 194.5 / 360 * 4096 is
        // 2212.98, so column 2212, and the Mercator formula below gives 1456.38, so row 1456 from
        // the north.
        s_column = static_cast<int>(std::floor((14.5 + 180.0) / 360.0 * 4096.0));
        s_row =
            static_cast<int>(std::floor((1.0 - std::log(std::tan(lat) + 1.0 / std::cos(lat)) / M_PI) / 2.0 * 4096.0));
        // The base map: 2048 x 2048 pixels of level 12, red counts columns, green rows. The
        // detailed map: a quarter of it in blue, transparent around it.
        const double x0 = -WorldHalf + (s_column - 4) * 256.0 * Resolution12;
        // The raster starts four tiles left of and above the chosen corner. At eight tiles a side
        // the corner is its middle, pixel 1024, 1024, and the view, reaching 400 and 300 pixels
        // from there, stays inside.
        const double y0 = WorldHalf - (s_row - 4) * 256.0 * Resolution12;
        // Starting on a tile edge makes red and green the pixel's column and row inside its
        // level-12 tile, so a shifted or flipped tile shows in its colours. Setting ds to None
        // closes the files, which gdal2tiles needs complete. The detailed raster begins 300 pixels
        // left of and 200 above the middle, so it fills window pixels 100 to 355 both ways and
        // crosses tile edges.
        const std::string script = R"(
import sys
import numpy as np
from osgeo import gdal
folder, x0, y0, res = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
n = 2048
ds = gdal.GetDriverByName('GTiff').Create(folder + '/source.tif', n, n, 3, gdal.GDT_Byte)
ds.SetGeoTransform((x0, res, 0, y0, 0, -res))
ds.SetProjection('EPSG:3857')
cols = np.tile(np.arange(n, dtype=np.int64), (n, 1))
ds.GetRasterBand(1).WriteArray((cols % 256).astype(np.uint8))
ds.GetRasterBand(2).WriteArray((cols.T % 256).astype(np.uint8))
ds.GetRasterBand(3).WriteArray(np.full((n, n), 100, dtype=np.uint8))
ds = None
m = 256
ds = gdal.GetDriverByName('GTiff').Create(folder + '/detail.tif', m, m, 4, gdal.GDT_Byte)
ds.SetGeoTransform((x0 + 4 * 256 * res - 300 * res, res, 0, y0 - 4 * 256 * res + 200 * res, 0, -res))
ds.SetProjection('EPSG:3857')
for band, value in ((1, 20), (2, 40), (3, 220), (4, 255)):
    ds.GetRasterBand(band).WriteArray(np.full((m, m), value, dtype=np.uint8))
ds = None
)";
        auto made = ZrTesting::RunCommand(
            {"/usr/bin/python3", "-c", script, s_folder->Path().string(), Number(x0), Number(y0), Number(Resolution12)},
            true);
        ASSERT_EQ(made.status, 0) << made.output;
        const std::string root = (s_folder->Path() / "root").string();
        for (const char* name : {"source", "detail"}) {
            // With --xyz the rows count from the north, as the URL pattern in Tiles expects;
            // gdal2tiles would otherwise number them from the south.
            auto tiled = ZrTesting::RunCommand(
                {"/usr/bin/python3", "/usr/bin/gdal2tiles.py", "--xyz", "-z", "8-12", "-w", "none", "-q",
                 "--processes=1", (s_folder->Path() / (std::string(name) + ".tif")).string(), root + "/" + name},
                true);
            ASSERT_EQ(tiled.status, 0) << tiled.output;
        }
        // Port 0 lets the system choose a free port, which the script prints for its caller. The
        // log is line-buffered, so the test can read it while the server still runs.
        const std::string server = R"(
import functools, http.server, sys
root, log = sys.argv[1], sys.argv[2]
out = open(log, 'a', buffering=1)
class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format, *args):
        out.write((format % args) + '\n')
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Handler, directory=root))
print(server.server_address[1], flush=True)
server.serve_forever()
)";
        s_port = ZrTesting::StartPythonServer({"-c", server, root, (s_folder->Path() / "access.log").string()}, s_pid);
        ASSERT_NE(s_port, 0);
    }
    static void TearDownTestSuite() {
        // The server reads its tiles from the temporary folder and logs into it, so it stops
        // before the folder is deleted.
        ZrTesting::StopPythonServer(s_pid);
        StopXServer();
        delete s_folder;
        s_folder = nullptr;
    }

    static inline ZrTesting::TempFolder* s_folder = nullptr;
    static inline pid_t s_pid = 0;
    static inline int s_port = 0;
    static inline int s_column = 0;
    static inline int s_row = 0;
};

Core::Ptr<MapServices::Interfaces::ITileFetcher> Tiles(const std::string& kind, int port) {
    auto fetcher = Core::MakeObject<MapServices::Tms::impl::TmsFetcherImpl>(
        "http://127.0.0.1:" + std::to_string(port) + "/" + kind + "/{z}/{x}/{y}.png", 0);
    return Core::Ptr<MapServices::Interfaces::ITileFetcher>(fetcher.GetRaw());
}

TEST_F(MapFramePeerTest, AWholeFrameLooksAsStoredAndItsBaseMapMatchesGdalwarp) {
    ASSERT_TRUE(XServer().Ready());
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"ZR.Renderers.MapFrame";
    RegisterClassExW(&wc);
    // A popup has no frame or title, so the captured window is the full 800 by 600 of map and
    // nothing else.
    HWND top = CreateWindowExW(0, u"ZR.Renderers.MapFrame", u"map", WS_POPUP, 0, 0, Width, Height, nullptr, nullptr,
                               nullptr, nullptr);
    ASSERT_NE(top, nullptr);
    ShowWindow(top, SW_SHOW);
    auto engine = Core::MakeObject<GraphicsEngine::impl::GraphicsDevice>();
    ASSERT_EQ(engine->InitializeGraphicsDevice(top, top), S_OK);
    Core::Ptr<GraphicsEngine::IGraphicsDevice> device(engine.GetRaw());
    IDirect3DDevice9* native = engine->GetNativeDevice();
    const auto& chain = engine->GetChains()[0];
    auto camera = chain->Camera ? chain->Camera : Core::MakeObject<GraphicsEngine::impl::Camera>();
    camera->SetPosition(0.0, 0.0, -512.0);
    camera->LookAt({0.0, 0.0, -512.0}, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
    camera->SetViewport(Width, Height);
    // North up, one pixel one level-12 tile pixel, centred on a tile corner; the z scale
    // puts the tiles at level 12.
    const double cx = -WorldHalf + s_column * 256.0 * Resolution12;
    const double cy = WorldHalf - s_row * 256.0 * Resolution12;
    auto geo = Core::MakeObject<Georeference::WorldGeoreferencer>(camera);
    geo->SetOrigin({cx, cy, 0.0});
    geo->SetScale({Resolution12, -Resolution12, -0.0104});
    auto mercator = ZR::Spatial::Projection::CrsFromEpsg(3857);

    auto base = Core::MakeObject<Maps::impl::MapLayerRendererImpl>(device, camera, geo.GetRaw());
    auto detailed = Core::MakeObject<Maps::impl::MapLayerRendererImpl>(device, camera, geo.GetRaw());
    // Anisotropy stays off and the target system is that of the tiles, so at level 12 a tile pixel
    // lands unblended on a window pixel. The comparison with gdalwarp's nearest neighbour needs
    // that.
    for (auto* renderer : {base.GetRaw(), detailed.GetRaw()}) {
        renderer->SetSwapRedBlue(!engine->Is9On12());
        renderer->SetAnisotropicFiltering(false);
        renderer->SetTargetCrs(mercator);
    }
    base->AddLayerObject(Tiles("source", s_port));
    detailed->AddLayerObject(Tiles("detail", s_port));
    // A hidden layer on top of the base map: it asks the server for nothing.
    base->AddLayerObject(Tiles("hidden", s_port))->SetVisible(false);

    // A raster layer of 64 x 64 grey values in the upper left of the view.
    auto rasters = Core::MakeObject<Raster::MonoRasterLayerRenderer>(device, camera, geo.GetRaw());
    const double rx = cx - 380.0 * Resolution12, ry = cy + 120.0 * Resolution12;
    auto raster = Core::MakeObject<ZR::Spatial::Raster::impl::RasterLayer>(rx, ry, rx + 64.0 * Resolution12,
                                                                           ry + 64.0 * Resolution12);
    auto* values = raster->CreateRasterObject(64, 64);
    auto* data = reinterpret_cast<float*>(values->GetImage()->GetData(0, 0));
    // A ramp by column, the same in all 64 rows: 1, 4, 7 up to 190, inside the limits set below.
    // The single index relies on the rows following one another in memory without gaps.
    for (int i = 0; i < 64 * 64; ++i)
        data[i] = static_cast<float>(1 + (i % 64) * 3);
    values->SetValueLimits(0.0, 255.0);
    auto rasterObject = rasters->AddLayerObject(Core::Ptr<ZR::Interfaces::IRasterLayer>(raster));

    // Shape layers: a filled polygon and a line, and the points that carry the labels.
    auto shapes = Core::MakeObject<Shape::MonoLayerRenderer>(device, camera, geo.GetRaw());
    Core::Ptr<ShapeLayerImpl> polygons = CreateShapeLayer(3);
    Show(*polygons->GetStyleRecord(), _STYLE::Fill, {1.0f, 0.6f, 0.0f, 0.8f}, 1.0f);
    Show(*polygons->GetStyleRecord(), _STYLE::Outline, {0.4f, 0.2f, 0.0f, 1.0f}, 2.0f);
    // Turns an offset in window pixels from the view's centre, right and down positive, into map
    // coordinates. Mercator y grows northwards, hence the minus: at(150, -250) is window pixel
    // 550, 50.
    auto at = [&](double px, double py) { return Point{cx + px * Resolution12, cy - py * Resolution12, 0.0}; };
    const Point ring[5] = {at(150, -250), at(350, -250), at(350, -120), at(150, -120), at(150, -250)};
    polygons->AddShapeObject(std::span(ring));
    Core::Ptr<ShapeLayerImpl> lines = CreateShapeLayer(2);
    Show(*lines->GetStyleRecord(), _STYLE::Outline, {0.1f, 0.1f, 0.1f, 1.0f}, 3.0f);
    const Point line[3] = {at(-390, 280), at(0, 200), at(390, 260)};
    lines->AddShapeObject(std::span(line));
    shapes->CreateLayerObject(polygons.GetRaw());
    shapes->CreateLayerObject(lines.GetRaw());

    Core::Ptr<ShapeLayerImpl> points = CreateShapeLayer(1);
    Show(*points->GetStyleRecord(), _STYLE::Text, {0.0f, 0.0f, 0.0f, 1.0f}, 7.0f);
    Show(*points->GetStyleRecord(), _STYLE::TextShade, {1.0f, 1.0f, 1.0f, 0.8f}, 0.0f);
    // The fixed seed gives the same points on each run, without which the stored picture could not
    // match.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> px(-400.0, 400.0), py(-300.0, 300.0);
    for (int i = 0; i < 4000; ++i) {
        const Point p[1] = {at(px(random), py(random))};
        points->AddShapeObject(std::span(p))->GetExtras().Name = std::to_string(i % 100);
    }
    auto labels =
        Core::MakeObject<General::ShapeAttributeRenderer>(Platform::Threading::GetThreadWorker("TextRendering worker"));
    labels->SetDpi(96);
    // The 4000 points lie well above this limit, so the limit decides the count, and exactly 500
    // labels are expected later.
    labels->SetMaximumLabels(500);
    labels->SetGeoreferencer(geo);
    labels->SetCamera(camera);
    labels->SetRenderTarget(Core::Ptr<Graphics::IRenderTarget>(Core::MakeObject<WindowTarget>(top).GetRaw()));
    labels->SetTextLayoutOptions(2, 0, 2, {1000.0f, 500.0f});
    labels->SetLayers({points});

    // The host's frame and the application's draw callback, then the labels over the picture.
    auto frame = [&] {
        engine->Lock();
        native->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        native->BeginScene();
        // Without a depth test the order of the Draw calls decides what lies on top: base map,
        // detailed map, raster, shapes.
        native->SetRenderState(D3DRS_ZENABLE, 0);
        native->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        native->SetRenderState(D3DRS_LIGHTING, 0);
        // The shape layers' points leave sprites on, which the Direct3D 9 layer also applies to
        // the tiles' triangles; Direct3D applies them to points only.
        native->SetRenderState(D3DRS_POINTSPRITEENABLE, 0);
        base->Draw();
        // The camera stands at z = -512 throughout, so the detailed map is drawn in each frame of
        // this test.
        if (std::fabs(camera->GetPosition().z) < 3500.0)
            detailed->Draw();
        rasters->Draw();
        shapes->RebuildPendingObjects();
        shapes->CommitLayerObjects(false);
        shapes->Draw();
        native->EndScene();
        chain->SwapChain->Present(nullptr, nullptr, nullptr, nullptr, 0);
        engine->Unlock();
        // WindowTarget draws on the window itself, so the labels have to follow Present, which
        // would paint over them, and they are drawn anew in each frame.
        labels->Draw();
    };
    auto pending = [&] {
        std::size_t open = 0;
        for (auto* renderer : {base.GetRaw(), detailed.GetRaw()})
            for (const auto& layer : *renderer)
                open += layer->GetPendingCount();
        return open;
    };
    int frames = 0;
    // Drawing is what starts the loading, so a count of zero open requests early on proves
    // nothing. At least 60 frames must pass, and tiles, labels and raster must be finished in the
    // same round.
    ASSERT_TRUE(Pump([&] {
        frame();
        ++frames;
        return frames >= 60 && pending() == 0 && labels->IsIdle() &&
               rasterObject->GetState(values) == Raster::RenderState::Ready;
    }));
    frame();
    EXPECT_EQ(labels->GetLabelCount(), 500u);
    // Every base-map tile once; detailed tiles outside its source are missing and asked three times.
    std::istringstream log(ReadFile(s_folder->Path() / "access.log"));
    std::map<std::string, std::pair<int, std::string>> asked;
    // In an entry such as "GET /source/12/2212/1456.png HTTP/1.1" 200 the path runs from start +
    // 5, the slash, to the next space, and the status is the three characters after the closing
    // quote. A missing file also logs an error line without GET, which is skipped. The last status
    // of a path stays.
    for (std::string entry; std::getline(log, entry);)
        if (auto start = entry.find("\"GET /"); start != std::string::npos) {
            auto& [count, status] = asked[entry.substr(start + 5, entry.find(' ', start + 5) - start - 5)];
            ++count;
            status = entry.substr(entry.find("\" ", start) + 2, 3);
        }
    // An empty map would let both loops below pass without a check.
    ASSERT_FALSE(asked.empty());
    for (const auto& [path, request] : asked)
        EXPECT_NE(path.rfind("/hidden/", 0), 0u) << path;
    for (const auto& [path, request] : asked)
        EXPECT_EQ(request.first, request.second == "200" ? 1 : 3) << path << " " << request.second;

    // The window as a user sees it, against the stored picture.
    const auto shot = s_folder->Path() / "frame.png";
    const unsigned long window = ZRUser_GetNativeWindow(top);
    // The frame is drawn anew before each attempt, so the window holds picture and labels when
    // import reads it. A failed capture is tried again until the time runs out.
    ASSERT_TRUE(Pump([&] {
        frame();
        return ZrTesting::RunCommand(
                   {"import", "-display", XServer().Display(), "-window", std::to_string(window), shot.string()}, true)
                   .status == 0;
    }));
    const std::string stored = std::string(ZR_TEST_PICTURES) + "/map-frame.png";
    // With the variable set to 1 the new shot replaces the stored picture and is not compared with
    // it; the check against gdalwarp below still runs.
    if (const char* update = std::getenv("ZR_UPDATE_PICTURES"); update != nullptr && std::string(update) == "1") {
        std::filesystem::copy_file(shot, stored, std::filesystem::copy_options::overwrite_existing);
    } else {
        // AE counts the pixels that differ by more than the 3% fuzz, and 4800 of the 480000 may.
        // The exit status is not looked at, since compare also returns non-zero for pictures that
        // merely differ.
        auto compared = ZrTesting::RunCommand({"compare", "-metric", "AE", "-fuzz", "3%", shot.string(), stored,
                                               (s_folder->Path() / "diff.png").string()},
                                              true);
        const long differing = std::atol(compared.output.c_str());
        EXPECT_LE(differing, Width * Height / 100) << compared.output;
    }

    // The base map where nothing covers it equals gdalwarp of its source at the view.
    const auto warped = s_folder->Path() / "warp.tif";
    const double halfW = Width / 2.0 * Resolution12, halfH = Height / 2.0 * Resolution12;
    // Extent and size give output pixels of Resolution12 that fall on source pixels, so the warp
    // is a plain cut-out. Its first pixel is source column 624 and row 724, that is red 112, green
    // 212, blue 100.
    auto warp = ZrTesting::RunCommand({"/usr/bin/gdalwarp", "-q", "-t_srs", "EPSG:3857", "-te", Number(cx - halfW),
                                       Number(cy - halfH), Number(cx + halfW), Number(cy + halfH), "-ts",
                                       std::to_string(Width), std::to_string(Height), "-r", "near",
                                       (s_folder->Path() / "source.tif").string(), warped.string()},
                                      true);
    ASSERT_EQ(warp.status, 0) << warp.output;
    Core::Ptr<Pixmill::ITiffImage> expected;
    ASSERT_TRUE(OpenTiffImage(warped.c_str(), expected.GetAddressOf()) && expected);
    Pixmill::ImageBase expectedPixels{Core::Ptr<Pixmill::IImage>(expected.GetRaw())};
    cairo_surface_t* picture = cairo_image_surface_create_from_png(shot.c_str());
    ASSERT_EQ(cairo_surface_status(picture), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_image_surface_get_width(picture), Width);
    // Covered: the detailed map, the raster, the shapes (with a margin) and every label.
    std::vector<std::uint8_t> covered(static_cast<std::size_t>(Width) * Height, 0);
    // Marks a rectangle whose upper bounds are excluded. Fractions are rounded outwards and the
    // result is clipped to the window: from -3.5 to 2.2 the columns 0, 1 and 2 are marked, and a
    // box wholly outside marks nothing.
    auto cover = [&](double x0, double y0, double x1, double y1) {
        for (int y = std::max(0, int(std::floor(y0))); y < std::min(Height, int(std::ceil(y1))); ++y)
            for (int x = std::max(0, int(std::floor(x0))); x < std::min(Width, int(std::ceil(x1))); ++x)
                covered[static_cast<std::size_t>(y) * Width + x] = 1;
    };
    // The detailed map's coarser levels reach up to one level-8 pixel (16 pixels) beyond it.
    cover(400 - 300 - 16, 300 - 200 - 16, 400 - 300 + 256 + 16, 300 - 200 + 256 + 16);
    cover(400 - 380 - 2, 300 - 120 - 66, 400 - 380 + 66, 300 - 120 + 2);
    cover(400 + 150 - 4, 300 - 250 - 4, 400 + 350 + 4, 300 - 120 + 4);
    cover(0, 300 + 200 - 6, Width, 300 + 280 + 6);
    for (const auto& style : labels->GetLabels())
        for (const auto& label : style.labels) {
            // A label's box is relative to its anchor's place in the window, so the anchor is
            // projected with the camera, georeferencer and 96 dpi that the labels were given.
            const auto p =
                General::LabelPosition(*camera, *geo, {label.anchorBox.min.x, label.anchorBox.min.y}, {96.0f, 96.0f});
            cover(p.x + label.box[0] - 1, p.y + label.box[1] - 1, p.x + label.box[2] + 1, p.y + label.box[3] + 1);
        }
    std::size_t compared = 0, agreeing = 0;
    cairo_surface_flush(picture);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            if (covered[static_cast<std::size_t>(y) * Width + x])
                continue;
            // The stride is in bytes, so the row is found on the byte pointer before the cast.
            // Cairo keeps a pixel as a 32-bit number with red in bits 16 to 23, while the warped
            // image has its bytes in the order red, green, blue.
            const std::uint32_t got = reinterpret_cast<const std::uint32_t*>(
                cairo_image_surface_get_data(picture) + y * cairo_image_surface_get_stride(picture))[x];
            const std::uint8_t* e = expectedPixels.GetPixelAddress(x, y);
            ++compared;
            agreeing += std::abs(int((got >> 16) & 0xFF) - e[0]) <= 2 && std::abs(int((got >> 8) & 0xFF) - e[1]) <= 2 &&
                        std::abs(int(got & 0xFF) - e[2]) <= 2;
        }
    if (const char* keep = std::getenv("ZR_TEST_SCREENSHOTS"))
        std::filesystem::copy_file(shot, std::filesystem::path(keep) / "map-frame.png",
                                   std::filesystem::copy_options::overwrite_existing);
    cairo_surface_destroy(picture);
    // More than 120000 pixels must be left uncovered; otherwise the share below would rest on a
    // few pixels, or on a division by zero.
    EXPECT_GT(compared, static_cast<std::size_t>(Width * Height / 4));
    EXPECT_GE(static_cast<double>(agreeing) / static_cast<double>(compared), 0.99);

    // The target refers to the window, so the labels let go of it first. The layers are then reset
    // while their renderers can still be walked, the renderers go before the device, and the
    // window goes last.
    labels->ReleaseRenderTarget();
    labels = nullptr;
    for (auto* renderer : {base.GetRaw(), detailed.GetRaw()})
        for (const auto& layer : *renderer)
            layer->Reset();
    base = nullptr;
    detailed = nullptr;
    rasterObject = nullptr;
    rasters = nullptr;
    shapes = nullptr;
    geo = nullptr;
    engine = nullptr;
    device = nullptr;
    DestroyWindow(top);
}

} // namespace
