// The OpenGL calls of three frames, recorded by apitrace: every frame issues the terrain's
// patches (in runs on llvmpipe, joined here), the two vegetation ranges of each point list, the point batch, the sky
// cube, the allowed-heights patches, the conductor lines and the section plane's strip, in this order. Drawn for a
// software rasteriser, the same draws go in parts, each marked by a fence, and no more than a few parts are ever
// unfinished.

#include "RenderTargets.h"
#include <Arb/Components/Viewer3D/PointCloudRenderer.h>
#include <Arb/Components/Viewer3D/SceneData.h>
#include <Arb/Components/Viewer3D/SceneRenderer.h>
#include <Arb/Components/Viewer3D/ViewerCamera.h>
#include <Arb/Components/Viewer3D/ViewerMath.h>

#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Arb::Components::impl;

namespace {

constexpr int Width = 96, Height = 64;
constexpr float Half = 100;

// The three frames, drawn by the program that apitrace runs; in parts of a few points for a
// software rasteriser.
void DrawThreeFrames(bool software) {
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    ViewerTests::MakeDevice(device, context);
    ViewerTests::RenderTargets targets;
    ViewerTests::MakeRenderTargets(device.Get(), Width, Height, D3D11_BIND_RENDER_TARGET, targets);
    if (::testing::Test::HasFatalFailure())
        return;

    g_sceneHalfWidth = g_sceneHalfDepth = Half;
    g_sceneOriginX = g_sceneOriginY = 0;
    SceneRenderer scene(device.Get(), context.Get(), Half, Half);
    scene.SetSoftwareRasterizer(software);
    PointCloudRenderer clouds(device.Get(), context.Get());
    const FloatImage terrain(40, 40, 100);
    scene.SetHeightTexture(terrain);
    scene.SetNormalTexture(FloatImage(40, 40, 0.5f));
    scene.SetAllowedHeightsTexture(FloatImage(40, 40, 10));
    VegetationPoints vegetation;
    vegetation.vertices = {{0, 110, 0, 0.5f}, {10, 110, 0, 0.5f}, {20, 105, 0, 0.2f}};
    vegetation.firstCount = 2;
    vegetation.secondCount = 1;
    scene.SetVegetation(vegetation);
    vegetation.firstCount = 1;
    vegetation.secondCount = 2;
    scene.SetPrediction(vegetation);
    const PositionVertex wire[] = {{-50, 150, 0}, {50, 150, 0}};
    scene.SetConductors(wire);
    const MapPoint points[] = {{0, 0, 120}, {5, 5, 121}, {-5, 5, 122}};
    clouds.AddBatch(PointCloudRenderer::CreateBatch(device.Get(), context.Get(), points, {1, 0.65f, 0, 1}));

    FrameLayers layers;
    layers.showHighPrediction = layers.showMediumPrediction = true;
    layers.pointCloudsVisible = layers.filterVisible = layers.conductorsVisible = true;
    ViewerCamera camera({0, 100, 0}, {0, 1, -1});
    camera.SetPerspective(0.8f, Width, Height, 0.0625f, 2048);
    camera.PlaceAt({0, 100, 0}, {0, 150, -150});
    for (int frame = 0; frame < 3; ++frame) {
        scene.WriteConstants(scene.MakeConstants(camera, layers, Width, Height));
        scene.Render(targets.colourView.Get(), targets.depthView.Get(), Width, Height, layers, &clouds);
        context->Flush();
    }
}

std::string Output(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

// The trace of the three frames: the draws in order (the layer's runs of patches, which llvmpipe
// takes a few at a time, joined) and the largest number of fences made and not yet seen signalled.
struct Trace {
    std::vector<std::string> draws;
    int fences = 0;
    std::size_t mostUnfinished = 0;
};

// Records the frames of the test that runs (in a program of its own, under apitrace) into `result`.
void RecordThreeFrames(bool software, Trace& result) {
    ZrTesting::TempFolder folder;
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string trace = (folder.Path() / "frames.trace").string();
    // The sanitizer's runtime need not come first: apitrace's wrapper is preloaded.
    const std::string record = std::string("ZR_VIEWER_TRACE_FRAMES=") + (software ? "software" : "1") +
                               " LIBGL_ALWAYS_SOFTWARE=1 "
                               "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 apitrace trace --api egl -o '" +
                               trace + "' '" + self + "' --gtest_filter=ViewerTrace." +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name() + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(record.c_str()), 0) << record;
    const std::string dump = Output("apitrace dump --color=never '" + trace + "' 2>/dev/null");
    ASSERT_FALSE(dump.empty());

    std::vector<std::string>& draws = result.draws;
    std::set<std::string> unfinished;
    int patchCount = 0;
    std::string patchBase;
    auto flushPatches = [&] {
        if (patchCount > 0)
            draws.push_back("patches " + std::to_string(patchCount) + " base " + patchBase);
        patchCount = 0;
    };
    std::istringstream lines(dump);
    std::string line;
    while (std::getline(lines, line)) {
        char sync[64] = {};
        if (const auto fence = line.find("glFenceSync("); fence != std::string::npos) {
            if (const auto made = line.rfind(" = "); made != std::string::npos && made > fence) {
                unfinished.insert(line.substr(made + 3));
                ++result.fences;
                result.mostUnfinished = std::max(result.mostUnfinished, unfinished.size());
            }
            continue;
        }
        if (const auto wait = line.find("glClientWaitSync(sync = "); wait != std::string::npos) {
            if (std::sscanf(line.c_str() + wait, "glClientWaitSync(sync = %63[^,]", sync) == 1 &&
                (line.find("= GL_ALREADY_SIGNALED") != std::string::npos ||
                 line.find("= GL_CONDITION_SATISFIED") != std::string::npos))
                unfinished.erase(sync);
            continue;
        }
        const auto at = line.find("glDraw");
        if (at == std::string::npos)
            continue;
        const char* call = line.c_str() + at;
        char mode[64] = {}, indices[32] = {};
        int count = 0, first = 0, base = 0;
        if (std::sscanf(call,
                        "glDrawElementsBaseVertex(mode = GL_PATCHES, count = %d, type = GL_UNSIGNED_INT, "
                        "indices = %31[^,], basevertex = %d)",
                        &count, indices, &base) == 3) {
            if (std::string(indices) == "NULL")
                flushPatches();
            patchCount += count;
            patchBase = std::to_string(base);
        } else if (std::sscanf(call, "glDrawArrays(mode = %63[A-Z_], first = %d, count = %d)", mode, &first, &count) ==
                       3 ||
                   // The layer draws a single instance this way.
                   std::sscanf(call,
                               "glDrawArraysInstancedBaseInstance(mode = %63[A-Z_], first = %d, count = %d, "
                               "instancecount = 1, baseinstance = 0)",
                               mode, &first, &count) == 3) {
            flushPatches();
            draws.push_back(std::string(mode) + " " + std::to_string(first) + " " + std::to_string(count));
        } else {
            flushPatches();
            draws.push_back(call);
        }
    }
    flushPatches();
}

std::vector<std::string> ThreeFrames() {
    const std::vector<std::string> frame = {"patches 1536 base 42",   // terrain
                                            "GL_POINTS 0 2",          // high vegetation
                                            "GL_POINTS 2 1",          // medium and low vegetation
                                            "GL_POINTS 0 1",          // predicted high vegetation
                                            "GL_POINTS 1 2",          // predicted medium vegetation
                                            "GL_POINTS 0 3",          // the point batch
                                            "GL_TRIANGLES 0 36",      // sky
                                            "patches 1536 base 42",   // allowed heights
                                            "GL_LINES 0 2",           // conductors
                                            "GL_TRIANGLE_STRIP 0 4"}; // section plane
    std::vector<std::string> expected;
    for (int i = 0; i < 3; ++i)
        expected.insert(expected.end(), frame.begin(), frame.end());
    return expected;
}

// In the program that apitrace runs (ZR_VIEWER_TRACE_FRAMES set) a test only draws the frames;
// elsewhere it records them, with apitrace.
class ViewerTrace : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* child = std::getenv("ZR_VIEWER_TRACE_FRAMES")) {
            DrawThreeFrames(std::string(child) == "software");
            GTEST_SKIP() << "the frames are drawn for apitrace";
        }
        if (std::system("command -v apitrace > /dev/null 2>&1") != 0)
            GTEST_SKIP() << "apitrace is not installed";
    }
};

