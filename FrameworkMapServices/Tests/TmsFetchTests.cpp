/*
 * Checks tile fetching end to end: a fetch goes to a local tile server or to a request the test
 * controls, and the tests look at the callback, the cache file and the server's log. Callbacks are
 * expected on the thread that asked, so a test has to pump that thread before it reads what was
 * recorded. The server is shared by the suite, while the cache folder is new for each test. Bulk
 * downloads are checked through their progress calls and the files they leave, and the limits on
 * requests in flight through requests and connections that stay open until the test releases them.
 */
#include <Core/Fnv.h>
#include <Core/ObjectImpl.h>
#include <MapServices/Downloads.h>
#include <MapServices/TmsFetcher.h>
#include <Pixmill/Interfaces.h>
#include <Platform/Threading/ThreadHelpers.h>
#include <Tms/TmsFetcherImpl.h>

#include "FetchTestSupport.h"
#include <ZrTesting/MapTileServer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using MapServices::Tms::impl::TmsFetcherImpl;

using MapServicesTests::DataRecorder;
using MapServicesTests::Seen;

// The tile server answers at once: a wait gives up after 10 s here.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    // The qualified name matters: an unqualified call would find this wrapper itself and recurse
    // without end.
    return MapServicesTests::PumpUntil(done, timeout);
}

// Starting the server once for the suite saves its cost per test, but it also means that files put
// under its root and requests in its log can be met by later tests. A test that adds files there
// should remove them, as the cold screen test does.
class TmsFetch : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without the tools the pointer stays null, and SetUp then fails each test before its body
        // can use the server.
        if (!MapServicesTests::ToolsAvailable())
            return;
        s_server = new MapServicesTests::MapTileServer();
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override {
        if (s_server == nullptr)
            FAIL() << "nginx, gdal_create or gdal2tiles.py (nginx, gdal-bin, python3-gdal) is missing";
        // A new folder per test keeps a tile cached by one test from answering a fetch in another,
        // which would hide a request that should have been sent.
        m_cacheRoot = MapServicesTests::detail::MakeTemporaryFolder("zr-tilecache-");
    }
    void TearDown() override {
        // The error code overload does not throw, so a failed cleanup cannot fail the test.
        // TearDown also runs after SetUp has failed; the path is then empty and nothing is
        // removed.
        std::error_code ignored;
        std::filesystem::remove_all(m_cacheRoot, ignored);
    }

    // The path is a URL template whose placeholders reach the fetcher unfilled. The cache root is
    // set before the fetcher is handed out, so that no fetch can write outside the test's folder.
    Core::Ptr<TmsFetcherImpl> Make(const std::string& path) {
        auto tms = Core::MakeObject<TmsFetcherImpl>(s_server->Url(path), 0);
        tms->SetCacheRoot(m_cacheRoot.string());
        return tms;
    }

    // A template, because the tests pass both TmsFetcherImpl and ScriptedFetcher. It expects the
    // fetch to start, so a fetch that should be refused has to be called directly instead.
    template <class Fetcher>
    std::shared_ptr<Seen> FetchAndWait(const Core::Ptr<Fetcher>& tms, int z, int x, int y) {
        auto received = std::make_shared<Seen>();
        MapServices::TileRequest request = tms->FetchTileDataAsync(z, x, y, DataRecorder(received));
        EXPECT_TRUE(request);
        if (request)
            request.Wait();
        // Calls is read only through the pump, which also covers a delivery that has not run yet
        // when Wait returns. A fetch that never delivers fails here after the time limit instead
        // of hanging.
        EXPECT_TRUE(PumpUntil([&] { return received->Calls > 0; }));
        return received;
    }

    // Null when the tools were not found; SetUp relies on that.
    static MapServicesTests::MapTileServer* s_server;
    std::filesystem::path m_cacheRoot;
};

MapServicesTests::MapTileServer* TmsFetch::s_server = nullptr;

