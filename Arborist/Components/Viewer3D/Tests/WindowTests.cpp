// The viewer's window on a real X server: construction (ribbon, status bar, maximised window
// over the render window), the deliveries and their progress text, closing, and frames drawn
// by the frame timer and presented into the render window.

#include <Arb/Components/Viewer3D/Viewer3DImpl.h>
#include <Arb/Components/Viewer3D/ViewerMath.h>

#include <Core/Ptr.h>
#include <Graphics/GraphicsWrappers.h>
#include <Outside/Ribbon/UIRibbon.h>
#include <Pixmill/ImageBase.h>
#include <UI/Theme.h>

#include <gtest/gtest.h>

#include <glm/gtc/constants.hpp>

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/ShapeStandIns.h>
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Arb::Components::impl;
using ZrTesting::PixelAt;

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Runs messages only: the frame timer's completions wait for an alertable wait.
[[maybe_unused]] void RunMessages(int milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Runs messages and the timer's completions (an alertable wait) until the condition holds.
[[maybe_unused]] bool RunUntil(const std::function<bool()>& condition, int seconds = 30) {
    return ZrTesting::PumpAlertably(condition, std::chrono::seconds(seconds));
}

// A float raster of the library: value(column, row) for every pixel.
[[maybe_unused]] Core::Ptr<Pixmill::IImage> Raster(int width, int height, const std::function<float(int, int)>& value) {
    Pixmill::TiffImage<float> image(width, height);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            image.SetPixel(column, row, value(column, row));
    return Core::Ptr<Pixmill::IImage>(image.GetImage().GetRaw());
}

[[maybe_unused]] void ExpectTarget(const ViewerCamera& camera, glm::vec3 expected) {
    EXPECT_NEAR(camera.GetTarget().x, expected.x, 1e-3f);
    EXPECT_NEAR(camera.GetTarget().y, expected.y, 1e-3f);
    EXPECT_NEAR(camera.GetTarget().z, expected.z, 1e-3f);
}

class ViewerWindow : public ZrTesting::XServerTest<> {
protected:
    static void SetUpTestSuite() {
        // Under openbox: the tests that size the window wait for the manager's placement.
        StartXServer({.screen = "1920x1080x24", .fonts = ZR_TEST_FONTS_CONF, .softwareGl = true});
    }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(XServerTest::SetUp());
        Core::Ptr<Graphics::IGraphicsDevice> device;
        ASSERT_TRUE(
            m_infrastructure->CreateGraphicsDevice(Graphics::AdapterType::Any, 0, false, device.GetAddressOf()));
        m_device = Graphics::GraphicsDevice(device);
    }
    void TearDown() override {
        m_viewer.Reset();
        UI::Internal::SetDarkMode(false);
        XServerTest::TearDown();
    }

    // A 200 x 200 m area at (1000, 2000).
    Core::Ptr<Viewer3DImpl> Open() {
        return Core::MakeObject<Viewer3DImpl>(
            m_infrastructure, m_device, m_device.GetImmediateDeviceContext(), u"Vizualizacija", 1800, 1200,
            Geometry::BoundingBox<Geometry::Point2<float>>{{1000, 2000}, {1200, 2200}});
    }

    // ZR_VIEWER_PICTURES=<folder>: the window's picture as <name>.png there.
    void Keep(HWND window, const char* name) {
        const char* folder = std::getenv("ZR_VIEWER_PICTURES");
        if (folder == nullptr)
            return;
        cairo_surface_t* shot = ZrTesting::Screenshot(m_display, ZRUser_GetNativeWindow(window));
        cairo_surface_write_to_png(shot, (std::string(folder) + "/" + name + ".png").c_str());
        cairo_surface_destroy(shot);
    }

    unsigned long Pixel(HWND window, int x, int y) { return PixelAt(m_display, ZRUser_GetNativeWindow(window), x, y); }

    // The viewer's window at the top left at this size, once the window manager has placed it
    // (it frames the window and takes it out of its maximised state) and the window knows where.
    void Place(HWND top, int width, int height) {
        SetWindowPos(top, nullptr, 0, 0, width, height, SWP_NOZORDER);
        const ::Window native = ZRUser_GetNativeWindow(top);
        ASSERT_TRUE(RunUntil([&] {
            RECT client{};
            GetClientRect(top, &client);
            POINT origin{0, 0};
            ClientToScreen(top, &origin);
            XWindowAttributes attributes{};
            XGetWindowAttributes(m_display, native, &attributes);
            int x = 0, y = 0;
            ::Window child = 0;
            XTranslateCoordinates(m_display, native, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
            return client.right == width && client.bottom == height && attributes.width == width &&
                   attributes.height == height && origin.x == x && origin.y == y;
        }));
    }

    Graphics::GraphicsInfrastructure m_infrastructure;
    Graphics::GraphicsDevice m_device;
    Core::Ptr<Viewer3DImpl> m_viewer;
};

#ifdef ZR_VIEWER_WITHOUT_RIBBON
// A program without the viewer's ribbon markup cannot make a viewer.
class ViewerWithoutRibbon : public ViewerWindow {};

TEST_F(ViewerWithoutRibbon, ConstructionFails) {
    try {
        m_viewer = Open();
        FAIL() << "a viewer without its ribbon";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Ribbon cannot be loaded");
    }
}
#else
TEST_F(ViewerWindow, OpensMaximisedWithTheRenderWindowBetweenRibbonAndStatusBar) {
    m_viewer = Open();
    EXPECT_FALSE(m_viewer->IsClosed());
    const HWND main = m_viewer->GetWindow()->GetHandle();
    const HWND render = m_viewer->GetRenderWindow()->GetHandle();
    // The whole screen less the window manager's frame (openbox: a title bar above), the
    // render window a child of it.
    long frame[4] = {0, 0, 0, 0}; // left, right, top, bottom
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom extents = XInternAtom(m_display, "_NET_FRAME_EXTENTS", False);
        if (XGetWindowProperty(m_display, ZRUser_GetNativeWindow(main), extents, 0, 4, False, XA_CARDINAL, &type,
                               &format, &count, &after, &data) == Success &&
            data != nullptr && format == 32 && count == 4)
            std::copy_n(reinterpret_cast<const long*>(data), 4, frame);
        if (data != nullptr)
            XFree(data);
    }
    RECT rect{};
    GetWindowRect(main, &rect);
    EXPECT_EQ(rect.right - rect.left, 1920 - frame[0] - frame[1]);
    EXPECT_EQ(rect.bottom - rect.top, 1080 - frame[2] - frame[3]);
    EXPECT_EQ(GetParent(render), main);
    EXPECT_NE(GetWindowLongPtrW(render, GWL_STYLE) & WS_CHILD, 0);
    EXPECT_TRUE(IsWindowVisible(render));
    // Once the ribbon has reported its height the render window starts below it and ends
    // above the 50-pixel status bar.
    const int ribbon = static_cast<int>(m_viewer->GetRibbon()->GetRibbonHeight());
    EXPECT_GT(ribbon, 50);
    RECT inner{};
    GetClientRect(main, &inner);
    RECT placed{};
    EXPECT_TRUE(RunUntil(
        [&] {
            GetWindowRect(render, &placed);
            return placed.top - rect.top == ribbon && placed.bottom - rect.top == inner.bottom - 50;
        },
        5))
        << placed.top << " " << placed.bottom << " of " << inner.bottom;
    // The ribbon drawn over the top (its tab row light), the status bar at the bottom.
    EXPECT_TRUE(RunUntil([&] { return Pixel(main, 1900, 5) != 0 && Pixel(main, 1900, 1060) != 0; }, 10));
    Keep(main, "window");
    EXPECT_EQ(m_viewer->GetProgressText(), "Naloženih 0%");
    const auto area = m_viewer->GetArea();
    EXPECT_EQ(area.min.x, 1000);
    EXPECT_EQ(area.max.y, 2200);
    EXPECT_FLOAT_EQ(g_sceneHalfWidth, 100);
    EXPECT_DOUBLE_EQ(g_sceneOriginX, 1100);
    EXPECT_DOUBLE_EQ(g_sceneOriginY, 2100);
}