TEST_F(ViewerTrace, ThreeFramesIssueTheirDrawsInOrder) {
    Trace trace;
    ASSERT_NO_FATAL_FAILURE(RecordThreeFrames(false, trace));
    EXPECT_EQ(trace.draws, ThreeFrames());
}

// On a software rasteriser the same draws go in parts (the grid four cells at a time: 64 parts
// for each of the two grid passes, one for each small point range): every part is followed by a
// fence, and a part is drawn only once the part PartsAhead before it has finished.
TEST_F(ViewerTrace, OnASoftwareRasterizerTheSameDrawsGoInPartsFewUnfinished) {
    Trace trace;
    ASSERT_NO_FATAL_FAILURE(RecordThreeFrames(true, trace));
    EXPECT_EQ(trace.draws, ThreeFrames());
    EXPECT_EQ(trace.fences, 3 * (64 + 4 + 1 + 64));
    EXPECT_LE(trace.mostUnfinished, static_cast<std::size_t>(DrawQueue::PartsAhead) + 1);
    EXPECT_GT(trace.mostUnfinished, 0u);
}

// A bounded queue cuts a range into parts that follow each other to its end; unbounded, the range
// is drawn whole.
TEST(ViewerDrawQueue, PartsCoverTheRangeInOrder) {
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    ViewerTests::MakeDevice(device, context);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    DrawQueue queue(device.Get(), context.Get());
    std::vector<std::pair<UINT, UINT>> parts;
    const auto record = [&](UINT first, UINT count) { parts.emplace_back(first, count); };
    queue.InParts(5, 45000, 20000, record);
    EXPECT_EQ(parts, (std::vector<std::pair<UINT, UINT>>{{5, 45000}}));
    queue.SetBounded(true);
    for (const auto& [count, expected] : std::vector<std::pair<UINT, std::vector<std::pair<UINT, UINT>>>>{
             {45000, {{5, 20000}, {20005, 20000}, {40005, 5000}}},
             {40000, {{5, 20000}, {20005, 20000}}},
             {1, {{5, 1}}},
             {0, {}}}) {
        // More parts than the queue holds ahead: the marks are reused.
        for (int round = 0; round < 3; ++round) {
            parts.clear();
            queue.InParts(5, count, 20000, record);
        }
        EXPECT_EQ(parts, expected) << count;
    }
}

} // namespace
