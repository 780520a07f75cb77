/*
 * Exercises the vector map tile layer with a fake fetcher and small protobuf tiles built in
 * memory. Update requests tiles for the chosen level and two coarser ones; delivered bytes are
 * decoded into the tile reader's shape layers, which the renderer draws through one layer object
 * each. The reader keeps three slots, one per level, each with points, lines and polygons, and a
 * level change rotates the slots instead of rebuilding them. The tests compare the layer's loaded
 * and pending keys with the objects found in the reader.
 */
#include <ZR/Renderers/Maps/MapLayerVector.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>

#include "vector_tile.pb.h"
#include <ZrTesting/MapTileFakes.h>

#include <Outside/User/User.h>
#include <Platform/Logger.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <ZrTesting/LogCapture.h>
#include <ZrTesting/TempFolder.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace ZR::Renderers;
using namespace MapTileFakes;
using Maps::TileKey;
using Maps::impl::MapLayerVectorImpl;
using Tile = vector_tile::Tile;

constexpr int Width = 320;
constexpr int Height = 300;

// A tile of one point and one square in the tile layer "base".
std::string SquareTile() {
    // Gives each tile two objects, one point and one polygon, so object counts are twice the tile
    // count and the line layers stay empty.
    Tile tile;
    Tile::Layer* layer = tile.add_layers();
    layer->set_version(2);
    // Must match the name in the style rule that SetUp adds.
    layer->set_name("base");
    layer->set_extent(4096);
    Tile::Feature* point = layer->add_features();
    point->set_type(Tile::POINT);
    // In the vector tile encoding a command is its id plus 8 times the repeat count, so 9 is one
    // MoveTo. Parameters are zigzag coded: n becomes 2n, or -2n - 1 if negative, so 200 stands for
    // 100.
    for (std::uint32_t v : {9u, 200u, 200u})
        point->add_geometry(v);
    Tile::Feature* square = layer->add_features();
    square->set_type(Tile::POLYGON);
    // MoveTo(100, 100) LineTo(+3000, 0) (0, +3000) (-3000, 0) ClosePath
    for (std::uint32_t v : {9u, 200u, 200u, 26u, 6000u, 0u, 0u, 6000u, 5999u, 0u, 15u})
        square->add_geometry(v);
    return tile.SerializeAsString();
}

class MapLayerVectorTest : public ::testing::Test {
protected:
    // Uses its own window class name, since registering the same name twice in one process fails.
    static void SetUpTestSuite() {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
        s_data = new ZrTesting::TempFolder();
        setenv("XDG_DATA_HOME", (s_data->Path() / "data").c_str(), 1);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"ZR.Renderers.VectorMaps";
        RegisterClassExW(&wc);
    }
    static void TearDownTestSuite() {
        delete s_data;
        s_data = nullptr;
    }