// A line of one shape object per part list, and a layer of such lines, as the data
// sources hand them over.
class LineShape final : public ZrTesting::UnusedShapeOperations {
public:
    explicit LineShape(std::vector<std::vector<Geometry::Point3<double>>> parts) : m_parts(std::move(parts)) {}
    void AddReference() noexcept override {}
    void Release() noexcept override {}
    void Lock() override {}
    bool TryLock() override { return true; }
    void Unlock() override {}
    const Geometry::Point3<double>* GetPartPointsConst(std::int32_t index) const override {
        return m_parts[static_cast<std::size_t>(index)].data();
    }
    std::uint64_t CountPartPoints(std::int32_t index) const override {
        return m_parts[static_cast<std::size_t>(index)].size();
    }
    std::uint64_t CountParts() const override { return m_parts.size(); }
    ZR::Interfaces::IShapeLayer* GetShapeLayer() override { ZrTesting::StandIns::Unused("GetShapeLayer"); }
    bool GetBoundingBox(ZR::Interfaces::IBoundingBox3d**) override { ZrTesting::StandIns::Unused("GetBoundingBox"); }
    double GetArea() const override { ZrTesting::StandIns::Unused("GetArea"); }
    std::int32_t GetIndex() const override { ZrTesting::StandIns::Unused("GetIndex"); }
    ZR::Interfaces::IShapeHeader* GetShapeHeader() override { ZrTesting::StandIns::Unused("GetShapeHeader"); }

private:
    std::vector<std::vector<Geometry::Point3<double>>> m_parts;
};

class LineLayer final : public ZrTesting::UnusedLayerOperations {
public:
    explicit LineLayer(std::vector<LineShape*> shapes) : m_shapes(std::move(shapes)) {}
    void AddReference() noexcept override {}
    void Release() noexcept override {}
    void Lock() override {}
    bool TryLock() override { return true; }
    void Unlock() override {}
    std::int32_t GetShapeObjectCount() override { return static_cast<std::int32_t>(m_shapes.size()); }
    ZR::Interfaces::IShapeObject* GetShapeObjectAt(std::int32_t index) override {
        return m_shapes[static_cast<std::size_t>(index)];
    }
    bool GetExtent(ZR::Interfaces::IBoundingBox3d**) override { ZrTesting::StandIns::Unused("GetExtent"); }
    std::uint32_t GetShapeObjectsInBoundingBox(double, double, double, double,
                                               ::Data::Interfaces::IObjectList**) override {
        ZrTesting::StandIns::Unused("GetShapeObjectsInBoundingBox");
    }
    std::int32_t IndexOf(ZR::Interfaces::IShapeObject*) override { ZrTesting::StandIns::Unused("IndexOf"); }
    const char* GetName() override { return "lines"; }
    ZR::Interfaces::IShapeHeader* GetShapeHeader() override { ZrTesting::StandIns::Unused("GetShapeHeader"); }
    bool GetClosestShapes(double, double, double, double, double, double, ::Data::Interfaces::IObjectList**,
                          Core::IErrorCode**) override {
        ZrTesting::StandIns::Unused("GetClosestShapes");
    }

private:
    std::vector<LineShape*> m_shapes;
};

TEST_F(ViewerWindow, NineDeliveriesShowNinetyPercentAndTenLoaded) {
    m_viewer = Open();
    const auto flat = Raster(400, 400, [](int, int) { return 100.0f; });
    const auto none = Raster(400, 400, [](int, int) { return 0.0f; });
    m_viewer->SetTerrainHeights(flat);
    m_viewer->SetHighVegetationHeights(none);
    m_viewer->SetMediumVegetationHeights(none);
    m_viewer->SetLowVegetationHeights(Core::Ptr<Pixmill::IImage>()); // empty: ignored, but counted
    m_viewer->SetTerrainNormals(flat);
    m_viewer->RebuildVegetationInstances(); // not a delivery
    m_viewer->SetAllowedHeights(none);
    // The conductors and the axis as shape layers: a wire over the area and one beside it.
    LineShape wire({{{1050, 2100, 150}, {1150, 2100, 150}}}), beside({{{5000, 5000, 150}, {5100, 5000, 150}}});
    LineLayer layer({&wire, &beside});
    m_viewer->SetConductors(Core::Ptr<ZR::Interfaces::IShapeLayer>(&layer));
    m_viewer->SetPowerlineAxis(Core::Ptr<ZR::Interfaces::IShapeLayer>(&layer), m_viewer->GetArea());
    const MapPoint points[] = {{1100, 2100, 120}, {5000, 5000, 0}};
    m_viewer->AddPoints(points, {1, 0.65f, 0, 1});
    EXPECT_EQ(m_viewer->GetLoadedCount(), 9);
    EXPECT_EQ(m_viewer->GetProgressText(), "Naloženih 90%");
    m_viewer->AddPoints({}, {1, 0.95f, 0.45f, 1});
    EXPECT_EQ(m_viewer->GetProgressText(), "Naloženo");
    m_viewer->AddPoints({}, {1, 1, 1, 1});
    EXPECT_EQ(m_viewer->GetProgressText(), "Naloženo");
    // What the deliveries left.
    EXPECT_EQ(m_viewer->GetConductorVertexCount(), 2);
    EXPECT_TRUE(m_viewer->IsAxisReady());
    ASSERT_EQ(m_viewer->GetAxisPoints().size(), 2u);
    EXPECT_DOUBLE_EQ(m_viewer->GetAxisPoints()[0].x, -50);
    EXPECT_DOUBLE_EQ(m_viewer->GetAxisPoints()[0].y, 150);
    EXPECT_DOUBLE_EQ(m_viewer->GetAxisPoints()[1].x, 50);
    ASSERT_EQ(m_viewer->GetPointClouds().Batches().size(), 3u);
    EXPECT_EQ(m_viewer->GetPointClouds().Batches()[0].count, 1u); // the far point dropped
}

