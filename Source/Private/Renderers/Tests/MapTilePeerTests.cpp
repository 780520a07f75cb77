// Map tiles from a real XYZ server: gdal2tiles' pyramid of a GeoTIFF served by Python's
// http.server on loopback, drawn in views of two CRS and compared with gdalwarp of the GeoTIFF;
// with GDAL's vector tiles of a GeoJSON in one renderer, compared with gdal_rasterize too.

#include <ZR/Renderers/Maps/MapLayer.h>
#include <ZR/Renderers/Maps/MapLayerRenderer.h>
#include <ZR/Renderers/Maps/MapLayerVector.h>

#include <Outside/User/User.h>
#include <Pixmill/Exports.h>
#include <Pixmill/ImageBase.h>
#include <Platform/Threading/ThreadHelpers.h>
#include <Tms/TmsFetcherImpl.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <ZrTesting/PythonServer.h>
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
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ZR::Renderers;
using Maps::impl::MapLayerRasterImpl;
using Maps::impl::MapLayerRendererImpl;
using Maps::impl::MapLayerVectorImpl;
using CameraImpl = GraphicsEngine::impl::Camera;

// Both sizes are even, so a view's centre falls on the boundary between pixels 159 and 160 across
// and 149 and 150 down. A tile corner placed there lines tile pixels up with view pixels.
constexpr int Width = 320;
constexpr int Height = 300;
// Half the side of the EPSG:3857 square, pi times 6378137 m. The whole side over 256 x 4096 pixels
// gives about 38.2185 m for Resolution12.
constexpr double WorldHalf = 20037508.342789244;
// Metres of EPSG:3857 per pixel of a level-12 tile.
const double Resolution12 = 2.0 * WorldHalf / (256.0 * 4096.0);

// 17 significant digits let a double survive the trip through text, so the Python scripts and GDAL
// tools compute with the same coordinates as the test. The default 6 digits would move tile edges
// by metres.
std::string Number(double value) {
    std::ostringstream out;
    out.precision(17);
    out << value;
    return out.str();
}

// The condition is tested before the clock, so it runs at least once, and a success on a late call
// still counts. Callers put drawing into done, which makes every turn of the loop one frame; a
// slow done can overrun the timeout, since it is never interrupted.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    // Nothing sets this event, so the wait below serves as a pause of up to 5 ms between two calls
    // of done.
    Platform::Threading::AlertableEvent never;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(never, 5, true, false);
    }
    return true;
}