    void SetUp() override {
        top = CreateWindowExW(0, u"ZR.Renderers.VectorMaps", u"map", WS_OVERLAPPEDWINDOW, 0, 0, Width, Height, nullptr,
                              nullptr, nullptr, nullptr);
        ASSERT_NE(top, nullptr);
        auto made = Core::MakeObject<GraphicsEngine::impl::GraphicsDevice>();
        ASSERT_EQ(made->InitializeGraphicsDevice(top, top), S_OK);
        device = made;
        camera = Core::MakeObject<GraphicsEngine::impl::Camera>();
        camera->SetPosition(0.0, 0.0, -512.0);
        camera->LookAt({0.0, 0.0, -512.0}, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
        camera->SetViewport(Width, Height);
        geo = Core::MakeObject<Georeference::WorldGeoreferencer>(camera);
        geo->SetOrigin({14.5, 46.05, 0.0});
        geo->SetScale({1e-5, 1e-5, -0.5});
        fetcher = Core::MakeObject<FakeFetcher>();
        renderer = Core::MakeObject<Shape::MonoLayerRenderer>(device, camera, geo.GetRaw());
        // The layer receives the renderer because it adds its layer objects there on construction.
        layer = Core::MakeObject<MapLayerVectorImpl>(device, camera,
                                                     Core::Ptr<MapServices::Interfaces::ITileFetcher>(fetcher.GetRaw()),
                                                     Core::Ptr<Shape::LayerRenderer>(renderer.GetRaw()));
        layer->SetTargetCrs(ZR::Spatial::Projection::CrsFromEpsg(4326).GetRaw());
        ZR::Structures::_STYLE style({0.1f, 0.5f, 0.9f, 1.0f}, 2.0f, 1.0f);
        // The rule is in place before any tile is requested, so every decoded tile finds it.
        layer->GetTileReader()->Style().AddRule("base", nullptr, style);
        layer->Reset();
    }
    // The layer may already be null, as one test releases it early.
    void TearDown() override {
        // Requests hold their callbacks, and the callbacks the layer.
        if (layer)
            layer->Reset();
        // The layer was given the fetcher, whose requests lead back to the layer through their
        // callbacks. Emptying the list breaks this ring; otherwise clearing the handles below
        // would not free the objects.
        fetcher->requests.clear();
        layer = nullptr;
        renderer = nullptr;
        fetcher = nullptr;
        geo = nullptr;
        camera = nullptr;
        device = nullptr;
        if (top != nullptr)
            DestroyWindow(top);
    }

    // The fetcher's list keeps cancelled and answered requests, so only those the layer still
    // waits for are returned.
    std::vector<Core::Ptr<FakeRequest>> Open() {
        std::vector<Core::Ptr<FakeRequest>> open;
        for (const auto& request : fetcher->requests)
            if (!request->IsCancelled() && layer->IsPending({request->GetZoom(), request->GetX(), request->GetY()}))
                open.push_back(request);
        return open;
    }
    void DeliverAll(const Data::Array& data) {
        for (const auto& request : Open())
            request->Deliver(data);
        // Broken tiles also stop being pending, so callers must check the loaded count to know
        // that the tiles arrived.
        ASSERT_TRUE(PumpUntil([&] { return layer->GetPendingCount() == 0; }));
    }
    // Sums over the shape layers of all slots, so rotating the slots does not change the result.
    std::int64_t CountObjects() {
        std::int64_t count = 0;
        for (const auto& shapes : layer->GetTileReader()->GetLayerList())
            count += shapes->GetShapeObjectCount();
        return count;
    }
    std::vector<std::string> SlotNames() {
        std::vector<std::string> names;
        for (const auto& shapes : layer->GetTileReader()->GetLayerList())
            names.push_back(shapes->GetName());
        return names;
    }

    static inline ZrTesting::TempFolder* s_data = nullptr;
    HWND top = nullptr;
    Core::Ptr<GraphicsEngine::IGraphicsDevice> device;
    Core::Ptr<GraphicsEngine::impl::Camera> camera;
    Core::Ptr<Georeference::WorldGeoreferencer> geo;
    Core::Ptr<FakeFetcher> fetcher;
    Core::Ptr<Shape::MonoLayerRenderer> renderer;
    Core::Ptr<MapLayerVectorImpl> layer;
};

TEST_F(MapLayerVectorTest, MakesALayerObjectForEveryLevelLayer) {
    EXPECT_EQ(layer->GetKind(), 1);
    EXPECT_EQ(layer->GetCoarserLevelCount(), 2);
    // Three kinds of shape for the finest level and two coarser ones make nine.
    ASSERT_EQ(renderer->GetRegularObjects().size(), 9u);
    for (const auto& shapes : layer->GetTileReader()->GetLayerList())
        EXPECT_NE(renderer->FindLayerObject(shapes.GetRaw()), nullptr);
    // Created coarse slot first, polygons first: the last one made is the points of slot 0.
    EXPECT_EQ(renderer->GetRegularObjects().back(),
              renderer->FindLayerObject(layer->GetTileReader()->GetPointLayer(0).GetRaw()));
    // No Update has run, so no request callback holds the layer and this destroys it. The renderer
    // lives on and must not keep objects of a layer that is gone.
    layer = nullptr;
    EXPECT_TRUE(renderer->GetRegularObjects().empty());
}

// With three slots, a change by d levels moves slot s to (s + d) mod 3. From 11 to 13 slot 0 goes
// to 2 and slot 1 to 0; from 13 to 12 slot 1 goes to 0, 2 to 1 and 0 to 2.
TEST_F(MapLayerVectorTest, LevelChangesRotateTheSlotsByTheJump) {
    const auto reader = layer->GetTileReader();
    const auto start = SlotNames();
    layer->SetLevel(10);
    EXPECT_EQ(reader->level, 10);
    EXPECT_EQ(SlotNames(), start) << "the first level rotates nothing";
    // Raw pointers serve as identities: the checks follow the same object from slot to slot, while
    // the reader keeps it alive.
    auto* level10 = reader->GetPointLayer(0).GetRaw();
    layer->SetLevel(11);
    EXPECT_EQ(reader->GetPointLayer(1).GetRaw(), level10);
    auto* level11 = reader->GetPointLayer(0).GetRaw();
    // The name stays with the object: the former slot 2 has come round to slot 0 and is still
    // called "Points (2)".
    EXPECT_EQ(reader->GetPointLayer(0)->GetName(), std::string("Points (2)"));
    // Two levels at once: level 11 is two below 13, so its layer is in slot 2.
    layer->SetLevel(13);
    EXPECT_EQ(reader->GetPointLayer(2).GetRaw(), level11);
    auto* level13 = reader->GetPointLayer(0).GetRaw();
    auto* level12 = reader->GetPointLayer(1).GetRaw();
    layer->SetLevel(12);
    EXPECT_EQ(reader->GetPointLayer(0).GetRaw(), level12);
    EXPECT_EQ(reader->GetPointLayer(1).GetRaw(), level11);
    EXPECT_EQ(reader->GetPointLayer(2).GetRaw(), level13) << "the finer level rotated in from outside";
    // Setting the current level again is a change by zero and moves nothing.
    layer->SetLevel(12);
    EXPECT_EQ(reader->GetPointLayer(0).GetRaw(), level12);
    // The layer list follows the slots: points, lines, polygons of slot 0 first.
    EXPECT_EQ(reader->GetLayerList()[0].GetRaw(), level12);
    // Each slot takes three entries, so index 3 is the point layer of slot 1.
    EXPECT_EQ(reader->GetLayerList()[3].GetRaw(), level11);
}

TEST_F(MapLayerVectorTest, FetchedTilesAreDecodedLoadedAndRemoved) {
    layer->Update(*geo);
    ASSERT_FALSE(fetcher->requests.empty());
    const std::int32_t level = layer->GetTileReader()->level;
    // Makes sure that two coarser levels exist, so the set of zooms below has three members.
    ASSERT_GT(level, 2);
    std::set<int> zooms = fetcher->Zooms();
    EXPECT_EQ(zooms, (std::set<int>{level - 2, level - 1, level}));

    // Keys still pending are not loaded: removing them takes nothing out of the reader.
    const auto open = Open();
    std::vector<TileKey> pending;
    for (const auto& request : open)
        pending.push_back({request->GetZoom(), request->GetX(), request->GetY()});
    // The keys also stay pending, as the delivery below still loads every one of them.
    layer->RemoveTiles(pending);
    EXPECT_EQ(CountObjects(), 0);

    DeliverAll(BytesOf(SquareTile()));
    EXPECT_EQ(layer->GetLoadedCount(), open.size());
    EXPECT_EQ(CountObjects(), static_cast<std::int64_t>(2 * open.size()));
    // The loaded keys in key order, asked twice: the same.
    std::vector<TileKey> expected = pending;
    // Requests come in the order the update made them, while GetLoadedTiles answers in key order,
    // so the expected list is sorted.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(layer->GetLoadedTiles(), expected);
    EXPECT_EQ(layer->GetLoadedTiles(), expected);
    const auto reader = layer->GetTileReader();
    EXPECT_GT(reader->GetPolygonLayer(0)->GetShapeObjectCount(), 0);
    EXPECT_GT(reader->GetPolygonLayer(2)->GetShapeObjectCount(), 0);
    EXPECT_EQ(reader->GetCurrentLayers().size(), 4u);
    layer->SetVisible(false);
    EXPECT_TRUE(reader->GetCurrentLayers().empty());
    layer->SetVisible(true);

    // Zooming in one level: the old level moves to slot 1, and the update drops the coarsest.
    const std::int64_t oldLevelPolygons = reader->GetPolygonLayer(0)->GetShapeObjectCount();
    // Called without Update, so the slots rotate but no tile is loaded or dropped; the list of
    // loaded keys is still the expected one.
    layer->SetLevel(level + 1);
    EXPECT_EQ(reader->GetPolygonLayer(1)->GetShapeObjectCount(), oldLevelPolygons);

    // The keys follow every removal, every arrival and a reset.
    const std::vector<TileKey> loaded = layer->GetLoadedTiles();
    EXPECT_EQ(loaded, expected);
    layer->RemoveTiles({loaded.front()});
    EXPECT_EQ(layer->GetLoadedTiles(), std::vector<TileKey>(loaded.begin() + 1, loaded.end()));
    // The first key in this list is already gone, so removing a tile that isn't loaded must be
    // harmless.
    layer->RemoveTiles(loaded);
    EXPECT_EQ(layer->GetLoadedCount(), 0u);
    EXPECT_TRUE(layer->GetLoadedTiles().empty());
    EXPECT_EQ(CountObjects(), 0);
    // The camera has not moved, so the update chooses the original level again and the same keys
    // come back.
    layer->Update(*geo);
    DeliverAll(BytesOf(SquareTile()));
    EXPECT_EQ(layer->GetLoadedTiles().size(), layer->GetLoadedCount());
    EXPECT_EQ(layer->GetLoadedTiles(), expected);
    layer->Reset();
    EXPECT_TRUE(layer->GetLoadedTiles().empty());
}

TEST_F(MapLayerVectorTest, FailedFetchesAndBrokenTilesCountAsFailures) {
    ZrTesting::LogCapture log;
    layer->Update(*geo);
    auto open = Open();
    ASSERT_GE(open.size(), 2u);
    const TileKey noData{open[0]->GetZoom(), open[0]->GetX(), open[0]->GetY()};
    const TileKey broken{open[1]->GetZoom(), open[1]->GetX(), open[1]->GetY()};
    // Missing data is counted within the callback, so no polling is needed. Broken bytes fail only
    // when decoded, which is why the second delivery is followed by a wait.
    open[0]->Deliver(Data::Array(Core::Ptr<Data::Interfaces::IArray>()));
    EXPECT_FALSE(layer->IsPending(noData));
    EXPECT_EQ(layer->GetFailureCount(noData), 1);
    EXPECT_FALSE(log.Messages(Platform::Logger::LevelError, "Data failed!").empty());

    open[1]->Deliver(BytesOf("\x12\xff\xff garbage"));
    ASSERT_TRUE(PumpUntil([&] { return !layer->IsPending(broken); }));
    EXPECT_EQ(layer->GetFailureCount(broken), 1);
    // Only the unreadable tile counts as a decode failure; the one without data never reached the
    // decoder.
    EXPECT_EQ(layer->GetDecodeFailureCount(), 1u);
    EXPECT_FALSE(layer->IsLoaded(broken));
    EXPECT_FALSE(log.Messages(Platform::Logger::LevelFatal, "failed to parse protobuf").empty());
    // Asked again on the next update, until three failures.
    layer->Update(*geo);
    EXPECT_TRUE(layer->IsPending(broken));
}

} // namespace
