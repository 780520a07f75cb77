// Whole frames of the viewer on the Direct3D layer (llvmpipe, surfaceless), read back from
// the render target. ZR_VIEWER_PICTURES=<folder> also writes each frame there as a PPM.

#include "RenderTargets.h"
#include <Arb/Components/Viewer3D/SceneData.h>
#include <Arb/Components/Viewer3D/SceneRenderer.h>
#include <Arb/Components/Viewer3D/ViewerCamera.h>
#include <Arb/Components/Viewer3D/ViewerMath.h>

#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

using namespace Arb::Components::impl;

namespace {

struct Rgb {
    int r, g, b;
};

class ViewerFrame : public ::testing::Test {
protected:
    static constexpr int Width = 160;
    static constexpr int Height = 120;
    static constexpr float Half = 100; // a 200 x 200 m area

    static void SetUpTestSuite() { setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1); }

    void SetUp() override {
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                    nullptr, 0, D3D11_SDK_VERSION, &device, &level, &context),
                  S_OK);
        ViewerTests::MakeRenderTargets(device.Get(), Width, Height,
                                       D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, targets);
        if (HasFatalFailure())
            return;
        renderer = std::make_unique<SceneRenderer>(device.Get(), context.Get(), Half, Half);
        clouds = std::make_unique<PointCloudRenderer>(device.Get(), context.Get());
        g_sceneHalfWidth = g_sceneHalfDepth = Half;
        g_sceneOriginX = g_sceneOriginY = 0;
    }

    void TearDown() override {
        clouds.reset();
        renderer.reset();
    }

    void AddPoints(std::span<const MapPoint> points, const std::array<float, 4>& colour) {
        clouds->AddBatch(PointCloudRenderer::CreateBatch(device.Get(), context.Get(), points, colour));
    }

    std::vector<std::uint32_t> Draw(const ViewerCamera& camera, const FrameLayers& layers, const char* name) {
        renderer->WriteConstants(renderer->MakeConstants(camera, layers, Width, Height));
        renderer->Render(targets.colourView.Get(), targets.depthView.Get(), Width, Height, layers, clouds.get());
        std::vector<std::uint32_t> pixels =
            ViewerTests::ReadColour(device.Get(), context.Get(), targets.colour.Get(), Width, Height);
        if (const char* folder = std::getenv("ZR_VIEWER_PICTURES")) {
            std::ofstream out(std::string(folder) + "/" + name + ".ppm", std::ios::binary);
            out << "P6\n" << Width << " " << Height << "\n255\n";
            for (std::uint32_t p : pixels)
                out.put(static_cast<char>(p & 0xff))
                    .put(static_cast<char>((p >> 8) & 0xff))
                    .put(static_cast<char>((p >> 16) & 0xff));
        }
        return pixels;
    }

    // The frame against the picture stored as Testing/Data/Viewer3D/<name>.png: at most one
    // pixel in a hundred may differ by more than 24 in a channel (llvmpipe's rounding).
    // ZR_UPDATE_PICTURES=1 stores the frame instead.
    static void ExpectLooksLike(const std::vector<std::uint32_t>& pixels, const std::string& name) {
        const std::string path = std::string(ZR_TEST_PICTURES) + "/" + name + ".png";
        cairo_surface_t* frame = cairo_image_surface_create(CAIRO_FORMAT_RGB24, Width, Height);
        auto* data = cairo_image_surface_get_data(frame);
        const int stride = cairo_image_surface_get_stride(frame);
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) {
                const std::uint32_t p = pixels[y * Width + x]; // R, G, B, A bytes
                reinterpret_cast<std::uint32_t*>(data + y * stride)[x] =
                    ((p & 0xff) << 16) | (p & 0xff00) | ((p >> 16) & 0xff);
            }
        cairo_surface_mark_dirty(frame);
        if (const char* update = std::getenv("ZR_UPDATE_PICTURES"); update != nullptr && std::string(update) == "1") {
            EXPECT_EQ(cairo_surface_write_to_png(frame, path.c_str()), CAIRO_STATUS_SUCCESS);
            cairo_surface_destroy(frame);
            return;
        }
        cairo_surface_t* stored = cairo_image_surface_create_from_png(path.c_str());
        ASSERT_EQ(cairo_surface_status(stored), CAIRO_STATUS_SUCCESS) << path;
        ASSERT_EQ(cairo_image_surface_get_width(stored), Width);
        ASSERT_EQ(cairo_image_surface_get_height(stored), Height);
        cairo_surface_flush(stored);
        const auto* want = cairo_image_surface_get_data(stored);
        const int wantStride = cairo_image_surface_get_stride(stored);
        int differing = 0;
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) {
                const std::uint32_t a = reinterpret_cast<const std::uint32_t*>(data + y * stride)[x];
                const std::uint32_t b = reinterpret_cast<const std::uint32_t*>(want + y * wantStride)[x];
                for (int shift : {0, 8, 16})
                    if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > 24) {
                        ++differing;
                        break;
                    }
            }
        EXPECT_LE(differing, Width * Height / 100) << path;
        cairo_surface_destroy(stored);
        cairo_surface_destroy(frame);
    }

    static Rgb At(const std::vector<std::uint32_t>& pixels, int x, int y) {
        const std::uint32_t p = pixels[y * Width + x];
        return {static_cast<int>(p & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>((p >> 16) & 0xff)};
    }

    // A hill of 40 m over ground at 100 m on 0.5 m cells, uniform normals.
    void LoadTerrain() {
        terrain = FloatImage(400, 400);
        for (int r = 0; r < 400; ++r)
            for (int c = 0; c < 400; ++c) {
                const float dx = (c - 200) * 0.5f, dz = (r - 200) * 0.5f;
                terrain.At(c, r) = 100 + 40 * std::exp(-(dx * dx + dz * dz) / 800.0f);
            }
        renderer->SetHeightTexture(terrain);
        renderer->SetNormalTexture(FloatImage(400, 400, 0.5f));
    }

    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    D3D_FEATURE_LEVEL level{};
    ViewerTests::RenderTargets targets;
    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<PointCloudRenderer> clouds;
    FloatImage terrain;
};

