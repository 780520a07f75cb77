// WMS: reading a 5 MB capabilities document against `gdalinfo` opening the same file through
// GDAL's WMS driver, and a 4096 x 4096 GetMap through the fetcher (cache off) against
// `gdal_translate` through GDAL's WMS driver from the same local server, in one run.
// The gdal programs' times include their process start.
#include <ZrTesting/MapTileServer.h>
#include <ZrTesting/WmsTestServer.h>

#include <Pixmill/Interfaces.h>
#include <Platform/Threading/ThreadHelpers.h>
#include <Wms/CreateWmsRequest.h>
#include <Wms/WmsCapabilities.h>
#include <Wms/WmsFetcher.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using MapServices::LonLatBox;

// Sets the size of the document: at roughly 700 bytes a layer, 7000 layers come to about 5 MB.
constexpr int Layers = 7000;
constexpr int MapSize = 4096;

// Builds one root layer with all generated layers as its children. Each child has its own CRS,
// boxes, style and legend, so a parser has nested elements to read for every layer. The base
// address goes into both operations and the legend links, which therefore point back to the local
// server.
std::string BigCapabilities(const std::string& base) {
    std::string text = R"(<?xml version="1.0" encoding="UTF-8"?>
<WMS_Capabilities version="1.3.0" xmlns="http://www.opengis.net/wms" xmlns:xlink="http://www.w3.org/1999/xlink">
<Service><Name>WMS</Name><Title>Big</Title></Service><Capability><Request>
<GetCapabilities><Format>text/xml</Format><DCPType><HTTP><Get><OnlineResource xlink:type="simple" xlink:href=")" +
                       base + R"(/wms?"/></Get></HTTP></DCPType></GetCapabilities>
<GetMap><Format>image/png</Format><DCPType><HTTP><Get><OnlineResource xlink:type="simple" xlink:href=")" +
                       base + R"(/wms?"/></Get></HTTP></DCPType></GetMap></Request>
<Exception><Format>XML</Format></Exception>
<Layer><Title>World</Title><CRS>CRS:84</CRS><CRS>EPSG:4326</CRS>
<EX_GeographicBoundingBox><westBoundLongitude>-180</westBoundLongitude><eastBoundLongitude>180</eastBoundLongitude>
<southBoundLatitude>-85</southBoundLatitude><northBoundLatitude>85</northBoundLatitude></EX_GeographicBoundingBox>
)";
    for (int i = 0; i < Layers; ++i) {
        const std::string n = std::to_string(i);
        text += "<Layer queryable=\"1\"><Name>layer_" + n + "</Name><Title>Layer number " + n +
                "</Title><Abstract>A generated layer for the capabilities benchmark</Abstract>"
                "<CRS>EPSG:3857</CRS><EX_GeographicBoundingBox><westBoundLongitude>-10</westBoundLongitude>"
                "<eastBoundLongitude>10</eastBoundLongitude><southBoundLatitude>-5</southBoundLatitude>"
                "<northBoundLatitude>5</northBoundLatitude></EX_GeographicBoundingBox>"
                "<BoundingBox CRS=\"CRS:84\" minx=\"-10\" miny=\"-5\" maxx=\"10\" maxy=\"5\"/>"
                "<Style><Name>default</Name><Title>Default</Title><LegendURL width=\"20\" height=\"20\">"
                "<Format>image/png</Format><OnlineResource xlink:type=\"simple\" xlink:href=\"" +
                base + "/legend?layer=" + n + "\"/></LegendURL></Style></Layer>\n";
    }
    // Closes the root layer, which was opened before the loop and stays open around the children.
    return text + "</Layer></Capability></WMS_Capabilities>\n";
}

struct Setup {
    // The order matters: the data folder is set before the server starts, and the document needs
    // the server's address. The text is kept in memory for our parser and also written under the
    // server's root for gdalinfo.
    Setup() {
#ifdef ZR_BENCH_TESTING_DATA
        // The last argument 0 keeps a folder that is already set in the environment.
        setenv("ZR_TESTING_DATA_DIR", ZR_BENCH_TESTING_DATA, 0);
#endif
        Server = std::make_unique<MapServicesTests::WmsTestServer>();
        Document = BigCapabilities(Server->Base());
        File = Server->Root() / "big-capabilities.xml";
        MapServicesTests::detail::WriteWholeFile(File, Document);
    }
    std::unique_ptr<MapServicesTests::WmsTestServer> Server;
    std::string Document;
    std::filesystem::path File;
};

