/*
 * Drives the raster map tile layer on an offscreen graphics device, with a fake fetcher in place
 * of a tile server. The usual path is Place for the camera, MakeLayer, then Update, which turns
 * the view into tile keys and asks the fetcher for them. A test answers the recorded requests by
 * hand; image bytes are decoded on a worker thread, and ProcessArrivedTiles takes the results into
 * the layer, after which a tile has a texture slot. The tile images are generated once and shared
 * by the suite, while window, device, camera and fetcher are made anew for every test.
 */
#include <ZR/Renderers/Maps/MapLayer.h>

#include <ZrTesting/MapTileFakes.h>

#include <Common/TileFetcherBase.h>
#include <Core/ObjectImpl.h>
#include <Outside/User/User.h>
#include <Platform/Threading/ThreadHelpers.h>
#include <Wmts/WmtsFetcherImpl.h>
#include <Wmts/WmtsLayerImpl.h>
#include <ZR/Renderers/Limits.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <ZrTesting/LogCapture.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>

namespace {

using namespace ZR::Renderers;
using Maps::TileKey;
using Maps::impl::MapLayerRasterImpl;
using CameraImpl = GraphicsEngine::impl::Camera;
using namespace MapTileFakes;

// Streams to the end of the file without asking for its size, so it also works for entries under
// /proc, which report a size of zero. A file that cannot be opened gives an empty string, not an
// error.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

constexpr int Width = 320;
constexpr int Height = 300;

// Tiles made by GDAL (Python bindings): PNGs of 256 x 256 in RGBA, RGB, grey and a palette,
// a PNG of 100 x 60 and bytes that are no image.
class MapLayerTest : public ::testing::Test {
protected:
    // The environment has to be in place before SetUp makes the first window and device. The
    // window class is registered once here because every test creates its window by that class
    // name.
    static void SetUpTestSuite() {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
        s_data = new ZrTesting::TempFolder();
        // Moves the data home into the temporary folder, so the tile cache root lies there and not
        // in the user's own files. The thread and cache test reads this variable back.
        setenv("XDG_DATA_HOME", (s_data->Path() / "data").c_str(), 1);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"ZR.Renderers.Maps";
        RegisterClassExW(&wc);
        // The images encode their own coordinates: ramp writes the column and rows the row, so
        // pixel (5, 7) of rgba.png is (5, 7, 30, 200). At 256 pixels a side the values run from 0
        // to 255 without wrapping, and a shifted or transposed texture shows up at once.
        const std::string script = R"(
import sys
import numpy as np
from osgeo import gdal
out = sys.argv[1]
mem = gdal.GetDriverByName('MEM')
png = gdal.GetDriverByName('PNG')
def save(name, bands, w=256, h=256, table=None):
    ds = mem.Create('', w, h, len(bands), gdal.GDT_Byte)
    for i, b in enumerate(bands):
        ds.GetRasterBand(i + 1).WriteArray(b(w, h))
    if table is not None:
        ct = gdal.ColorTable()
        for i, c in enumerate(table):
            ct.SetColorEntry(i, c)
        ds.GetRasterBand(1).SetRasterColorTable(ct)
    png.CreateCopy(out + '/' + name, ds)
ramp = lambda w, h: np.tile(np.arange(w, dtype=np.uint8), (h, 1))
rows = lambda w, h: np.tile(np.arange(h, dtype=np.uint8)[:, None], (1, w))
const = lambda v: (lambda w, h: np.full((h, w), v, dtype=np.uint8))
save('rgba.png', [ramp, rows, const(30), const(200)])
save('rgb.png', [ramp, rows, const(30)])
save('grey.png', [ramp])
save('palette.png', [lambda w, h: (ramp(w, h) % 4).astype(np.uint8)], table=[(255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255), (10, 20, 30, 128)])
save('small.png', [ramp, rows, const(30), const(200)], 100, 60)
)";
        // With "-c" Python puts that switch in argv[0], so the folder arrives as argv[1]. If the
        // script fails, the assertion stops the set-up here and s_tiles stays empty.
        auto result = ZrTesting::RunCommand({"/usr/bin/python3", "-c", script, s_data->Path().string()}, true);
        ASSERT_EQ(result.status, 0) << result.output;
        // The files are kept in memory as encoded PNG bytes, which is the form a fetcher delivers.
        for (const char* name : {"rgba.png", "rgb.png", "grey.png", "palette.png", "small.png"})
            s_tiles[name] = ReadFile(s_data->Path() / name);
    }
    static void TearDownTestSuite() {
        delete s_data;
        s_data = nullptr;
    }