// The server outlives this test and later ones ask for the same tile, so a test placed before this
// one that fetches /3/5/2.png could upset the count of one request below.
TEST_F(TmsFetch, TileIsFetchedOnceThenServedFromTheCache) {
    const std::string templatePath = "/{z}/{x}/{y}.png";
    auto tms = Make(templatePath);
    const std::string served = MapServicesTests::detail::ReadWholeFile(s_server->Root() / "3" / "5" / "2.png");
    ASSERT_FALSE(served.empty());

    auto first = FetchAndWait(tms, 3, 5, 2);
    EXPECT_EQ(first->Calls, 1);
    EXPECT_TRUE(first->OnOwnThread);
    EXPECT_EQ(first->Bytes, served);
    ASSERT_TRUE(s_server->WaitForRequest("GET /3/5/2.png 200 \"DEZuvIzudur/2.0\""));

    // The cache folder is named by the low 32 bits, in decimal, of the FNV-1a hash of the whole
    // URL template, not of the filled-in tile URL. All tiles of one template therefore share a
    // folder, and tile (3, 5, 2) lies in its subfolder 3 as 3_5_2.png.
    const std::string hash = std::to_string(Core::Fnv1a64(s_server->Url(templatePath)) & 0xffffffffu);
    const std::filesystem::path cached = m_cacheRoot / "TmsCache" / hash / "3" / "3_5_2.png";
    EXPECT_EQ(MapServicesTests::detail::ReadWholeFile(cached), served);
    EXPECT_TRUE(tms->IsTileCached(3, 5, 2));

    // A second fetcher of the same template finds the file and sends nothing.
    auto again = FetchAndWait(Make(templatePath), 3, 5, 2);
    EXPECT_EQ(again->Bytes, served);
    // A request sent after it reaches the log after anything it sent.
    FetchAndWait(Make("/after-cached-fetch/{z}/{x}/{y}.png"), 3, 5, 2);
    ASSERT_TRUE(s_server->WaitForRequest("GET /after-cached-fetch/3/5/2.png"));
    // The marker request starts with "GET /after-cached-fetch", so it does not add to this count;
    // a second fetch over the network would make it 2.
    EXPECT_EQ(s_server->CountRequests("GET /3/5/2.png"), 1u);

    // With the cache off, the file is neither read nor written.
    auto uncached = Make(templatePath);
    uncached->SetCacheEnabled(false);
    // Asked while the file is still on disk, so the answer comes from the switch and not from an
    // absent file.
    EXPECT_FALSE(uncached->IsTileCached(3, 5, 2));
    // The file from the first fetch has to go, or the last check could not tell it from one
    // written by the uncached fetch.
    std::filesystem::remove(cached);
    auto fresh = FetchAndWait(uncached, 3, 5, 2);
    EXPECT_EQ(fresh->Bytes, served);
    EXPECT_TRUE(s_server->WaitForRequest("GET /3/5/2.png"));
    EXPECT_FALSE(std::filesystem::exists(cached));
}

// A refused response still completes the fetch: the callback comes once, on the asking thread, but
// without a value. That differs from a fetch that fails while starting, which delivers an empty
// array.
TEST_F(TmsFetch, RefusedResponsesDeliverNothingAndWriteNothing) {
    struct Case {
        const char* path;
        bool accepted;
    };
    const Case cases[] = {
        {"/{z}/{x}/{y}.missing", false},                                          // 404
        {"/ct/protobuf/{z}/{x}/{y}.png", false},                                  // none of the accepted words
        {"/ct/upper/{z}/{x}/{y}.png", false},                                     // the test is case-sensitive
        {"/ct/html/{z}/{x}/{y}.png", false},     {"/big/{z}/{x}/{y}.png", false}, // beyond the tile size limit
        {"/notimage.png?{z}{x}{y}", false},                                       // image/png, but text
        {"/ct/mapbox/{z}/{x}/{y}.png", true},    {"/ct/octet/{z}/{x}/{y}.png", true},
    };
    for (const Case& c : cases) {
        // Each template hashes to its own cache folder, so a tile stored for one case cannot make
        // the file check of another succeed.
        auto tms = Make(c.path);
        auto received = FetchAndWait(tms, 3, 5, 2);
        EXPECT_EQ(received->Calls, 1) << c.path;
        EXPECT_TRUE(received->OnOwnThread) << c.path;
        EXPECT_EQ(std::filesystem::exists(tms->GetTileCacheFilePath(3, 5, 2)), c.accepted) << c.path;
        if (c.accepted)
            EXPECT_FALSE(received->Bytes.empty()) << c.path;
        else
            EXPECT_FALSE(received->HasValue) << c.path;
    }
}

TEST_F(TmsFetch, TmsRowsAreCountedFromTheSouth) {
    // gdal2tiles' TMS layout keeps XYZ tile (3, 5, 2) as row 2^3 - 1 - 2 = 5.
    const std::string xyz = MapServicesTests::detail::ReadWholeFile(s_server->Root() / "3" / "5" / "2.png");
    ASSERT_TRUE(std::filesystem::exists(s_server->Root() / "tms" / "3" / "5" / "5.png"));
    // {-y} makes the fetcher flip the row only in the URL. Callers go on using XYZ rows, so the
    // request for row 2 arrives at the server as row 5.
    auto tms = Make("/tms/{z}/{x}/{-y}.png");
    auto received = FetchAndWait(tms, 3, 5, 2);
    EXPECT_TRUE(s_server->WaitForRequest("GET /tms/3/5/5.png 200"));
    ASSERT_FALSE(received->Bytes.empty());
    // The same image as the XYZ tile, so the bounds of (3, 5, 2) are the bounds of what came.
    EXPECT_EQ(received->Bytes, xyz);
    // The argument order here is x, y, zoom, unlike the fetch and cache path calls, which take the
    // zoom first. Zoom 3 has 8 columns of 45 degrees, so column 5 spans 5 * 45 - 180 = 45 to 90.
    // Rows follow Web Mercator: the top edge of row 2 is atan(sinh(pi * (1 - 2 * 2 / 8))), about
    // 66.51 degrees, and the bottom edge uses 3 in place of the second 2, about 40.98.
    const MapServices::LonLatBox bounds = tms->GetTileBounds(5, 2, 3);
    EXPECT_NEAR(bounds.min.x, 45.0, 1e-9);
    EXPECT_NEAR(bounds.max.x, 90.0, 1e-9);
    EXPECT_NEAR(bounds.max.y, 66.51326044311186, 1e-9);
    EXPECT_NEAR(bounds.min.y, 40.97989806962013, 1e-9);
}

