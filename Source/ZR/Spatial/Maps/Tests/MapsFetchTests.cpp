/*
 * Drives tile, WMTS, WMS and WCS map services against two local test servers and checks both what
 * the caller receives and what the servers were asked. The fixture starts the servers once for the
 * suite and gives each test an empty folder, so server logs are shared between tests while tile
 * caches are not. Helpers turn a URL into a service, a service into a tile request and a response
 * into bytes. The tests then compare those bytes, the cache files, the request logs, GDAL's output
 * and the error texts. Several checks count log lines, so where a request stands relative to a
 * count matters.
 */
#include "MapsTestSupport.h"

#include "TileRequestImpl.h"

#include <Platform/Logger.h>
#include <Platform/Threading/AsyncTask.h>
#include <Wcs/WcsCapabilities.h>
#include <Wcs/WcsFetcher.h>

#include <ZrTesting/MapTileServer.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/WmsTestServer.h>

namespace {

using namespace MapsTests;
using ZR::Interfaces::IMapService;
using ZR::Interfaces::IOgcMapService;
using ZrTesting::ErrorCodeOf;

// Ours and GDAL's GeoTIFF: the same pixel size, origins on one pixel grid, and equal pixels
// (the bands both have) over the window they share.
const char* CompareScript = R"(
import sys
from osgeo import gdal
ours, theirs = gdal.Open(sys.argv[1]), gdal.Open(sys.argv[2])
a, b = ours.GetGeoTransform(), theirs.GetGeoTransform()
if abs(a[1] - b[1]) > 1e-6 * abs(b[1]) or abs(a[5] - b[5]) > 1e-6 * abs(b[5]) or a[2] or a[4]:
    sys.exit("pixel size %r against %r" % (a, b))
dx, dy = (b[0] - a[0]) / a[1], (b[3] - a[3]) / a[5]
if abs(dx - round(dx)) > 1e-3 or abs(dy - round(dy)) > 1e-3:
    sys.exit("origins off the grid: %r against %r" % (a, b))
dx, dy = int(round(dx)), int(round(dy))
x0, y0 = max(0, dx), max(0, dy)
x1 = min(ours.RasterXSize, dx + theirs.RasterXSize)
y1 = min(ours.RasterYSize, dy + theirs.RasterYSize)
if x1 - x0 < 16 or y1 - y0 < 16:
    sys.exit("common window %d x %d" % (x1 - x0, y1 - y0))
for band in range(1, min(ours.RasterCount, theirs.RasterCount) + 1):
    mine = ours.GetRasterBand(band).ReadRaster(x0, y0, x1 - x0, y1 - y0)
    other = theirs.GetRasterBand(band).ReadRaster(x0 - dx, y0 - dy, x1 - x0, y1 - y0)
    if mine != other:
        sys.exit("band %d differs" % band)
print("same %d x %d, EPSG %s" % (x1 - x0, y1 - y0, ours.GetSpatialRef().GetAuthorityCode(None)))
)";

