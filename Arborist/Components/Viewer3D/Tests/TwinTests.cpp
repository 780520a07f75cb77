// The viewer's frame against its plain OpenGL 4.5 twin (ZrTesting/PlainGlTwin.h): the two frames must be
// equal pixel for pixel.

#include "RenderTargets.h"
#include <Arb/Components/Viewer3D/SceneData.h>
#include <Arb/Components/Viewer3D/SceneRenderer.h>
#include <Arb/Components/Viewer3D/ViewerCamera.h>
#include <Arb/Components/Viewer3D/ViewerMath.h>
#include <ZrTesting/PlainGlTwin.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <span>
#include <vector>

using namespace Arb::Components::impl;

namespace {

constexpr int Width = 160;
constexpr int Height = 120;
constexpr float Half = 100;

// One set of inputs for both renderers, built once per comparison, so that the random vegetation
// and cloud are the same in the two frames.
struct Scene {
    FloatImage terrain, normals, allowed;
    VegetationPoints vegetation;
    std::vector<PositionVertex> wire;
    std::vector<MapPoint> cloud;
};

// Builds 400 x 400 images over an area of 200 x 200, so a pixel is 0.5 wide. The trees (pixels 40
// to 119) and the allowed heights (250 to 349) lie in separate corners, clear of the hill's top at
// pixel 200.
Scene MakeScene() {
    Scene s;
    s.terrain = FloatImage(400, 400);
    for (int r = 0; r < 400; ++r)
        for (int c = 0; c < 400; ++c) {
            const float dx = (c - 200) * 0.5f, dz = (r - 200) * 0.5f;
            // A hill of 40 on ground at 100: 140 in the middle, about 124 at a distance of 20.
            s.terrain.At(c, r) = 100 + 40 * std::exp(-(dx * dx + dz * dz) / 800.0f);
        }
    s.normals = FloatImage(400, 400, 0.5f);
    FloatImage high(400, 400, 0), none(400, 400, 0);
    for (int r = 40; r < 120; ++r)
        for (int c = 40; c < 120; ++c)
            high.At(c, r) = 15;
    std::mt19937 random(11);
    s.vegetation = PlaceVegetation(s.terrain, none, none, high, Half, Half, 3, random);
    s.allowed = FloatImage(400, 400, 0);
    for (int r = 250; r < 350; ++r)
        for (int c = 250; c < 350; ++c)
            s.allowed.At(c, r) = 20;
    // At 160 the wire passes 20 above the hill's top; the cloud below fills heights from 150 to
    // 156, between the two.
    s.wire = {{-100, 160, 0}, {100, 160, 0}};
    std::uniform_real_distribution<double> across(-100, 100);
    for (int i = 0; i < 20000; ++i)
        s.cloud.push_back({across(random), across(random), 150 + std::fmod(i, 7.0)});
    return s;
}

FrameLayers Layers() {
    FrameLayers layers;
    layers.pointCloudsVisible = layers.filterVisible = layers.conductorsVisible = true;
    layers.crossSectionPos1[0] = -100;
    layers.crossSectionPos2[0] = 100;
    return layers;
}

ViewerCamera Camera() {
    ViewerCamera camera({0, 100, 0}, {150, 150, -150});
    camera.SetPerspective(glm::radians(45.0f), Width, Height, 0.0625f, 2048);
    // The constructor keeps only the direction of the offset, so PlaceAt is needed to set the real
    // distance, about 260.
    camera.PlaceAt({0, 100, 0}, {150, 150, -150});
    return camera;
}

// The frame through the viewer's renderer on the Direct3D layer, rows from the top; drawn in
// parts as for a software rasteriser when asked.
std::vector<std::uint32_t> LayerFrame(const Scene& s, const FrameConstants*& constantsOut, FrameConstants& keep,
                                      bool inParts = false) {
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    ViewerTests::MakeDevice(device, context);
    ViewerTests::RenderTargets targets;
    ViewerTests::MakeRenderTargets(device.Get(), Width, Height, D3D11_BIND_RENDER_TARGET, targets);
    if (::testing::Test::HasFatalFailure())
        return {};
    // The area is global state that other tests write too, so it is set before the renderer is
    // made. It has to match the origin and half sizes given to ScenePoints for the twin.
    g_sceneHalfWidth = g_sceneHalfDepth = Half;
    g_sceneOriginX = g_sceneOriginY = 0;
    SceneRenderer renderer(device.Get(), context.Get(), Half, Half);
    renderer.SetSoftwareRasterizer(inParts);
    PointCloudRenderer clouds(device.Get(), context.Get());
    renderer.SetHeightTexture(s.terrain);
    renderer.SetNormalTexture(s.normals);
    renderer.SetAllowedHeightsTexture(s.allowed);
    renderer.SetVegetation(s.vegetation);
    renderer.SetConductors(s.wire);
    clouds.AddBatch(PointCloudRenderer::CreateBatch(device.Get(), context.Get(), s.cloud, {1, 0.65f, 0, 1}));
    const FrameLayers layers = Layers();
    keep = renderer.MakeConstants(Camera(), layers, Width, Height);
    // Points into the caller's object, so the constants outlive the renderer made here.
    constantsOut = &keep;
    renderer.WriteConstants(keep);
    renderer.Render(targets.colourView.Get(), targets.depthView.Get(), Width, Height, layers, &clouds);
    return ViewerTests::ReadColour(device.Get(), context.Get(), targets.colour.Get(), Width, Height);
}

void ExpectTheTwinsFrame(bool inParts) {
    // Has to come before the first device is made, so that both frames are drawn by the software
    // rasteriser.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    const Scene scene = MakeScene();
    const FrameConstants* constants = nullptr;
    FrameConstants kept{};
    // The layer's frame comes first because the twin is loaded with the constants it leaves in
    // kept.
    const std::vector<std::uint32_t> layer = LayerFrame(scene, constants, kept, inParts);
    Testing::PlainGlTwin twin(Width, Height, Half, Half);
    ASSERT_TRUE(twin.Ready());
    // The twin is given scene positions, so the map points are converted here, with the limits of
    // the layer's area.
    const std::vector<PositionVertex> points = ScenePoints(scene.cloud, 0, 0, Half, Half);
    twin.Load({&scene.terrain, &scene.normals, &scene.allowed, &scene.vegetation, scene.wire, points, {1, 0.65f, 0, 1}},
              *constants);
    twin.Draw();
    const std::vector<std::uint32_t> plain = twin.Read();
    EXPECT_EQ(twin.Error(), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_EQ(layer.size(), plain.size());
    int differing = 0, drawn = 0;
    for (std::size_t i = 0; i < layer.size(); ++i) {
        differing += layer[i] != plain[i];
        // The top byte is masked off, and a colour other than 0xF2F2F2 counts as drawn. More than
        // 9600 of the 19200 pixels must be, or two equally blank frames would pass.
        drawn += (plain[i] & 0xFFFFFFu) != 0xF2F2F2u;
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(drawn, Width * Height / 2) << "the twin drew the scene";
}

} // namespace

TEST(ViewerTwin, APlainGlTwinDrawsTheSameFrame) { ExpectTheTwinsFrame(false); }

// The grid strip by strip and the points in runs, few parts queued at a time (the software
// rasteriser's way): still the twin's frame, pixel for pixel.
TEST(ViewerTwin, DrawnInPartsTheFrameIsStillTheTwins) { ExpectTheTwinsFrame(true); }