// A client that sends a fetcher's tile requests itself keeps the answers as the fetcher does.
TEST_F(TmsFetch, AnswersOfRequestsSentElsewhereAreStoredThroughThePublicFace) {
    const std::string served = MapServicesTests::detail::ReadWholeFile(s_server->Root() / "3" / "5" / "2.png");
    ASSERT_FALSE(served.empty());
    struct Case {
        const char* path;
        bool stored;
    };
    const Case cases[] = {
        {"/{z}/{x}/{y}.png", true},          {"/{z}/{x}/{y}.missing", false},    // 404
        {"/ct/html/{z}/{x}/{y}.png", false}, {"/notimage.png?{z}{x}{y}", false}, // no image type; no image bytes
        {"/big/{z}/{x}/{y}.png", false},                                         // beyond the tile size limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Held through the interface and made by the factory, so the test sees no more than an
        // outside client would.
        const Core::Ptr<MapServices::Interfaces::ITileFetcher> tms =
            MapServices::CreateTmsFetcher(s_server->Url(c.path), 0);
        tms->SetCacheRoot(m_cacheRoot.string());
        const Core::Ptr<Platform::Interfaces::IHttpRequest> request = tms->CreateTileRequest(3, 5, 2);
        ASSERT_TRUE(request);
        // The limit has to be on the request before GetResponse runs the transfer; set later it
        // could not cut the body short.
        MapServices::LimitResponseSize(request.GetRaw(), MapServices::Limits::ResponseKind::Tile);
        Platform::Interfaces::IHttpResponse* response = request->GetResponse(true);
        // The limit ends a transfer that grows beyond it.
        EXPECT_TRUE(response == nullptr || response->GetBodySize() <= MapServices::Limits::MaxTileBytes);
        const std::string path = tms->GetTileCacheFilePath(3, 5, 2);
        // The response is passed on unchecked, even when the size limit has left it null.
        // StoreTileAnswer decides what is kept, and for a refused answer no file may appear.
        MapServices::StoreTileAnswer(tms.GetRaw(), path, response);
        // The zoom folder is expected for refused answers too; only the file depends on the
        // answer.
        EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(path).parent_path()));
        EXPECT_EQ(std::filesystem::exists(path), c.stored);
        EXPECT_EQ(tms->IsTileCached(3, 5, 2), c.stored);
        if (c.stored) {
            EXPECT_EQ(MapServicesTests::detail::ReadWholeFile(path), served);
        }
    }
    // Without the limit the big tile comes whole (and is still not kept).
    const auto big = MapServices::CreateTmsFetcher(s_server->Url("/big/{z}/{x}/{y}.png"), 0);
    const auto unlimited = big->CreateTileRequest(3, 5, 2);
    Platform::Interfaces::IHttpResponse* whole = unlimited->GetResponse(true);
    ASSERT_NE(whole, nullptr);
    // (16 << 20) + 1 is 16,777,217 bytes, one more than 16 MiB. The full size shows that the cut
    // in the loop came from LimitResponseSize and not from the fetcher's own request.
    EXPECT_EQ(whole->GetBodySize(), (16u << 20) + 1);

    // A service's cache folder that another service's key claims is left alone.
    const auto tms = MapServices::CreateTmsFetcher(s_server->Url("/{z}/{x}/{y}.png"), 0);
    tms->SetCacheRoot(m_cacheRoot.string());
    const std::filesystem::path service = tms->GetServiceCacheDirPath();
    // The first case above used the same template and cache root, so this folder already holds its
    // tile. It is emptied to leave the foreign key file as the only content.
    std::filesystem::remove_all(service);
    std::filesystem::create_directories(service);
    MapServicesTests::detail::WriteWholeFile(service / "CacheKey.txt", "http://other/{z}/{x}/{y}.png\nsha256 0000\n");
    // A new fetcher meets the foreign key with nothing remembered from the one that named the
    // folder.
    const auto again = MapServices::CreateTmsFetcher(s_server->Url("/{z}/{x}/{y}.png"), 0);
    again->SetCacheRoot(m_cacheRoot.string());
    const auto request = again->CreateTileRequest(3, 5, 2);
    const std::string path = again->GetTileCacheFilePath(3, 5, 2);
    MapServices::StoreTileAnswer(again.GetRaw(), path, request->GetResponse(true));
    // The answer is a good tile that the loop stored, so only the foreign key can keep it out. Not
    // even the zoom folder may be made, in contrast to refused answers in a folder of the
    // fetcher's own.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path).parent_path()));
}

