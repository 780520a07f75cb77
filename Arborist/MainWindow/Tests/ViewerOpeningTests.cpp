/*
 * Opens the 3-D viewer from a main window against a local test server and checks the message
 * boxes, the recorded requests and the viewer's own counts. The helpers write rasters, network and
 * points into the server's folders before Open is called; OpenAt then asks for the viewer over a
 * box and runs the queued loading. The loading tests differ in one input each, such as the terrain
 * height, a failing answer or missing points. A viewer that opened is closed again before its test
 * ends.
 */
#include "ProductFixture.h"

#include <Arb/Components/Viewer3D/Viewer3DImpl.h>
#include <ZR/UI/Components/Direct3DSurfaceImpl.h>
#include <ZrTesting/LogCapture.h>

#include <gtest/gtest.h>

namespace {

using namespace ProductTests;

// The 3-D viewer's data: six rasters over the cell, the network's lines, the wire points.
class MainWindowViewerXvfb : public MainWindowProductsXvfb {
protected:
    // Each raster is one band of 20 by 20 pixels over 395000 to 396000 east and 107000 to 108000
    // north, so a pixel is 50 m wide. Just vegetation_dtm holds the given height; the others are
    // burned with 0. A terrain of 0 counts as no height data, which the empty-terrain test relies
    // on.
    void Rasters(float terrain) {
        const fs::path folder = s_server->Files() / "rawdata" / "default";
        fs::create_directories(folder);
        for (const char* name : {"vegetation_dtm", "vegetation_chm_HighVeg", "vegetation_chm_MidVeg",
                                 "vegetation_chm_LowVeg", "vegetation_normals_dtm", "assessment_spatialfilter",
                                 "simulation_chm_HighVeg", "simulation_chm_MidVeg"}) {
            // No vegetation: the software renderer draws no trees.
            const std::string value = std::string(name) == "vegetation_dtm" ? std::to_string(terrain) : "0";
            const auto made = ZrTesting::RunCommand({"/usr/bin/gdal_create",
                                                     "-q",
                                                     "-of",
                                                     "GTiff",
                                                     "-ot",
                                                     "Float32",
                                                     "-outsize",
                                                     "20",
                                                     "20",
                                                     "-bands",
                                                     "1",
                                                     "-burn",
                                                     value,
                                                     "-a_srs",
                                                     "EPSG:3794",
                                                     "-a_ullr",
                                                     "395000",
                                                     "108000",
                                                     "396000",
                                                     "107000",
                                                     (folder / (std::string(name) + ".tif")).string()});
            ASSERT_EQ(made.status, 0) << made.output;
        }
    }
    // Writes a catalogue of two sources, a Conductor and a PowerlineSystemAxis, that share one
    // short line inside the box most tests open.
    void Network() {
        const std::string line =
            R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::3794"}},)"
            R"("features":[{"type":"Feature","properties":{"Name":"a"},"geometry":{"type":"LineString",)"
            R"("coordinates":[[395010,107010,320],[395190,107190,330]]}}]})";
        // The GeoJSON goes in without quotes, so sourceConnection is a nested object and not a
        // string; the type gets its quotes from the literals around it.
        auto record = [&](int id, const char* type) {
            return R"({"id":)" + std::to_string(id) + R"(,"name":"n)" + std::to_string(id) +
                   R"(","description":"","sourceType":")" + type +
                   R"(","sourceConnectionType":"InlineGeoJson","sourceConnection":)" + line +
                   R"(,"targetConnectionType":"None","attributeMap":[],"isValid":true,"enabled":true,)"
                   R"("inserted":"2024-01-01T00:00:00Z","updated":"2024-01-01T00:00:00Z","userId":"u"})";
        };
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before the window can ask for it.
        std::ofstream(s_server->Docs() / "datasources.json")
            << "[" << record(1, "Conductor") << "," << record(2, "PowerlineSystemAxis") << "]";
    }
    // The file is the raw doubles in the machine's own byte order, three for a point (x, y, z):
    // nine values give three points in 72 bytes. The class number names the file, points_13.bin
    // for 13.
    void Points(int classification, const std::vector<double>& values) {
        std::ofstream out(s_server->Files() / ("points_" + std::to_string(classification) + ".bin"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(double));
    }
    std::vector<std::string> PointRequests() const {
        std::vector<std::string> found;
        for (const std::string& path : RequestPaths())
            if (path.rfind("/api/lidar/points", 0) == 0)
                found.push_back(path);
        return found;
    }
    // Command 141 is off from the request until the queued loading has run, then on again. The
    // tests with a failed download or no terrain pass through here too, so it must come back after
    // a failure as well.
    void OpenAt(const MainInstance::Box2& box) {
        window->InitializeViewer3D(box);
        EXPECT_FALSE(window->GetRibbon()->IsCommandEnabled(141));
        // The loading runs as one posted step.
        RunQueued(3);
        EXPECT_TRUE(window->GetRibbon()->IsCommandEnabled(141));
    }
};