TEST_F(ViewerWindow, ATerrainWithoutHeightsThrowsUncounted) {
    m_viewer = Open();
    const auto empty = Raster(50, 40, [](int c, int) { return c % 2 ? NaN : 0.0f; });
    try {
        m_viewer->SetTerrainHeights(empty);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Height map is not available for bounding box [1000.000000 2000.000000, "
                                   "1200.000000 2200.000000]");
    }
    EXPECT_EQ(m_viewer->GetLoadedCount(), 0);
    EXPECT_EQ(m_viewer->GetProgressText(), "Naloženih 0%");
    EXPECT_FALSE(m_viewer->GetSceneRenderer().HeightTextureReady());
}

TEST_F(ViewerWindow, NoDataOfTheTerrainAndAllowedHeightsBecomesZeroInTheRaster) {
    m_viewer = Open();
    Pixmill::TiffImage<float> terrain(4, 3);
    for (int i = 0; i < 12; ++i)
        terrain.SetPixel(static_cast<std::uint64_t>(i), i == 5 ? NaN : 10.0f);
    m_viewer->SetTerrainHeights(Core::Ptr<Pixmill::IImage>(terrain.GetImage().GetRaw()));
    EXPECT_EQ(terrain.GetPixel(1, 1), 0.0f); // the delivered raster itself
    EXPECT_EQ(m_viewer->GetTerrainHeights().At(1, 1), 0.0f);
    EXPECT_TRUE(m_viewer->GetSceneRenderer().HeightTextureReady());
    Pixmill::TiffImage<float> allowed(4, 3);
    for (int i = 0; i < 12; ++i)
        allowed.SetPixel(static_cast<std::uint64_t>(i), i == 0 ? NaN : 2.0f);
    m_viewer->SetAllowedHeights(Core::Ptr<Pixmill::IImage>(allowed.GetImage().GetRaw()));
    EXPECT_EQ(allowed.GetPixel(0, 0), 0.0f);
    // A vegetation raster keeps its NaN (it places no points there).
    Pixmill::TiffImage<float> high(4, 3);
    for (int i = 0; i < 12; ++i)
        high.SetPixel(static_cast<std::uint64_t>(i), NaN);
    m_viewer->SetHighVegetationHeights(Core::Ptr<Pixmill::IImage>(high.GetImage().GetRaw()));
    EXPECT_TRUE(std::isnan(high.GetPixel(2, 2)));
    m_viewer->RebuildVegetationInstances();
    EXPECT_EQ(m_viewer->GetHighVegetationCount(), 0);
    // A kind above 7 and an empty raster change nothing.
    m_viewer->SetTexture(Core::Ptr<Pixmill::IImage>(terrain.GetImage().GetRaw()), 8);
    m_viewer->SetTexture(Core::Ptr<Pixmill::IImage>(), 0);
    EXPECT_EQ(m_viewer->GetTerrainHeights().width, 4);
}

TEST_F(ViewerWindow, TheRastersDeclaredNoDataValueIsNoData) {
    m_viewer = Open();
    auto declared = [](Pixmill::TiffImage<float>& image, const std::function<float(int)>& value) {
        for (int i = 0; i < 12; ++i)
            image.SetPixel(static_cast<std::uint64_t>(i), value(i));
        dynamic_cast<Pixmill::ITiffImage2*>(image.GetImage().GetRaw())->SetNoData(-9999);
        return Core::Ptr<Pixmill::IImage>(image.GetImage().GetRaw());
    };
    // A box beside the terrain's coverage comes back as no-data alone: no heights.
    Pixmill::TiffImage<float> beside(4, 3);
    EXPECT_THROW(m_viewer->SetTerrainHeights(declared(beside, [](int) { return -9999.0f; })), std::runtime_error);
    EXPECT_EQ(m_viewer->GetLoadedCount(), 0);
    // Half of it covered: the rest is ground at 0 in the raster too, and the camera looks at the
    // heights the raster holds.
    Pixmill::TiffImage<float> half(4, 3);
    m_viewer->SetTerrainHeights(declared(half, [](int i) { return i % 4 < 2 ? -9999.0f : 300.0f; }));
    EXPECT_EQ(half.GetPixel(0, 0), 0.0f);
    EXPECT_EQ(m_viewer->GetTerrainHeights().At(0, 2), 0.0f);
    EXPECT_EQ(m_viewer->GetTerrainHeights().At(3, 2), 300.0f);
    EXPECT_FLOAT_EQ(m_viewer->GetCamera().GetTarget().y, 300.0f);
    // No vegetation where a vegetation raster has none.
    Pixmill::TiffImage<float> high(4, 3);
    m_viewer->SetHighVegetationHeights(declared(high, [](int) { return -9999.0f; }));
    m_viewer->RebuildVegetationInstances();
    EXPECT_EQ(m_viewer->GetHighVegetationCount(), 0);
}