// The server pointers are static because the suite-level hooks have no fixture object to store
// them in. Both are set together or not at all, which lets SetUp test just one of them for null.
class MapsFetch : public ::testing::Test {
protected:
    // Returning early leaves both pointers null. Nothing is reported here; SetUp turns the null
    // into a failure of each test.
    static void SetUpTestSuite() {
        if (!MapServicesTests::ToolsAvailable() || !MapServicesTests::WmsTestServer::Available())
            return;
        s_tiles = new MapServicesTests::MapTileServer();
        s_ogc = new MapServicesTests::WmsTestServer();
        // Both servers have to exist by now, since the capabilities document embeds both of their
        // addresses. It is written below the tile server's root, so that server hands it out under
        // /wmts/, and the folder has to be there before the file can be written.
        std::filesystem::create_directories(s_tiles->Root() / "wmts");
        detail::WriteWholeFile(s_tiles->Root() / "wmts" / "WMTSCapabilities.xml",
                               Document("wmts-capabilities.xml", s_tiles->Url(""), s_ogc->Base()));
    }
    // Deleting null is harmless, so this also works when the suite never started its servers.
    // Clearing the pointers lets a repeated run in the same process start from the same state.
    static void TearDownTestSuite() {
        delete s_tiles;
        delete s_ogc;
        s_tiles = nullptr;
        s_ogc = nullptr;
    }
    void SetUp() override {
        // The null test comes first because s_ogc is null whenever s_tiles is. A fatal failure
        // here makes GoogleTest skip the test body, so the tests use both pointers without
        // checking them again.
        if (s_tiles == nullptr || !s_ogc->IsRunning())
            FAIL() << "nginx, gdal-bin or python3-gdal is missing";
        // A new folder for each test means every cache starts empty, which the expectations about
        // first downloads depend on.
        m_folder = detail::MakeTemporaryFolder("zr-maps-fetch-");
    }
    void TearDown() override {
        // The error_code overload reports a failed removal through its argument instead of
        // throwing, so cleanup cannot fail a test. It also runs after a failed SetUp, when
        // m_folder is still an empty path.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // The path is a template with {z}, {x} and {y} that is appended to the tile server's address.
    // A null cache gives a service that downloads every tile and has no cache path.
    Core::Ptr<IMapService> Tms(const std::string& path, const char* cache) {
        Core::Ptr<IMapService> service;
        Check([&](Core::IErrorCode** e) {
            return ZRSpatialMaps_CreateCachedMapServiceFromTmsUrl(
                Registry().GetRaw(), cache, s_tiles->Url(path).c_str(), 3857, service.GetAddressOf(), e);
        });
        return service;
    }
    // Each call makes the service download the capabilities document, and the WMTS test counts
    // those downloads. Layer and matrix set are the same ones GDAL is given there, so both read
    // the same tiles.
    Core::Ptr<IMapService> Wmts(const char* cache) {
        Core::Ptr<IMapService> service;
        Check([&](Core::IErrorCode** e) {
            return ZRSpatialMaps_CreateCachedMapServiceFromWmtsUrl(Registry().GetRaw(), cache, WmtsUrl().c_str(),
                                                                   "rest", nullptr, "image/png", "GoogleMapsCompatible",
                                                                   service.GetAddressOf(), e);
        });
        return service;
    }
    static std::string WmtsUrl() { return s_tiles->Url("/wmts/WMTSCapabilities.xml"); }
    // The order is zoom, column, row, so (3, 5, 2) stands for /3/5/2.png on the server. The
    // request can already be complete when it is returned, as happens when the tile lies in the
    // cache.
    static Core::Ptr<ZR::Interfaces::ITileRequest> Tile(const Core::Ptr<IMapService>& service, int z, int x, int y) {
        Core::Ptr<ZR::Interfaces::ITileRequest> request;
        Check([&](Core::IErrorCode** e) { return service->_abi_GetTile(z, x, y, request.GetAddressOf(), e); });
        return request;
    }
    // Copies by pointer and size, because image data contains zero bytes at which a C string would
    // end. The copy also stays usable after the response is released.
    static std::string Bytes(const Core::Ptr<ZR::Interfaces::ITileResponse>& response) {
        auto* data = dynamic_cast<ZR::Interfaces::ITileResponse1*>(response.GetRaw());
        return std::string(reinterpret_cast<const char*>(data->_abi_GetTileData(nullptr)),
                           data->_abi_GetTileDataSize(nullptr));
    }

    static MapServicesTests::MapTileServer* s_tiles;
    static MapServicesTests::WmsTestServer* s_ogc;
    std::filesystem::path m_folder;
};

MapServicesTests::MapTileServer* MapsFetch::s_tiles = nullptr;
MapServicesTests::WmsTestServer* MapsFetch::s_ogc = nullptr;

// Follows one tile from server to cache file and back, then tries three answers that must leave no
// file: a 404, a wrong content type, and a right content type with a wrong body. Cache paths are
// read from the request itself, so the test does not depend on how the cache names its files.
TEST_F(MapsFetch, DownloadsGoToTheCacheOnlyWhenGood) {
    const std::string cache = (m_folder / "cache").string();
    const auto service = Tms("/{z}/{x}/{y}.png", cache.c_str());
    const auto request = Tile(service, 3, 5, 2);
    // Whether a download is pending and where its file would go are asked of the implementation
    // class, hence the cast.
    auto* impl = dynamic_cast<ZR::Spatial::Maps::impl::TileRequestImpl*>(request.GetRaw());
    ASSERT_TRUE(impl->HasDownload());
    const std::string path = impl->GetCachePath();
    // rfind with start position 0 can match only at the beginning, so a result of 0 means the path
    // starts with the cache folder.
    EXPECT_EQ(path.rfind(cache + "/", 0), 0u) << path;
    const auto response = ZR::Spatial::Maps::impl::GetResponseChecked(request.GetRaw());
    EXPECT_TRUE(request->IsCompleted());
    EXPECT_FALSE(request->IsCancelled());
    ASSERT_NE(response->GetHttpResponse(), nullptr);
    EXPECT_EQ(response->GetHttpResponse()->GetStatusCode(), 200);
    const std::string served = detail::ReadWholeFile(s_tiles->Root() / "3" / "5" / "2.png");
    EXPECT_EQ(Bytes(response), served);
    EXPECT_EQ(detail::ReadWholeFile(path), served);
    // Waits instead of counting at once, because nginx writes its log line after it has answered.
    EXPECT_TRUE(s_tiles->WaitForRequest("GET /3/5/2.png 200 \"DEZuvIzudur/2.0\""));

    // A second service on the same cache serves the tile from its file.
    const auto again = Tile(Tms("/{z}/{x}/{y}.png", cache.c_str()), 3, 5, 2);
    // The second service was a temporary and is gone by now, so the request has to work without
    // the caller holding its service. With the file present there is nothing to download and the
    // request is complete before a response is asked for.
    EXPECT_FALSE(dynamic_cast<ZR::Spatial::Maps::impl::TileRequestImpl*>(again.GetRaw())->HasDownload());
    EXPECT_TRUE(again->IsCompleted());
    const auto cached = ZR::Spatial::Maps::impl::GetResponseChecked(again.GetRaw());
    // A null HTTP response is how a caller can tell a cached tile from a downloaded one.
    EXPECT_EQ(cached->GetHttpResponse(), nullptr);
    EXPECT_EQ(Bytes(cached), served);
    // Still one request after two services have delivered the tile. The space at the end of the
    // pattern closes the path. The server is shared by the suite, so tests that fetch this tile
    // belong after this one.
    EXPECT_EQ(s_tiles->CountRequests("GET /3/5/2.png "), 1u);
    // Without the cache every tile is a download with no cache path.
    const auto plain = Tile(Tms("/{z}/{x}/{y}.png", nullptr), 3, 5, 2);
    EXPECT_TRUE(dynamic_cast<ZR::Spatial::Maps::impl::TileRequestImpl*>(plain.GetRaw())->HasDownload());
    EXPECT_EQ(dynamic_cast<ZR::Spatial::Maps::impl::TileRequestImpl*>(plain.GetRaw())->GetCachePath(), "");

    // 404: delivered, nothing stored, the folder made.
    const std::string otherCache = (m_folder / "other").string();
    const auto missing = Tile(Tms("/{z}/{x}/{y}.png", otherCache.c_str()), 3, 0, 0);
    // The path is known before the download runs, so it can be compared with the disk afterwards.
    const std::string missingPath =
        dynamic_cast<ZR::Spatial::Maps::impl::TileRequestImpl*>(missing.GetRaw())->GetCachePath();
    const auto notFound = ZR::Spatial::Maps::impl::GetResponseChecked(missing.GetRaw());
    // An HTTP error status is not an error of the call: the response arrives and carries the 404
    // for the caller to inspect.
    EXPECT_EQ(notFound->GetHttpResponse()->GetStatusCode(), 404);
    EXPECT_FALSE(std::filesystem::exists(missingPath));
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(missingPath).parent_path()));
    // 200 with a content type that is no image: not stored either.
    const auto html = Tile(Tms("/ct/html/{z}/{x}/{y}.png", otherCache.c_str()), 3, 5, 2);
    const std::string htmlPath = dynamic_cast<ZR::Spatial::Maps::impl::TileRequestImpl*>(html.GetRaw())->GetCachePath();
    EXPECT_EQ(ZR::Spatial::Maps::impl::GetResponseChecked(html.GetRaw())->GetHttpResponse()->GetStatusCode(), 200);
    EXPECT_FALSE(std::filesystem::exists(htmlPath));
    // 200 as image/png with a page for a body: not stored, so the next request asks again.
    std::filesystem::create_directories(s_tiles->Root() / "page" / "3" / "5");
    detail::WriteWholeFile(s_tiles->Root() / "page" / "3" / "5" / "2.png", "<html><body>busy</body></html>");
    const auto page = Tile(Tms("/page/{z}/{x}/{y}.png", otherCache.c_str()), 3, 5, 2);
    const std::string pagePath = dynamic_cast<ZR::Spatial::Maps::impl::TileRequestImpl*>(page.GetRaw())->GetCachePath();
    const auto pageResponse = ZR::Spatial::Maps::impl::GetResponseChecked(page.GetRaw());
    EXPECT_EQ(pageResponse->GetHttpResponse()->GetStatusCode(), 200);
    // The header claims an image, so a test of the content type alone would have let this page
    // into the cache. What keeps it out must be the body.
    EXPECT_STREQ(pageResponse->GetHttpResponse()->GetHeader("Content-Type"), "image/png");
    EXPECT_FALSE(std::filesystem::exists(pagePath));
    const auto pageAgain = Tile(Tms("/page/{z}/{x}/{y}.png", otherCache.c_str()), 3, 5, 2);
    // A stored page would have made this request complete at once, as the cached tile did above. A
    // pending download shows that the bad answer was not remembered.
    EXPECT_TRUE(dynamic_cast<ZR::Spatial::Maps::impl::TileRequestImpl*>(pageAgain.GetRaw())->HasDownload());
}