// A file that is missing or empty gives an empty string, not an error.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The GeoTIFF (2048 x 2048 pixels of level 12 over Ljubljana, aligned to the tile grid; red
// counts columns and green rows, one level per pixel), its tiles for levels 8 to 12 under
// rgba/, and the same tiles as 3-band (rgb/) and grey (grey/) PNGs; one level-12 tile removed.
class MapTilePeerTest : public ::testing::Test {
protected:
    // Runs once for all tests, and its steps build on each other: source.tif, the rgba pyramid cut
    // from it, the rgb and grey copies of that pyramid, the vector tiles, the removal of one tile,
    // then the server. Only the missing tools are a reason to skip; a tool that fails is a test
    // failure with its output shown.
    static void SetUpTestSuite() {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
        // Returning before s_folder is set is the signal SetUp looks for to skip each test.
        if (access("/usr/bin/gdal2tiles.py", X_OK) != 0 || access("/usr/bin/gdalwarp", X_OK) != 0)
            return;
        s_folder = new ZrTesting::TempFolder();
        // Puts the fetchers' tile cache inside the temporary folder, where the tests can delete it
        // without touching a user's own data.
        setenv("XDG_DATA_HOME", (s_folder->Path() / "data").c_str(), 1);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"ZR.Renderers.MapPeer";
        RegisterClassExW(&wc);

        const double lat = 46.05 * M_PI / 180.0;
        // Column of the level-12 tile that holds longitude 14.5: 194.5 / 360 x 4096 = 2212.98, so
        // 2212.
        s_column = static_cast<int>(std::floor((14.5 + 180.0) / 360.0 * 4096.0));
        // Web Mercator row counted from the north: for latitude 46.05 the logarithm is about
        // 0.9075, which gives (1 - 0.2889) / 2 x 4096 = 1456.4, so 1456.
        s_row =
            static_cast<int>(std::floor((1.0 - std::log(std::tan(lat) + 1.0 / std::cos(lat)) / M_PI) / 2.0 * 4096.0));
        // The raster starts four tiles west and north of the chosen tile and is eight tiles wide,
        // so that tile's north-west corner is the raster's exact centre, 1024 pixels from each
        // side. Views around it stay inside the data.
        const double x0 = -WorldHalf + (s_column - 4) * 256.0 * Resolution12;
        const double y0 = WorldHalf - (s_row - 4) * 256.0 * Resolution12;
        // Because the origin lies on the tile grid, red and green restart at 0 on each level-12
        // tile edge, so a shift of a few pixels or a wrong tile row shows in the colours. Blue is
        // 100 everywhere, which tells drawn pixels from the black background.
        const std::string script = R"(
import os, sys
import numpy as np
from osgeo import gdal
folder, x0, y0, res = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
n = 2048
ds = gdal.GetDriverByName('GTiff').Create(folder + '/source.tif', n, n, 3, gdal.GDT_Byte)
ds.SetGeoTransform((x0, res, 0, y0, 0, -res))
ds.SetProjection('EPSG:3857')
cols = np.tile(np.arange(n, dtype=np.int64), (n, 1))
rows = cols.T
ds.GetRasterBand(1).WriteArray((cols % 256).astype(np.uint8))
ds.GetRasterBand(2).WriteArray((rows % 256).astype(np.uint8))
ds.GetRasterBand(3).WriteArray(np.full((n, n), 100, dtype=np.uint8))
ds = None
)";
        auto made = ZrTesting::RunCommand(
            {"/usr/bin/python3", "-c", script, s_folder->Path().string(), Number(x0), Number(y0), Number(Resolution12)},
            true);
        ASSERT_EQ(made.status, 0) << made.output;
        const std::string root = (s_folder->Path() / "root").string();
        // The --xyz option numbers rows from the north, as s_row does; gdal2tiles otherwise counts
        // them from the south and the paths would name other tiles.
        auto tiled =
            ZrTesting::RunCommand({"/usr/bin/python3", "/usr/bin/gdal2tiles.py", "--xyz", "-z", "8-12", "-w", "none",
                                   "-q", "--processes=1", (s_folder->Path() / "source.tif").string(), root + "/rgba"},
                                  true);
        ASSERT_EQ(tiled.status, 0) << tiled.output;
        // The copies go to sibling folders of rgba, so the walk never meets its own output. Grey
        // takes band 1 alone, which is why grey views are compared with the red channel.
        const std::string convert = R"(
import os, sys
from osgeo import gdal
root = sys.argv[1]
for top, dirs, files in os.walk(root + '/rgba'):
    for name in files:
        if not name.endswith('.png'):
            continue
        source = os.path.join(top, name)
        relative = os.path.relpath(source, root + '/rgba')
        for kind, bands in (('rgb', [1, 2, 3]), ('grey', [1])):
            target = os.path.join(root, kind, relative)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            gdal.Translate(target, source, format='PNG', bandList=bands)
)";
        auto converted = ZrTesting::RunCommand({"/usr/bin/python3", "-c", convert, root}, true);
        ASSERT_EQ(converted.status, 0) << converted.output;
        // Polygons two tiles south-east of the missing tile's corner: GDAL's level-12 vector tiles.
        const std::string shapes = R"(
import json, sys
cx, cy, res = float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
def ring(points):
    return [[cx + x * res, cy + y * res] for x, y in points + [points[0]]]
features = [{'type': 'Feature', 'properties': {}, 'geometry': {'type': 'Polygon', 'coordinates': rings}}
            for rings in ([ring([[-120, -100], [-20, -100], [-20, 60], [-120, 60]])],
                          [ring([[10, -120], [140, -120], [140, 110], [10, 110]]),
                           ring([[40, -60], [40, 50], [110, 50], [110, -60]])],
                          [ring([[-140, 80], [-30, 80], [-90, 140]])])]