// The type and the cached file's extension follow the template's .pbf, while acceptance follows
// the response's content type. That is why the same kind of tile is refused from one path and
// stored from the other.
TEST_F(TmsFetch, VectorTilesAreCachedAsPbf) {
    auto tms = Make("/pbf/{z}/{x}/{y}.pbf");
    EXPECT_EQ(tms->GetTileType(), 1);
    auto received = FetchAndWait(tms, 3, 5, 2);
    EXPECT_FALSE(received->HasValue); // application/x-protobuf is not among the accepted types
    auto octet = Make("/ct/octet/pbf/{z}/{x}/{y}.pbf");
    auto ok = FetchAndWait(octet, 3, 5, 2);
    EXPECT_EQ(ok->Bytes, std::string("\x1a\x02\x08\x01", 4));
    EXPECT_TRUE(std::filesystem::exists(octet->GetTileCacheFilePath(3, 5, 2)));
    EXPECT_EQ(std::filesystem::path(octet->GetTileCacheFilePath(3, 5, 2)).filename(), "3_5_2.pbf");
}

TEST_F(TmsFetch, ImagesAreDecodedOrNull) {
    const std::thread::id owner = std::this_thread::get_id();
    struct Case {
        const char* path;
        bool image;
    };
    // A PNG tile, a missing one, and one whose bytes are no image.
    const Case cases[] = {
        {"/{z}/{x}/{y}.png", true}, {"/{z}/{x}/{y}.missing", false}, {"/notimage.png?{z}{x}{y}", false}};
    for (const Case& c : cases) {
        auto tms = Make(c.path);
        int calls = 0;
        // Three outcomes stay apart: -1 means the callback never ran, 0 that it got a null image,
        // and a positive number is the width of a decoded one.
        int width = -1;
        bool own = false;
        // The lambda writes to locals of this loop pass by reference, so the pass must not end
        // before the delivery has run.
        MapServices::TileRequest request = tms->FetchTileAsync(3, 5, 2, [&](Pixmill::IImage* image) {
            ++calls;
            own = std::this_thread::get_id() == owner;
            width = image != nullptr ? image->GetWidth() : 0;
        });
        ASSERT_TRUE(request);
        request.Wait();
        ASSERT_TRUE(PumpUntil([&] { return calls > 0; })) << c.path;
        EXPECT_EQ(calls, 1) << c.path;
        EXPECT_TRUE(own) << c.path;
        EXPECT_EQ(width, c.image ? 256 : 0) << c.path;
    }
}

TEST_F(TmsFetch, CancelAndWait) {
    auto tms = Make("/{z}/{x}/{y}.png");
    auto received = std::make_shared<Seen>();
    MapServices::TileRequest request = tms->FetchTileDataAsync(3, 4, 2, DataRecorder(received));
    ASSERT_TRUE(request);
    EXPECT_EQ(request.GetZoom(), 3);
    EXPECT_EQ(request.GetX(), 4);
    EXPECT_EQ(request.GetY(), 2);
    // Cancelled before this thread pumps, so even an answer that has already arrived has not been
    // delivered yet and must be dropped.
    request.Cancel();
    EXPECT_TRUE(request.IsCancelled());
    request.Wait(); // returns at once
    // The condition never holds, so this pumps for the full 200 ms and gives a wrong delivery the
    // chance to show up.
    PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(received->Calls, 0);

    // Refused tiles start nothing.
    EXPECT_FALSE(tms->FetchTileDataAsync(3, 8, 0, DataRecorder(received)));
    EXPECT_FALSE(tms->FetchTileDataAsync(21, 0, 0, DataRecorder(received)));

    // Wait on another thread ends once the delivery ran here.
    auto later = std::make_shared<Seen>();
    MapServices::TileRequest pending = tms->FetchTileDataAsync(3, 5, 3, DataRecorder(later));
    ASSERT_TRUE(pending);
    std::atomic<bool> waited{false};
    // Wait has to run on a second thread while this one pumps, because the delivery it waits for
    // runs here. Joining before pumping would leave both threads waiting for each other.
    std::thread waiter([&] {
        pending.Wait();
        waited = true;
    });
    // EXPECT and not ASSERT: returning early would destroy a thread that is still joinable, which
    // ends the whole process.
    EXPECT_TRUE(PumpUntil([&] { return waited.load(); }));
    waiter.join();
    EXPECT_EQ(later->Calls, 1);
}

// Two rounds over the same 3 by 3 block make 18 fetches, so each tile is asked for twice. The
// repeat may come while the first is still under way or after it was cached, and must get its own
// delivery either way.
TEST_F(TmsFetch, ManyFetchesEachDeliverOnce) {
    auto tms = Make("/{z}/{x}/{y}.png");
    std::vector<std::shared_ptr<Seen>> all;
    std::vector<MapServices::TileRequest> requests;
    for (int round = 0; round < 2; ++round)
        for (int x = 9; x <= 11; ++x)
            for (int y = 4; y <= 6; ++y) {
                all.push_back(std::make_shared<Seen>());
                requests.push_back(tms->FetchTileDataAsync(4, x, y, DataRecorder(all.back())));
            }
    ASSERT_TRUE(PumpUntil([&] {
        for (const auto& r : all)
            if (r->Calls == 0)
                return false;
        return true;
    }));
    // All have been delivered once by now; the extra time lets a second delivery of any of them
    // show before the counts are checked.
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    for (const auto& r : all) {
        EXPECT_EQ(r->Calls, 1);
        EXPECT_TRUE(r->OnOwnThread);
        EXPECT_TRUE(r->HasValue);
    }
}