TEST_F(ViewerWindow, TheCameraStartsWithTheWholeAreaInView) {
    m_viewer = Open();
    // 200 x 200 m whose terrain rises from 300 m in the west to 319 m in the east.
    m_viewer->SetTerrainHeights(Raster(20, 20, [](int c, int) { return 300.0f + static_cast<float>(c); }));
    ViewerCamera& camera = m_viewer->GetCamera();
    ExpectTarget(camera, {0, 309.5f, 0});
    // Every corner of the area lies in the view, and the area fills a good part of it.
    auto expectFramed = [&] {
        float low = 1, high = -1;
        for (const glm::vec3 corner : {glm::vec3(-100, 300, -100), glm::vec3(100, 319, -100), glm::vec3(-100, 300, 100),
                                       glm::vec3(100, 319, 100)}) {
            const glm::vec4 clip = camera.GetViewProjection() * glm::vec4(corner, 1.0f);
            ASSERT_GT(clip.w, 0.0f);
            const glm::vec3 ndc = glm::vec3(clip) / clip.w;
            EXPECT_LT(std::abs(ndc.x), 1.0f) << corner.x << " " << corner.z;
            EXPECT_LT(std::abs(ndc.y), 1.0f) << corner.x << " " << corner.z;
            EXPECT_GT(ndc.z, 0.0f);
            EXPECT_LT(ndc.z, 1.0f);
            low = std::min(low, ndc.y);
            high = std::max(high, ndc.y);
        }
        EXPECT_GT(high - low, 0.8f);
    };
    expectFramed();
    // "Ponastavi" and R come back to it.
    camera.SetTarget({-80, 20, 40});
    camera.Reset();
    ExpectTarget(camera, {0, 309.5f, 0});
    for (int frame = 0; frame < 100; ++frame)
        camera.UpdateView();
    expectFramed();
}

TEST_F(ViewerWindow, ADensityOf5Point9Stores5AndPlacesOnlyTheVegetationAnew) {
    m_viewer = Open();
    Pixmill::TiffImage<float> terrain(40, 30), high(40, 30), prediction(40, 30);
    for (std::uint64_t i = 0; i < 1200; ++i) {
        terrain.SetPixel(i, 10.0f);
        high.SetPixel(i, 12.0f);
        prediction.SetPixel(i, 14.0f);
    }
    m_viewer->SetTerrainHeights(Core::Ptr<Pixmill::IImage>(terrain.GetImage().GetRaw()));
    m_viewer->SetHighVegetationHeights(Core::Ptr<Pixmill::IImage>(high.GetImage().GetRaw()));
    m_viewer->SetHighVegetationPrediction(Core::Ptr<Pixmill::IImage>(prediction.GetImage().GetRaw()));
    m_viewer->RebuildVegetationInstances();
    m_viewer->BuildPredictionInstances();
    const int vegetation = m_viewer->GetHighVegetationCount(), predicted = m_viewer->GetHighPredictionCount();
    ASSERT_GT(vegetation, 0);
    ASSERT_GT(predicted, 0);
    m_viewer->SetVegetationDensity(5.9);
    EXPECT_EQ(m_viewer->GetVegetationDensity(), 5);
    // One point per density-sized block: fewer blocks, fewer points; the prediction unchanged.
    EXPECT_LT(m_viewer->GetHighVegetationCount(), vegetation);
    EXPECT_EQ(m_viewer->GetHighPredictionCount(), predicted);
    // Out of range: clamped to the spinner's 2..10.
    m_viewer->SetVegetationDensity(0);
    EXPECT_EQ(m_viewer->GetVegetationDensity(), 2);
    m_viewer->SetVegetationDensity(99);
    EXPECT_EQ(m_viewer->GetVegetationDensity(), 10);
}