ViewerCamera Camera(glm::vec3 target, glm::vec3 offset, float nearPlane = 0.0625f, float farPlane = 2048) {
    ViewerCamera camera(target, offset);
    camera.SetPerspective(glm::radians(45.0f), 160, 120, nearPlane, farPlane);
    camera.PlaceAt(target, offset);
    return camera;
}

} // namespace

// The generated scene from three cameras: terrain, hill, vegetation, allowed heights,
// conductors and 50,000 points.
TEST_F(ViewerFrame, GeneratedSceneFromThreeCameras) {
    LoadTerrain();
    std::mt19937 random(11);
    FloatImage high(400, 400, 0), none(400, 400, 0);
    for (int r = 40; r < 120; ++r)
        for (int c = 40; c < 120; ++c)
            high.At(c, r) = 15; // index 0.5
    renderer->SetVegetation(PlaceVegetation(terrain, none, none, high, Half, Half, 3, random));
    FloatImage allowed(400, 400, 0);
    for (int r = 250; r < 350; ++r)
        for (int c = 250; c < 350; ++c)
            allowed.At(c, r) = 20;
    renderer->SetAllowedHeightsTexture(allowed);
    const PositionVertex wire[] = {{-100, 160, 0}, {100, 160, 0}};
    renderer->SetConductors(wire);
    std::vector<MapPoint> cloud;
    std::uniform_real_distribution<double> across(-100, 100);
    for (int i = 0; i < 50000; ++i)
        cloud.push_back({across(random), across(random), 150 + std::fmod(i, 7.0)});
    AddPoints(cloud, {1, 0.65f, 0, 1});

    FrameLayers layers;
    layers.pointCloudsVisible = layers.filterVisible = layers.conductorsVisible = true;
    layers.showSectionPlane = false;
    const auto top = Draw(Camera({0, 100, 0}, {0, 400, -0.001f}), layers, "top");
    const auto oblique = Draw(Camera({0, 100, 0}, {150, 150, -150}), layers, "oblique");
    const auto low = Draw(Camera({0, 105, -90}, {0, 5, -20}), layers, "low");
    ExpectLooksLike(top, "scene-top");
    ExpectLooksLike(oblique, "scene-oblique");
    ExpectLooksLike(low, "scene-low");
    // The top view: the hill (its top is lit ground, not haze) and orange points everywhere.
    int orange = 0;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            const Rgb p = At(top, x, y);
            orange += p.r > 240 && std::abs(p.g - 166) < 4 && p.b < 4;
        }
    EXPECT_GT(orange, Width * Height / 10);
    // The oblique view shows sky above the horizon (blue over red) and ground below.
    const Rgb sky = At(oblique, Width / 2, 2);
    EXPECT_GT(sky.b, sky.r);
    // The low view looks along the ground: the hill fills the middle, the sky the top.
    const Rgb upper = At(low, Width / 2, 1);
    EXPECT_GT(upper.b, upper.r);
}