json.dump({'type': 'FeatureCollection', 'crs': {'type': 'name', 'properties': {'name': 'EPSG:3857'}},
           'features': features}, open(sys.argv[1], 'w'))
)";
        // Tile corner two columns east and two rows south of the missing tile's own corner, that
        // is 512 pixels each way. A view centred here begins 512 - 160 = 352 pixels east of that
        // corner, past the missing tile's 256, so the gap stays out of sight.
        s_vectorX = -WorldHalf + (s_column + 2) * 256.0 * Resolution12;
        s_vectorY = WorldHalf - (s_row + 2) * 256.0 * Resolution12;
        const std::string geojson = (s_folder->Path() / "shapes.geojson").string();
        auto drawn = ZrTesting::RunCommand(
            {"/usr/bin/python3", "-c", shapes, geojson, Number(s_vectorX), Number(s_vectorY), Number(Resolution12)},
            true);
        ASSERT_EQ(drawn.status, 0) << drawn.output;
        // The layer name base is the one the style rule in the raster and vector test refers to.
        // The tiles are gzip-compressed on disk, and http.server sends them without a
        // Content-Encoding header, so unpacking them is left to the client.
        auto vectors =
            ZrTesting::RunCommand({"ogr2ogr", "-f", "MVT", "-dsco", "MINZOOM=12", "-dsco", "MAXZOOM=12", "-dsco",
                                   "COMPRESS=YES", "-dsco", "FORMAT=DIRECTORY", "-nln", "base", root + "/mvt", geojson},
                                  true);
        ASSERT_EQ(vectors.status, 0) << vectors.output;
        // Removed only after the pyramid and its copies exist: levels 8 to 11 were made from the
        // complete level 12 and still show this area, so a coarser tile can stand in for the gap.
        for (const char* kind : {"rgba", "rgb", "grey"})
            std::filesystem::remove(s_folder->Path() / "root" / kind / "12" / std::to_string(s_column) /
                                    (std::to_string(s_row) + ".png"));
        // Port 0 lets the system choose a free port, which the script prints for the test to read.
        // The log is line-buffered so that requests can be counted while the server is still
        // running.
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
    // The server goes first because it keeps its log open inside the folder that is deleted next.
    static void TearDownTestSuite() {
        ZrTesting::StopPythonServer(s_pid);
        delete s_folder;
        s_folder = nullptr;
    }

    // Each test gets its own window, device and camera; the tile folder and the server are shared
    // by all of them.
    void SetUp() override {
        if (s_folder == nullptr)
            GTEST_SKIP() << "gdal2tiles.py or gdalwarp missing";
        top = CreateWindowExW(0, u"ZR.Renderers.MapPeer", u"map", WS_OVERLAPPEDWINDOW, 0, 0, Width, Height, nullptr,
                              nullptr, nullptr, nullptr);
        ASSERT_NE(top, nullptr);
        auto made = Core::MakeObject<GraphicsEngine::impl::GraphicsDevice>();
        ASSERT_EQ(made->InitializeGraphicsDevice(top, top), S_OK);
        // device and engine hold the same object under two types: the layers take the interface,
        // while Is9On12 is asked of the implementation.
        device = made;
        engine = made;
        native = made->GetNativeDevice();
        camera = Core::MakeObject<CameraImpl>();
        // The distance of 512 enters the level choice: with the z scale of 0.0104 used by the
        // tests, 512 / (0.0104 x 256) is about 192, well inside the range for level 12.
        camera->SetPosition(0.0, 0.0, -512.0);
        camera->LookAt({0.0, 0.0, -512.0}, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
        camera->SetViewport(Width, Height);
        geo = Core::MakeObject<Georeference::WorldGeoreferencer>(camera);
        D3DVIEWPORT9 viewport{0, 0, Width, Height, 0.0f, 1.0f};
        native->SetViewport(&viewport);
        // With depth test, culling and lighting off, the order of drawing alone decides what is on
        // top, and colours reach the back buffer unshaded.
        native->SetRenderState(D3DRS_ZENABLE, 0);
        native->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        native->SetRenderState(D3DRS_LIGHTING, 0);
        vertices = std::make_unique<GraphicsEngine::DynamicVertexBuffer<GraphicsEngine::TexturedVertex>>(native, 6);
    }
    // Also runs after a skipped SetUp, when all members are still empty. The vertex buffer was
    // made on the native device and goes before it; the window goes last because the device was
    // created on it.
    void TearDown() override {
        vertices.reset();
        geo = nullptr;
        camera = nullptr;
        engine = nullptr;
        device = nullptr;
        if (top != nullptr)
            DestroyWindow(top);
    }

    // Requests in the server's log, by path.
    static std::size_t LogSize() { return ReadFile(s_folder->Path() / "access.log").size(); }
    // Counts only what was logged after the offset from, which must come from an earlier LogSize:
    // the log only grows, so the offset stays within it. A line such as "GET
    // /rgba/12/2212/1456.png HTTP/1.1" 404 - is counted under 12/2212/1456.png.
    static std::map<std::string, int> Requests(const std::string& kind, std::size_t from) {
        std::map<std::string, int> counts;
        std::istringstream in(ReadFile(s_folder->Path() / "access.log").substr(from));
        const std::string prefix = "\"GET /" + kind + "/";
        for (std::string line; std::getline(in, line);) {
            // Failed requests also log a line with the error code and message but no GET, and
            // other kinds have another prefix; both are passed over.
            const auto at = line.find(prefix);
            if (at == std::string::npos)
                continue;
            const auto start = at + prefix.size();
            ++counts[line.substr(start, line.find(' ', start) - start)];
        }
        return counts;
    }

    // The back buffer of one frame of the layer, A8R8G8B8, rows from the top.
    std::vector<std::uint32_t> Frame(MapLayerRasterImpl& layer) {
        // Tiles that have arrived are taken in before drawing, so they show in this very frame.
        layer.Update(*geo);
        layer.ProcessArrivedTiles();
        native->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        native->BeginScene();
        native->SetFVF(GraphicsEngine::TexturedVertex::Format);
        native->SetStreamSource(0, vertices->GetBuffer(), 0, sizeof(GraphicsEngine::TexturedVertex));
        // Point sampling keeps each texel's value unmixed, to match gdalwarp's nearest neighbour.
        // Filtering would also blend 255 with 0 where the colour ramps restart.
        native->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        native->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        layer.Draw(*vertices, *geo);
        native->EndScene();
        return Pixels();
    }

    // The back buffer, A8R8G8B8, rows from the top.
    std::vector<std::uint32_t> Pixels() {
        IDirect3DSurface9* back = nullptr;
        IDirect3DSurface9* copy = nullptr;
        native->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        // The render target cannot be read directly, so it is copied to a system memory surface,
        // which must have the same size and format for GetRenderTargetData.
        native->CreateOffscreenPlainSurface(Width, Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
        native->GetRenderTargetData(back, copy);
        D3DLOCKED_RECT locked{};
        copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(Width) * Height);
        // Copied row by row because the surface's pitch may be larger than the 1280 bytes of a
        // row.
        for (int y = 0; y < Height; ++y)
            std::memcpy(&pixels[static_cast<std::size_t>(y) * Width],
                        static_cast<const char*>(locked.pBits) + y * locked.Pitch, Width * 4);
        copy->UnlockRect();
        copy->Release();
        back->Release();
        return pixels;
    }

    // Frames of the view over a fresh cache until every tile arrived or failed for good (60 at
    // least); the last frame's pixels. The view's centre (pixel 160, 150) is the world point.
    std::vector<std::uint32_t> Show(const std::string& kind, int epsg, double x, double y, double metresPerPixel) {
        // Without an empty cache, tiles kept from an earlier view would not be requested again and
        // the counts in ExpectFetchCounts would fall short.
        std::filesystem::remove_all(s_folder->Path() / "data");
        geo->SetOrigin({x, y, 0.0});
        // North up: scene y grows downward. The z scale puts the view at level 12:
        // r = 512 / (0.0104 x 256) lies in [128, 256).
        geo->SetScale({metresPerPixel, -metresPerPixel, -0.0104});
        auto fetcher = Core::MakeObject<MapServices::Tms::impl::TmsFetcherImpl>(
            "http://127.0.0.1:" + std::to_string(s_port) + "/" + kind + "/{z}/{x}/{y}.png", 0);
        auto layer = Core::MakeObject<MapLayerRasterImpl>(
            device, camera, Core::Ptr<MapServices::Interfaces::ITileFetcher>(fetcher.GetRaw()));
        layer->SetTargetCrs(ZR::Spatial::Projection::CrsFromEpsg(epsg).GetRaw());
        // A wrong channel order cannot go unnoticed in the colour kinds: blue should be 100
        // everywhere while red runs from 0 to 255.
        layer->SetSwapRedBlue(!engine->Is9On12());
        layer->Reset();
        EXPECT_EQ(layer->ChooseLevel(*geo), 12);
        // $XDG_DATA_HOME/<program>/Tiles.
        const std::filesystem::path cache = fetcher->GetCacheRoot();
        EXPECT_EQ(cache.filename(), "Tiles");
        EXPECT_EQ(cache.parent_path().parent_path(), s_folder->Path() / "data");
        std::vector<std::uint32_t> pixels;
        int frames = 0;
        // A pending count of 0 could also mean that nothing has been requested yet, hence the
        // minimum number of frames. EXPECT is used since ASSERT cannot return from a function with
        // a result; after a timeout the pixels drawn so far are returned.
        EXPECT_TRUE(PumpUntil(
            [&] {
                pixels = Frame(*layer);
                ++frames;
                return frames >= 60 && layer->GetPendingCount() == 0;
            },
            std::chrono::seconds(60)));
        // The pending count was read after the last frame was drawn; one more frame includes
        // anything that finished in between.
        pixels = Frame(*layer);
        return pixels;
    }

    // gdalwarp of the GeoTIFF to the view, nearest neighbour: R, G, B per pixel.
    std::vector<std::array<int, 3>> Warp(int epsg, double x, double y, double metresPerPixel) {
        const std::string out = (s_folder->Path() / ("warp" + std::to_string(epsg) + ".tif")).string();
        // gdalwarp writes into an existing file on that file's own grid, and two tests with
        // different extents share the name warp3857.tif.
        std::filesystem::remove(out);
        const double halfW = Width / 2.0 * metresPerPixel;
        const double halfH = Height / 2.0 * metresPerPixel;
        auto warped = ZrTesting::RunCommand({"/usr/bin/gdalwarp", "-q", "-t_srs", "EPSG:" + std::to_string(epsg), "-te",
                                             Number(x - halfW), Number(y - halfH), Number(x + halfW), Number(y + halfH),
                                             "-ts", std::to_string(Width), std::to_string(Height), "-r", "near",
                                             (s_folder->Path() / "source.tif").string(), out},
                                            true);
        EXPECT_EQ(warped.status, 0) << warped.output;
        Core::Ptr<Pixmill::ITiffImage> image;
        std::vector<std::array<int, 3>> pixels;
        if (!OpenTiffImage(out.c_str(), image.GetAddressOf()) || !image)
            return pixels;
        Pixmill::ImageBase base{Core::Ptr<Pixmill::IImage>(image.GetRaw())};
        for (int row = 0; row < Height; ++row)
            for (int column = 0; column < Width; ++column) {
                const std::uint8_t* p = base.GetPixelAddress(column, row);
                pixels.push_back({p[0], p[1], p[2]});
            }
        return pixels;
    }

    // Share of pixels within 2 per channel (only red for grey tiles).
    static double Agreement(const std::vector<std::uint32_t>& drawn, const std::vector<std::array<int, 3>>& expected,
                            bool grey) {
        // Results of different sizes count as no agreement at all.
        if (drawn.size() != expected.size())
            return 0.0;
        std::size_t good = 0;
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            // Example: 0xFF606A64 splits into red 96, green 106 and blue 100.
            const int r = (drawn[i] >> 16) & 0xFF, g = (drawn[i] >> 8) & 0xFF, b = drawn[i] & 0xFF;
            const auto& e = expected[i];
            // The tolerance leaves room for coarser tiles, whose pixels average neighbours:
            // columns 10 and 11 come out as one value for both, off by at most 1. Grey must also
            // have three equal channels, or a tile decoded into red alone would pass.
            const bool ok = grey ? std::abs(r - e[0]) <= 2 && r == g && g == b
                                 : std::abs(r - e[0]) <= 2 && std::abs(g - e[1]) <= 2 && std::abs(b - e[2]) <= 2;
            good += ok;
        }
        return static_cast<double>(good) / static_cast<double>(drawn.size());
    }

    // Writes a file only when ZR_TEST_SCREENSHOTS names a folder; otherwise the image is dropped.
    // Alpha is forced to opaque whatever the back buffer holds.
    static void SavePng(const std::vector<std::uint32_t>& pixels, const std::string& name) {
        Pixmill::TiffImage<Pixmill::PixelDataRGBA8> image(Width, Height);
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) {
                const std::uint32_t p = pixels[static_cast<std::size_t>(y) * Width + x];
                image.SetPixel(x, y, {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p), 255});
            }
        const char* keep = std::getenv("ZR_TEST_SCREENSHOTS");
        if (keep != nullptr)
            image.GetImage()->SaveToFile((std::filesystem::path(keep) / name).c_str());
    }

    // Every tile asked once, the missing level-12 tile three times.
    void ExpectFetchCounts(const std::string& kind, std::size_t from) {
        const auto counts = Requests(kind, from);
        const std::string missing = "12/" + std::to_string(s_column) + "/" + std::to_string(s_row) + ".png";
        // Has to be an ASSERT, because at() below throws when the path is absent.
        ASSERT_EQ(counts.count(missing), 1u) << "the missing tile lies in the view";
        EXPECT_EQ(counts.at(missing), 3);
        std::set<int> levels;
        for (const auto& [path, count] : counts) {
            // stoi stops at the first slash, so 12/2212/1456.png gives level 12.
            levels.insert(std::stoi(path));
            if (path != missing) {
                EXPECT_EQ(count, 1) << path;
            }
        }
        // All five levels must have been asked for, not just the one ChooseLevel returns, and none
        // beyond them.
        EXPECT_EQ(levels, (std::set<int>{8, 9, 10, 11, 12}));
    }

    // Owned by the suite; null means that the GDAL tools are absent.
    static inline ZrTesting::TempFolder* s_folder = nullptr;
    static inline pid_t s_pid = 0;
    static inline int s_port = 0;
    // Level-12 indices of the removed tile, counted from the west and the north.
    static inline int s_column = 0;
    static inline int s_row = 0;
    static inline double s_vectorX = 0.0;
    static inline double s_vectorY = 0.0;

    HWND top = nullptr;
    Core::Ptr<GraphicsEngine::IGraphicsDevice> device;
    Core::Ptr<GraphicsEngine::impl::GraphicsDevice> engine;
    // Borrowed from the graphics device, so it is valid only as long as device and engine are and
    // is never released here.
    IDirect3DDevice9* native = nullptr;
    Core::Ptr<CameraImpl> camera;
    Core::Ptr<Georeference::WorldGeoreferencer> geo;
    std::unique_ptr<GraphicsEngine::DynamicVertexBuffer<GraphicsEngine::TexturedVertex>> vertices;
};

