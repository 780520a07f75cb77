/*
 * Checks how scene coordinates map to world coordinates and how a map view is fitted to a box or
 * layer. The georeferencer combines its origin and scale with a camera, and the fitter changes
 * both: it moves the origin to the box's centre, sets the camera's distance unless told to keep
 * it, and then calls a refresh callback. By default one scene unit is half a world unit, with y
 * and z reversed, and most expected numbers follow from that.
 */
#include <ZR/Renderers/Georeference/WorldGeoreferencer.h>

#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZrTesting/Exceptions.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using ZR::Renderers::Georeference::MapViewFitter;
using ZR::Renderers::Georeference::WorldGeoreferencer;
using Camera = ZR::Renderers::GraphicsEngine::impl::Camera;
using Box2 = WorldGeoreferencer::Box2;

Core::Ptr<Camera> HostCamera(double width, double height) {
    auto camera = Core::MakeObject<Camera>();
    camera->SetPosition(0.0, 0.0, -50.0);
    camera->LookAt({0.0, 0.0, -50.0}, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
    camera->SetViewport(width, height);
    return camera;
}

TEST(WorldGeoreferencerTest, DefaultsAndConversions) {
    auto geo = Core::MakeObject<WorldGeoreferencer>(HostCamera(100, 100));
    // The default scale turns 2 into +1 along x and -1 along y and z, added to the default origin.
    const auto world = geo->ToWorld({2.0, 2.0, 2.0});
    EXPECT_EQ(world.x, 1741700.59021 + 1.0);
    EXPECT_EQ(world.y, 5870066.231995 - 1.0);
    EXPECT_EQ(world.z, -1.0);
    for (const auto& p : {WorldGeoreferencer::Point{0.25, -7.5, 3.0}, WorldGeoreferencer::Point{-1e3, 1e3, 0.0}}) {
        const auto back = geo->FromWorld(geo->ToWorld(p));
        // Doubles near 5.87 million are about 9.3e-10 apart, so the way through world coordinates
        // rounds and the result cannot be compared exactly.
        EXPECT_NEAR(back.x, p.x, 1e-9);
        EXPECT_NEAR(back.y, p.y, 1e-9);
        EXPECT_NEAR(back.z, p.z, 1e-9);
    }
}

TEST(WorldGeoreferencerTest, ScreenToWorldAndExtents) {
    auto camera = HostCamera(400, 200);
    camera->SetPosition(10.0, 20.0, -512.0);
    // The viewport is set again after the camera moves; the tests that convert screen points or
    // read extents all do this first.
    camera->SetViewport(400, 200);
    auto geo = Core::MakeObject<WorldGeoreferencer>(camera);
    geo->SetOrigin({400000.0, 109000.0, 7.0});
    // Pixel (200, 100) is the middle of the 400 by 200 viewport, so it maps to the camera's own x
    // and y. The height comes from the origin.
    const auto centre = geo->ScreenToWorld(200, 100);
    EXPECT_NEAR(centre.x, 400000.0 + 0.5 * 10.0, 1e-6);
    EXPECT_NEAR(centre.y, 109000.0 - 0.5 * 20.0, 1e-6);
    EXPECT_EQ(centre.z, 7.0);

    Box2 scene;
    geo->GetSceneViewExtent(scene);
    // At distance 512 one scene unit covers one pixel, so the view reaches 200 to each side and
    // 100 up and down from (10, 20).
    EXPECT_NEAR(scene.min.x, 10.0 - 200.0, 1e-9);
    EXPECT_NEAR(scene.max.y, 20.0 + 100.0, 1e-9);
    Box2 world;
    EXPECT_TRUE(geo->GetViewExtent(world));
    // y is reversed: the scene's largest y is the world's smallest.
    EXPECT_NEAR(world.min.y, 109000.0 - 0.5 * 120.0, 1e-6);
    // The smallest scene y is 20 - 100 = -80, which becomes 109000 + 40 = 109040, the largest
    // world y.
    EXPECT_NEAR(world.max.y, 109000.0 - 0.5 * -80.0, 1e-6);
    EXPECT_NEAR(world.max.x - world.min.x, 200.0, 1e-6);
}

TEST(WorldGeoreferencerTest, ViewExtentCoversARotatedViewport) {
    auto camera = HostCamera(400, 100);
    camera->SetPosition(0.0, 0.0, -512.0);
    camera->Rotate(90.0, 0.0);
    camera->SetViewport(400, 100);
    auto geo = Core::MakeObject<WorldGeoreferencer>(camera);
    geo->SetOrigin({0.0, 0.0, 0.0});
    // Unit scale makes world sizes equal scene sizes, so the expected numbers are plain pixel
    // counts.
    geo->SetScale({1.0, 1.0, 1.0});
    Box2 box;
    geo->GetViewExtent(box);
    // A quarter turn swaps the sides: 100 wide and 400 high in the scene.
    EXPECT_NEAR(box.max.x - box.min.x, 100.0, 1e-6);
    EXPECT_NEAR(box.max.y - box.min.y, 400.0, 1e-6);
}

TEST(MapViewFitterTest, ZoomToBoxCentresTheOrigin) {
    const double w = 640, h = 480;
    auto camera = HostCamera(w, h);
    auto geo = Core::MakeObject<WorldGeoreferencer>(camera);
    geo->SetOrigin({400000.0, 109000.0, 0.0});
    int refreshed = 0;
    // The fitter gets a raw pointer to the georeferencer and the callback refers to a local, so
    // both have to outlive the fitter.
    MapViewFitter fitter(camera, geo.GetRaw(), [&] { ++refreshed; });
    const Box2 box{{401000.0, 108000.0}, {401800.0, 108300.0}};
    fitter.ZoomToBox(box, false);
    EXPECT_EQ(refreshed, 1);
    EXPECT_NEAR(geo->GetOrigin().x, 401400.0, 1e-6);
    EXPECT_NEAR(geo->GetOrigin().y, 108150.0, 1e-6);
    EXPECT_EQ(geo->GetOrigin().z, 0.0);
    // The origin does the moving: the camera stays at x and y zero, looking at the new centre.
    EXPECT_EQ(camera->GetPosition().x, 0.0);
    EXPECT_EQ(camera->GetPosition().y, 0.0);
    // The ratios are 2 * 800 / 640 = 2.5 and 2 * 300 / 480 = 1.25; the factor 2 undoes the half
    // scale. The larger one wins so that the whole box fits, giving z = -1280.
    const double z = -512.0 * std::max(2.0 * 800.0 / w, 2.0 * 300.0 / h);
    EXPECT_EQ(camera->GetPosition().z, static_cast<double>(static_cast<float>(z)));
    camera->SetViewport(w, h);
    const auto centre = geo->ScreenToWorld(320, 240);
    EXPECT_NEAR(centre.x, 401400.0, 1e-6);
    EXPECT_NEAR(centre.y, 108150.0, 1e-6);
}

TEST(MapViewFitterTest, KeepDistanceMovesOnlyTheCentre) {
    auto camera = HostCamera(640, 480);
    camera->SetDistance(-777.3);
    auto geo = Core::MakeObject<WorldGeoreferencer>(camera);
    // The callback may be null; zooming then just skips the refresh.
    MapViewFitter fitter(camera, geo.GetRaw(), nullptr);
    fitter.ZoomToBox(Box2{{10.0, 20.0}, {30.0, 60.0}}, true);
    // The position passes through single precision, and -777.3 has no exact float, so the expected
    // value is rounded the same way.
    EXPECT_EQ(camera->GetPosition().z, static_cast<double>(static_cast<float>(-777.3)));
    EXPECT_NEAR(geo->GetOrigin().x, 20.0, 1e-9);
    EXPECT_NEAR(geo->GetOrigin().y, 40.0, 1e-9);
}

TEST(MapViewFitterTest, ZoomToLayer) {
    auto camera = HostCamera(640, 480);
    camera->SetDistance(-100.0);
    auto geo = Core::MakeObject<WorldGeoreferencer>(camera);
    int refreshed = 0;
    MapViewFitter fitter(camera, geo.GetRaw(), [&] { ++refreshed; });
    const auto origin = geo->GetOrigin();

    auto empty = Core::MakeObject<ZR::Spatial::Shape::impl::ShapeLayerImpl>(3);
    // A layer without an extent gives nothing to fit, so the origin, the distance and the callback
    // are all left alone.
    fitter.ZoomToLayer(empty, false);
    EXPECT_EQ(refreshed, 0);
    EXPECT_EQ(geo->GetOrigin(), origin);
    EXPECT_EQ(camera->GetPosition().z, -100.0);

    ZR_EXPECT_THROW_MESSAGE(fitter.ZoomToLayer(nullptr, false),
                            "Interface is not accessible: struct ZR::Spatial::Shape::impl::ShapeLayerImpl");

    auto layer = Core::MakeObject<ZR::Spatial::Shape::impl::ShapeLayerImpl>(3);
    layer->ExtendExtentByBox(Box2{{100.0, 200.0}, {300.0, 400.0}});
    fitter.ZoomToLayer(layer, false);
    // One call in total: neither the empty layer nor the null one reached the callback.
    EXPECT_EQ(refreshed, 1);
    EXPECT_NEAR(geo->GetOrigin().x, 200.0, 1e-9);
    EXPECT_NEAR(geo->GetOrigin().y, 300.0, 1e-9);
}

} // namespace
