// WMTS and WCS through our fetchers against `gdal_translate` through GDAL's WMTS and WCS
// drivers from the same local test server, cold caches, in one run: a 20 x 20-tile area of
// GoogleMapsCompatible zoom 5 (key-value GetTile) and a 4096 x 4096 GetCoverage.
// The gdal programs' times include their process start.
#include <ZrTesting/MapTileServer.h>
#include <ZrTesting/WmsTestServer.h>

#include <Platform/Threading/ThreadHelpers.h>
#include <Wcs/WcsCapabilities.h>
#include <Wcs/WcsFetcher.h>
#include <Wcs/WcsRequestImpl.h>
#include <Wmts/WmtsCapabilities.h>
#include <Wmts/WmtsFetcherImpl.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using MapServices::LonLatBox;

// Zoom 5 has 32 x 32 tiles. Columns and rows 6 to 25 are fetched, 400 tiles in all, which lie
// within the grid with six tiles to spare on each side.
constexpr int Zoom = 5;
constexpr int FirstTile = 6;
constexpr int Tiles = 20;
constexpr int CoverageSize = 4096;
// Half the side of the Web Mercator square in metres, so the grid runs from -Half to Half on both
// axes. It has to agree with the top left corner written into the tile matrices.
constexpr double Half = 20037508.342789244;

// Describes one layer on a tile pyramid with levels 0 to Zoom. The function is given no server
// address, so the GetTile link carries the @BASE@ mark in its place.
std::string Capabilities() {
    std::string matrices;
    // The matrix doubles and the scale halves at each level. Level 0 is one tile, and level 5 is
    // 32 x 32 tiles at a scale denominator of about 17471320.75.
    for (int z = 0; z <= Zoom; ++z) {
        const std::string n = std::to_string(1 << z);
        char scale[64];
        // The longest value, at level 0, has nine digits before the point and ten after it, so it
        // fits the buffer with room to spare.
        std::snprintf(scale, sizeof scale, "%.10f", 559082264.0287178 / std::ldexp(1.0, z));
        matrices += "<TileMatrix><ows:Identifier>" + std::to_string(z) + "</ows:Identifier><ScaleDenominator>" + scale +
                    "</ScaleDenominator><TopLeftCorner>-20037508.3427892 20037508.3427892</TopLeftCorner>"
                    "<TileWidth>256</TileWidth><TileHeight>256</TileHeight><MatrixWidth>" +
                    n + "</MatrixWidth><MatrixHeight>" + n + "</MatrixHeight></TileMatrix>\n";
    }
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<Capabilities xmlns="http://www.opengis.net/wmts/1.0" xmlns:ows="http://www.opengis.net/ows/1.1" xmlns:xlink="http://www.w3.org/1999/xlink" version="1.0.0">
<ows:ServiceIdentification><ows:Title>Bench</ows:Title><ows:ServiceType>OGC WMTS</ows:ServiceType></ows:ServiceIdentification>
<ows:OperationsMetadata><ows:Operation name="GetTile"><ows:DCP><ows:HTTP><ows:Get xlink:href="@BASE@/wmts?"/></ows:HTTP></ows:DCP></ows:Operation></ows:OperationsMetadata>
<Contents><Layer><ows:Title>kvp</ows:Title><ows:Identifier>kvp</ows:Identifier>
<ows:WGS84BoundingBox><ows:LowerCorner>-180 -85</ows:LowerCorner><ows:UpperCorner>180 85</ows:UpperCorner></ows:WGS84BoundingBox>
<Style isDefault="true"><ows:Identifier>default</ows:Identifier></Style><Format>image/png</Format>
<TileMatrixSetLink><TileMatrixSet>GoogleMapsCompatible</TileMatrixSet></TileMatrixSetLink></Layer>
<TileMatrixSet><ows:Identifier>GoogleMapsCompatible</ows:Identifier><ows:SupportedCRS>urn:ogc:def:crs:EPSG::3857</ows:SupportedCRS>
)" + matrices +
           "</TileMatrixSet></Contents></Capabilities>\n";
}

struct Setup {
    // The tile capabilities must be written under the server's root before they are asked for by
    // name and parsed. Both sets of capabilities are read here, so the fetch benchmarks do not
    // time any parsing.
    Setup() {
#ifdef ZR_BENCH_TESTING_DATA
        setenv("ZR_TESTING_DATA_DIR", ZR_BENCH_TESTING_DATA, 0);
#endif
        Server = std::make_unique<MapServicesTests::WmsTestServer>();
        MapServicesTests::detail::WriteWholeFile(Server->Root() / "wmts-bench.xml", Capabilities());
        MapServices::Wmts::ParseCapabilities(Wmts, Server->Capabilities("wmts-bench.xml"));
        Wcs = MapServices::Wcs::impl::WcsCapabilities(Server->Capabilities("wcs-capabilities.xml"));
    }
    // Makes a temporary folder for a cold cache. The caller has to remove it, and both callers do
    // so at the end of each iteration.
    std::filesystem::path Fresh(const char* stem) { return MapServicesTests::detail::MakeTemporaryFolder(stem); }
    std::unique_ptr<MapServicesTests::WmsTestServer> Server;
    MapServices::Wmts::WmtsCapabilities Wmts;
    MapServices::Wcs::impl::WcsCapabilities Wcs;
};

Setup& Shared() {
    static Setup setup;
    return setup;
}

