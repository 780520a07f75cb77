/*
 * Drives the WMS fetcher end to end against a WMS server run for the tests, with GDAL, curl and
 * cmp as outside references. The fixture parses the server's capabilities and makes a temporary
 * cache folder. Its helpers turn a layer into a fetcher, start a tile, map or raw data fetch, and
 * pump until the callback has filled a Seen record. Tests then compare that record, the files in
 * the cache folder and the requests the server logged. Request counts are read before and after a
 * step, because the log also holds earlier requests.
 */
#include <Core/Fnv.h>
#include <Core/ObjectImpl.h>
#include <MapServices/IServiceFetcher.h>
#include <MapServices/IWmsFetcher.h>
#include <Pixmill/Interfaces.h>
#include <Platform/Threading/ThreadHelpers.h>
#include <Wms/CreateWmsRequest.h>
#include <Wms/WmsCapabilities.h>
#include <Wms/WmsFetcher.h>
#include <Wms/WmsRequestImpl.h>

#include "FetchTestSupport.h"
#include <MapServices/Downloads.h>
#include <ZrTesting/Errors.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/MapTileServer.h>
#include <ZrTesting/WmsTestServer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <thread>

namespace {

using MapServices::LonLatBox;
using MapServices::Wms::WmsCapabilities;
using MapServices::Wms::impl::WmsFetcher;
using MapServices::Wms::impl::WmsLayerImpl;
namespace detail = MapServicesTests::detail;

using MapServicesTests::DataRecorder;
using MapServicesTests::ImageRecorder;
using MapServicesTests::PumpUntil;
using MapServicesTests::Seen;

// Builds a layer without a capabilities document, so a test can name any server address or layer.
// By default it has one default-constructed style. MapRequest reads Styles.at(0), which throws on
// an empty list, so a layer made with empty styles can't go through that helper.
Core::Ptr<WmsLayerImpl> HandMadeLayer(const std::string& url, const std::string& name,
                                      std::vector<MapServices::Wms::Style> styles = {MapServices::Wms::Style{}}) {
    // The empty box, box list, CRS list and dimension list mean such a layer brings no extent and
    // no time or elevation to its requests.
    return Core::MakeObject<WmsLayerImpl>(url, "", name, "", "", LonLatBox::Empty(),
                                          std::vector<MapServices::Wms::LayerBoundingBox>{}, std::vector<std::string>{},
                                          std::move(styles), std::vector<MapServices::Wms::Dimension>{});
}

// Makes a whole-map request for one layer in its first style, with the box always read as CRS:84.
// The time and elevation dimensions are taken from the layer at the moment of the call, so a
// selection made later needs a new request.
Core::Ptr<MapServices::Interfaces::IServiceRequest> MapRequest(const Core::Ptr<WmsLayerImpl>& layer,
                                                               const LonLatBox& box, int width, int height) {
    Core::Ptr<MapServices::Interfaces::IServiceRequest> request;
    ZR::Spatial::Maps::impl::CreateWmsRequest(request, layer->ServiceUrl, {layer}, layer->Styles.at(0), "CRS:84", box,
                                              width, height, layer->FindTimeDimension(),
                                              layer->FindElevationDimension());
    return request;
}

// A request of another kind than WMS.
class OtherRequest final : public Core::impl::ObjectImpl<MapServices::Interfaces::IServiceRequest> {
public:
    const LonLatBox& GetBoundingBox() const override { return m_box; }
    // A fixed value is enough, because the tests use this type just where the request must be
    // refused for its kind.
    std::uint64_t GetHash() const override { return 1; }

private:
    LonLatBox m_box = LonLatBox::Empty();
};

// gtest makes a new fixture object for each test, so the capabilities, and any time selected on
// their layers, start afresh with every test. Within one test, fetchers made for the same layer
// object share its state.
class WmsFetch : public MapServicesTests::WmsServerSuite {
protected:
    void SetUp() override {
        // FAIL() leaves just this function, but gtest doesn't run the test body after a fatal
        // failure in SetUp, so no test meets a null m_capabilities. TearDown still runs, then with
        // an empty path.
        if (!ServerRunning())
            FAIL() << "python3-gdal or gdal-bin is missing, or the WMS test server did not start";
        m_capabilities = std::make_unique<WmsCapabilities>(s_server->Capabilities(), s_server->Base() + "/wms?");
        m_cacheRoot = detail::MakeTemporaryFolder("zr-wmscache-");
    }
    void TearDown() override {
        // The overload with an error code doesn't throw on file system errors, so a folder that
        // can't be removed doesn't turn a passed test into a failed one.
        std::error_code ignored;
        std::filesystem::remove_all(m_cacheRoot, ignored);
    }

    // Sets the cache root before the fetcher is handed out, so its files land in the test's own
    // folder. Two fetchers made here for the same layer find each other's files, which the cache
    // tests rely on.
    Core::Ptr<WmsFetcher> Make(const Core::Ptr<WmsLayerImpl>& layer) {
        auto fetcher = Core::MakeObject<WmsFetcher>(layer);
        fetcher->SetCacheRoot(m_cacheRoot.string());
        return fetcher;
    }
    Core::Ptr<WmsFetcher> Make(const std::string& layerName) { return Make(m_capabilities->FindLayer(layerName)); }