// The cancel comes before any response is asked for, and there is no cache that could have
// completed the request early. The blocking and the asynchronous call must both refuse with the
// same text.
TEST_F(MapsFetch, CancelledDownloadsRefuseTheirResponse) {
    const auto request = Tile(Tms("/{z}/{x}/{y}.png", nullptr), 4, 10, 5);
    request->Cancel();
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) {
                  Core::Ptr<ZR::Interfaces::ITileResponse> response;
                  return request->_abi_GetResponse(response.GetAddressOf(), e);
              }),
              "Request was already cancelled");
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) {
                  Core::Ptr<Platform::Interfaces::IAsyncTask> task;
                  return request->_abi_GetResponseAsync(task.GetAddressOf(), e);
              }),
              "Request was already cancelled");
}

// Builds images from tiles at two zooms, rebuilds them from the cache alone, and finally compares
// them with GDAL's. GDAL has to come last: it fetches from the same server and would add lines to
// the log whose length is checked before it.
TEST_F(MapsFetch, WmtsImageEqualsGdalTranslateAndIsCachedOnce) {
    const std::string cache = (m_folder / "cache").string();
    // An extent in metres over the served tiles (45..90 E, 41..66.5 N): tile (5, 2) at zoom 3,
    // tiles 10 and 11 by 4 and 5 at zoom 4.
    const double ulx = 5300000, uly = 9700000, lrx = 9800000, lry = 5400000;
    // This is the very file the server hands out, so the service made from memory describes the
    // same layer as the one made from the URL.
    const std::string capabilities = detail::ReadWholeFile(s_tiles->Root() / "wmts" / "WMTSCapabilities.xml");
    // fromCapabilities: the capabilities form, which sends nothing to make the service.
    auto run = [&](int zoom, const std::string& name, bool fromCapabilities, bool twoPass = false) {
        Core::Ptr<IMapService> service;
        if (fromCapabilities)
            Check([&](Core::IErrorCode** e) {
                // Matrix set and format are left null here, while the URL form names them. The
                // later checks therefore also show that the service's own choice leads to the same
                // cached tiles.
                return ZRSpatialMaps_CreateCachedMapServiceFromWmtsCapabilities(
                    Registry().GetRaw(), cache.c_str(), capabilities.data(), capabilities.size(), "rest", nullptr,
                    nullptr, nullptr, service.GetAddressOf(), e);
            });
        else
            service = Wmts(cache.c_str());
        Core::Ptr<Pixmill::ITiffImage> image;
        Check([&](Core::IErrorCode** e) {
            // Box takes west, south, east, north, so the corner values are not passed in the order
            // of their declaration.
            const auto box = Box(ulx, lry, lrx, uly);
            return twoPass ? service->_abi_GetImageTwoPass(zoom, box.GetRaw(), image.GetAddressOf(), e)
                           : service->_abi_GetImage(zoom, box.GetRaw(), image.GetAddressOf(), e);
        });
        EXPECT_EQ(image->GetEpsg(), 3857);
        const std::filesystem::path file = m_folder / name;
        EXPECT_TRUE(image->SaveToFile(file.c_str()));
        return file;
    };
    // A tile at zoom 3 is 40075016.7 / 8 = 5009377.1 m wide. The west edge gives (5300000 +
    // 20037508.3) / 5009377.1 = 5.06 and the east edge 5.96, so column 5 alone is needed. At zoom
    // 4 the same edges give 10.12 and 11.91, hence two columns, and likewise two rows.
    const std::filesystem::path ours3 = run(3, "ours3.tif", false);
    const std::filesystem::path ours4 = run(4, "ours4.tif", false);
    for (const char* line : {"GET /3/5/2.png 200", "GET /4/10/4.png 200", "GET /4/10/5.png 200", "GET /4/11/4.png 200",
                             "GET /4/11/5.png 200"})
        EXPECT_TRUE(s_tiles->WaitForRequest(std::string(line) + " \"DEZuvIzudur/2.0\"")) << line;
    // Both url-form services asked for the capabilities (nginx logs after answering: bounded wait).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The two expected lines come from the two run calls above. They have to be in the log before
    // its length is taken below, or a late line would look like a request made by the cached runs.
    while (s_tiles->CountRequests("GET /wmts/WMTSCapabilities.xml 200 \"HttpClient/1.0\"") < 2) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // Again from the cache, one pass and two: nginx sees nothing at all.
    const std::size_t before = s_tiles->AccessLines().size();
    // Whole files are compared, not just pixels, so writing the same image twice must give
    // identical bytes.
    EXPECT_EQ(detail::ReadWholeFile(run(3, "second3.tif", true)), detail::ReadWholeFile(ours3));
    EXPECT_EQ(detail::ReadWholeFile(run(4, "second4.tif", true)), detail::ReadWholeFile(ours4));
    // The two-pass call has to give the same file as the single pass, also from cached tiles.
    EXPECT_EQ(detail::ReadWholeFile(run(4, "twopass4.tif", true, true)), detail::ReadWholeFile(ours4));
    EXPECT_EQ(s_tiles->AccessLines().size(), before);

    for (int zoom = 3; zoom <= 4; ++zoom) {
        const std::filesystem::path theirs = m_folder / ("gdal" + std::to_string(zoom) + ".tif");
        // The -projwin option wants upper left and then lower right, which is the order of the
        // four variables and differs from Box.
        const auto gdal = ZrTesting::RunCommand(
            {"/usr/bin/gdal_translate", "-q", "-projwin", std::to_string(ulx), std::to_string(uly), std::to_string(lrx),
             std::to_string(lry),
             "WMTS:" + WmtsUrl() + ",layer=rest,tilematrixset=GoogleMapsCompatible,zoom_level=" + std::to_string(zoom),
             theirs.string()},
            true);
        ASSERT_EQ(gdal.status, 0) << gdal.output;
        const std::filesystem::path ours = zoom == 3 ? ours3 : ours4;
        // The two programs may cut the extent at different pixels, so the script compares only the
        // shared window. If GDAL's image starts 3 pixels further right, dx is 3, and ours is read
        // from column 3 while GDAL's is read from column 0. A mismatch ends the script with a
        // message and a nonzero status.
        const auto compared =
            ZrTesting::RunPython(CompareScript, {ours.string(), theirs.string()}, {std::nullopt, true});
        EXPECT_EQ(compared.status, 0) << zoom << ": " << compared.output;
        // The script prints this text only after all bands matched, and the code comes from our
        // file, not from GDAL's.
        EXPECT_NE(compared.output.find("EPSG 3857"), std::string::npos) << compared.output;
    }
}