TEST_F(MapTilePeerTest, WebMercatorViewMatchesGdalwarpForEveryTileKind) {
    // The corner of the missing tile, in the middle of the view.
    const double x = -WorldHalf + s_column * 256.0 * Resolution12;
    const double y = WorldHalf - s_row * 256.0 * Resolution12;
    // At this scale view and raster pixels coincide. The view's first pixel is raster column 1024
    // - 160 = 864 and row 1024 - 150 = 874, so red is 864 % 256 = 96 and green 874 % 256 = 106;
    // red reaches 255 at column 159 and restarts at 0 at column 160.
    const auto expected = Warp(3857, x, y, Resolution12);
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(Width * Height));
    for (const char* kind : {"rgba", "rgb", "grey"}) {
        SCOPED_TRACE(kind);
        const std::size_t from = LogSize();
        const auto drawn = Show(kind, 3857, x, y, Resolution12);
        SavePng(drawn, std::string("tiles-3857-") + kind + ".png");
        // The missing tile covers the lower right 160 x 150 of the 320 x 300 pixels, a quarter of
        // the view, so 0.99 is out of reach unless a coarser tile fills the gap.
        EXPECT_GE(Agreement(drawn, expected, std::string(kind) == "grey"), 0.99);
        ExpectFetchCounts(kind, from);
    }
}