TEST_F(TmsFetch, DownloadMapOfABoxCallsProgressInOrder) {
    auto tms = Make("/{z}/{x}/{y}.png");
    const std::filesystem::path folder = m_cacheRoot / "export";
    std::vector<std::tuple<std::uint64_t, std::uint64_t, int, std::int64_t, std::int64_t>> calls;
    const auto progress = [&](std::uint64_t done, std::uint64_t total, int z, std::int64_t x, std::int64_t y, bool&) {
        calls.emplace_back(done, total, z, x, y);
    };
    tms->DownloadMap(MapServices::LonLatBox{{-10, -10}, {10, 10}}, 0, folder.string(), progress);
    // A box download reports before each tile and once more at the end, when done equals total.
    // For the single tile of zoom 0 that makes two calls with the same tile.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::make_tuple(0ull, 1ull, 0, 0ll, 0ll));
    EXPECT_EQ(calls[1], std::make_tuple(1ull, 1ull, 0, 0ll, 0ll));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "0"));
    EXPECT_FALSE(std::filesystem::exists(folder / "0" / "0_0_0.png")); // 404: no file

    // Tiles of the fixture at zoom 4: rows north to south, columns west to east.
    calls.clear();
    tms->DownloadMap(MapServices::LonLatBox{{50, 45}, {80, 60}}, 4, folder.string(), progress);
    std::vector<std::tuple<int, std::int64_t, std::int64_t>> zoom4;
    for (const auto& c : calls)
        if (std::get<2>(c) == 4 && std::get<0>(c) != std::get<1>(c))
            zoom4.emplace_back(std::get<2>(c), std::get<3>(c), std::get<4>(c));
    // At zoom 4 a column is 22.5 degrees wide: (50 + 180) / 22.5 = 10.2 and (80 + 180) / 22.5 =
    // 11.6 give columns 10 and 11. In Web Mercator, latitude 60 falls at 4.6 and 45 at 5.8, so the
    // rows are 4 and 5.
    const std::vector<std::tuple<int, std::int64_t, std::int64_t>> expected{
        {4, 10, 4}, {4, 11, 4}, {4, 10, 5}, {4, 11, 5}};
    EXPECT_EQ(zoom4, expected);
    // Read with no pumping or waiting: a box download has its files written by the time it
    // returns, unlike the pyramid download.
    EXPECT_EQ(MapServicesTests::detail::ReadWholeFile(folder / "4" / "4_10_5.png"),
              MapServicesTests::detail::ReadWholeFile(s_server->Root() / "4" / "10" / "5.png"));

    // Cancel ends the download after that tile, without a final call.
    calls.clear();
    tms->DownloadMap(MapServices::LonLatBox{{50, 45}, {80, 60}}, 4, folder.string(),
                     [&](std::uint64_t done, std::uint64_t total, int z, std::int64_t x, std::int64_t y, bool& cancel) {
                         calls.emplace_back(done, total, z, x, y);
                         // False on the first call and true on the second, so a third call would
                         // mean that the flag was ignored.
                         cancel = calls.size() == 2;
                     });
    EXPECT_EQ(calls.size(), 2u);

    // An absurd box is refused before anything is fetched.
    EXPECT_THROW(tms->DownloadMap(MapServices::LonLatBox{{-180, -85}, {180, 85}}, 20, folder.string(), progress),
                 std::length_error);
}