// The tiles are in EPSG:3857, but with a target CRS both the box passed in and the image returned
// are in degrees, with longitude as x.
TEST_F(MapsFetch, ImagesInATargetCrsAreReprojectedAndCut) {
    const std::string cache = (m_folder / "cache").string();
    const auto service = Wmts(cache.c_str());
    service->SetTargetCrs(Crs(4326).GetRaw());
    Core::Ptr<Pixmill::ITiffImage> image;
    Check([&](Core::IErrorCode** e) {
        return service->_abi_GetImage(4, Box(50, 45, 85, 60).GetRaw(), image.GetAddressOf(), e);
    });
    EXPECT_EQ(image->GetEpsg(), 4326);
    Core::Ptr<Pixmill::ITransform> transform;
    ASSERT_TRUE(image->GetTransform(transform.GetAddressOf()));
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0, z = 0;
    transform->PixelToWorld(0, 0, &x0, &y0, &z);
    // Pixel (width, height) is one past the last pixel, so it maps to the outer lower right
    // corner, just as (0, 0) maps to the outer upper left one.
    transform->PixelToWorld(image->GetWidth(), image->GetHeight(), &x1, &y1, &z);
    // The window of the extent, to a pixel of the zoom (about 0.09 degrees).
    EXPECT_NEAR(x0, 50, 0.1);
    EXPECT_NEAR(y0, 60, 0.1);
    EXPECT_NEAR(x1, 85, 0.1);
    EXPECT_NEAR(y1, 45, 0.1);
    // Inside the served data every pixel is the fixture's colour (200, 100, 50).
    Pixmill::ImageBase pixels(Core::Ptr<Pixmill::IImage>(image.GetRaw()));
    // The middle is near 67.5 E, 52.5 N, well inside the served area of 45 to 90 E and 41 to 66.5
    // N, so no empty border can be hit.
    const std::uint8_t* middle = pixels.GetPixelAddress(pixels.Width() / 2, pixels.Height() / 2);
    EXPECT_EQ(middle[0], 200);
    EXPECT_EQ(middle[1], 100);
    EXPECT_EQ(middle[2], 50);
    // Tile numbers beyond 32 bits never reach the fetcher.
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) {
                  Core::Ptr<ZR::Interfaces::ITileRequest> request;
                  // 1 << 33 is 8589934592, whose low 32 bits are all zero. Plain narrowing would
                  // turn it into column 0, an ordinary tile, so the range has to be checked before
                  // the conversion.
                  return service->_abi_GetTile(4, std::int64_t{1} << 33, 0, request.GetAddressOf(), e);
              }),
              "Tile column or row does not fit 32 bits");
}