TEST_F(ViewerWindow, ClosingEitherWindowClosesBothOnce) {
    m_viewer = Open();
    m_viewer->SetTerrainNormals(Core::Ptr<Pixmill::IImage>());
    ASSERT_EQ(m_viewer->GetLoadedCount(), 1);
    const HWND main = m_viewer->GetWindow()->GetHandle();
    const HWND render = m_viewer->GetRenderWindow()->GetHandle();
    EXPECT_TRUE(m_viewer->HasFrameTimer());
    SendMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(m_viewer->IsClosed());
    EXPECT_FALSE(m_viewer->HasFrameTimer());
    EXPECT_FALSE(IsWindow(main));
    EXPECT_FALSE(IsWindow(render));
    // Reset, not redrawn.
    EXPECT_EQ(m_viewer->GetLoadedCount(), 0);
    EXPECT_EQ(m_viewer->GetProgressText(), "Naloženih 10%");
    m_viewer->Close();
    EXPECT_TRUE(m_viewer->IsClosed());
    // Deliveries to a closed viewer still land.
    m_viewer->SetTerrainNormals(Core::Ptr<Pixmill::IImage>());
    EXPECT_EQ(m_viewer->GetLoadedCount(), 1);

    // The render window's WM_CLOSE closes both as well.
    m_viewer = Open();
    const HWND second = m_viewer->GetWindow()->GetHandle();
    SendMessageW(m_viewer->GetRenderWindow()->GetHandle(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(m_viewer->IsClosed());
    EXPECT_FALSE(IsWindow(second));
    EXPECT_FALSE(m_viewer->HasFrameTimer());
}

TEST_F(ViewerWindow, ASecondViewerReleasesTheFirst) {
    m_viewer = Open();
    const HWND first = m_viewer->GetWindow()->GetHandle();
    m_viewer = Open();
    EXPECT_FALSE(IsWindow(first));
    EXPECT_TRUE(IsWindow(m_viewer->GetWindow()->GetHandle()));
}

TEST_F(ViewerWindow, TheStatusBarFollowsTheTheme) {
    for (const bool dark : {false, true}) {
        UI::Internal::SetDarkMode(dark);
        m_viewer = Open();
        const HWND bar = m_viewer->GetStatusBar().GetControl()->GetHandle();
        RECT rect{};
        GetClientRect(bar, &rect);
        const unsigned long expected = dark ? 0x101010 : 0xEFEFEF;
        // Beyond the two items (150 and 100 pixels wide at least).
        EXPECT_TRUE(RunUntil([&] { return Pixel(m_viewer->GetWindow()->GetHandle(), 1500, 1080 - 25) == expected; }))
            << dark << " " << std::hex << Pixel(m_viewer->GetWindow()->GetHandle(), 1500, 1080 - 25);
        m_viewer.Reset();
    }
}

TEST_F(ViewerWindow, TheRibbonStartsWithTheTerrainShownAndTheSpinnersAtTheirValues) {
    m_viewer = Open();
    UI::RibbonFramework ribbon = m_viewer->GetRibbon();
    EXPECT_TRUE(ribbon->GetBooleanValue(203)) << "Prikaži teren";
    EXPECT_FALSE(ribbon->GetBooleanValue(204)) << "Prikaži oblake točk";
    EXPECT_TRUE(ribbon->GetBooleanValue(191)) << "Prehodi";
    EXPECT_FALSE(ribbon->GetBooleanValue(198));
    EXPECT_NEAR(ribbon->GetDecimalValue(206), 70, 1e-9);
    EXPECT_NEAR(ribbon->GetDecimalValue(188), 45, 1e-4);
    EXPECT_NEAR(ribbon->GetDecimalValue(189), 3, 1e-9);
    EXPECT_NEAR(ribbon->GetDecimalValue(190), 110, 1e-9);
}

TEST_F(ViewerWindow, EveryRibbonCommandShowsItsPicture) {
    m_viewer = Open();
    const HWND top = m_viewer->GetWindow()->GetHandle();
    ASSERT_NO_FATAL_FAILURE(Place(top, 1400, 320));
    IUIFramework* framework = dynamic_cast<UI::impl::RibbonFrameworkImpl*>(m_viewer->GetRibbon().Get())->GetFramework();
    RECT r{};
    ASSERT_TRUE(RunUntil([&] { return ZRRibbon_GetControlRect(framework, 188, &r) && r.right > r.left; }));
    ASSERT_TRUE(RunUntil([&] { return m_viewer->GetFramesSinceTransitionToggle() >= 30; }));
    cairo_surface_t* shot = ZrTesting::Screenshot(m_display, ZRUser_GetNativeWindow(top));
    ASSERT_NE(shot, nullptr);
    // Every toggle, button and spinner of the viewer's tab (188 to 206).
    for (UINT command = 188; command <= 206; ++command) {
        ASSERT_TRUE(ZRRibbon_GetControlRect(framework, command, &r)) << command;
        const auto spot = ZrTesting::RibbonPictureOf(r.left, r.top, r.right, r.bottom);
        EXPECT_GT(ZrTesting::DrawnShare(shot, spot.X, spot.Y, spot.Size, spot.Size), 0.05) << command;
    }
    cairo_surface_destroy(shot);
    // The program's icon in the title bar and the task list, at 16 and 32 pixels.
    EXPECT_EQ(ZrTesting::WindowIconSizes(m_display, ZRUser_GetNativeWindow(top)),
              (std::vector<unsigned long>{16, 16, 32, 32}));
    // The whole window: the ribbon with its pictures over the view of the area.
    ZrTesting::ExpectLooksLike(m_display, ZRUser_GetNativeWindow(top), ZR_TEST_PICTURES "/viewer-ribbon.png");
}

TEST_F(ViewerWindow, PrehodiChangesOncePer30FramesAndPonastaviResetsTheCamera) {
    m_viewer = Open();
    const HWND top = m_viewer->GetWindow()->GetHandle();
    ASSERT_NO_FATAL_FAILURE(Place(top, 1400, 320));
    IUIFramework* framework = dynamic_cast<UI::impl::RibbonFrameworkImpl*>(m_viewer->GetRibbon().Get())->GetFramework();
    auto click = [&](int command) {
        RECT r{};
        ASSERT_TRUE(RunUntil([&] { return ZRRibbon_GetControlRect(framework, command, &r) && r.right > r.left; }));
        POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(top, &at);
        ZrTesting::ClickAt(m_display, at.x, at.y);
    };
    ASSERT_TRUE(RunUntil([&] { return m_viewer->GetFramesSinceTransitionToggle() >= 30; }));
    click(191);
    ASSERT_TRUE(RunUntil([&] { return !m_viewer->GetCamera().IsTransitionAnimated(); }));
    EXPECT_EQ(m_viewer->GetFramesSinceTransitionToggle(), 0u);
    // Without frames between them the second click changes nothing.
    click(191);
    RunMessages(500);
    EXPECT_FALSE(m_viewer->GetCamera().IsTransitionAnimated());
    EXPECT_LT(m_viewer->GetFramesSinceTransitionToggle(), 30u);
    ASSERT_TRUE(RunUntil([&] { return m_viewer->GetFramesSinceTransitionToggle() >= 30; }));
    click(191);
    ASSERT_TRUE(RunUntil([&] { return m_viewer->GetCamera().IsTransitionAnimated(); }));

    m_viewer->GetCamera().SetTarget({-80, 20, 40});
    click(192);
    ASSERT_TRUE(RunUntil([&] { return m_viewer->GetCamera().GetTarget() == m_viewer->GetCamera().GetHomeTarget(); }));

    // The general "Ponastavi" brings back the start view: camera and field of view.
    m_viewer->GetCamera().SetTarget({-80, 20, 40});
    m_viewer->GetCamera().SetFieldOfView(glm::radians(80.0f));
    click(197);
    ASSERT_TRUE(RunUntil([&] { return m_viewer->GetCamera().GetTarget() == m_viewer->GetCamera().GetHomeTarget(); }));
    EXPECT_NEAR(glm::degrees(m_viewer->GetCamera().GetFieldOfView()), 45.0, 1e-4);
}

TEST_F(ViewerWindow, TheCKeyCyclesThroughTopViewNormalAndSection) {
    m_viewer = Open();
    const HWND main = m_viewer->GetWindow()->GetHandle();
    ViewerCamera& camera = m_viewer->GetCamera();
    camera.SetTransitionAnimated(false);
    auto press = [&] {
        SendMessageW(main, WM_KEYDOWN, 'C', 0);
        m_viewer->Update(0.016);
        SendMessageW(main, WM_KEYUP, 'C', 0);
        m_viewer->Update(0.016);
    };
    // Before the axis arrives C does nothing.
    press();
    EXPECT_FALSE(m_viewer->IsCrossSectionMode());
    EXPECT_FALSE(camera.IsAlternateView());
    EXPECT_EQ(m_viewer->GetCurrentViewText(), "Vizualizacija");

    // An axis along the area's x (map 1020 -> 1180 at y 2100), the area centre at (1100, 2100).
    LineObject axis;
    axis.parts = {{{1020, 2100, 0}, {1180, 2100, 0}}};
    m_viewer->SetPowerlineAxis(std::span<const LineObject>(&axis, 1), {{1000, 2000}, {1200, 2200}});
    ASSERT_EQ(m_viewer->GetAxisPoints().size(), 2u);
    press();
    EXPECT_TRUE(m_viewer->IsCrossSectionMode());
    EXPECT_EQ(m_viewer->GetCurrentViewText(), "Prečni prerez");
    ExpectTarget(camera, {0, 1200, 0}); // the top view
    press();
    EXPECT_FALSE(m_viewer->IsCrossSectionMode());
    EXPECT_EQ(m_viewer->GetCurrentViewText(), "Vizualizacija");
    press();
    EXPECT_EQ(m_viewer->GetCurrentViewText(), "Prečni prerez");
    // The section at the first point, 200 m east of it towards the second, looking back.
    ExpectTarget(camera, {-80 + 200, 0, 0});
    EXPECT_FLOAT_EQ(camera.GetNearPlane(), 200);
    EXPECT_FLOAT_EQ(camera.GetFarPlane(), 210);
    press();
    EXPECT_EQ(m_viewer->GetCurrentViewText(), "Vizualizacija");
    ExpectTarget(camera, camera.GetHomeTarget());
    press();
    ExpectTarget(camera, {0, 1200, 0}); // the next point's top view
}

// A press takes one step of the cycle however long C is held and however late the frames come:
// a transition that ends while C is still down (a long press, or one slow frame that covers the
// whole 0.5 s) must not take a second step, or the mode flipped on the release disagrees with
// the view shown.
TEST_F(ViewerWindow, APressOfCTakesOneStepHoweverLongItIsHeld) {
    struct Case {
        const char* name;
        bool animated;
        std::vector<double> held; // the frames that see C held
    };
    const Case cases[] = {
        {"a late first frame", true, {0.6, 0.016}},
        {"one frame of a whole second", true, {1.0, 0.016, 0.016}},
        {"held past the transition", true, std::vector<double>(40, 0.016)},
        {"frames of no time, then a late one", true, {0, 0, 0.7, 0}},
        {"without animation, held two frames", false, {0.016, 0.016}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_viewer = Open();
        const HWND main = m_viewer->GetWindow()->GetHandle();
        ViewerCamera& camera = m_viewer->GetCamera();
        camera.SetTransitionAnimated(c.animated);
        LineObject axis;
        axis.parts = {{{1020, 2100, 0}, {1180, 2100, 0}}};
        m_viewer->SetPowerlineAxis(std::span<const LineObject>(&axis, 1), {{1000, 2000}, {1200, 2200}});
        auto press = [&] {
            SendMessageW(main, WM_KEYDOWN, 'C', 0);
            for (double dt : c.held)
                m_viewer->Update(dt);
            SendMessageW(main, WM_KEYUP, 'C', 0);
            m_viewer->Update(0.016);
            for (int frame = 0; frame < 100 && camera.IsTransitioning(); ++frame)
                m_viewer->Update(0.016);
            ASSERT_FALSE(camera.IsTransitioning());
        };
        // Top view, normal view, section view: each press one step.
        const struct {
            bool mode;
            const char* view;
            bool alternate;
            float nearPlane, farPlane;
        } steps[] = {{true, "Prečni prerez", true, 0.0625f, 2048},
                     {false, "Vizualizacija", false, 0.0625f, 2048},
                     {true, "Prečni prerez", true, 200, 210}};
        for (const auto& step : steps) {
            ASSERT_NO_FATAL_FAILURE(press());
            EXPECT_EQ(m_viewer->IsCrossSectionMode(), step.mode) << step.view;
            EXPECT_EQ(m_viewer->GetCurrentViewText(), step.view);
            EXPECT_EQ(camera.IsAlternateView(), step.alternate) << step.view;
            EXPECT_FLOAT_EQ(camera.GetNearPlane(), step.nearPlane) << step.view;
            EXPECT_FLOAT_EQ(camera.GetFarPlane(), step.farPlane) << step.view;
        }
        m_viewer.Reset();
    }
}

TEST_F(ViewerWindow, AnAxisOfOnePointPlacesNoSection) {
    m_viewer = Open();
    const HWND main = m_viewer->GetWindow()->GetHandle();
    ViewerCamera& camera = m_viewer->GetCamera();
    camera.SetTransitionAnimated(false);
    LineObject axis;
    axis.parts = {{{1100, 2100, 0}}};
    m_viewer->SetPowerlineAxis(std::span<const LineObject>(&axis, 1), {{1000, 2000}, {1200, 2200}});
    ASSERT_EQ(m_viewer->GetAxisPoints().size(), 1u);
    for (int i = 0; i < 3; ++i) {
        SendMessageW(main, WM_KEYDOWN, 'C', 0);
        m_viewer->Update(0.016);
        SendMessageW(main, WM_KEYUP, 'C', 0);
        m_viewer->Update(0.016);
    }
    // The section view keeps the top view's place; nothing is NaN.
    EXPECT_EQ(m_viewer->GetCurrentViewText(), "Prečni prerez");
    ExpectTarget(camera, {0, 1200, 0});
    EXPECT_TRUE(std::isfinite(camera.GetEye().x) && std::isfinite(camera.GetEye().z));
}

TEST_F(ViewerWindow, TheSpinnersArrowsStepTheFieldOfViewAndTheDensity) {
    m_viewer = Open();
    const HWND top = m_viewer->GetWindow()->GetHandle();
    ASSERT_NO_FATAL_FAILURE(Place(top, 1400, 320));
    IUIFramework* framework = dynamic_cast<UI::impl::RibbonFrameworkImpl*>(m_viewer->GetRibbon().Get())->GetFramework();
    // The arrows sit in the spinner's last 14 pixels, up over down.
    auto spin = [&](int command, bool up) {
        RECT r{};
        ASSERT_TRUE(RunUntil([&] { return ZRRibbon_GetControlRect(framework, command, &r) && r.right > r.left; }));
        const int middle = (r.top + r.bottom) / 2;
        POINT at{r.right - 7, up ? (r.top + middle) / 2 : (middle + r.bottom) / 2};
        ClientToScreen(top, &at);
        ZrTesting::ClickAt(m_display, at.x, at.y);
    };
    spin(188, true);
    ASSERT_TRUE(RunUntil([&] { return glm::degrees(m_viewer->GetCamera().GetFieldOfView()) > 45.05f; }));
    EXPECT_NEAR(glm::degrees(m_viewer->GetCamera().GetFieldOfView()), 45.1, 1e-4);
    spin(189, true);
    ASSERT_TRUE(RunUntil([&] { return m_viewer->GetVegetationDensity() == 4; }));
    spin(190, false);
    ASSERT_TRUE(RunUntil([&] { return m_viewer->GetCamera().GetMoveSpeed() == 109.0f; }));
}

TEST_F(ViewerWindow, HoldingWOnTheKeyboardFliesForward) {
    m_viewer = Open();
    const HWND top = m_viewer->GetWindow()->GetHandle();
    ASSERT_NO_FATAL_FAILURE(Place(top, 1400, 320));
    SetForegroundWindow(top);
    SetFocus(top);
    const float x = m_viewer->GetCamera().GetTarget().x, z = m_viewer->GetCamera().GetTarget().z;
    const KeyCode w = XKeysymToKeycode(m_display, XK_w);
    XTestFakeKeyEvent(m_display, w, True, CurrentTime);
    XFlush(m_display);
    const bool moved = RunUntil([&] { return m_viewer->GetCamera().GetTarget().z > z + 20; }, 20);
    XTestFakeKeyEvent(m_display, w, False, CurrentTime);
    XFlush(m_display);
    EXPECT_TRUE(moved) << m_viewer->GetCamera().GetTarget().z;
    EXPECT_TRUE(RunUntil([&] { return m_viewer->GetInput().keys['W'] == 0; }));
    EXPECT_FLOAT_EQ(m_viewer->GetCamera().GetTarget().x, x);
}

TEST_F(ViewerWindow, ALeftDragTurnsTheView) {
    m_viewer = Open();
    const HWND top = m_viewer->GetWindow()->GetHandle();
    const HWND render = m_viewer->GetRenderWindow()->GetHandle();
    ASSERT_NO_FATAL_FAILURE(Place(top, 1400, 320));
    RECT client{};
    ASSERT_TRUE(RunUntil([&] {
        GetClientRect(render, &client);
        return client.bottom > 100 && client.bottom < 200;
    }));
    POINT at{client.right / 2, client.bottom / 2};
    ClientToScreen(render, &at);
    const glm::vec3 offset = m_viewer->GetCamera().GetOffset();
    // A drag starts from the position of the previous frame: the pointer arrives first.
    XTestFakeMotionEvent(m_display, -1, at.x, at.y, CurrentTime);
    XFlush(m_display);
    RunUntil([&] { return false; }, 1);
    XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
    XFlush(m_display);
    RunUntil([&] { return false; }, 1);
    for (int step = 1; step <= 4; ++step) {
        XTestFakeMotionEvent(m_display, -1, at.x - 50 * step, at.y, CurrentTime);
        XFlush(m_display);
        RunUntil([&] { return false; }, 1);
    }
    XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
    XFlush(m_display);
    ZrTesting::ClickPassedOn(m_display);
    ASSERT_TRUE(RunUntil([&] { return !m_viewer->GetCamera().IsTransitioning(); }));
    const glm::vec3 turned = m_viewer->GetCamera().GetOffset();
    // 200 pixels of a 1400 pixel wide window: a seventh of a turn about the vertical.
    const float angle =
        std::remainder(std::atan2(turned.x, turned.z) - std::atan2(offset.x, offset.z), glm::two_pi<float>());
    EXPECT_NEAR(std::abs(angle), glm::two_pi<float>() / 7, 0.05f);
    EXPECT_NEAR(turned.y, offset.y, 1e-3f);
}

TEST_F(ViewerWindow, HeldKeysFlyAndLosingTheFocusOfEitherWindowReleasesThem) {
    m_viewer = Open();
    const HWND main = m_viewer->GetWindow()->GetHandle();
    const HWND render = m_viewer->GetRenderWindow()->GetHandle();
    for (const HWND losing : {main, render}) {
        m_viewer->GetCamera().Reset();
        SendMessageW(main, WM_KEYDOWN, 'W', 0);
        SendMessageW(main, WM_KEYDOWN, 'Q', 0);
        ASSERT_EQ(m_viewer->GetInput().keys['W'], 1);
        const float z = m_viewer->GetCamera().GetTarget().z;
        m_viewer->Update(0.1);
        // Forward is north, away from the eye south of the target.
        EXPECT_NEAR(m_viewer->GetCamera().GetTarget().z - z, 11, 1e-3);
        SendMessageW(losing, WM_KILLFOCUS, 0, 0);
        for (int key = 0; key < 256; ++key)
            ASSERT_EQ(m_viewer->GetInput().keys[key], 0) << key;
        const glm::vec3 target = m_viewer->GetCamera().GetTarget();
        m_viewer->Update(0.1);
        EXPECT_EQ(m_viewer->GetCamera().GetTarget(), target);
    }
}

TEST_F(ViewerWindow, AResizeBelow100KeepsTheProjection) {
    m_viewer = Open();
    const HWND render = m_viewer->GetRenderWindow()->GetHandle();
    SendMessageW(render, WM_SIZE, 0, MAKELPARAM(800, 400));
    // The next frame rebuilds the projection.
    m_viewer->Update(0);
    const glm::mat4 projection = m_viewer->GetCamera().GetProjection();
    EXPECT_FLOAT_EQ(m_viewer->GetCamera().GetAspect(), 2.0f);
    SendMessageW(render, WM_SIZE, 0, MAKELPARAM(800, 99));
    m_viewer->Update(0);
    EXPECT_EQ(m_viewer->GetCamera().GetProjection(), projection);
    SendMessageW(render, WM_SIZE, 0, MAKELPARAM(99, 400));
    m_viewer->Update(0);
    EXPECT_EQ(m_viewer->GetCamera().GetProjection(), projection);
}

TEST_F(ViewerWindow, RResetsTheViewAndATerrainKeepsTheCameraAbove) {
    m_viewer = Open();
    // 200 x 200 m at 400 m: the camera's home looks at the area's centre at the terrain's height.
    m_viewer->SetTerrainHeights(Raster(4, 4, [](int, int) { return 400.0f; }));
    m_viewer->Update(0);
    EXPECT_FLOAT_EQ(m_viewer->GetCamera().GetTarget().y, 405);
    m_viewer->GetCamera().SetTarget({-50, 1000, 0});
    m_viewer->GetCamera().SetFieldOfView(glm::radians(60.0f));
    SendMessageW(m_viewer->GetWindow()->GetHandle(), WM_KEYDOWN, 'R', 0);
    m_viewer->Update(0);
    // Reset, then lifted above the terrain in the next frame.
    EXPECT_FLOAT_EQ(m_viewer->GetCamera().GetTarget().y, 400);
    EXPECT_FLOAT_EQ(m_viewer->GetCamera().GetFieldOfView(), glm::radians(45.0f));
    SendMessageW(m_viewer->GetWindow()->GetHandle(), WM_KEYUP, 'R', 0);
    m_viewer->Update(0);
    EXPECT_FLOAT_EQ(m_viewer->GetCamera().GetTarget().y, 405);
}

// Frames of the empty scene (the terrain's own pixels are the surfaceless frame tests': a
// tessellated full-screen terrain takes llvmpipe far too long under the sanitizers).
TEST_F(ViewerWindow, ThreePressesOfCReachTheSectionViewWithItsOverlayAndA12MetreMeasurement) {
    m_viewer = Open();
    const HWND top = m_viewer->GetWindow()->GetHandle();
    const HWND render = m_viewer->GetRenderWindow()->GetHandle();
    ASSERT_NO_FATAL_FAILURE(Place(top, 1400, 420));
    RECT client{};
    ASSERT_TRUE(RunUntil([&] {
        GetClientRect(render, &client);
        return client.bottom > 200 && client.bottom < 300;
    }));
    ASSERT_TRUE(RunUntil([&] { return m_viewer->GetOverlay().GetHeight() == client.bottom; }));
    EXPECT_TRUE(m_viewer->GetOverlay().IsAttached());
    EXPECT_FLOAT_EQ(m_viewer->GetOverlay().m_font->GetSize(), 12.0f);
    // Transitions stay animated: a key held over several frames takes one step of the cycle.
    LineObject axis;
    axis.parts = {{{1020, 2100, 0}, {1180, 2100, 0}}};
    m_viewer->SetPowerlineAxis(std::span<const LineObject>(&axis, 1), {{1000, 2000}, {1200, 2200}});
    SetForegroundWindow(top);
    SetFocus(top);
    const KeyCode c = XKeysymToKeycode(m_display, XK_c);
    for (int press = 0; press < 3; ++press) {
        const bool mode = m_viewer->IsCrossSectionMode();
        const std::string view = m_viewer->GetCurrentViewText();
        XTestFakeKeyEvent(m_display, c, True, CurrentTime);
        XFlush(m_display);
        // A frame sees C held: the step of the cycle is taken, the mode flips on the release.
        ASSERT_TRUE(RunUntil([&] { return m_viewer->GetCurrentViewText() != view; })) << press;
        XTestFakeKeyEvent(m_display, c, False, CurrentTime);
        XFlush(m_display);
        ASSERT_TRUE(RunUntil([&] { return m_viewer->IsCrossSectionMode() != mode; })) << press;
        ASSERT_TRUE(RunUntil([&] { return !m_viewer->GetCamera().IsTransitioning(); })) << press;
    }
    ASSERT_TRUE(m_viewer->IsCrossSectionMode());
    EXPECT_EQ(m_viewer->GetCurrentViewText(), "Prečni prerez");
    EXPECT_FLOAT_EQ(m_viewer->GetCamera().GetFarPlane(), 210);
    // The section point: on the section at the first axis point, one metre towards the second
    // (where the eye's 200 m end), not mirrored behind the eye.
    // The eye follows its set point by smoothing, a share per frame: slow frames take longer.
    ASSERT_TRUE(RunUntil([&] {
        const auto point = m_viewer->GetOverlay().GetSectionPoint();
        return std::abs(point.x - 1021) < 3.0 && std::abs(point.z - 2100) < 3.0;
    }));
    EXPECT_NEAR(m_viewer->GetOverlay().GetSectionPoint().x, 1021, 3.0);
    EXPECT_NEAR(m_viewer->GetOverlay().GetSectionPoint().z, 2100, 3.0);

    // A right drag across the middle: 12 m on the sheet 200 m away, for a view of 45 degrees.
    const double metresPerPixel = 2.0 * 200.0 * std::tan(glm::radians(22.5)) / client.bottom;
    const int dx = static_cast<int>(std::lround(12.0 / metresPerPixel));
    POINT at{client.right / 2 - dx / 2, client.bottom / 2};
    ClientToScreen(render, &at);
    XTestFakeMotionEvent(m_display, -1, at.x, at.y, CurrentTime);
    XFlush(m_display);
    RunUntil([&] { return false; }, 1);
    XTestFakeButtonEvent(m_display, 3, True, CurrentTime);
    XFlush(m_display);
    ASSERT_TRUE(RunUntil([&] { return m_viewer->GetOverlay().IsMeasuring(); }));
    XTestFakeMotionEvent(m_display, -1, at.x + dx, at.y, CurrentTime);
    XFlush(m_display);
    ASSERT_TRUE(RunUntil([&] { return m_viewer->GetOverlay().GetMeasuredDistance() > 11.5f; }));
    RunUntil([&] { return false; }, 1);
    EXPECT_NEAR(m_viewer->GetOverlay().GetMeasuredDistance(), 12.0, 0.3);
    ZrTesting::ExpectLooksLike(m_display, ZRUser_GetNativeWindow(top), ZR_TEST_PICTURES "/section-overlay.png");
    Keep(top, "section");
    XTestFakeButtonEvent(m_display, 3, False, CurrentTime);
    XFlush(m_display);
    ZrTesting::ClickPassedOn(m_display);
    ASSERT_TRUE(RunUntil([&] { return !m_viewer->GetOverlay().IsMeasuring(); }));
}

TEST_F(ViewerWindow, TheTimerPresentsFramesIntoTheRenderWindow) {
    m_viewer = Open();
    const HWND top = m_viewer->GetWindow()->GetHandle();
    const HWND render = m_viewer->GetRenderWindow()->GetHandle();
    // A low window keeps the frames quick for llvmpipe on one thread under the sanitizers: the
    // render window gets 1400 x 176 pixels between ribbon and status bar.
    ASSERT_NO_FATAL_FAILURE(Place(top, 1400, 320));
    RECT client{};
    ASSERT_TRUE(RunUntil([&] {
        GetClientRect(render, &client);
        return client.bottom > 100 && client.bottom < 200;
    }));
    POINT centre{client.right / 2, client.bottom / 2};
    MapWindowPoints(render, top, &centre, 1);
    // The camera looks down past the horizon: the sky's blue fills the frame.
    auto blue = [&] {
        const unsigned long p = Pixel(top, centre.x, centre.y);
        return (p & 0xFF) > ((p >> 16) & 0xFF) + 40;
    };
    ASSERT_TRUE(RunUntil(blue)) << std::hex << Pixel(top, centre.x, centre.y);
    Keep(top, "frame");
    // Presented into the render window only: the ribbon's tab row and the bar stay.
    EXPECT_EQ(Pixel(top, 1390, 5), Pixel(top, 1390, 6));
    EXPECT_GT(Pixel(top, 1390, 5) & 0xFF, 0xE0u);
    EXPECT_GT(Pixel(top, 1390, 310) & 0xFF, 0xE0u);
}

#endif

} // namespace