TEST_F(MainWindowViewerXvfb, AFullLoadFillsTheViewer) {
    Rasters(300);
    Network();
    // Two points lie in the box, one of them a metre inside two of its edges. The third, at x
    // 397000, is beyond the edge at 395200, which is why the first batch counts 2 and not 3.
    Points(13, {395100.0, 107100.0, 321.0, 395199.0, 107001.0, 322.0, 397000.0, 107100.0, 320.0});
    Points(14, {395150.0, 107150.0, 325.0});
    Open();
    OpenAt({{395000, 107000}, {395200, 107200}});
    // The message is built just when the assertion fails, so boxes[0] is not read while the list
    // is empty.
    ASSERT_TRUE(boxes.empty()) << boxes[0].text << " " << ::testing::PrintToString(RequestPaths());
    const auto viewer = window->GetViewer3D();
    ASSERT_TRUE(viewer);
    EXPECT_FALSE(viewer->IsClosed());
    // The same 10 is expected when both wire classes are empty, so the number does not depend on
    // the points.
    EXPECT_EQ(viewer->GetLoadedCount(), 10);
    EXPECT_EQ(viewer->GetProgressText(), "Naloženo");
    // Classes 13 then 14, the box in shortest form; the point outside the box is left out.
    EXPECT_EQ(PointRequests(),
              (std::vector<std::string>{"/api/lidar/points?bbox=395000,107000,395200,107200&classification=13",
                                        "/api/lidar/points?bbox=395000,107000,395200,107200&classification=14"}));
    // Both on the information-system client, which names itself as it does for its own requests.
    for (const auto& request : s_server->Requests()) {
        if (request.Path.rfind("/api/lidar/points", 0) != 0)
            continue;
        std::string agent;
        for (const auto& [name, value] : request.Headers)
            if (name == "User-Agent")
                agent = value;
        EXPECT_EQ(agent, "Brambor HttpClient/2.0") << request.Path;
    }
    const auto& batches = viewer->GetPointClouds().Batches();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].count, 2u);
    EXPECT_EQ(batches[1].count, 1u);
    EXPECT_FLOAT_EQ(batches[0].colour[1], 0.65f);
    EXPECT_FLOAT_EQ(batches[1].colour[2], 0.45f);
    EXPECT_EQ(viewer->GetMediumPredictionCount() + viewer->GetHighPredictionCount(), 0);
    viewer->Close();
}