TEST_F(MapsFetch, CapabilitiesDownloadFailuresNameTheRedactedUrl) {
    // No such file is on the server, so the download fails. The query carries a value that must
    // not reach the message.
    const std::string url = s_tiles->Url("/none.xml?key=secret");
    const std::string message = ErrorCodeOf([&](Core::IErrorCode** e) {
        Core::Ptr<IMapService> service;
        return ZRSpatialMaps_CreateMapServiceFromWmsUrl(Registry().GetRaw(), url.c_str(), nullptr, nullptr, "image/png",
                                                        4326, service.GetAddressOf(), e);
    });
    EXPECT_EQ(message.rfind("Failed to download wms caps from http://", 0), 0u) << message;
    EXPECT_NE(message.find("/none.xml"), std::string::npos) << message;
    // The parameter's name stays readable and only its value is removed, so the message still
    // shows which URL was meant.
    EXPECT_NE(message.find("key="), std::string::npos) << message;
    EXPECT_EQ(message.find("secret"), std::string::npos) << message;
    // User information is refused before anything is sent.
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) {
                  Core::Ptr<IMapService> service;
                  return ZRSpatialMaps_CreateMapServiceFromWmtsUrl(Registry().GetRaw(),
                                                                   "http://u:p@127.0.0.1:9/caps.xml", "rest", nullptr,
                                                                   nullptr, nullptr, service.GetAddressOf(), e);
              }),
              "Invalid URL: user information in the authority is not supported");
}