TEST_F(MapTilePeerTest, SloveneViewMatchesGdalwarp) {
    // The same corner in D96/TM; its pixels are about as wide on the ground as the tiles'.
    auto transformation = ZR::Spatial::Shape::CreateCrsTransformation(
        ZR::Spatial::Projection::CrsFromEpsg(3857).GetRaw(), ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw());
    Geometry::Point3<double> centre{-WorldHalf + s_column * 256.0 * Resolution12,
                                    WorldHalf - s_row * 256.0 * Resolution12, 0.0};
    transformation.TransformPlanar(centre);
    // EPSG:3857 stretches lengths by 1 / cos(latitude): 38.22 m x cos 46.05 degrees, about 0.694,
    // is 26.5 m on the ground.
    const double metres = 26.5;
    const auto expected = Warp(3794, centre.x, centre.y, metres);
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(Width * Height));
    // The shared log: only this view's requests count.
    const std::size_t from = LogSize();
    const auto drawn = Show("rgba", 3794, centre.x, centre.y, metres);
    SavePng(drawn, "tiles-3794-rgba.png");
    // The two grids are turned by about 0.4 degrees here, so nearest neighbour may pick the
    // adjacent source pixel. That changes a channel by 1, within the tolerance, except where a
    // ramp jumps from 255 to 0; the last hundredth allows for those.
    EXPECT_GE(Agreement(drawn, expected, false), 0.99);
    ExpectFetchCounts("rgba", from);
}