TEST_F(MainWindowViewerXvfb, AFailedPointDownloadClosesTheViewer) {
    Rasters(300);
    Network();
    Open();
    // The answer is keyed by method, path and query, so it fails the request for class 13 and
    // names no answer for class 14.
    s_server->Configure(
        R"({"tokens": ["t"], "answers": {"GET /api/lidar/points?bbox=395000,107000,395200,107200&classification=13": {"status": 500}}})");
    const ZrTesting::LogCapture capture;
    OpenAt({{395000, 107000}, {395200, 107200}});
    EXPECT_EQ(
        ZrTesting::LogCapture::Messages(Platform::Logger::LevelFatal, "Error occured while downloading points!").size(),
        1u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Višinski podatki niso na voljo");
    EXPECT_EQ(boxes[0].caption, "3D vizualizacija");
    EXPECT_EQ(boxes[0].owner, window->GetWindowHandle());
    // One request: after class 13 has failed, class 14 is not asked for.
    EXPECT_EQ(PointRequests().size(), 1u);
    // Closed, and let go once its close has returned.
    EXPECT_TRUE(ZrTesting::PumpAlertably([&] { return !window->GetViewer3D(); }, std::chrono::seconds(30)));
    // A prediction year chosen now downloads nothing for the closed viewer.
    s_server->ClearRequests();
    window->UpdateViewerPrediction();
    EXPECT_TRUE(RequestPaths().empty());
}

TEST_F(MainWindowViewerXvfb, AnEmptyTerrainMakesNoViewer) {
    Rasters(0);
    Network();
    Open();
    OpenAt({{395000, 107000}, {395200, 107200}});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Višinski podatki niso na voljo");
    EXPECT_FALSE(window->GetViewer3D());
    // The heights are judged before the points are asked for, so an empty terrain costs no point
    // request.
    EXPECT_TRUE(PointRequests().empty());
}

TEST_F(MainWindowViewerXvfb, AClassWithoutPointsInTheBoxStillEndsTheLoading) {
    Rasters(300);
    Network();
    // The server answers an empty body for both wire classes.
    for (int classification : {13, 14}) {
        std::error_code ignored;
        fs::remove(s_server->Files() / ("points_" + std::to_string(classification) + ".bin"), ignored);
    }
    Open();
    OpenAt({{395000, 107000}, {395200, 107200}});
    ASSERT_TRUE(boxes.empty()) << boxes[0].text;
    const auto viewer = window->GetViewer3D();
    ASSERT_TRUE(viewer);
    EXPECT_EQ(PointRequests().size(), 2u);
    EXPECT_EQ(viewer->GetLoadedCount(), 10);
    EXPECT_EQ(viewer->GetProgressText(), "Naloženo");
    // An empty answer still makes a batch, with a count of 0.
    ASSERT_EQ(viewer->GetPointClouds().Batches().size(), 2u);
    EXPECT_EQ(viewer->GetPointClouds().Batches()[0].count, 0u);
    viewer->Close();
    // Closed, it is let go soon after (its scene, textures and buffers with it).
    EXPECT_TRUE(ZrTesting::PumpAlertably([&] { return !window->GetViewer3D(); }, std::chrono::seconds(30)));
}

TEST_F(MainWindowViewerXvfb, TheViewerKeepsItsBoxAsFloats) {
    Rasters(300);
    Network();
    Open();
    // Both corners fall between float values. Near 395000 floats are 1/32 apart, so 395000.4
    // becomes 395000.40625; near 108000 they are 1/128 apart, so 107999.9 becomes 107999.8984375.
    // The box also reaches past the rasters' edge at 108000, and a viewer is still made.
    OpenAt({{395000.4, 107999.9}, {395200.4, 108199.9}});
    const auto viewer = window->GetViewer3D();
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->GetBox().min.x, 395000.40625);
    EXPECT_EQ(viewer->GetBox().min.y, 107999.8984375);
    EXPECT_EQ(viewer->GetBoxMinX(), 395000.40625f);
    EXPECT_EQ(viewer->GetBoxMinY(), 107999.8984375f);
    // The request keeps the caller's doubles: 395000.4, not the rounded 395000.40625.
    EXPECT_EQ(PointRequests().back(), "/api/lidar/points?bbox=395000.4,107999.9,395200.4,108199.9&classification=14");
    // The next request replaces the viewer.
    OpenAt({{395000, 107000}, {395200, 107200}});
    EXPECT_NE(window->GetViewer3D().GetRaw(), viewer.GetRaw());
    EXPECT_EQ(window->GetViewer3D()->GetBoxMinX(), 395000.0f);
    viewer->Close();
    window->GetViewer3D()->Close();
}

// The window's construction sets the map surfaces' multisample mode for the whole process:
// eight samples a pixel.
TEST_F(MainWindowViewerXvfb, TheWindowGivesTheMapSurfacesEightSamples) {
    // The value is static and may still be set by an earlier window, so it is reset first; the 2
    // below then has to come from Open.
    ZR::UI::Components::impl::Direct3DSurfaceImpl::GraphicsQuality = 0;
    Open();
    EXPECT_EQ(ZR::UI::Components::impl::Direct3DSurfaceImpl::GraphicsQuality, 2);
}

} // namespace