// Fetches an image through WMS, then data through WCS tasks, where the layer name selects how the
// test server behaves. Failures must show up in the finished task's status and message, not as an
// error from starting it.
TEST_F(MapsFetch, MapImagesAndDataTasks) {
    Core::Ptr<IMapService> wms;
    Check([&](Core::IErrorCode** e) {
        return ZRSpatialMaps_CreateMapServiceFromWmsUrl(
            Registry().GetRaw(), (s_ogc->Base() + "/wms?SERVICE=WMS&REQUEST=GetCapabilities").c_str(), "B", nullptr,
            "image/png", 4326, wms.GetAddressOf(), e);
    });
    // The cast yields a plain pointer that owns nothing; wms has to stay alive as long as ogc is
    // used.
    auto* ogc = dynamic_cast<IOgcMapService*>(wms.GetRaw());
    Core::Ptr<Pixmill::ITiffImage> image;
    Check([&](Core::IErrorCode** e) {
        // 64 x 32 pixels over 10 x 5 degrees is 6.4 pixels per degree both ways, so the image is
        // not stretched.
        return ogc->_abi_GetMapImage(64, 32, Box(0, 0, 10, 5).GetRaw(), image.GetAddressOf(), e);
    });
    EXPECT_EQ(image->GetWidth(), 64);
    EXPECT_EQ(image->GetHeight(), 32);
    // The service was made for EPSG:4326 yet asks in CRS:84. The count has to stand before the WCS
    // part, which sends CRS:84 requests to the same server.
    EXPECT_EQ(s_ogc->CountRequests("CRS=CRS:84"), 1u) << ::testing::PrintToString(s_ogc->Requests());

    Core::Ptr<IMapService> wcs;
    Check([&](Core::IErrorCode** e) {
        return ZRSpatialMaps_CreateMapServiceFromWcsUrl(
            Registry().GetRaw(), (s_ogc->Base() + "/wcs?SERVICE=WCS&REQUEST=GetCapabilities").c_str(), "dem", "GeoTIFF",
            4326, wcs.GetAddressOf(), e);
    });
    auto* coverage = dynamic_cast<IOgcMapService*>(wcs.GetRaw());
    // Starting the task must succeed for every layer, as Check covers only that call. The task is
    // returned after it has finished, so callers can read status, message and value directly. A
    // null layer names none in the call; the service itself was made for "dem".
    auto waitFor = [&](const char* layer) {
        Core::Ptr<Platform::Interfaces::IAsyncTask> task;
        Check([&](Core::IErrorCode** e) {
            return coverage->_abi_GetDataAsync(layer, 16, 16, Box(10, 40, 20, 50).GetRaw(), nullptr,
                                               task.GetAddressOf(), e);
        });
        Platform::Threading::AsyncTask value(task);
        value.WaitProcessingMessages();
        return value;
    };
    const auto good = waitFor(nullptr);
    EXPECT_EQ(good.GetStatus(), Platform::Interfaces::Completed);
    const auto bytes = Platform::Threading::AsyncTaskWithResultBase<Data::Interfaces::IArray>(good).GetValue();
    ASSERT_TRUE(bytes);
    EXPECT_GT(bytes->GetSize(), 100u);
    const auto failed = waitFor("status500");
    EXPECT_EQ(failed.GetStatus(), Platform::Interfaces::Failed);
    // A plain HTTP failure gives the bare sentence with the service's name. Only a readable
    // exception report adds a colon and its own text, as the next case shows.
    EXPECT_EQ(failed.GetErrorMessage(), std::string("Failed to download data from WCS service ") + wcs->GetName());
    // An exception report with status 200 is a failure with the report's text.
    const auto refused = waitFor("xmlerror");
    EXPECT_EQ(refused.GetStatus(), Platform::Interfaces::Failed);
    EXPECT_EQ(refused.GetErrorMessage(),
              std::string("Failed to download data from WCS service ") + wcs->GetName() + ": no such coverage");
    // A report nested deeper than the limit is no report the service can read: it stays the
    // answer's data, and the parser never recurses through it.
    const auto deep = waitFor("deepxml");
    EXPECT_EQ(deep.GetStatus(), Platform::Interfaces::Completed) << deep.GetErrorMessage();
    // A server that refuses CRS:84 is asked once more with EPSG:4326.
    const auto retried = waitFor("epsgonly");
    EXPECT_EQ(retried.GetStatus(), Platform::Interfaces::Completed) << retried.GetErrorMessage();
    const auto coverageBytes =
        Platform::Threading::AsyncTaskWithResultBase<Data::Interfaces::IArray>(retried).GetValue();
    ASSERT_TRUE(coverageBytes);
    EXPECT_GT(coverageBytes->GetSize(), 100u);
    const std::vector<std::string> requests = s_ogc->Requests();
    // The log also holds the requests of the other layers, so those for this one are picked out in
    // their logged order. Exactly two means one refusal and one retry, with no further attempts.
    std::vector<std::string> asked;
    for (const std::string& line : requests)
        if (line.find("epsgonly") != std::string::npos)
            asked.push_back(line);
    ASSERT_EQ(asked.size(), 2u) << ::testing::PrintToString(requests);
    EXPECT_NE(asked[0].find("CRS=CRS:84"), std::string::npos) << asked[0];
    EXPECT_NE(asked[1].find("CRS=EPSG:4326"), std::string::npos) << asked[1];
}