// A raster and a vector tile layer in one renderer, in both orders: the raster's tiles draw
// with the quad whichever layer drew before them. Raster on top covers all (gdalwarp); vector
// on top shows its polygons (gdal_rasterize) over the raster.
TEST_F(MapTilePeerTest, RasterAndVectorLayersDrawInEitherOrder) {
    const double x = s_vectorX, y = s_vectorY;
    const auto warped = Warp(3857, x, y, Resolution12);
    ASSERT_EQ(warped.size(), static_cast<std::size_t>(Width * Height));
    const std::string mask = (s_folder->Path() / "mask.tif").string();
    const double halfW = Width / 2.0 * Resolution12, halfH = Height / 2.0 * Resolution12;
    // Burns 255 inside the polygons and leaves 0 elsewhere, on the view's own grid, so a mask
    // pixel and a drawn pixel with the same column and row cover the same ground.
    auto rasterized =
        ZrTesting::RunCommand({"gdal_rasterize", "-q", "-burn", "255", "-ot", "Byte", "-te", Number(x - halfW),
                               Number(y - halfH), Number(x + halfW), Number(y + halfH), "-ts", std::to_string(Width),
                               std::to_string(Height), (s_folder->Path() / "shapes.geojson").string(), mask},
                              true);
    ASSERT_EQ(rasterized.status, 0) << rasterized.output;
    Core::Ptr<Pixmill::ITiffImage> maskImage;
    ASSERT_TRUE(OpenTiffImage(mask.c_str(), maskImage.GetAddressOf()) && maskImage);
    Pixmill::ImageBase maskPixels{Core::Ptr<Pixmill::IImage>(maskImage.GetRaw())};
    auto inside = [&](int column, int row) { return *maskPixels.GetPixelAddress(column, row) != 0; };

    geo->SetOrigin({x, y, 0.0});
    geo->SetScale({Resolution12, -Resolution12, -0.0104});
    const std::string server = "http://127.0.0.1:" + std::to_string(s_port);
    for (const bool vectorOnTop : {true, false}) {
        SCOPED_TRACE(vectorOnTop ? "vector on top" : "raster on top");
        // Both orders start from an empty cache, so the second pass loads its tiles from the
        // server as the first did.
        std::filesystem::remove_all(s_folder->Path() / "data");
        auto renderer = Core::MakeObject<MapLayerRendererImpl>(device, camera, geo.GetRaw());
        renderer->SetSwapRedBlue(!engine->Is9On12());
        renderer->SetTargetCrs(ZR::Spatial::Projection::CrsFromEpsg(3857));
        auto raster = Core::MakeObject<MapServices::Tms::impl::TmsFetcherImpl>(server + "/rgba/{z}/{x}/{y}.png", 0);
        auto vector = Core::MakeObject<MapServices::Tms::impl::TmsFetcherImpl>(server + "/mvt/{z}/{x}/{y}.pbf", 0);
        using Fetcher = MapServices::Interfaces::ITileFetcher;
        // Layers draw in the order they are added, so the second entry ends up on top.
        const Core::Ptr<Fetcher> order[2] = {Core::Ptr<Fetcher>(vectorOnTop ? raster.GetRaw() : vector.GetRaw()),
                                             Core::Ptr<Fetcher>(vectorOnTop ? vector.GetRaw() : raster.GetRaw())};
        for (const auto& fetcher : order)
            renderer->AddLayerObject(fetcher);
        // The renderer was given only a fetcher, so the cast also checks that it made a vector
        // layer for the .pbf tiles. The pointer is borrowed from the renderer.
        auto* shapes = Core::PtrCast<MapLayerVectorImpl>(renderer->FindLayer(vector.GetRaw()));
        ASSERT_NE(shapes, nullptr);
        // Opaque green fills and outlines.
        ZR::Structures::_STYLE style({0.0f, 1.0f, 0.0f, 1.0f}, 1.0f, 1.0f);
        // The comparison below accepts only pure green; a translucent fill would mix with the
        // raster and fail it.
        style.Symbols[ZR::Structures::_STYLE::Fill].Color.a = 1.0f;
        shapes->GetTileReader()->Style().AddRule("base", nullptr, style);
        // Unlike Frame, this binds no vertex format, stream or sampler state, so the picture
        // depends on what the renderer sets for each layer. Shapes rebuilt after Draw can appear
        // in the next frame at the earliest.
        auto frame = [&] {
            native->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
            native->BeginScene();
            renderer->Draw();
            renderer->GetShapeLayerRenderer()->RebuildPendingObjects();
            native->EndScene();
        };
        int frames = 0;
        // Waits for both layers together by adding up their pending counts, with the same minimum
        // of 60 frames as in Show.
        ASSERT_TRUE(PumpUntil(
            [&] {
                frame();
                std::size_t open = 0;
                for (const auto& layer : *renderer)
                    open += layer->GetPendingCount();
                return ++frames >= 60 && open == 0;
            },
            std::chrono::seconds(60)));
        // With the raster on top, the picture would look right even if no vector tile had loaded;
        // this catches that case.
        EXPECT_GT(shapes->GetLoadedCount(), 0u);
        frame();
        const std::vector<std::uint32_t> drawn = Pixels();
        SavePng(drawn, vectorOnTop ? "tiles-vector-on-top.png" : "tiles-raster-on-top.png");
        // Pixels a pixel or more away from a polygon's edge.
        std::size_t compared = 0, good = 0, green = 0;
        // The outermost rows and columns are left out so that the 3 x 3 neighbourhood stays inside
        // the mask.
        for (int row = 1; row + 1 < Height; ++row)
            for (int column = 1; column + 1 < Width; ++column) {
                const bool in = inside(column, row);
                bool edge = false;
                // A pixel is an edge as soon as one of its eight neighbours lies on the other
                // side. Outlines and differing fill rules make those pixels unfit for comparison.
                for (int dy = -1; dy <= 1 && !edge; ++dy)
                    for (int dx = -1; dx <= 1 && !edge; ++dx)
                        edge = inside(column + dx, row + dy) != in;
                if (edge)
                    continue;
                const std::size_t i = static_cast<std::size_t>(row) * Width + column;
                const int r = (drawn[i] >> 16) & 0xFF, g = (drawn[i] >> 8) & 0xFF, b = drawn[i] & 0xFF;
                const auto& e = warped[i];
                const bool isGreen = r == 0 && g == 255 && b == 0;
                // Pure green can never pass as raster, because its blue of 0 is far from the
                // expected 100.
                const bool isRaster = std::abs(r - e[0]) <= 2 && std::abs(g - e[1]) <= 2 && std::abs(b - e[2]) <= 2;
                ++compared;
                green += in && isGreen;
                // Green is required only inside polygons with the vector layer on top. In all
                // other cases the raster must show, including the hole of the second polygon and,
                // with the raster on top, the polygons' insides.
                good += vectorOnTop && in ? isGreen : isRaster;
            }
        EXPECT_GE(static_cast<double>(good) / static_cast<double>(compared), 0.99) << "of " << compared;
        if (vectorOnTop) {
            // Guards against an empty mask, with which the raster alone would satisfy the share
            // above. The polygons cover about 16000 + 22200 + 3300 = 41500 pixels before edges are
            // left out.
            EXPECT_GT(green, 5000u);
        }
        // The layers are reset while the renderer and both fetchers still exist, before the next
        // pass deletes the cache folder.
        for (const auto& layer : *renderer)
            layer->Reset();
    }
}

} // namespace
