// Extent images: GetImage of a 4096 x 4096 pixel extent (16 x 16 tiles of 256 pixels at zoom 7, and
// the neighbours its edges touch, from a local nginx, cropped), with a cold and a warm disk cache, saved as GeoTIFF,
// against `gdal_translate -projwin` through GDAL's WMTS driver on the same server.
#include "BenchSmoke.h"

#include <ZrTesting/MapTileServer.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <ZR/Spatial/Exports.h>
#include <ZR/Spatial/Maps/Exports.h>
#include <ZR/Spatial/Projection/Exports.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace detail = PlatformTests::nginx_detail;

// A zoom level has 2^Zoom tiles a side, 128 here. The range with its extra ring, columns 79 to 96
// and rows 31 to 48, must stay within 0 to 127.
constexpr int Zoom = 7;
constexpr int FirstColumn = 80;
constexpr int FirstRow = 32;
constexpr int Tiles = 16; // the extent's tiles a side; one more is served for its far edges
// Half the side of the Web Mercator square in metres: both axes run from -HalfWorld to HalfWorld.
constexpr double HalfWorld = 20037508.342789244;

// The side of a tile in metres, about 313,086.07 at zoom 7.
double TileSize() { return 2 * HalfWorld / std::pow(2.0, Zoom); }