    // Returns as soon as the pump sees a first call, so a second call that comes later isn't in
    // Calls yet. Tests that check for exactly one call mostly run Settle first. On a timeout the
    // expectation fails, but the record is still returned, with Calls at 0.
    std::shared_ptr<Seen> FetchTile(const Core::Ptr<WmsFetcher>& fetcher, int z, int x, int y) {
        auto seen = std::make_shared<Seen>();
        MapServices::TileRequest request = fetcher->FetchTileDataAsync(z, x, y, DataRecorder(seen));
        EXPECT_TRUE(request);
        EXPECT_TRUE(PumpUntil([&] { return seen->Calls > 0; }));
        return seen;
    }
    // Fetches through the path that decodes the answer to an image. A refused answer still has to
    // call back, with HasValue false, or the pump runs into its timeout.
    std::shared_ptr<Seen> GetMap(const Core::Ptr<WmsFetcher>& fetcher,
                                 const Core::Ptr<MapServices::Interfaces::IServiceRequest>& request) {
        auto seen = std::make_shared<Seen>();
        fetcher->GetMapAsync({request, ImageRecorder(seen)});
        EXPECT_TRUE(PumpUntil([&] { return seen->Calls > 0; }));
        return seen;
    }
    // Fetches the same kind of request as GetMap, but receives the body as it came. An error
    // document with status 200 therefore counts as a value here, while GetMap gives null for it.
    std::shared_ptr<Seen> GetData(const Core::Ptr<WmsFetcher>& fetcher,
                                  const Core::Ptr<MapServices::Interfaces::IServiceRequest>& request) {
        auto seen = std::make_shared<Seen>();
        fetcher->GetDataAsync({request, DataRecorder(seen)});
        EXPECT_TRUE(PumpUntil([&] { return seen->Calls > 0; }));
        return seen;
    }
    // Pumps a moment longer, so a second call of a callback would show.
    static void Settle() {
        // The condition is never true, so the pump runs for the full 100 ms.
        PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    }