// A vegetation sprite of index 0.3 shows (0.2, 0.33, 0.475) at its centre.
TEST_F(ViewerFrame, VegetationSpriteCentreCarriesItsRampColour) {
    VegetationPoints points;
    points.vertices = {{0, 50, 0, 0.3f}};
    points.firstCount = 1;
    renderer->SetVegetation(points);
    FrameLayers layers;
    layers.terrainVisible = false;
    layers.showSectionPlane = false;
    const auto pixels = Draw(Camera({0, 50, 0}, {0, 0, -100}), layers, "sprite");
    const Rgb centre = At(pixels, Width / 2, Height / 2);
    EXPECT_NEAR(centre.r, 51, 2);
    EXPECT_NEAR(centre.g, 84, 2);
    EXPECT_NEAR(centre.b, 121, 2);
    // Switching the high vegetation off leaves only the sky there.
    layers.showHighVegetation = false;
    const Rgb off = At(Draw(Camera({0, 50, 0}, {0, 0, -100}), layers, "sprite-off"), Width / 2, Height / 2);
    EXPECT_GT(std::abs(off.g - 84) + std::abs(off.b - 121), 10);
}

// The section plane blends 0.4 (0.95, 0.05, 0.15) over the frame drawn without it.
TEST_F(ViewerFrame, SectionPlaneBlendsOverTheFrame) {
    LoadTerrain();
    FrameLayers layers;
    layers.showSectionPlane = false;
    layers.crossSectionPos1[0] = -100;
    layers.crossSectionPos2[0] = 100;
    const ViewerCamera camera = Camera({0, 120, 0}, {0, 60, -250});
    const auto without = Draw(camera, layers, "plane-off");
    layers.showSectionPlane = true;
    const auto with = Draw(camera, layers, "plane-on");
    // Above the hill, where the plane lies over the sky.
    const int x = Width / 2, y = 5;
    const Rgb a = At(without, x, y), b = At(with, x, y);
    EXPECT_NEAR(b.r, 0.4 * 0.95 * 255 + 0.6 * a.r, 2);
    EXPECT_NEAR(b.g, 0.4 * 0.05 * 255 + 0.6 * a.g, 2);
    EXPECT_NEAR(b.b, 0.4 * 0.15 * 255 + 0.6 * a.b, 2);
}

// With near 200 and far 210 a point 201 m away is drawn (a [-w, w] projection would clip it).
TEST_F(ViewerFrame, PointJustBeyondTheNearPlaneShows) {
    const ViewerCamera camera = Camera({0, 0, 0}, {0, 0, -201}, 200, 210);
    // The disc's radius is 0.75 * 80 / 201 pixels: centre it on the pixel (80, 59).
    const glm::mat4& projection = camera.GetProjection();
    const MapPoint point[] = {{0.5 / 80 * 201 / projection[0][0], 0, 0.5 / 60 * 201 / projection[1][1]}};
    AddPoints(point, {1, 0, 0, 1});
    // A batch wholly outside the area: no vertices, no buffer, nothing drawn.
    const MapPoint outside[] = {{Half + 0.001, 0, 0}, {0, -Half - 0.001, 0}};
    AddPoints(outside, {0, 1, 0, 1});
    EXPECT_EQ(clouds->Batches().back().count, 0u);
    EXPECT_FALSE(clouds->Batches().back().buffer);
    FrameLayers layers;
    layers.terrainVisible = false;
    layers.pointCloudsVisible = true;
    layers.showSectionPlane = false;
    const auto pixels = Draw(camera, layers, "near");
    const Rgb centre = At(pixels, Width / 2, Height / 2 - 1);
    EXPECT_EQ(centre.r, 255);
    EXPECT_EQ(centre.g, 0);
}