TEST_F(TmsFetch, DownloadMapOfAPyramid) {
    auto tms = Make("/{z}/{x}/{y}.png");
    const std::filesystem::path folder = m_cacheRoot / "pyramid";
    std::vector<std::tuple<std::uint64_t, std::uint64_t, int, std::int64_t, std::int64_t>> calls;
    const auto progress = [&](std::uint64_t done, std::uint64_t total, int z, std::int64_t x, std::int64_t y, bool&) {
        calls.emplace_back(done, total, z, x, y);
    };
    // The arguments are zoom, x, y and the last zoom. Tile (3, 5, 2) has the children with columns
    // 10 and 11 and rows 4 and 5, so the total is 1 + 4 = 5. Here one call with done 0 opens the
    // download and one more follows each issued request, so the last call names a real tile and
    // not a repeat.
    tms->DownloadMap(3, 5, 2, 4, folder.string(), progress);
    const std::vector<std::tuple<std::uint64_t, std::uint64_t, int, std::int64_t, std::int64_t>> expected{
        {0, 5, 3, 5, 2}, {1, 5, 3, 5, 2}, {2, 5, 4, 10, 4}, {3, 5, 4, 11, 4}, {4, 5, 4, 10, 5}, {5, 5, 4, 11, 5}};
    EXPECT_EQ(calls, expected);
    // The files arrive on the HTTP client's thread.
    const std::filesystem::path last = folder / "4" / "4_11_5.png";
    ASSERT_TRUE(PumpUntil([&] {
        return std::filesystem::exists(last) && std::filesystem::exists(folder / "3" / "3_5_2.png") &&
               std::filesystem::exists(folder / "4" / "4_10_4.png");
    }));
    EXPECT_EQ(MapServicesTests::detail::ReadWholeFile(folder / "3" / "3_5_2.png"),
              MapServicesTests::detail::ReadWholeFile(s_server->Root() / "3" / "5" / "2.png"));

    // From zoom 18 to 25: the totals count every level, the download stops after zoom 20.
    calls.clear();
    auto missing = Make("/none/{z}/{x}/{y}.png");
    missing->DownloadMap(18, 0, 0, 25, folder.string(),
                         [&](std::uint64_t done, std::uint64_t total, int z, std::int64_t x, std::int64_t y, bool&) {
                             calls.emplace_back(done, total, z, x, y);
                         });
    ASSERT_FALSE(calls.empty());
    // Zooms 18 to 25 are eight levels: 1 + 4 + 16 and so on up to 4^7, which is (4^8 - 1) / 3 =
    // 21845.
    EXPECT_EQ(std::get<1>(calls.front()), 21845u);
    EXPECT_EQ(std::get<2>(calls.back()), 20);
    // The opening call, then one for each tile of zooms 18, 19 and 20. Done therefore never
    // reaches the total in this download.
    EXPECT_EQ(calls.size(), 1u + 1 + 4 + 16);
    // Zooms 0 to 20 would come to about 1.5 * 10^12 tiles. The count is refused although no zoom
    // is out of range.
    EXPECT_THROW(missing->DownloadMap(0, 0, 0, 20, folder.string(), progress), std::length_error);
}

// A fetcher whose tile requests the test decides.
class ScriptedFetcher final : public Core::impl::ObjectImpl<MapServices::impl::TileFetcherBase> {
public:
    // Has to be set before the first fetch, since calling an empty std::function throws. It takes
    // no tile numbers, so a test tells requests apart by the order in which they were made.
    std::function<Core::Ptr<Platform::Interfaces::IHttpRequest>()> Make;
    Core::Ptr<Platform::Interfaces::IHttpRequest> CreateTileRequest(int, int, int) override { return Make(); }
    // A constant is enough, because each test here uses one scripted fetcher with a cache root of
    // its own.
    std::uint64_t GetCacheHash() override { return 7; }
};

TEST_F(TmsFetch, FailuresStillDeliverOnce) {
    auto scripted = Core::MakeObject<ScriptedFetcher>();
    scripted->SetCacheRoot(m_cacheRoot.string());
    // No request for the tile: nothing starts, no callback.
    scripted->Make = [] { return Core::Ptr<Platform::Interfaces::IHttpRequest>(); };
    auto none = std::make_shared<Seen>();
    EXPECT_FALSE(scripted->FetchTileDataAsync(3, 5, 2, DataRecorder(none)));
    // An exception while starting: one call with a new empty array.
    scripted->Make = []() -> Core::Ptr<Platform::Interfaces::IHttpRequest> {
        throw std::runtime_error("Cannot connect to https://H/x?apikey=SECRET");
    };
    // The exception must not escape from the fetch call: the caller still gets a valid request,
    // and the failure arrives later through the callback like any other result.
    auto failed = FetchAndWait(scripted, 3, 5, 2);
    EXPECT_EQ(failed->Calls, 1);
    EXPECT_TRUE(failed->OnOwnThread);
    EXPECT_TRUE(failed->HasValue);
    EXPECT_TRUE(failed->Bytes.empty());
    // Deliveries run in the order they were posted: one for the first fetch would have come first.
    EXPECT_EQ(none->Calls, 0);
}

TEST_F(TmsFetch, ACacheThatCannotBeWrittenStillDeliversTheTile) {
    auto tms = Make("/{z}/{x}/{y}.png");
    // The cache root is a file: no folder can be made below it.
    MapServicesTests::detail::WriteWholeFile(m_cacheRoot / "file", "x");
    // Replaces the root that Make set, before the first fetch can use it.
    tms->SetCacheRoot((m_cacheRoot / "file").string());
    auto received = FetchAndWait(tms, 3, 5, 2);
    EXPECT_EQ(received->Calls, 1);
    EXPECT_EQ(received->Bytes, MapServicesTests::detail::ReadWholeFile(s_server->Root() / "3" / "5" / "2.png"));
}