// Calls the service object directly, catches its log lines through a hook, and checks that a
// failed download is logged once, with the same text the caller gets.
TEST_F(MapsFetch, FailedMapDownloadsWriteOneErrorLine) {
    // A service of this program's own copy of the library code, so that the test's log hook sees its lines.
    MapServices::Wcs::impl::WcsCapabilities capabilities;
    // The document is filled with the test server's address, so the coverage parsed from it leads
    // to that server.
    capabilities.Parse(Document("wcs-capabilities.xml", s_ogc->Base()));
    Core::Ptr<MapServices::Wcs::impl::WcsLayerImpl> broken;
    for (const auto& coverage : capabilities.Coverages)
        if (coverage->Name == "status500")
            broken = coverage;
    // Stops here if the document has no such coverage, since the fetcher is built from this
    // pointer.
    ASSERT_TRUE(broken);
    auto service = Core::MakeObject<ZR::Spatial::Maps::impl::WcsServiceImpl>(
        Core::MakeObject<MapServices::Wcs::impl::WcsFetcher>(broken), Crs(4326));
    struct Line {
        std::int32_t Level;
        std::string Function, File, Message;
        std::int32_t Number;
    };
    // Static because the hook is a lambda without captures, which can reach a static local but not
    // an ordinary one. It outlives the test, so it is cleared before use in case the test is run
    // again in the same process.
    static std::vector<Line> lines;
    lines.clear();
    const auto previous = Platform::Logger::SetLogHook(
        [](std::int32_t level, const char* function, const char* file, std::int32_t number, const char* message) {
            // The text is copied into strings, so the lines do not depend on how long the hook's
            // pointers stay valid. Message comes before number here to follow the order of Line's
            // fields, unlike the hook's parameters.
            lines.push_back({level, function, file, message, number});
        });
    Core::Ptr<Pixmill::ITiffImage> image;
    const std::string message = ErrorCodeOf([&](Core::IErrorCode** e) {
        return service->_abi_GetMapImage(16, 16, Box(0, 40, 10, 50).GetRaw(), image.GetAddressOf(), e);
    });
    // Restored before the first check on the outcome, because a failing ASSERT returns from the
    // test and would leave the hook installed for later tests.
    Platform::Logger::SetLogHook(previous);
    EXPECT_EQ(message, "Failed to download data from WCS service " + std::string(service->GetName()));
    std::vector<Line> errors;
    // Other lines may be logged during the download. Only those with exactly the caller's message
    // count, and there must be one, however many layers the error passed through.
    for (const Line& line : lines)
        if (line.Message == message)
            errors.push_back(line);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].Level, Platform::Logger::LevelError);
    // Number, file and function are fixed texts and values, not taken from the build, so a change
    // to what the library logs has to be repeated here.
    EXPECT_EQ(errors[0].Number, 583);
    EXPECT_EQ(errors[0].File, "Source/ZR/Spatial/Maps/Maps");
    EXPECT_EQ(errors[0].Function,
              "ZR::Spatial::Maps::impl::GenericOgcMapServiceT<struct ZR::Interfaces::IOgcMapService>::"
              "GetMap::<lambda_1>::operator ()");
}

} // namespace