// Point discs against scipy's labelling of the frame: one region per point in front of the
// hill, none for the points behind it, each of radius 0.75 (w / 2) / c.w about its point.
TEST_F(ViewerFrame, PointDiscsAreScipysRegionsAndTheHillHidesThoseBehindIt) {
    LoadTerrain();
    // In front: 10 m from the eye; behind: beyond the 140 m hilltop, below the line of sight.
    const MapPoint front[] = {{-3, -50, 110}, {0, -50, 110}, {3, -50, 110}};
    const MapPoint behind[] = {{-3, 40, 105}, {0, 40, 105}, {3, 40, 105}};
    AddPoints(front, {1, 0.65f, 0, 1});
    AddPoints(behind, {1, 0.65f, 0, 1});
    FrameLayers layers;
    layers.pointCloudsVisible = true;
    layers.showSectionPlane = false;
    const ViewerCamera camera = Camera({0, 110, 0}, {0, 0, -60});
    ZrTesting::TempFolder folder;
    const std::string path = (folder.Path() / "frame.rgba").string();
    // scipy's regions of the disc colour: their count, then centre x, y and area of each.
    auto regions = [&](const std::vector<std::uint32_t>& pixels) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size() * 4));
        const ZrTesting::CommandResult result = ZrTesting::RunCommand(
            {"/usr/bin/python3", "-c",
             "import sys, numpy, scipy.ndimage as nd\n"
             "p = numpy.fromfile(sys.argv[1], numpy.uint8).reshape(int(sys.argv[3]), int(sys.argv[2]), 4).astype(int)\n"
             "mask = (p[..., 0] == 255) & (abs(p[..., 1] - 166) <= 1) & (p[..., 2] == 0)\n"
             "labels, n = nd.label(mask)\n"
             "print(n)\n"
             "for i in range(1, n + 1):\n"
             "    y, x = numpy.nonzero(labels == i)\n"
             "    print(x.mean() + 0.5, y.mean() + 0.5, x.size)\n",
             path, std::to_string(Width), std::to_string(Height)});
        EXPECT_EQ(result.status, 0) << result.output;
        return result.output;
    };
    layers.terrainVisible = false;
    int unhidden = 0;
    std::istringstream(regions(Draw(camera, layers, "discs-no-terrain"))) >> unhidden;
    EXPECT_EQ(unhidden, 6) << "without the hill every point shows";
    layers.terrainVisible = true;
    const std::string output = regions(Draw(camera, layers, "discs"));
    std::istringstream lines(output);
    int count = 0;
    lines >> count;
    ASSERT_EQ(count, 3) << output;
    std::vector<std::array<double, 3>> found(static_cast<std::size_t>(count));
    for (auto& [x, y, area] : found)
        lines >> x >> y >> area;
    std::sort(found.begin(), found.end()); // left to right, as the points lie
    for (int i = 0; i < count; ++i) {
        const auto [x, y, area] = found[static_cast<std::size_t>(i)];
        const MapPoint& point = front[i];
        const glm::vec4 c = camera.GetViewProjection() * glm::vec4(point.x, point.height, point.y, 1);
        SCOPED_TRACE(i);
        EXPECT_NEAR(x, (c.x / c.w + 1) * 0.5 * Width, 1.0);
        EXPECT_NEAR(y, (1 - c.y / c.w) * 0.5 * Height, 1.0);
        EXPECT_NEAR(std::sqrt(area / M_PI), 0.75 * (Width / 2.0) / c.w, 1.0);
    }
}