// A request the test answers: Send only notes it, Answer (or Cancel) completes it with no response.
class HeldRequest final : public Core::impl::ObjectImpl<Platform::Interfaces::IHttpRequest> {
public:
    bool AddHeaders(Platform::Interfaces::IHttpHeaders*) override { return true; }
    void SetBody(const void*, std::uint64_t) override {}
    std::uint64_t GetBodySize() override { return 0; }
    const unsigned char* GetBody() override { return nullptr; }
    bool Send() override {
        // Requests can be sent from a worker thread while the test reads the list, so access to it
        // goes through the mutex.
        std::lock_guard lock(s_mutex);
        // A plain pointer that keeps nothing alive. The test has to hold the requests for as long
        // as they are listed.
        s_sent.push_back(this);
        return true;
    }
    bool Cancel() override {
        Answer();
        return true;
    }
    void Answer() {
        // Taking the callback out with an atomic exchange lets it run at most once, even if Answer
        // and Cancel meet. For a request that was not sent, the callback is taken and dropped
        // without a call.
        Platform::Interfaces::HttpCompletionCallback callback = m_callback.exchange(nullptr);
        // IsSent gives the mutex back before the callback starts. That matters because the
        // callback may lead to the next Send, which locks the same mutex, and std::mutex cannot be
        // locked twice by one thread.
        if (callback != nullptr && IsSent())
            callback(this, nullptr);
    }
    bool IsCompleted() override { return false; }
    bool IsClosed() override { return false; }
    Platform::Interfaces::IHttpResponse* GetResponse(bool) override { return nullptr; }
    bool GetResponseAsync(Platform::Interfaces::IAsyncTask**) override { return false; }
    void SetCompletionCallback(Platform::Interfaces::HttpCompletionCallback callback) override {
        m_callback = callback;
    }
    void SetCallbackContext(std::uint64_t) override {}
    void WaitForResponse() override {}
    void SetTask(Platform::Interfaces::IAsyncTask*) override {}
    Platform::Interfaces::IAsyncTask* GetTask() override { return nullptr; }

    bool IsSent() {
        std::lock_guard lock(s_mutex);
        return std::find(s_sent.begin(), s_sent.end(), this) != s_sent.end();
    }
    // Returns a copy, so the caller can walk through it while a worker adds further requests.
    static std::vector<HeldRequest*> Sent() {
        std::lock_guard lock(s_mutex);
        return s_sent;
    }
    // The list is static and outlives a test, so it is cleared before use and again at the end,
    // before the pointers in it go stale.
    static void Forget() {
        std::lock_guard lock(s_mutex);
        s_sent.clear();
    }

private:
    std::atomic<Platform::Interfaces::HttpCompletionCallback> m_callback{nullptr};
    static inline std::mutex s_mutex;
    static inline std::vector<HeldRequest*> s_sent;
};

// A view's tiles asked for at once go out sixteen at a time, in the order asked; each answer sends
// the next, those cancelled while they waited never go, and every other one is delivered.
TEST_F(TmsFetch, TileRequestsGoSixteenAtATimeInOrderAndCancelledOnesNever) {
    HeldRequest::Forget();
    auto scripted = Core::MakeObject<ScriptedFetcher>();
    scripted->SetCacheRoot(m_cacheRoot.string());
    // Keeps the requests alive for the plain pointers in the sent list. Requests are made in the
    // order of the fetch calls, so the index in this vector is also the tile's column.
    std::vector<Core::Ptr<HeldRequest>> made;
    scripted->Make = [&] {
        made.push_back(Core::MakeObject<HeldRequest>());
        return Core::Ptr<Platform::Interfaces::IHttpRequest>(made.back().GetRaw());
    };
    constexpr int Tiles = 40;
    std::vector<std::shared_ptr<Seen>> seen;
    std::vector<MapServices::TileRequest> requests;
    for (int i = 0; i < Tiles; ++i) {
        seen.push_back(std::make_shared<Seen>());
        requests.push_back(scripted->FetchTileDataAsync(8, i, 3, DataRecorder(seen.back())));
        ASSERT_TRUE(requests.back());
    }
    // All 40 requests are made during the fetch calls; the limit of sixteen holds back sending,
    // not creation.
    ASSERT_EQ(made.size(), static_cast<std::size_t>(Tiles));
    EXPECT_EQ(HeldRequest::Sent().size(), 16u);
    // Tiles 20 to 29 leave the view while they wait.
    for (int i = 20; i < 30; ++i)
        requests[i].Cancel();
    std::size_t answered = 0, peak = 0;
    // The sent list grows while the loop runs, and its size is read again on each pass. The loop
    // ends when everything sent has been answered.
    while (answered < HeldRequest::Sent().size()) {
        const std::vector<HeldRequest*> sent = HeldRequest::Sent();
        // Sent minus answered is the number in flight, taken before the next answer.
        peak = std::max(peak, sent.size() - answered);
        sent[answered++]->Answer();
        // The next one goes from the response worker.
        const std::size_t expected = std::min<std::size_t>(Tiles - 10, answered + 16);
        ASSERT_TRUE(PumpUntil([&] { return HeldRequest::Sent().size() >= expected; })) << answered;
    }
    EXPECT_EQ(peak, 16u);
    std::vector<int> order;
    // Turns the order of sending back into tile numbers by matching pointers, so both the order
    // and the gap from 20 to 29 can be compared at once.
    for (HeldRequest* request : HeldRequest::Sent())
        for (int i = 0; i < Tiles; ++i)
            if (made[i].GetRaw() == request)
                order.push_back(i);
    std::vector<int> expected;
    for (int i = 0; i < Tiles; ++i)
        if (i < 20 || i >= 30)
            expected.push_back(i);
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(PumpUntil(
        [&] { return std::all_of(expected.begin(), expected.end(), [&](int i) { return seen[i]->Calls == 1; }); }));
    for (int i = 20; i < 30; ++i)
        EXPECT_EQ(seen[i]->Calls, 0) << i;
    HeldRequest::Forget();
}