    // A failed assertion here skips the test body, but TearDown still runs; that is why it checks
    // the window for null.
    void SetUp() override {
        top = CreateWindowExW(0, u"ZR.Renderers.Maps", u"map", WS_OVERLAPPEDWINDOW, 0, 0, Width, Height, nullptr,
                              nullptr, nullptr, nullptr);
        ASSERT_NE(top, nullptr);
        // One object is held through two handles: device is the interface the layer takes, engine
        // the implementation, which can be asked for Is9On12.
        auto made = Core::MakeObject<GraphicsEngine::impl::GraphicsDevice>();
        ASSERT_EQ(made->InitializeGraphicsDevice(top, top), S_OK);
        device = made;
        engine = made;
        camera = Core::MakeObject<CameraImpl>();
        // At a distance of 512 the ratio r is 512 / 128 = 4, which selects level 17. Tests that
        // don't move the camera rely on this level.
        Place(-512.0);
        geo = Core::MakeObject<Georeference::WorldGeoreferencer>(camera);
        // Longitude and latitude in the view: one scene unit is 1e-5 degrees.
        geo->SetOrigin({14.5, 46.05, 0.0});
        geo->SetScale({1e-5, 1e-5, -0.5});
        fetcher = Core::MakeObject<FakeFetcher>();
    }
    // Lets go of the layer before the objects it was built from, and destroys the window last
    // because the device was initialised on it. Both device handles must be cleared to give up the
    // fixture's hold on the device.
    void TearDown() override {
        layer = nullptr;
        fetcher = nullptr;
        geo = nullptr;
        camera = nullptr;
        engine = nullptr;
        device = nullptr;
        if (top != nullptr)
            DestroyWindow(top);
    }