// Describes the tile pyramid both contenders read. The template's order of zoom, column and row
// must match the folders that Fixture creates, and the layer name "rest" is the one both of them
// ask for.
std::string Capabilities(const std::string& base) {
    std::string matrices;
    for (int z = 0; z <= Zoom; ++z) {
        const long side = 1L << z;
        char scale[64];
        // The scale halves with each level. At zoom 7 it is 4,367,830.19, which with the WMTS
        // standard's pixel of 0.28 mm gives 1,222.99 m a pixel and 256 times that, 313,086 m, a
        // tile, in agreement with TileSize.
        std::snprintf(scale, sizeof scale, "%.10f", 559082264.0287178 / static_cast<double>(side));
        matrices += "<TileMatrix><ows:Identifier>" + std::to_string(z) + "</ows:Identifier><ScaleDenominator>" + scale +
                    "</ScaleDenominator><TopLeftCorner>-20037508.3427892 20037508.3427892</TopLeftCorner>"
                    "<TileWidth>256</TileWidth><TileHeight>256</TileHeight><MatrixWidth>" +
                    std::to_string(side) + "</MatrixWidth><MatrixHeight>" + std::to_string(side) +
                    "</MatrixHeight></TileMatrix>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Capabilities xmlns=\"http://www.opengis.net/wmts/1.0\" "
           "xmlns:ows=\"http://www.opengis.net/ows/1.1\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "version=\"1.0.0\"><ows:ServiceIdentification><ows:Title>Bench</ows:Title><ows:ServiceType>OGC "
           "WMTS</ows:ServiceType><ows:ServiceTypeVersion>1.0.0</ows:ServiceTypeVersion></"
           "ows:ServiceIdentification><Contents><Layer><ows:Title>Bench</ows:Title><ows:Identifier>rest</"
           "ows:Identifier><Style isDefault=\"true\"><ows:Identifier>default</ows:Identifier></Style><Format>image/"
           "png</Format><TileMatrixSetLink><TileMatrixSet>GoogleMapsCompatible</TileMatrixSet></"
           "TileMatrixSetLink><ResourceURL format=\"image/png\" resourceType=\"tile\" template=\"" +
           base +
           "/b/{TileMatrix}/{TileCol}/{TileRow}.png\"/></Layer><TileMatrixSet><ows:Identifier>GoogleMapsCompatible</"
           "ows:Identifier><ows:SupportedCRS>urn:ogc:def:crs:EPSG:6.18.3:3857</ows:SupportedCRS>" +
           matrices + "</TileMatrixSet></Contents></Capabilities>";
}

struct Fixture {
    Fixture() {
        // The folder name "b" is the first path element in the template of Capabilities.
        const std::filesystem::path root = server.Root() / "b";
        std::filesystem::create_directories(root);
        // Random bytes hardly compress, so the tile is large for its size in pixels. The fixed
        // seed makes it the same on each run.
        const std::filesystem::path tile = server.Root() / "noise.png";
        // One noisy RGBA tile, served at every place of the range.
        MapServicesTests::RunTool({"/usr/bin/python3", "-c",
                                   "import sys, numpy\nfrom osgeo import gdal\n"
                                   "d = gdal.GetDriverByName('MEM').Create('', 256, 256, 4, gdal.GDT_Byte)\n"
                                   "r = numpy.random.default_rng(7)\n"
                                   "[d.GetRasterBand(b).WriteArray(r.integers(0, 256, (256, 256), dtype=numpy.uint8))"
                                   " for b in range(1, 5)]\n"
                                   "gdal.GetDriverByName('PNG').CreateCopy(sys.argv[1], d)\n",
                                   tile.string()},
                                  server.Root());
        // A ring of tiles more: the extent's edges lie on tile edges, which rounding may put either side.
        for (int x = FirstColumn - 1; x <= FirstColumn + Tiles; ++x)
            for (int y = FirstRow - 1; y <= FirstRow + Tiles; ++y) {
                // Column 80, row 32 becomes b/7/80/32.png. With the extra ring there are 18 x 18 =
                // 324 copies.
                const std::filesystem::path path =
                    root / std::to_string(Zoom) / std::to_string(x) / (std::to_string(y) + ".png");
                std::filesystem::create_directories(path.parent_path());
                std::filesystem::copy_file(tile, path, std::filesystem::copy_options::overwrite_existing);
            }
        std::filesystem::create_directories(server.Root() / "wmts");
        // The document carries the server's address, so it can be written only once the server
        // member exists.
        detail::WriteWholeFile(server.Root() / "wmts" / "caps.xml", Capabilities(server.Url("")));
        ZRSpatialProjection_CreateDefaultEpsg(registry.GetAddressOf());
        folder = detail::MakeTemporaryFolder("zr-mapimage-bench-");
    }
    // Removes the caches and the images written by the benchmarks. The error code overload is used
    // because an exception leaving a destructor would end the program.
    ~Fixture() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string CapabilitiesUrl() const { return server.Url("/wmts/caps.xml"); }
    // Columns count eastwards from the left edge and rows southwards from the top, so a row is
    // subtracted from the top. The extent runs from about 5,009,377 to 10,018,754 on both axes.
    double MinX() const { return -HalfWorld + FirstColumn * TileSize(); }
    double MaxY() const { return HalfWorld - FirstRow * TileSize(); }
    double MaxX() const { return MinX() + Tiles * TileSize(); }
    double MinY() const { return MaxY() - Tiles * TileSize(); }

    // Declared first, so it is constructed before the constructor's body uses its root folder and
    // destroyed after the other members.
    MapServicesTests::MapTileServer server;
    Core::Ptr<ZR::Interfaces::IEpsg> registry;
    std::filesystem::path folder;
};

// One fixture serves all benchmarks. Each of them fetches it ahead of its loop, so the tiles and
// the server's start stay out of the times.
Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// The error of a failed call, or "" when the image was made and saved.
std::string OurImage(Fixture& f, const std::string& cache, const std::string& output) {
    // The service is created anew on each call, so its set-up is part of the time, just as
    // gdal_translate starts from nothing on each run.
    Core::Ptr<ZR::Interfaces::IMapService> service;
    Core::Ptr<Core::IErrorCode> error;
    if (!ZRSpatialMaps_CreateCachedMapServiceFromWmtsUrl(f.registry.GetRaw(), cache.c_str(),
                                                         f.CapabilitiesUrl().c_str(), "rest", nullptr, nullptr, nullptr,
                                                         service.GetAddressOf(), error.GetAddressOf()))
        return error ? error->GetMessage() : "no service";
    Core::Ptr<ZR::Interfaces::IBoundingBox2d> box;
    ZRSpatial_CreateBoundingBox2d(box.GetAddressOf());
    const ZR::Interfaces::IBoundingBox2d::Box extent{{f.MinX(), f.MinY()}, {f.MaxX(), f.MaxY()}};
    box->SetBox(&extent);
    Core::Ptr<Pixmill::ITiffImage> image;
    // A call that reports success but delivers no image counts as a failure too. The error object
    // may be empty, hence the fixed text to fall back on.
    if (!service->_abi_GetImage(Zoom, box.GetRaw(), image.GetAddressOf(), error.GetAddressOf()) || !image)
        return error ? error->GetMessage() : "no image";
    // One pixel more or less than 4096 is accepted, because the extent's edges lie on tile edges
    // and rounding may fall on either side.
    if (std::abs(image->GetWidth() - Tiles * 256) > 1 || std::abs(image->GetHeight() - Tiles * 256) > 1)
        return "image of " + std::to_string(image->GetWidth()) + " x " + std::to_string(image->GetHeight());
    // An empty output path asks for the image alone, and stopping here without an error is a
    // success.
    if (output.empty())
        return "";
    return image->SaveToFile(output.c_str()) ? "" : "not saved";
}

void BM_GetImageColdCache(benchmark::State& state) {
    Fixture& f = Shared();
    // Starts at 0 again in each repetition, so the folder names recur. Only the removal at the end
    // of each run keeps the next repetition from finding cold0 already filled.
    int run = 0;
    for (auto _ : state) {
        const std::string cache = (f.folder / ("cold" + std::to_string(run++))).string();
        if (const std::string failure = OurImage(f, cache, (f.folder / "ours.tif").string()); !failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
        // Deleting the cache is housekeeping, so it happens with the clock stopped.
        state.PauseTiming();
        std::filesystem::remove_all(cache);
        state.ResumeTiming();
    }
}

void BM_GetImageWarmCache(benchmark::State& state) {
    Fixture& f = Shared();
    const std::string cache = (f.folder / "warm").string();
    // Fills the cache before the clock starts. The result is not looked at here, as the loop
    // checks each of its own calls.
    OurImage(f, cache, (f.folder / "ours.tif").string());
    for (auto _ : state)
        if (const std::string failure = OurImage(f, cache, (f.folder / "ours.tif").string()); !failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
}

// The image alone: the saved GeoTIFF is compressed (the compression every saved map image gets), which
// gdal_translate's uncompressed output does not pay for.
void BM_GetImageWarmCacheNotSaved(benchmark::State& state) {
    Fixture& f = Shared();
    const std::string cache = (f.folder / "warm").string();
    // Uses the same folder as BM_GetImageWarmCache but fills it itself, so this benchmark also
    // works when it is run alone. The difference between the two times is the cost of saving.
    OurImage(f, cache, "");
    for (auto _ : state)
        if (const std::string failure = OurImage(f, cache, ""); !failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
}

void BM_GdalTranslateWmts(benchmark::State& state) {
    Fixture& f = Shared();
    // Six decimals of a metre are far finer than a pixel of about 1,223 m, so the text form does
    // not shift the window.
    auto text = [](double v) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.6f", v);
        return std::string(buffer);
    };
    // -projwin takes the upper left corner and then the lower right one, hence MinX, MaxY, MaxX,
    // MinY. With GDAL's own tile cache turned off, every run fetches its tiles from the server,
    // which makes the cold cache benchmark its counterpart.
    for (auto _ : state)
        MapServicesTests::RunTool({"/usr/bin/gdal_translate", "-q", "--config", "GDAL_ENABLE_WMS_CACHE", "NO",
                                   "-projwin", text(f.MinX()), text(f.MaxY()), text(f.MaxX()), text(f.MinY()),
                                   "WMTS:" + f.CapabilitiesUrl() + ",layer=rest,zoom_level=" + std::to_string(Zoom),
                                   (f.folder / "gdal.tif").string()},
                                  f.folder);
}

// Wall-clock time is needed because a run also waits for the server, which this process's CPU time
// would not show.
BENCHMARK(BM_GetImageColdCache)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(ZrBench::Runs(5))
    ->Repetitions(ZrBench::Runs(3));
BENCHMARK(BM_GetImageWarmCache)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(ZrBench::Runs(5))
    ->Repetitions(ZrBench::Runs(3));
BENCHMARK(BM_GetImageWarmCacheNotSaved)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(ZrBench::Runs(5))
    ->Repetitions(ZrBench::Runs(3));
// The work is done in a child process, so only wall-clock time captures it. The start of
// gdal_translate is included.
BENCHMARK(BM_GdalTranslateWmts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(ZrBench::Runs(5))
    ->Repetitions(ZrBench::Runs(3));

} // namespace