// From a real server: every one of a cold screen of 200 tiles is delivered with its bytes once the
// queue has drained.
TEST_F(TmsFetch, AColdScreenOfTilesIsDeliveredWhole) {
    constexpr int Tiles = 200;
    for (int i = 0; i < Tiles; ++i) {
        const std::filesystem::path folder = s_server->Root() / "cold" / "9" / std::to_string(i);
        std::filesystem::create_directories(folder);
        // The PNG signature in front gets the body accepted as an image, although it could not be
        // decoded; fetching bytes does not need that. The number at the end makes each body
        // different, so a tile delivered to the wrong callback shows.
        MapServicesTests::detail::WriteWholeFile(folder / "7.png", "\x89PNG\r\n\x1a\n tile " + std::to_string(i));
    }
    auto tms = Make("/cold/{z}/{x}/{y}.png");
    std::vector<std::shared_ptr<Seen>> seen;
    std::vector<MapServices::TileRequest> requests;
    for (int i = 0; i < Tiles; ++i) {
        seen.push_back(std::make_shared<Seen>());
        requests.push_back(tms->FetchTileDataAsync(9, i, 7, DataRecorder(seen.back())));
    }
    // 200 tiles pass through the queue of sixteen, so the time limit is longer than the usual one.
    ASSERT_TRUE(
        PumpUntil([&] { return std::all_of(seen.begin(), seen.end(), [](const auto& one) { return one->Calls > 0; }); },
                  std::chrono::seconds(60)));
    for (int i = 0; i < Tiles; ++i) {
        EXPECT_EQ(seen[i]->Calls, 1) << i;
        EXPECT_EQ(seen[i]->Bytes, "\x89PNG\r\n\x1a\n tile " + std::to_string(i)) << i;
    }
    // The server's root serves the whole suite, so the extra tiles are taken out again.
    std::error_code ignored;
    std::filesystem::remove_all(s_server->Root() / "cold", ignored);
}

// Stands outside the fixture because it brings its own listener and needs neither the tile server
// nor its tools.
TEST(TmsDownload, APyramidKeepsAtMostEightRequestsInFlight) {
    // A port that takes connections and never answers: requests stay in flight until it closes.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // The kernel completes connections into this backlog without an accept call, so clients
    // connect and then wait for an answer. 64 leaves ample room for the eight expected.
    ASSERT_EQ(listen(listener, 64), 0);
    socklen_t length = sizeof(address);
    // The port was bound as 0, which lets the system pick a free one; its number has to be read
    // back for the URL.
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/{z}/{x}/{y}.png";

    const std::filesystem::path folder = MapServicesTests::detail::MakeTemporaryFolder("zr-inflight-");
    auto tms = Core::MakeObject<TmsFetcherImpl>(url, 0);
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    int seenWhileBlocked = -1;
    // DownloadMap blocks this thread once its slots are full, so a second thread has to watch the
    // count and close the listener. Without it the download would sit waiting on connections
    // nobody answers.
    std::thread releaser([&] {
        // The first progress call, then one per issued request: after the eighth the ninth request
        // waits for a free slot, and no further call may come while nothing is answered.
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return calls >= 1 + 8; });
        // Times out when the limit holds. A tenth call within the 200 ms would be counted and fail
        // the check below.
        changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return calls > 1 + 8; });
        seenWhileBlocked = calls;
        lock.unlock();
        close(listener); // the waiting connections are reset, their handlers run
    });
    tms->DownloadMap(0, 0, 0, 2, folder.string(),
                     [&](std::uint64_t, std::uint64_t, int, std::int64_t, std::int64_t, bool&) {
                         std::lock_guard<std::mutex> lock(mutex);
                         ++calls;
                         changed.notify_all();
                     });
    // Joining first makes the releaser's write to seenWhileBlocked visible here, so the value can
    // be read without the lock.
    releaser.join();
    EXPECT_EQ(seenWhileBlocked, 1 + 8);
    // Zooms 0 to 2 hold 1 + 4 + 16 = 21 tiles. Progress counts issued requests and not successes,
    // so the total is reached although none of them is answered.
    EXPECT_EQ(calls, 1 + 21);
    std::filesystem::remove_all(folder);
}

TEST_F(TmsFetch, ProxyKindMakesANewClient) {
    auto tms = Make("/{z}/{x}/{y}.png");
    auto first = tms->GetHttpClient();
    // Repeated calls share one client until the proxy kind is set.
    EXPECT_EQ(first.GetRaw(), tms->GetHttpClient().GetRaw());
    EXPECT_STREQ(first->GetUserAgent(), "DEZuvIzudur/2.0");
    EXPECT_EQ(first->GetReceiveTimeout(), 90000);
    tms->SetProxyKind(0);
    // The first client is still held here, so the new one cannot have been given the same address
    // by chance.
    EXPECT_NE(first.GetRaw(), tms->GetHttpClient().GetRaw());
}

} // namespace