// Waits in short steps until the callbacks have raised done to expected. The reference is to a
// plain int in the caller, so the callbacks must run on this thread, inside the wait. If the count
// is already reached, it returns without waiting.
void Pump(const int& done, int expected) {
    Platform::Threading::AlertableEvent never;
    while (done < expected)
        Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(never, 1, true, false);
}

// Each iteration gets a new fetcher and a new cache folder, so no tile is left over from the one
// before, in memory or on disk. Making and removing the folder is part of the measured time.
void BM_WmtsArea20x20_Ours(benchmark::State& state) {
    Setup& setup = Shared();
    for (auto _ : state) {
        const std::filesystem::path cache = setup.Fresh("zr-bench-wmts-");
        auto fetcher = Core::MakeObject<MapServices::Wmts::impl::WmtsFetcherImpl>(setup.Wmts.FindLayer("kvp"));
        fetcher->SetCacheRoot(cache.string());
        int done = 0;
        int empty = 0;
        // Holds the returned request objects until the end of the iteration, after all the
        // callbacks have been counted.
        std::vector<MapServices::TileRequest> requests;
        for (int y = FirstTile; y < FirstTile + Tiles; ++y)
            for (int x = FirstTile; x < FirstTile + Tiles; ++x)
                requests.push_back(fetcher->FetchTileDataAsync(Zoom, x, y, [&](const Data::Array& data) {
                    // Counts every answer, also one without data, so that a missing tile cannot
                    // keep Pump waiting. Such a tile is noted in empty and reported after the
                    // wait.
                    ++done;
                    if (!data.GetInterface() || data.GetSize() == 0)
                        ++empty;
                }));
        Pump(done, Tiles * Tiles);
        if (empty != 0)
            state.SkipWithError("tiles missing");
        std::filesystem::remove_all(cache);
    }
}
BENCHMARK(BM_WmtsArea20x20_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WmtsArea20x20_GdalTranslate(benchmark::State& state) {
    Setup& setup = Shared();
    const double size = 2 * Half / (1 << Zoom);
    const auto coordinate = [](double value) { return std::to_string(value); };
    const std::string source = "WMTS:" + setup.Server->Base() + "/caps/wmts-bench.xml,layer=kvp";
    // The window is given as left, top, right, bottom. Rows count down from the top, so Y is
    // subtracted from Half. Tiles 6 to 25 give about -12523442.71 to 12523442.71 on both axes, the
    // same 400 tiles as above. The WMS cache is turned off so that every run fetches them again.
    for (auto _ : state)
        MapServicesTests::RunTool({"/usr/bin/gdal_translate", "-q", "--config", "GDAL_ENABLE_WMS_CACHE", "NO",
                                   "-projwin", coordinate(-Half + FirstTile * size),
                                   coordinate(Half - FirstTile * size), coordinate(-Half + (FirstTile + Tiles) * size),
                                   coordinate(Half - (FirstTile + Tiles) * size), "-of", "GTiff", source,
                                   "/vsimem/area.tif"},
                                  setup.Server->Root());
}
BENCHMARK(BM_WmtsArea20x20_GdalTranslate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetCoverage4096_Ours(benchmark::State& state) {
    Setup& setup = Shared();
    // The cache is off, so one fetcher and one request can serve all iterations and each still
    // goes to the server. at(0) throws if the capabilities list no coverage.
    auto fetcher = Core::MakeObject<MapServices::Wcs::impl::WcsFetcher>(setup.Wcs.Coverages.at(0));
    fetcher->SetCacheEnabled(false);
    // The box covers 40 degrees each way, from 0 to 40 east and 30 to 70 north, which is 102.4
    // samples per degree.
    Core::Ptr<MapServices::Interfaces::IServiceRequest> request =
        Core::MakeObject<MapServices::Wcs::impl::WcsRequestImpl>(
            "1.0.0", "dem", "EPSG:4326", LonLatBox{{0, 30}, {40, 70}}, CoverageSize, CoverageSize, std::nullopt);
    for (auto _ : state) {
        int done = 0;
        std::uint64_t bytes = 0;
        fetcher->GetDataAsync({request, [&](const Data::Array& data) {
                                   ++done;
                                   // A missing array and an empty one both leave bytes at 0, so
                                   // the single check after the wait catches either.
                                   bytes = data.GetInterface() ? data.GetSize() : 0;
                               }});
        Pump(done, 1);
        if (bytes == 0)
            state.SkipWithError("no coverage");
    }
}
BENCHMARK(BM_GetCoverage4096_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

// Asks for the same coverage, box and size as the fetcher benchmark. The window 0 70 40 30 is
// west, north, east, south.
void BM_GetCoverage4096_GdalTranslate(benchmark::State& state) {
    Setup& setup = Shared();
    const std::string size = std::to_string(CoverageSize);
    const std::string source = "WCS:" + setup.Server->Base() + "/wcs?version=1.0.0&coverage=dem";
    for (auto _ : state) {
        // The driver keeps its cache in a folder, so each run is pointed to a new, empty one. As
        // in the tile benchmark, making and removing it is timed.
        const std::filesystem::path cache = setup.Fresh("zr-bench-gdalwcs-");
        MapServicesTests::RunTool({"/usr/bin/gdal_translate", "-q", "-oo", "CACHE=" + cache.string(), "-projwin", "0",
                                   "70", "40", "30", "-outsize", size, size, "-of", "GTiff", source,
                                   "/vsimem/coverage.tif"},
                                  setup.Server->Root());
        std::filesystem::remove_all(cache);
    }
}
BENCHMARK(BM_GetCoverage4096_GdalTranslate)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