    std::unique_ptr<WmsCapabilities> m_capabilities;
    // Root shared by the fetchers of one test and deleted with all its content in TearDown.
    std::filesystem::path m_cacheRoot;
};

// Checks the capabilities parser against a second reader of the same document. Sets are compared,
// so the order of the layers and names repeated in GDAL's output don't matter.
TEST_F(WmsFetch, GdalsWmsDriverListsTheSameLayers) {
    const std::string output =
        MapServicesTests::RunTool({"/usr/bin/gdalinfo", "WMS:" + s_server->Base() + "/wms?"}, s_server->Root());
    std::set<std::string> gdal;
    for (std::size_t at = output.find("&LAYERS="); at != std::string::npos; at = output.find("&LAYERS=", at + 1)) {
        // Skips the 8 characters of "&LAYERS=" and reads up to the next '&': "&LAYERS=B&STYLES="
        // gives "B". If no '&' follows, the length is huge and substr stops at the end of the
        // output.
        const std::size_t start = at + 8;
        gdal.insert(output.substr(start, output.find('&', start) - start));
    }
    std::set<std::string> ours;
    for (const auto& layer : m_capabilities->Layers)
        ours.insert(layer->Name);
    // GDAL also lists the named group A; only leaves are drawable layers here.
    std::set<std::string> expected = ours;
    expected.insert("A");
    EXPECT_EQ(gdal, expected) << output;
}

TEST_F(WmsFetch, TileBytesEqualWhatCurlGetsForTheSameUrl) {
    auto fetcher = Make("B");
    // Zoom 1 splits the world into 2 by 2 tiles with rows counted from the north, so tile 0, 0 is
    // the north-west one. That gives longitudes -180 to 0 and latitudes 0 to 85.051129 in the
    // expected BBOX, longitude first.
    auto seen = FetchTile(fetcher, 1, 0, 0);
    EXPECT_EQ(seen->Calls, 1);
    EXPECT_TRUE(seen->OnOwnThread);
    ASSERT_FALSE(seen->Bytes.empty());
    const std::vector<std::string> requests = s_server->Requests();
    ASSERT_FALSE(requests.empty());
    // Taken before curl runs, since curl's own request reaches the same server and would then be
    // the last one.
    const std::string path = requests.back();
    EXPECT_EQ(path, "/wms?SERVICE=WMS&VERSION=1.3.0&REQUEST=Getmap&LAYERS=B&STYLES=default&CRS=CRS:84"
                    "&BBOX=-180.000000,0.000000,0.000000,85.051129&WIDTH=256&HEIGHT=256&FORMAT=image/png"
                    "&BGCOLOR=0xffffff&TRANSPARENT=true&EXCEPTIONS=XML&TIME=2020-01-01"); // time of the top layer

    const std::filesystem::path ours = s_server->Root() / "ours.png";
    const std::filesystem::path theirs = s_server->Root() / "curl.png";
    detail::WriteWholeFile(ours, seen->Bytes);
    MapServicesTests::RunTool({"/usr/bin/curl", "-s", "-f", "-o", theirs.string(), s_server->Base() + path},
                              s_server->Root());
    // cmp reports a difference through its exit status; its output isn't looked at here.
    MapServicesTests::RunTool({"/usr/bin/cmp", ours.string(), theirs.string()}, s_server->Root());
    const std::string info = MapServicesTests::RunTool({"/usr/bin/gdalinfo", ours.string()}, s_server->Root());
    EXPECT_NE(info.find("Driver: PNG/"), std::string::npos) << info;
    EXPECT_NE(info.find("Size is 256, 256"), std::string::npos) << info;

    // The tile landed in the service's cache folder; a second fetch sends nothing.
    EXPECT_TRUE(fetcher->IsTileCached(1, 0, 0));
    EXPECT_EQ(detail::ReadWholeFile(fetcher->GetTileCacheFilePath(1, 0, 0)), seen->Bytes);
    // The folder is named after the low 32 bits of the 64-bit cache hash, in decimal: a hash of
    // 0x100000005 would give "5". Below it comes a folder for the zoom, then a file named after
    // zoom and tile numbers.
    const std::string cacheFolder = std::to_string(fetcher->GetCacheHash() & 0xffffffffu);
    EXPECT_NE(fetcher->GetTileCacheFilePath(1, 0, 0).find("/WmsCache/" + cacheFolder + "/1/1_0_0.png"),
              std::string::npos);
    // Counted only now, because the curl run above added a request of its own.
    const std::size_t before = s_server->Requests().size();
    // A second fetcher object for the same layer asks for the tile, so nothing held by the first
    // object can answer in place of the file.
    EXPECT_EQ(FetchTile(Make("B"), 1, 0, 0)->Bytes, seen->Bytes);
    EXPECT_EQ(s_server->Requests().size(), before);
}

TEST_F(WmsFetch, WebMercatorTilesAreAskedInEpsg3857WhenOffered) {
    auto mercator = Make("A1"); // offers EPSG:3857 through its parent
    auto seen = FetchTile(mercator, 1, 1, 0);
    EXPECT_EQ(seen->Calls, 1);
    ASSERT_FALSE(seen->Bytes.empty());
    const std::string path = s_server->Requests().back();
    // Tile 1, 0 at zoom 1 is the north-east quarter, so in EPSG:3857 its box runs from 0 to
    // 20037508.342789 metres on both axes, the latter being half the width of the Web Mercator
    // square.
    EXPECT_NE(path.find("&LAYERS=A1&STYLES=dark&CRS=EPSG:3857&BBOX=0.000000,0.000000,20037508.342789,20037508.342789&"),
              std::string::npos)
        << path;
    EXPECT_NE(path.find("&TIME=2020-01-01"), std::string::npos) << path; // inherited default

    auto geographic = Make("B");
    // Builds the request without sending it. The cast gives access to the CRS and the request text
    // of the WMS class.
    const auto request = geographic->CreateTileMapRequest(1, 1, 0).Cast<MapServices::Wms::impl::WmsRequestImpl>();
    EXPECT_EQ(request->GetCrs(), "CRS:84");
    // The same tile as above in degrees: 0 to 180 east and 0 to 85.051129 north, the latitude at
    // which the Web Mercator square ends. Either CRS covers the same ground, just under another
    // projection.
    EXPECT_NE(request->BuildRequestText().find("&BBOX=0.000000,0.000000,180.000000,85.051129&"), std::string::npos);
}

TEST_F(WmsFetch, WholeMapsAreCachedUnderTheirHash) {
    auto fetcher = Make("B");
    const auto layer = m_capabilities->FindLayer("B");
    const auto request = MapRequest(layer, LonLatBox{{0, 0}, {10, 10}}, 300, 200);
    // A map's file is the request's hash in decimal plus ".png", in the fetcher's folder. Equal
    // requests thus share a file, and a change of box or size has to change the hash to get its
    // own.
    const std::filesystem::path file =
        std::filesystem::path(fetcher->GetDirPath()) / (std::to_string(request->GetHash()) + ".png");
    EXPECT_EQ(fetcher->GetCachedMapFilePath(request), file.string());
    EXPECT_EQ(file.parent_path().filename(), std::to_string(fetcher->GetCacheHash() & 0xffffffffu));

    const std::size_t before = s_server->CountRequests("WIDTH=300&HEIGHT=200");
    auto first = GetMap(fetcher, request);
    // Gives a wrong second callback time to arrive before Calls is compared with 1.
    Settle();
    EXPECT_EQ(first->Calls, 1);
    EXPECT_TRUE(first->OnOwnThread);
    EXPECT_EQ(first->Width, 300);
    EXPECT_EQ(first->Height, 200);
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    EXPECT_EQ(s_server->CountRequests("WIDTH=300&HEIGHT=200"), before + 1);

    auto again = GetMap(Make("B"), request); // from the file
    EXPECT_EQ(again->Width, 300);
    EXPECT_EQ(s_server->CountRequests("WIDTH=300&HEIGHT=200"), before + 1);

    // Without the cache: always the network, no file.
    auto uncached = Make("B");
    uncached->SetCacheEnabled(false);
    // A box not asked for before, so a file under its hash could come only from the fetcher with
    // its cache off.
    const auto other = MapRequest(layer, LonLatBox{{1, 1}, {9, 9}}, 300, 200);
    EXPECT_EQ(GetMap(uncached, other)->Width, 300);
    // This map already has a file from the first fetch. A request reaching the server all the same
    // shows that switching the cache off stops reading as well as writing.
    EXPECT_EQ(GetMap(uncached, request)->Width, 300);
    // One request from the first fetch and two from the uncached fetcher make three; the fetch
    // answered from the file added none.
    EXPECT_EQ(s_server->CountRequests("WIDTH=300&HEIGHT=200"), before + 3);
    EXPECT_FALSE(std::filesystem::exists(fetcher->GetCachedMapFilePath(other)));

    // A cached file that is no image gives null.
    detail::WriteWholeFile(file, "not an image");
    // Null also shows that a broken file isn't replaced by asking the server, which would have
    // delivered a 300 by 200 map.
    auto broken = GetMap(fetcher, request);
    EXPECT_EQ(broken->Calls, 1);
    EXPECT_FALSE(broken->HasValue);
}

TEST_F(WmsFetch, RefusedWholeMapsDeliverNullOnceAndWriteNothing) {
    const std::string service = m_capabilities->ServiceUrl;
    // The image column stands for two results: whether GetMap delivers an image and whether a
    // cache file exists afterwards. The data column tells whether GetData delivers a body, which
    // fails only for the status 500 answer.
    struct Case {
        const char* layer;
        const char* format;
        bool image;
        bool data;
    };
    const Case cases[] = {
        {"B", "image/jpeg", false, true},        // a PNG answer for a fetcher that wants JPEG
        {"wrongtype", "image/png", false, true}, // content type image/jpeg
        {"xmlerror", "image/png", false, true},  // an exception document, status 200
        {"status500", "image/png", false, false}, {"B", "image/png", true, true},
    };
    for (const Case& c : cases) {
        // The layer name picks the server's behaviour, and a hand-made layer can carry such a name
        // without a lookup in the capabilities.
        const auto layer = HandMadeLayer(service, c.layer);
        auto fetcher = Make(layer);
        fetcher->SetFormat(c.format);
        const auto request = MapRequest(layer, LonLatBox{{2, 2}, {3, 3}}, 64, 64);
        auto image = GetMap(fetcher, request);
        auto data = GetData(fetcher, request);
        Settle();
        EXPECT_EQ(image->Calls, 1) << c.layer;
        EXPECT_EQ(data->Calls, 1) << c.layer;
        EXPECT_TRUE(image->OnOwnThread && data->OnOwnThread) << c.layer;
        EXPECT_EQ(image->HasValue, c.image) << c.layer;
        EXPECT_EQ(data->HasValue, c.data) << c.layer;
        // Checked after both calls, so in the first three cases it also shows that a body
        // delivered as data isn't written to the cache when it was refused as an image.
        EXPECT_EQ(std::filesystem::exists(fetcher->GetCachedMapFilePath(request)), c.image) << c.layer;
        if (std::string(c.layer) == "xmlerror") {
            EXPECT_NE(data->Bytes.find("ServiceExceptionReport"), std::string::npos);
        }
    }
}

TEST_F(WmsFetch, TilesThatAreNoImagesAreRefusedAndNotCached) {
    // Answered 200 as image/png with an HTML page: a failure, and the cache stays empty.
    auto fetcher = Make(HandMadeLayer(m_capabilities->ServiceUrl, "notimage"));
    const std::size_t before = s_server->CountRequests("LAYERS=notimage");
    const auto first = FetchTile(fetcher, 2, 1, 1);
    EXPECT_EQ(first->Calls, 1);
    EXPECT_FALSE(first->HasValue);
    EXPECT_FALSE(fetcher->IsTileCached(2, 1, 1));
    EXPECT_FALSE(std::filesystem::exists(fetcher->GetTileCacheFilePath(2, 1, 1)));
    // Asked again, it goes to the server again.
    FetchTile(fetcher, 2, 1, 1);
    // One request per fetch: a refused tile is neither retried by itself nor remembered as failed.
    EXPECT_EQ(s_server->CountRequests("LAYERS=notimage"), before + 2);
}

// A status-200 answer that is no image (an exception document, an HTML page sent as image/png)
// is refused with an error line that names its content type and first bytes, and the handler
// hears of it once, on the fetcher's thread, until a good answer arms it again.
TEST_F(WmsFetch, RefusedAnswersAreLoggedWithTheirContentTypeAndFirstBytesAndToldOnce) {
    // One call of the handler, with the thread compared at the time of the call, since that can't
    // be found out afterwards.
    struct Told {
        MapServices::Interfaces::ITileFetcher* Fetcher = nullptr;
        std::string Description;
        bool OnOwnThread = false;
    };
    std::vector<Told> told;
    const std::thread::id own = std::this_thread::get_id();
    // Set through a free function and not on a fetcher, so it also hears of the fetchers made
    // later in the loop. It refers to the locals told and own, which is why the test takes it out
    // again at its end.
    MapServices::SetRefusedAnswerHandler([&](MapServices::Interfaces::ITileFetcher* fetcher, const std::string& text) {
        told.push_back({fetcher, text, std::this_thread::get_id() == own});
    });
    struct Case {
        const char* layer;
        const char* contentType;
        const char* firstBytes;
    };
    for (const Case& c : {Case{"xmlerror", "Content-Type: text/xml", "<?xml version=\"1.0\"?><ServiceExceptionReport"},
                          Case{"notimage", "Content-Type: image/png", "<html><body>Service temporarily"}}) {
        // A new capture for each case, together with the cleared list, keeps the count of one
        // separate for each layer. The second case must be reported too although no good answer
        // came between, so the silence after a first report isn't shared by all fetchers.
        ZrTesting::LogCapture log;
        told.clear();
        auto fetcher = Make(HandMadeLayer(m_capabilities->ServiceUrl, c.layer));
        EXPECT_FALSE(FetchTile(fetcher, 2, 1, 1)->HasValue) << c.layer;
        // Another tile, so this is a second refused answer for the same fetcher; it must add
        // neither a log line nor a handler call.
        EXPECT_FALSE(FetchTile(fetcher, 2, 1, 2)->HasValue) << c.layer;
        Settle();
        int lines = 0;
        for (const std::string& message : log.Messages())
            if (message.find("is not an image") != std::string::npos) {
                ++lines;
                EXPECT_NE(message.find(c.contentType), std::string::npos) << message;
                EXPECT_NE(message.find(c.firstBytes), std::string::npos) << message;
            }
        EXPECT_EQ(lines, 1) << c.layer << ": one line until a good answer";
        ASSERT_EQ(told.size(), 1u) << c.layer;
        EXPECT_EQ(told[0].Fetcher, fetcher.GetRaw());
        EXPECT_TRUE(told[0].OnOwnThread);
        EXPECT_NE(told[0].Description.find(c.contentType), std::string::npos) << told[0].Description;
        EXPECT_NE(told[0].Description.find(c.firstBytes), std::string::npos) << told[0].Description;
    }
    // Binary bytes are written escaped.
    const unsigned char bytes[] = {'{', 0x00, 0xFF, '}'};
    // The size counts the raw bytes, not the escaped text: four bytes become the ten characters
    // {\x00\xFF}. Printable bytes stay as they are, others become \x and two upper-case hex
    // digits.
    EXPECT_EQ(MapServices::impl::DescribeAnswer("application/json", bytes, sizeof bytes),
              "Content-Type: application/json, 4 bytes: {\\x00\\xFF}");
    MapServices::SetRefusedAnswerHandler(nullptr);
}

TEST_F(WmsFetch, UnusableCacheStillDelivers) {
    // The cache root is a file: no folder can be made under it.
    const std::filesystem::path blocked = m_cacheRoot / "blocked";
    detail::WriteWholeFile(blocked, "x");
    auto fetcher = Make("B");
    // Replaces the root that Make has set. The blocking file lies inside the test's folder, so
    // TearDown removes it as well.
    fetcher->SetCacheRoot(blocked.string());
    const auto layer = m_capabilities->FindLayer("B");
    // Width and height differ, so swapped sizes would show in the checks below.
    auto seen = GetMap(fetcher, MapRequest(layer, LonLatBox{{4, 4}, {5, 5}}, 32, 16));
    Settle();
    EXPECT_EQ(seen->Calls, 1);
    EXPECT_EQ(seen->Width, 32);
    EXPECT_EQ(seen->Height, 16);
}

// A request that can't be started is answered from within the call itself. The counts are checked
// right after each call, with no pumping between, so a callback posted to the thread's queue would
// fail the test.
TEST_F(WmsFetch, StartFailuresCallBackBeforeReturning) {
    auto fetcher = Make("B");
    // Both ways a request can be unusable: no object at all, and an object that isn't a WMS
    // request.
    const Core::Ptr<MapServices::Interfaces::IServiceRequest> requests[] = {nullptr, Core::MakeObject<OtherRequest>()};
    for (const auto& request : requests) {
        int images = 0;
        bool nullImage = false;
        fetcher->GetMapAsync({request, [&](Pixmill::IImage* image) {
                                  ++images;
                                  nullImage = image == nullptr;
                              }});
        EXPECT_EQ(images, 1);
        EXPECT_TRUE(nullImage);
        int arrays = 0;
        bool nothing = false;
        fetcher->GetDataAsync({request, [&](const Data::Array& data) {
                                   ++arrays;
                                   // An array without an interface is how the data path says
                                   // "nothing", as a null pointer does for images.
                                   nothing = !data.GetInterface();
                               }});
        EXPECT_EQ(arrays, 1);
        EXPECT_TRUE(nothing);
        // After the immediate call nothing more may follow, so the counts are checked once more
        // after pumping.
        Settle();
        EXPECT_EQ(images, 1);
        EXPECT_EQ(arrays, 1);
    }
}

TEST_F(WmsFetch, ErrorsOfTheFetchersOwnOperations) {
    EXPECT_EQ(::ZrTesting::ErrorOf([] { Core::MakeObject<WmsFetcher>(nullptr); }),
              "Interface is not accessible: struct MapServices::Wms::impl::WmsLayerImpl");
    auto fetcher = Make("B");
    // Called directly, this method throws for the same two bad requests that GetMapAsync and
    // GetDataAsync turn into an empty callback.
    EXPECT_EQ(::ZrTesting::ErrorOf([&] { fetcher->CreateServiceHttpRequest(nullptr); }),
              "Null pointer exception! Interface is not accessible: struct MapServices::Interfaces::IServiceRequest");
    EXPECT_EQ(::ZrTesting::ErrorOf([&] { fetcher->CreateServiceHttpRequest(Core::MakeObject<OtherRequest>()); }),
              "Cannot cast to desired interface: Interface: struct MapServices::Interfaces::IServiceRequest "
              "Implementation: struct MapServices::Wms::impl::WmsRequestImpl");

    // A layer address from a server that is not http(s), or carries user information, is refused.
    EXPECT_THROW(Core::MakeObject<WmsFetcher>(HandMadeLayer("ftp://h/wms?", "B")), std::runtime_error);
    EXPECT_THROW(Core::MakeObject<WmsFetcher>(HandMadeLayer("http://u:p@h/wms?", "B")), std::runtime_error);
}

TEST_F(WmsFetch, LayersWithoutStylesAskForTheDefaultStyle) {
    // WMS 1.3.0 allows a layer without Style elements (MapServer lists none for raster layers).
    auto styleless = Make(HandMadeLayer(m_capabilities->ServiceUrl, "B", {}));
    // The STYLES parameter must stay in the text with an empty value; leaving it out would be
    // another request. CreateTileMapRequest is used because the MapRequest helper needs at least
    // one style.
    const auto request = styleless->CreateTileMapRequest(1, 0, 0).Cast<MapServices::Wms::impl::WmsRequestImpl>();
    EXPECT_NE(request->BuildRequestText().find("&LAYERS=B&STYLES=&CRS="), std::string::npos);
    const auto seen = FetchTile(styleless, 1, 0, 0);
    EXPECT_EQ(seen->Calls, 1);
    EXPECT_FALSE(seen->Bytes.empty());
    EXPECT_NE(s_server->Requests().back().find("&STYLES=&"), std::string::npos) << s_server->Requests().back();
}

TEST_F(WmsFetch, RequestPathsStayOnTheServiceHost) {
    auto fetcher = Make(HandMadeLayer("http://H:80/wms?map=a", "B"));
    // The default port 80 is dropped from the base address, while the host keeps the spelling of
    // the layer's address.
    EXPECT_EQ(fetcher->GetBaseUrl(), "http://H");
    EXPECT_EQ(fetcher->ToRequestPath("http://h:80/wms?map=a&SERVICE=WMS&X=http://h"),
              "/wms?map=a&SERVICE=WMS&X=http://h");
    EXPECT_EQ(fetcher->ToRequestPath("HTTP://H/wms?x"), "/wms?x");
    // An address without a path gets a "/" before its query, as an HTTP request path has to start
    // with one.
    EXPECT_EQ(fetcher->ToRequestPath("http://h?x"), "/?x");
    // Text that already starts with a slash names no host and passes unchanged.
    EXPECT_EQ(fetcher->ToRequestPath("/wms?x"), "/wms?x");
    // Another host, another scheme and another port are each enough for a refusal; sending only
    // the path of such an address would put the request to the wrong server.
    EXPECT_THROW(fetcher->ToRequestPath("http://other/wms?x"), std::runtime_error);
    EXPECT_THROW(fetcher->ToRequestPath("https://h/wms?x"), std::runtime_error);
    EXPECT_THROW(fetcher->ToRequestPath("http://h:8080/wms?x"), std::runtime_error);
}

TEST_F(WmsFetch, CacheKeyFollowsTimeAndElevation) {
    auto roads = Make(HandMadeLayer("https://h/wms", "roads"));
    // The key text leaves out the scheme and ends with the layer name when no time is selected.
    // Changing its make-up changes the hash and so the folder, and files cached before would no
    // longer be found.
    EXPECT_EQ(roads->GetCacheHashText(), "h/wms4432560roads");
    EXPECT_EQ(roads->GetCacheHash(), Core::Fnv1a64("h/wms4432560roads"));
    EXPECT_EQ(roads->GetDisplayName(), "roads");
    EXPECT_EQ(roads->GetCacheFolderName(), "WmsCache");

    const auto layer = m_capabilities->FindLayer("A1");
    auto fetcher = Make(layer);
    const std::uint64_t before = fetcher->GetCacheHash();
    const std::string folder = fetcher->GetServiceCacheDirPath();
    // Changed on the layer after the fetcher was made. The fetcher must read the layer anew for
    // each hash, path and request, as a value kept from construction would store tiles of this
    // time in the folder of the former one.
    layer->GetTimeDimension().SelectedValue = "2020-03-04";
    const auto request = fetcher->CreateTileMapRequest(3, 1, 2).Cast<MapServices::Wms::impl::WmsRequestImpl>();
    EXPECT_EQ(request->GetTime(), "2020-03-04");
    EXPECT_EQ(request->GetElevation(), "");
    EXPECT_NE(fetcher->GetCacheHash(), before);
    EXPECT_NE(fetcher->GetServiceCacheDirPath(), folder);
    // The selected time follows the layer name: "A1" and "2020-03-04" give "A12020-03-04".
    EXPECT_TRUE(fetcher->GetCacheHashText().ends_with("A12020-03-04"));
    auto seen = FetchTile(fetcher, 3, 1, 2);
    EXPECT_NE(s_server->Requests().back().find("&TIME=2020-03-04"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(fetcher->GetTileCacheFilePath(3, 1, 2)));
    layer->GetTimeDimension().SelectedValue.clear();
}

TEST_F(WmsFetch, TheTimeDimensionIsReachedThroughTheFetchersInterface) {
    const std::shared_ptr<const WmsCapabilities> record =
        MapServices::ReadWmsCapabilities(s_server->Capabilities(), s_server->Base() + "/wms?");
    ASSERT_TRUE(record);
    // An unknown layer name gives a null fetcher here, not an exception.
    EXPECT_FALSE(MapServices::CreateWmsFetcher(*record, "no such layer"));
    const Core::Ptr<MapServices::Interfaces::ITileFetcher> first = MapServices::CreateWmsFetcher(*record, "A1");
    const Core::Ptr<MapServices::Interfaces::ITileFetcher> second = MapServices::CreateWmsFetcher(*record, "A1");
    ASSERT_TRUE(first && second);
    // Only this fetcher gets the temporary root, because only this one fetches anything in the
    // test.
    first->SetCacheRoot(m_cacheRoot.string());
    auto* wms = dynamic_cast<MapServices::Interfaces::IWmsFetcher*>(first.GetRaw());
    auto* other = dynamic_cast<MapServices::Interfaces::IWmsFetcher*>(second.GetRaw());
    ASSERT_TRUE(wms != nullptr && other != nullptr);
    // The optional holds a Dimension by value, so it shows the state at this moment. After a
    // SelectTime the dimension has to be asked for again, as the checks below do.
    const std::optional<MapServices::Wms::Dimension> time = wms->FindTimeDimension();
    const std::optional<MapServices::Wms::Dimension> expected = record->FindLayer("A1")->FindTimeDimension();
    ASSERT_TRUE(time && expected);
    EXPECT_EQ(time->Values, expected->Values);
    // With nothing selected, the current value is the dimension's default.
    EXPECT_EQ(time->CurrentValue(), expected->DefaultValue);

    // The fetchers of one record share the layer, and so its selected time; tiles ask for it.
    const std::uint64_t before = first->GetCacheHash();
    // The record is const, yet the time of its shared layer changes. Selecting through one fetcher
    // therefore also moves the requests and the cache folder of the other one.
    wms->SelectTime("2020-03-04");
    EXPECT_EQ(other->FindTimeDimension()->CurrentValue(), "2020-03-04");
    EXPECT_NE(first->GetCacheHash(), before);
    auto seen = std::make_shared<Seen>();
    ASSERT_TRUE(first->FetchTileDataAsync(3, 1, 2, DataRecorder(seen)));
    EXPECT_TRUE(PumpUntil([&] { return seen->Calls > 0; }));
    EXPECT_NE(s_server->Requests().back().find("&TIME=2020-03-04"), std::string::npos);
    // An empty text takes the selection back, so the default applies again. It is set through the
    // second fetcher and read through the first to show the sharing in the other direction.
    other->SelectTime("");
    EXPECT_EQ(wms->FindTimeDimension()->CurrentValue(), expected->DefaultValue);

    // A layer without a time dimension.
    const auto roads = Make(HandMadeLayer("https://h/wms", "roads"));
    auto* plain = static_cast<MapServices::Interfaces::IWmsFetcher*>(roads.GetRaw());
    EXPECT_FALSE(plain->FindTimeDimension());
    // Caught by hand so that the message can be compared, which EXPECT_THROW doesn't do.
    try {
        plain->SelectTime("2020");
        ADD_FAILURE() << "a layer without a time dimension took a time";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Time dimension not present");
    }
    EXPECT_THROW(MapServices::ReadWmsCapabilities("<nothing/>"), std::exception);
}

// Whole-map requests made and sent through the public faces are the requests the fetcher's
// class makes; a time asked for goes into its request only.
TEST_F(WmsFetch, MapRequestsAreMadeAndSentThroughThePublicFaces) {
    const std::shared_ptr<const WmsCapabilities> record =
        MapServices::ReadWmsCapabilities(s_server->Capabilities(), s_server->Base() + "/wms?");
    std::vector<std::string> expected;
    for (const auto& layer : m_capabilities->Layers)
        expected.push_back(layer->Name);
    // The vectors are compared, so the names must come in the order of the layers, not just be the
    // same set.
    EXPECT_EQ(MapServices::GetLayerNames(*record), expected);

    const Core::Ptr<MapServices::Interfaces::ITileFetcher> fetcher = MapServices::CreateWmsFetcher(*record, "A1");
    ASSERT_TRUE(fetcher);
    fetcher->SetCacheRoot(m_cacheRoot.string());
    auto* wms = dynamic_cast<MapServices::Interfaces::IWmsFetcher*>(fetcher.GetRaw());
    auto* service = dynamic_cast<MapServices::Interfaces::IServiceFetcher*>(fetcher.GetRaw());
    ASSERT_TRUE(wms != nullptr && service != nullptr);
    const LonLatBox box{{0, 0}, {10, 10}};
    // The empty last member is the time: no time is asked for, so the layer's current one is used,
    // as the sent request shows further down.
    MapServices::Wms::MapArea area{"CRS:84", box, 300, 200, {}};
    const Core::Ptr<MapServices::Interfaces::IServiceRequest> request = wms->CreateMapRequest(area);
    ASSERT_TRUE(request);
    // Equal hashes mean that a map asked for through the interface and one asked for through the
    // class share one cache file.
    EXPECT_EQ(request->GetHash(), MapRequest(record->FindLayer("A1"), box, 300, 200)->GetHash());
    EXPECT_EQ(request->GetBoundingBox(), box);

    const std::size_t before = s_server->CountRequests("WIDTH=300&HEIGHT=200");
    auto seen = std::make_shared<Seen>();
    service->GetMapAsync({request, ImageRecorder(seen)});
    ASSERT_TRUE(PumpUntil([&] { return seen->Calls > 0; }));
    EXPECT_EQ(seen->Width, 300);
    EXPECT_EQ(seen->Height, 200);
    EXPECT_EQ(s_server->CountRequests("WIDTH=300&HEIGHT=200"), before + 1);
    const std::string sent = s_server->Requests().back();
    EXPECT_NE(sent.find("LAYERS=A1&"), std::string::npos) << sent;
    EXPECT_NE(sent.find("&TIME=2020-01-01"), std::string::npos) << sent;

    area.Time = "2020-03-04";
    const auto timed = wms->CreateMapRequest(area);
    // The time is part of the hash; otherwise maps of two times would share a cache file.
    EXPECT_NE(timed->GetHash(), request->GetHash());
    auto data = std::make_shared<Seen>();
    service->GetDataAsync({timed, DataRecorder(data)});
    ASSERT_TRUE(PumpUntil([&] { return data->Calls > 0; }));
    EXPECT_FALSE(data->Bytes.empty());
    EXPECT_NE(s_server->Requests().back().find("&TIME=2020-03-04"), std::string::npos) << s_server->Requests().back();
    // A time given in the area stays with that request. SelectTime, by contrast, would have
    // changed the layer for every fetcher of the record.
    EXPECT_EQ(wms->FindTimeDimension()->CurrentValue(), "2020-01-01");

    // Another layer of the record by its name, as that layer's fetcher makes it.
    area.Time.clear();
    const auto other = MapServices::CreateWmsMapRequest(*record, "B", area);
    const auto fetcherB = MapServices::CreateWmsFetcher(*record, "B");
    EXPECT_EQ(
        other->GetHash(),
        dynamic_cast<MapServices::Interfaces::IWmsFetcher*>(fetcherB.GetRaw())->CreateMapRequest(area)->GetHash());
    EXPECT_NE(other->GetHash(), request->GetHash());
    try {
        // Here an unknown name throws, unlike CreateWmsFetcher, which returns null for one.
        MapServices::CreateWmsMapRequest(*record, "none", area);
        ADD_FAILURE() << "a layer the record does not have was asked for";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Interface is not accessible: struct MapServices::Wms::impl::WmsLayerImpl");
    }
}

TEST_F(WmsFetch, LayerExtentTest) {
    auto fetcher = Make("B"); // BoundingBox (0, 0, 10, 10)
    const auto layer = m_capabilities->FindLayer("B");
    // A box equal to the extent still counts as within it, so the edges are included.
    EXPECT_TRUE(fetcher->IsWithinLayerExtent(MapRequest(layer, LonLatBox{{0, 0}, {10, 10}}, 1, 1)));
    EXPECT_TRUE(fetcher->IsWithinLayerExtent(MapRequest(layer, LonLatBox{{2, 3}, {4, 5}}, 1, 1)));
    // Being partly outside is enough for false: only the upper edge, 10.5 against 10, leaves the
    // extent. In the next check it is the left edge, -1 against 0.
    EXPECT_FALSE(fetcher->IsWithinLayerExtent(MapRequest(layer, LonLatBox{{0, 0}, {10, 10.5}}, 1, 1)));
    EXPECT_FALSE(fetcher->IsWithinLayerExtent(MapRequest(layer, LonLatBox{{-1, 0}, {10, 10}}, 1, 1)));
    EXPECT_FALSE(Make("A2")->IsWithinLayerExtent(MapRequest(layer, LonLatBox{{2, 3}, {4, 5}}, 1, 1)));
    EXPECT_THROW(fetcher->IsWithinLayerExtent(nullptr), std::runtime_error);
}

// The three boxes of this layer have clearly different numbers, so a comparison with the box of
// the wrong CRS gives a wrong answer in at least one check.
TEST_F(WmsFetch, LayerExtentIsComparedInTheRequestsCrs) {
    const auto layer = Core::MakeObject<WmsLayerImpl>(
        m_capabilities->ServiceUrl, "", "M", "", "", LonLatBox{{-10, -10}, {10, 10}},
        std::vector<MapServices::Wms::LayerBoundingBox>{{"EPSG:3857", LonLatBox{{-1e6, -1e6}, {1e6, 1e6}}},
                                                        {"EPSG:4326", LonLatBox{{40, 10}, {50, 20}}}},
        std::vector<std::string>{"EPSG:3857", "EPSG:4326", "CRS:84"}, std::vector<MapServices::Wms::Style>{},
        std::vector<MapServices::Wms::Dimension>{});
    auto fetcher = Make(layer);
    // Makes the request itself, since MapRequest is tied to CRS:84 and needs a style, which this
    // layer doesn't have. Nothing is sent, so the size of 1 by 1 doesn't matter.
    const auto in = [&](const char* crs, const LonLatBox& box) {
        Core::Ptr<MapServices::Interfaces::IServiceRequest> request;
        ZR::Spatial::Maps::impl::CreateWmsRequest(request, layer->ServiceUrl, {layer}, {}, crs, box, 1, 1, {}, {});
        return fetcher->IsWithinLayerExtent(request);
    };
    EXPECT_TRUE(in("EPSG:3857", LonLatBox{{-5e5, -5e5}, {5e5, 5e5}}));
    // The upper edge of 2e6 goes beyond the layer's 1e6 in EPSG:3857.
    EXPECT_FALSE(in("EPSG:3857", LonLatBox{{-5e5, -5e5}, {5e5, 2e6}}));
    // The CRS name is matched without regard to case, and 41 to 49 by 11 to 19 lies within 40 to
    // 50 by 10 to 20.
    EXPECT_TRUE(in("epsg:4326", LonLatBox{{41, 11}, {49, 19}}));
    EXPECT_FALSE(in("EPSG:4326", LonLatBox{{-5, -5}, {5, 5}})); // inside the first box's numbers only
    EXPECT_TRUE(in("CRS:84", LonLatBox{{-5, -5}, {5, 5}}));     // the geographic box
    // Fails on one edge alone: 11 is above the geographic box's 10.
    EXPECT_FALSE(in("CRS:84", LonLatBox{{-5, -5}, {5, 11}}));
    // A CRS without a box gives false and doesn't throw; the numbers 0 to 1 would fit the
    // geographic box, which isn't used in its place.
    EXPECT_FALSE(in("EPSG:25833", LonLatBox{{0, 0}, {1, 1}})); // no box in that CRS
}

} // namespace