    // Puts the camera on the z axis, looking at the origin with y up. The distance must not be
    // zero, or eye and target coincide and there is no direction to look in.
    void Place(double z) {
        camera->SetPosition(0.0, 0.0, z);
        camera->LookAt({0.0, 0.0, z}, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
        // The projection follows the distance when the viewport is set.
        camera->SetViewport(Width, Height);
    }
    // Replaces the fixture's layer with one that has a display CRS and no tiles; requesting starts
    // only with the test's own Update. The fetcher is kept, so its request list still holds what
    // earlier layers asked for.
    void MakeLayer(int displayEpsg = 4326) {
        layer = Core::MakeObject<MapLayerRasterImpl>(
            device, camera, Core::Ptr<MapServices::Interfaces::ITileFetcher>(fetcher.GetRaw()));
        layer->SetTargetCrs(ZR::Spatial::Projection::CrsFromEpsg(displayEpsg).GetRaw());
        // The channel order follows from the device: red and blue are swapped unless it runs on
        // 9-on-12.
        layer->SetSwapRedBlue(!engine->Is9On12());
        layer->Reset();
    }
    // Answers every pending request of the layer with the bytes and waits until the layer took them.
    void DeliverAll(const std::string& bytes) {
        // The fetcher's list also keeps cancelled and already answered requests, so these are
        // filtered out. The open ones are gathered first, so that no callback runs while the list
        // is being walked.
        std::vector<Core::Ptr<FakeRequest>> open;
        for (const auto& request : fetcher->requests)
            if (!request->IsCancelled() && layer->IsPending({request->GetZoom(), request->GetX(), request->GetY()}))
                open.push_back(request);
        for (const auto& request : open)
            request->Deliver(BytesOf(bytes));
        // ProcessArrivedTiles is part of the polled condition because decoded tiles wait for that
        // call. A count of zero says that no tile is outstanding, not that each one loaded: a
        // failed tile stops being pending too. The assertion leaves only this helper, so callers
        // go on and check the result themselves.
        ASSERT_TRUE(PumpUntil([&] {
            layer->ProcessArrivedTiles();
            return layer->GetPendingCount() == 0;
        }));
    }
    // The bytes of the texture of a tile (B, G, R, A per pixel for A8R8G8B8).
    std::vector<std::uint8_t> TextureBytes(const TileKey& key) {
        // A negative slot means the tile has no texture. Fatal assertions need a function
        // returning void, so this one records a failure and returns an empty vector, which callers
        // check before indexing.
        const std::int32_t slot = layer->GetTextureSlot(key);
        EXPECT_GE(slot, 0);
        std::vector<std::uint8_t> bytes;
        if (slot < 0)
            return bytes;
        IDirect3DTexture9* texture = layer->GetTexture(slot);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
        // Copies row by row, since the pitch may be larger than the 256 x 4 = 1024 bytes of
        // pixels. The result is tightly packed, so pixel (x, y) starts at (y x 256 + x) x 4.
        for (int y = 0; y < 256; ++y) {
            auto* row = static_cast<const std::uint8_t*>(locked.pBits) + y * locked.Pitch;
            bytes.insert(bytes.end(), row, row + 256 * 4);
        }
        texture->UnlockRect(0);
        return bytes;
    }

    // A pointer, so that the folder lives from suite set-up to suite tear-down and does not depend
    // on the order of static destruction.
    static inline ZrTesting::TempFolder* s_data = nullptr;
    static inline std::map<std::string, std::string> s_tiles;

    HWND top = nullptr;
    Core::Ptr<GraphicsEngine::IGraphicsDevice> device;
    Core::Ptr<GraphicsEngine::impl::GraphicsDevice> engine;
    Core::Ptr<CameraImpl> camera;
    Core::Ptr<Georeference::WorldGeoreferencer> geo;
    // Held by its concrete type so that tests can read the recorded requests and change the
    // maximum zoom; the layer sees only the interface.
    Core::Ptr<FakeFetcher> fetcher;
    Core::Ptr<MapLayerRasterImpl> layer;
};

TEST_F(MapLayerTest, KeysCompareByLevelXAndYAndOrderByLevelYX) {
    // The two keys differ only in their last member, which must affect neither equality nor hash.
    // Equal keys with different hashes would be lost in a hashed container.
    TileKey a{3, 1, 2, {{0, 0}, {1, 1}}};
    TileKey b{3, 1, 2, {{5, 5}, {6, 6}}};
    EXPECT_EQ(a, b);
    EXPECT_EQ(Maps::TileKeyHash()(a), Maps::TileKeyHash()(b));
    // y counts before x: {3, 9, 1} comes before {3, 0, 2} although its x is larger.
    std::vector<TileKey> keys = {{4, 0, 0}, {3, 9, 1}, {3, 0, 2}, {3, 2, 1}};
    std::sort(keys.begin(), keys.end());
    std::vector<std::array<int, 3>> order;
    for (const auto& k : keys)
        order.push_back({k.level, k.x, k.y});
    EXPECT_EQ(order, (std::vector<std::array<int, 3>>{{3, 2, 1}, {3, 9, 1}, {3, 0, 2}, {4, 0, 0}}));
}

// From r = 2 upwards each doubling of the distance costs one level: r = 2 gives 18 and r = 4 gives
// 17. The pair -255 and -256 pins the border, since r = 1.99 still gives 19. At -1e12 the rule
// would go far below zero, so the result is held at 0.
TEST_F(MapLayerTest, ChoosesTheLevelFromTheCameraDistance) {
    MakeLayer();
    struct Case {
        double z;
        int level;
    };
    // r = |z| / (0.5 x 256): 4 gives 17, at most 0.5 gives 20, between 0.5 and 2 gives 19; far out 0.
    for (const Case& c : {Case{-512.0, 17}, Case{-64.0, 20}, Case{-10.0, 20}, Case{-128.0, 19}, Case{-255.0, 19},
                          Case{-256.0, 18}, Case{-1e12, 0}}) {
        Place(c.z);
        EXPECT_EQ(layer->ChooseLevel(*geo), c.level) << c.z;
    }
    // The same distant camera now gives 4 where it gave 0, so the coarsest level chosen depends on
    // the fetcher's maximum zoom.
    fetcher->SetMaxZoom(15);
    Place(-1e12);
    EXPECT_EQ(layer->ChooseLevel(*geo), 4);
}

TEST_F(MapLayerTest, RequestsTheChosenLevelAndFourCoarserOnes) {
    MakeLayer();
    layer->Update(*geo);
    EXPECT_EQ(fetcher->Zooms(), (std::set<int>{13, 14, 15, 16, 17}));
    // Each request covers the view: the tiles of level 17 hold the view's corners.
    for (const auto& request : fetcher->requests)
        EXPECT_TRUE(layer->IsPending({request->GetZoom(), request->GetX(), request->GetY()}));
    // The count is compared across two updates of an unchanged view, so any repeated request would
    // raise it.
    const std::size_t first = fetcher->requests.size();
    layer->Update(*geo);
    EXPECT_EQ(fetcher->requests.size(), first) << "a pending tile is not requested again";

    // Empties only the fake's record. The layer still has its level 13 to 17 tiles pending, which
    // is what lets the pending count at the end prove that they were dropped.
    fetcher->requests.clear();
    geo->SetScale({1e-3, 1e-3, -0.5});
    Place(-16777216.0); // r = 2^17: level 2
    layer->Update(*geo);
    EXPECT_EQ(fetcher->Zooms(), (std::set<int>{0, 1, 2}));
    // The view is far wider than the world: ranges are held within 0..2^z-1.
    for (const auto& request : fetcher->requests) {
        EXPECT_GE(request->GetX(), 0);
        EXPECT_LT(request->GetX(), 1 << request->GetZoom());
        EXPECT_GE(request->GetY(), 0);
        EXPECT_LT(request->GetY(), 1 << request->GetZoom());
    }
    // Level z has 4^z tiles, so the whole world at levels 0, 1 and 2 makes 21. The coarser levels
    // stop at 0 even though four are allowed, and the exact sum also rules out duplicates.
    EXPECT_EQ(fetcher->requests.size(), 1u + 4u + 16u);
    // The level-17 requests left the view and were cancelled.
    EXPECT_EQ(layer->GetPendingCount(), 21u);
}

TEST_F(MapLayerTest, WithoutCoarserLevelsAboveTheMaximumZoomEverythingGoes) {
    MakeLayer();
    layer->Update(*geo);
    // A copy of the list, because the fake's own list is cleared further down while these requests
    // are still needed.
    auto first = fetcher->requests;
    ASSERT_FALSE(first.empty());
    // One tile loaded, the others pending.
    first.front()->Deliver(BytesOf(s_tiles["rgba.png"]));
    const TileKey loaded{first.front()->GetZoom(), first.front()->GetX(), first.front()->GetY()};
    ASSERT_TRUE(PumpUntil([&] {
        layer->ProcessArrivedTiles();
        return layer->IsLoaded(loaded);
    }));
    // The camera still asks for level 17, which is above the new maximum of 12, and there is no
    // coarser level to fall back to. The update therefore wants no tiles, and must both cancel the
    // pending ones and free the loaded one.
    layer->SetFillCoarserLevels(0);
    fetcher->SetMaxZoom(12);
    fetcher->requests.clear();
    layer->Update(*geo);
    EXPECT_TRUE(fetcher->requests.empty());
    EXPECT_EQ(layer->GetPendingCount(), 0u);
    EXPECT_EQ(layer->GetLoadedCount(), 0u);
    // All 128 slots of the initial pool are free again, including the one the loaded tile held.
    // The loop below starts at 1 because the first request was answered, not cancelled.
    EXPECT_EQ(layer->GetFreeSlotCount(), 128u);
    for (std::size_t i = 1; i < first.size(); ++i)
        EXPECT_TRUE(first[i]->IsCancelled());
}

TEST_F(MapLayerTest, OneUpdateLooksAtNoMoreThanTheTileLimit) {
    MakeLayer();
    // Leaves the whole budget to one level. A level 17 tile is 360 / 2^17, about 0.00275 degrees
    // wide, so three degrees take over a thousand columns. No tile is pending yet, so each tile
    // looked at gives one request and the count equals the limit.
    layer->SetFillCoarserLevels(0);
    // Level 17 over a view of some 3 x 3 degrees: about a million tiles.
    geo->SetScale({1e-2, 1e-2, -0.5});
    layer->Update(*geo);
    EXPECT_EQ(fetcher->requests.size(), static_cast<std::size_t>(Limits::MaxTilesPerUpdate));
}

TEST_F(MapLayerTest, DoesNothingWithoutDisplayCrsOrWithANonFiniteView) {
    // Built without MakeLayer, which would set the display CRS whose absence is checked first.
    layer = Core::MakeObject<MapLayerRasterImpl>(device, camera,
                                                 Core::Ptr<MapServices::Interfaces::ITileFetcher>(fetcher.GetRaw()));
    layer->Update(*geo);
    EXPECT_TRUE(fetcher->requests.empty());
    layer->SetTargetCrs(ZR::Spatial::Projection::CrsFromEpsg(4326).GetRaw());
    // A NaN origin and an infinite scale are tried separately. Either makes the view's extent
    // non-finite, and converting such a value to an integer tile index is undefined in C++, so the
    // update has to stop before that.
    geo->SetOrigin({std::nan(""), 46.0, 0.0});
    layer->Update(*geo);
    EXPECT_TRUE(fetcher->requests.empty());
    const double huge = std::numeric_limits<double>::infinity();
    geo->SetScale({huge, huge, -0.5});
    geo->SetOrigin({0.0, 0.0, 0.0});
    layer->Update(*geo);
    EXPECT_TRUE(fetcher->requests.empty());
}

TEST_F(MapLayerTest, AFailedTileIsRequestedUntilItFailedThreeTimes) {
    MakeLayer();
    layer->SetFillCoarserLevels(0);
    layer->Update(*geo);
    ASSERT_FALSE(fetcher->requests.empty());
    const auto first = fetcher->requests.front();
    const TileKey key{first->GetZoom(), first->GetX(), first->GetY()};
    // Counts over the whole list, which keeps answered requests too, so it gives the number of
    // times the tile was ever asked for.
    auto fetchesOf = [&] {
        int n = 0;
        for (const auto& request : fetcher->requests)
            n += request->GetZoom() == key.level && request->GetX() == key.x && request->GetY() == key.y;
        return n;
    };
    // The first Update made request 1. Rounds 1 and 2 each fail it and get a new request, making
    // 3; round 3 brings the failure count to 3, and the Update after it asks no more.
    for (int round = 1; round <= 3; ++round) {
        // An array without data is counted as a failure inside the callback, so the count can be
        // checked at once without polling.
        fetcher->Find(key.level, key.x, key.y)->Deliver(Data::Array(Core::Ptr<Data::Interfaces::IArray>()));
        EXPECT_EQ(layer->GetFailureCount(key), round);
        layer->Update(*geo);
    }
    EXPECT_EQ(fetchesOf(), 3);
    // A tile that has been given up counts as handled, though it has no texture.
    EXPECT_TRUE(layer->IsTileHandled(key));
    layer->Update(*geo);
    EXPECT_EQ(fetchesOf(), 3);
    // Bytes that are no image count as a failure too, on the worker's side.
    const auto second = fetcher->requests[1];
    const TileKey other{second->GetZoom(), second->GetX(), second->GetY()};
    // Capture starts before delivery because the worker may log at any moment after it.
    ZrTesting::LogCapture log;
    second->Deliver(BytesOf("<html>not a tile</html>"));
    ASSERT_TRUE(PumpUntil([&] {
        layer->ProcessArrivedTiles();
        return layer->GetFailureCount(other) == 1;
    }));
    EXPECT_FALSE(layer->IsPending(other));
    EXPECT_FALSE(log.Messages(Platform::Logger::LevelError, std::string("Tile ")).empty());
}

TEST_F(MapLayerTest, TilesBecomeRgbaTexturesInTheDeviceOrder) {
    MakeLayer();
    layer->SetFillCoarserLevels(0);
    // The expected colours below hold only with the swap on. Stopping here gives a clear reason in
    // place of thousands of wrong pixels.
    ASSERT_TRUE(layer->GetSwapRedBlue()) << "the offscreen device runs without 9-on-12";
    struct Case {
        const char* tile;
        // Expected R, G, B, A of pixel (x, y).
        std::function<std::array<int, 4>(int, int)> pixel;
    };
    // Covers each conversion to four channels: missing alpha becomes 255, grey is copied to three
    // channels, palette indices are looked up with their alpha, and a small image fills the top
    // left corner with transparent black around it.
    const std::vector<Case> cases = {
        {"rgba.png",
         [](int x, int y) {
             return std::array<int, 4>{x, y, 30, 200};
         }},
        {"rgb.png",
         [](int x, int y) {
             return std::array<int, 4>{x, y, 30, 255};
         }},
        {"grey.png",
         [](int x, int) {
             return std::array<int, 4>{x, x, x, 255};
         }},
        {"palette.png",
         [](int x, int) {
             // These colours repeat the table in the Python script, so the two have to change
             // together.
             static const std::array<int, 4> table[4] = {
                 {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {10, 20, 30, 128}};
             return table[x % 4];
         }},
        {"small.png",
         [](int x, int y) {
             return x < 100 && y < 60 ? std::array<int, 4>{x, y, 30, 200} : std::array<int, 4>{0, 0, 0, 0};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tile);
        // Reset drops the tiles of the previous case, so Update asks for the same keys again.
        // Clearing the list makes front() a request of this round.
        layer->Reset();
        fetcher->requests.clear();
        layer->Update(*geo);
        ASSERT_FALSE(fetcher->requests.empty());
        DeliverAll(s_tiles[c.tile]);
        const auto& request = fetcher->requests.front();
        const auto bytes = TextureBytes({request->GetZoom(), request->GetX(), request->GetY()});
        ASSERT_EQ(bytes.size(), 256u * 256u * 4u);
        // Wrong pixels are summed up, so a bad conversion gives one failure and not up to 65536.
        int wrong = 0;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                const auto want = c.pixel(x, y);
                const std::uint8_t* got = &bytes[(static_cast<std::size_t>(y) * 256 + x) * 4];
                // A8R8G8B8 lies in memory as B, G, R, A.
                wrong += got[2] != want[0] || got[1] != want[1] || got[0] != want[2] || got[3] != want[3];
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(MapLayerTest, WithoutTheSwapTheDecodedBytesGoInUnchanged) {
    MakeLayer();
    // Has to follow MakeLayer, which sets the flag from the device.
    layer->SetSwapRedBlue(false);
    layer->SetFillCoarserLevels(0);
    layer->Update(*geo);
    DeliverAll(s_tiles["rgba.png"]);
    const auto& request = fetcher->requests.front();
    const auto bytes = TextureBytes({request->GetZoom(), request->GetX(), request->GetY()});
    ASSERT_FALSE(bytes.empty());
    // Pixel (5, 7) lies at (7 x 256 + 5) x 4 = 7188. Its first byte is now the red value 5; with
    // the swap it would be the blue value 30.
    const std::uint8_t* pixel = &bytes[(7 * 256 + 5) * 4];
    EXPECT_EQ((std::array<int, 4>{pixel[0], pixel[1], pixel[2], pixel[3]}), (std::array<int, 4>{5, 7, 30, 200}));
}

TEST_F(MapLayerTest, ThePoolFreesOnResetAndGrowsForTheView) {
    MakeLayer();
    EXPECT_EQ(layer->GetTextureCount(), 128u);
    // A wide view at level 8 and its coarser levels: more than 128 tiles.
    geo->SetScale({1e-4, 1e-4, -0.5});
    // r = 512 x 512 / 128 = 2^11, eleven doublings, which leads to level 8.
    Place(-512.0 * 512.0);
    layer->Update(*geo);
    const std::size_t wanted = fetcher->requests.size();
    // Guards the premise: with 128 tiles or fewer the pool would not have to grow and the checks
    // below would prove nothing.
    ASSERT_GT(wanted, 128u);
    DeliverAll(s_tiles["rgb.png"]);
    EXPECT_EQ(layer->GetLoadedCount(), wanted);
    EXPECT_GE(layer->GetTextureCount(), wanted);
    EXPECT_LE(layer->GetTextureCount(), static_cast<std::size_t>(Limits::MaxPoolTextures));
    // The pool grows in blocks of 128, so 129 tiles need 256 textures.
    EXPECT_EQ(layer->GetTextureCount() % 128, 0u);
    // Slots go lowest first: the tiles hold slots 0 to n - 1; they draw by level, y, x.
    const auto order = layer->GetDrawOrder();
    ASSERT_EQ(order.size(), wanted);
    std::set<std::int32_t> slots;
    for (const TileKey& key : order)
        slots.insert(layer->GetTextureSlot(key));
    // As many distinct slots as tiles, with lowest 0 and highest n - 1, leave no gap and no slot
    // shared by two tiles.
    EXPECT_EQ(slots.size(), wanted);
    EXPECT_EQ(*slots.begin(), 0);
    EXPECT_EQ(*slots.rbegin(), static_cast<std::int32_t>(wanted) - 1);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    const std::size_t textures = layer->GetTextureCount();
    layer->Reset();
    // Reset gives back the slots but keeps the textures, so the free count equals the grown pool
    // and not the initial 128.
    EXPECT_EQ(layer->GetFreeSlotCount(), textures);
    EXPECT_EQ(layer->GetLoadedCount(), 0u);
    EXPECT_EQ(layer->GetPendingCount(), 0u);
}

TEST_F(MapLayerTest, ATileArrivingAfterItLeftTheViewTakesNoSlot) {
    MakeLayer();
    layer->SetFillCoarserLevels(0);
    layer->Update(*geo);
    ASSERT_FALSE(fetcher->requests.empty());
    auto early = fetcher->requests;
    // The view moves far away: the first tiles' requests are cancelled.
    geo->SetOrigin({-120.0, -30.0, 0.0});
    layer->Update(*geo);
    for (const auto& request : early) {
        EXPECT_TRUE(request->IsCancelled());
        EXPECT_FALSE(layer->IsPending({request->GetZoom(), request->GetX(), request->GetY()}));
    }
    // Data already in flight when the tile left: the callback runs, the layer drops it.
    const std::size_t freeSlots = layer->GetFreeSlotCount();
    for (const auto& request : early)
        request->Deliver(BytesOf(s_tiles["rgb.png"]));
    // There is no event to wait for, since the expected outcome is that nothing happens; polling
    // would succeed immediately. The pause gives the worker time to hand over a tile if it had
    // taken one, before ProcessArrivedTiles could give it a slot.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    layer->ProcessArrivedTiles();
    EXPECT_EQ(layer->GetFreeSlotCount(), freeSlots);
    EXPECT_EQ(layer->GetLoadedCount(), 0u);
}

// A WMTS fetcher of one layer whose tile matrix set has the CRS and one matrix.
Core::Ptr<MapServices::Wmts::impl::WmtsFetcherImpl> WmtsFetcher(const std::string& crs) {
    using namespace MapServices::Wmts;
    // The CRS string goes into the set unchecked by this helper, so a test can pass a code that
    // does not exist. The URLs point at the local machine, so no outside server is involved.
    auto set = impl::TileMatrixSetImpl::Create("set", "", "set", crs);
    TileMatrix matrix;
    matrix.Identifier = "0";
    matrix.ScaleDenominator = 1e6;
    matrix.TopLeftX = 0;
    matrix.TopLeftY = 1e6;
    matrix.MatrixWidth = 4;
    matrix.MatrixHeight = 4;
    set->SetTileMatrix(matrix);
    ResourceUrl resource{"image/png", "tile", "http://127.0.0.1:9/{TileMatrix}/{TileCol}/{TileRow}.png"};
    // The bounds are in degrees, 13 to 17 east and 45 to 47 north, and hold the fixture's origin
    // at 14.5, 46.05.
    auto layer = Core::MakeObject<impl::WmtsLayerImpl>(
        "http://127.0.0.1:9/caps", "layer", "layer", std::array<double, 4>{13, 45, 17, 47}, LayerBoundingBox{},
        std::vector<ResourceUrl>{resource}, std::vector<Style>{}, std::vector<Core::Ptr<impl::TileMatrixSetImpl>>{set});
    return Core::MakeObject<impl::WmtsFetcherImpl>(layer);
}

TEST_F(MapLayerTest, AWmtsSetOfAnUnknownCodeSkipsTheUpdate) {
    auto unknown = WmtsFetcher("urn:ogc:def:crs:EPSG::999999");
    layer = Core::MakeObject<MapLayerRasterImpl>(device, camera,
                                                 Core::Ptr<MapServices::Interfaces::ITileFetcher>(unknown.GetRaw()));
    layer->SetTargetCrs(ZR::Spatial::Projection::CrsFromEpsg(4326).GetRaw());
    layer->Update(*geo);
    // The unknown code raises nothing: the tile CRS reads 4326 and no tile is requested.
    EXPECT_EQ(layer->GetTileCrs()->GetSrsId(), 4326);
    EXPECT_EQ(layer->GetPendingCount(), 0u);

    auto known = WmtsFetcher("urn:ogc:def:crs:EPSG::3794");
    layer = Core::MakeObject<MapLayerRasterImpl>(device, camera,
                                                 Core::Ptr<MapServices::Interfaces::ITileFetcher>(known.GetRaw()));
    layer->SetTargetCrs(ZR::Spatial::Projection::CrsFromEpsg(4326).GetRaw());
    layer->Update(*geo);
    EXPECT_EQ(layer->GetTileCrs()->GetSrsId(), 3794) << "the set's CRS becomes the tile CRS";

    // A layer whose current set is gone: the standard error, out of the update.
    known->GetLayer()->CurrentTileMatrixSet = "none";
    try {
        layer->Update(*geo);
        // Without this line an update that throws nothing would pass unnoticed. The message is
        // compared as well as the type, so its wording is part of the expected behaviour.
        ADD_FAILURE() << "no error";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid unordered_map<K, T> key");
    }
}

TEST_F(MapLayerTest, TheWorkerThreadsCarryTheirNames) {
    MakeLayer();
    std::set<std::string> names;
    // Linux lists one entry per thread here, and comm holds the thread's name followed by a
    // newline, which is stripped before comparing. The layer is made first so that its worker
    // exists.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name = ReadFile(entry.path() / "comm");
        while (!name.empty() && name.back() == '\n')
            name.pop_back();
        names.insert(name);
    }
    EXPECT_TRUE(names.count("Tile color proc")) << "the 15 characters the system keeps";
    const char* cacheRoot = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(cacheRoot, nullptr);
    // Going up twice from the cache root must reach the data home, so exactly one folder lies
    // between it and "Tiles"; that folder's name is left open.
    EXPECT_EQ(std::filesystem::path(fetcher->GetCacheRoot()).parent_path().parent_path(),
              std::filesystem::path(cacheRoot));
    EXPECT_EQ(std::filesystem::path(fetcher->GetCacheRoot()).filename(), "Tiles");
}

TEST_F(MapLayerTest, DestroyingLayersWhileTheWorkerProcessesIsClean) {
    // Layers come and go while their handlers run on the shared worker.
    for (int i = 0; i < 20; ++i) {
        MakeLayer();
        layer->SetFillCoarserLevels(0);
        layer->Update(*geo);
        for (const auto& request : fetcher->requests)
            request->Deliver(BytesOf(s_tiles["rgba.png"]));
        // The pause runs through 0, 10, 20, 30 and 40 ms four times in 20 rounds, so the layer is
        // released at different stages of the worker's progress.
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 5 * 10));
        layer = nullptr;
        // Keeps the next round from answering this round's requests again.
        fetcher->requests.clear();
    }
    // The shared worker still serves a new layer.
    MakeLayer();
    layer->SetFillCoarserLevels(0);
    layer->Update(*geo);
    ASSERT_FALSE(fetcher->requests.empty());
    DeliverAll(s_tiles["rgba.png"]);
    const auto& request = fetcher->requests.front();
    const auto bytes = TextureBytes({request->GetZoom(), request->GetX(), request->GetY()});
    ASSERT_EQ(bytes.size(), 256u * 256u * 4u);
    // Pixel (3, 5) of rgba.png is (3, 5, 30, 200), in B, G, R, A.
    const std::size_t at = (5 * 256 + 3) * 4;
    // Reading offsets 2, 1, 0, 3 turns B, G, R, A back into R, G, B, A. The pixel starts at (5 x
    // 256 + 3) x 4 = 5132.
    EXPECT_EQ((std::array<int, 4>{bytes[at + 2], bytes[at + 1], bytes[at], bytes[at + 3]}),
              (std::array<int, 4>{3, 5, 30, 200}));
}

} // namespace