// The first benchmark to run builds the setup, and the others share it. Each calls this before its
// loop, so the start of the server is not timed.
Setup& Shared() {
    static Setup setup;
    return setup;
}

// Parses the text straight from memory, and the capabilities object is built and destroyed in
// every iteration. The file is read only in the gdalinfo benchmark.
void BM_Capabilities5MB_Ours(benchmark::State& state) {
    Setup& setup = Shared();
    for (auto _ : state) {
        MapServices::Wms::WmsCapabilities capabilities(setup.Document);
        benchmark::DoNotOptimize(capabilities.Layers.size());
    }
    // Both capabilities benchmarks count the same document size, so their bytes per second can be
    // compared directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * setup.Document.size()));
}
BENCHMARK(BM_Capabilities5MB_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Capabilities5MB_Gdalinfo(benchmark::State& state) {
    Setup& setup = Shared();
    // Each iteration starts a new process, so nothing parsed in one run is left in memory for the
    // next.
    for (auto _ : state)
        MapServicesTests::RunTool({"/usr/bin/gdalinfo", "-nomd", setup.File.string()}, setup.Server->Root());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * setup.Document.size()));
}
BENCHMARK(BM_Capabilities5MB_Gdalinfo)->Unit(benchmark::kMillisecond)->UseRealTime();

// The capabilities, layer, fetcher and request are made once before the loop, so an iteration
// covers only the fetch and the delivery of the image.
void BM_GetMap4096_Ours(benchmark::State& state) {
    Setup& setup = Shared();
    const MapServices::Wms::WmsCapabilities capabilities(setup.Server->Capabilities());
    const auto layer = capabilities.FindLayer("B");
    auto fetcher = Core::MakeObject<MapServices::Wms::impl::WmsFetcher>(layer);
    // Without this, iterations after the first could be answered from the cache instead of the
    // server.
    fetcher->SetCacheEnabled(false);
    Core::Ptr<MapServices::Interfaces::IServiceRequest> request;
    // Ten degrees across 4096 pixels is 409.6 pixels per degree on both axes, so the map is not
    // stretched.
    ZR::Spatial::Maps::impl::CreateWmsRequest(request, layer->ServiceUrl, {layer}, layer->Styles.at(0), "CRS:84",
                                              LonLatBox{{0, 0}, {10, 10}}, MapSize, MapSize, std::nullopt,
                                              std::nullopt);
    // Nothing here signals this event. It only gives the loop below something to wait on.
    Platform::Threading::AlertableEvent never;
    for (auto _ : state) {
        // -1 means no answer yet, 0 means the callback came without an image, and other values are
        // the width of the image. A failed request therefore ends the wait as well and is reported
        // below.
        int width = -1;
        // The callback writes to a local by reference, so the iteration must not end before it has
        // run. The int is not atomic either, so the callback has to run on this thread, during the
        // wait.
        fetcher->GetMapAsync({request, [&](Pixmill::IImage* image) { width = image ? image->GetWidth() : 0; }});
        while (width < 0)
            Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(never, 1, true, false);
        if (width != MapSize)
            state.SkipWithError("no map");
    }
}
BENCHMARK(BM_GetMap4096_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

// Asks for the same layer, box and size as the fetcher benchmark. The output goes to /vsimem, the
// memory of the gdal process, so writing a file to disk is not measured.
void BM_GetMap4096_GdalTranslate(benchmark::State& state) {
    Setup& setup = Shared();
    const std::string source = "WMS:" + setup.Server->Base() +
                               "/wms?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=B&CRS=CRS:84"
                               "&BBOX=0,0,10,10&FORMAT=image/png";
    // The size is passed as -outsize, because the source string gives only the box and no width or
    // height.
    const std::string size = std::to_string(MapSize);
    for (auto _ : state)
        MapServicesTests::RunTool(
            {"/usr/bin/gdal_translate", "-q", "-outsize", size, size, "-of", "GTiff", source, "/vsimem/map.tif"},
            setup.Server->Root());
}
BENCHMARK(BM_GetMap4096_GdalTranslate)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
