// First: the cross-section view's namespace must not exist before its own headers.
#include <Arb/Components/LidarComponent.h>

#include "LidarTestHost.h"

#include <Platform/Logger.h>
#include <ZR/Renderers/Shape/LayerRenderer.h>
#include <ZrTesting/TempFolder.h>
// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace LidarTests;
using Arb::Components::impl::LidarComponentImpl;
using ComponentTests::ComponentHost;
using ComponentTests::RunQueued;
using ComponentTests::RunUntil;

class LidarXvfb : public ZrTesting::XServerTest<> {
protected:
    static void SetUpTestSuite() {
        StartXServer({.screen = "1280x800x24", .fonts = ZR_TEST_FONTS_CONF, .softwareGl = true});
        Platform::Logger::InstallLogFrontEnd();
        LidarComponentImpl::SetLidarTableSource(
            [](Tarsel::IModuleInstance*) { return Core::Ptr<ZR::Interfaces::IShapeLayer>(LidarTable()); });
    }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(XServerTest::SetUp());
        setenv("XDG_DATA_HOME", (m_folder.Path() / "data").c_str(), 1);
        ZRUser_SetSystemDpi(96);
        m_host = std::make_unique<ComponentHost>(true);
        m_native = ZRUser_GetNativeWindow(m_host->Window());
        ASSERT_NE(m_native, 0u);
    }
    void TearDown() override {
        RunUntil([this] { return (*m_host->Tasks)->GetRunningCount() == 0; }, 60000);
        RunQueued();
        if (m_loader)
            m_loader->Stop();
        m_loader.Reset();
        m_component.Reset();
        m_host.reset();
        XServerTest::TearDown();
        ZRUser_SetSystemDpi(0);
    }

    // The component as the main window makes it: initialized, its shape layers loaded by the
    // main window's layer loader, selected.
    void MakeComponent(const Core::Ptr<RecordingRibbon>& recording) {
        auto instance = Core::MakeObject<LidarInstance>();
        UI::RibbonFramework ribbon;
        static_cast<Core::Ptr<UI::IRibbonFramework>&>(ribbon) = Core::Ptr<UI::IRibbonFramework>(recording);
        m_component = Core::MakeObject<LidarComponentImpl>(Arb::Components::ComponentArguments{
            Arb::VegetationModuleInstance(Core::Ptr<Tarsel::IModuleInstance>(instance)), UI::Control(m_host->Content),
            ribbon, *m_host->Tasks, m_host->Bar, m_host->Engine, m_host->Infrastructure, m_host->Device});
        m_component->Initialize();
        m_loader = Core::MakeObject<ZR::Renderers::Shape::impl::LayerLoader>();
        m_loader->AddLayer(m_component->GetShapeRenderer());
        m_loader->AddLayer(m_component->GetSupportRenderer());
        m_loader->Start();
    }
    // The frames drawn after the last change, as the main window's timer draws them.
    void ShowFrames() {
        for (int frame = 0; frame < 3; ++frame) {
            RunUntil([] { return false; }, 300);
            m_component->GetCanvasControl()->Draw();
        }
        RunQueued(5);
    }
    // A pixel of the map canvas as 0xRRGGBB, from the screen.
    unsigned long CanvasPixel(int x, int y) {
        POINT at{x, y};
        MapWindowPoints(m_component->GetCanvasControl()->GetHandle(), m_host->Window(), &at, 1);
        return ZrTesting::PixelAt(m_display, m_native, at.x, at.y) & 0xFFFFFF;
    }

    ZrTesting::TempFolder m_folder;
    ::Window m_native = 0;
    std::unique_ptr<ComponentHost> m_host;
    Core::Ptr<LidarComponentImpl> m_component;
    Core::Ptr<ZR::Renderers::Shape::impl::LayerLoader> m_loader;
};

// The pane as the user sees it: server rows and local files in their groups (the marks are
// in columns right of the pane's half), the cross-section view, the map with the previews.
// The cross-section view shares the host's graphics device with the map canvas: its narrow
// first layout once left the device failing the canvas's resize, and the map stayed black.
TEST_F(LidarXvfb, TheMapDrawsBesideTheCrossSectionView) {
    MakeComponent(Core::MakeObject<RecordingRibbon>());
    ASSERT_NE(m_component->GetCrossSectionView()->GetHandle(), nullptr);
    m_host->Select(m_component);
    ASSERT_TRUE(RunUntil([&] { return !m_component->IsFirstActivationPending(); }));
    UI::StackLayout panel = m_component->GetWindow();
    panel->SetVisible(true);
    panel->ArrangeDirect(0, 0, ComponentHost::Width, ComponentHost::Height - 30, nullptr);
    ShowFrames();
    RECT client{};
    GetClientRect(m_component->GetCanvasControl()->GetHandle(), &client);
    ASSERT_GT(client.right, 100);
    ASSERT_GT(client.bottom, 100);
    // The light map background everywhere the canvas shows no layer: corners and centre.
    for (const POINT at : {POINT{5, 5}, POINT{client.right - 5, client.bottom - 5}, POINT{client.right / 2, 5},
                           POINT{5, client.bottom / 2}}) {
        const unsigned long rgb = CanvasPixel(at.x, at.y);
        for (int shift : {0, 8, 16})
            EXPECT_GT((rgb >> shift) & 0xFF, 0xC0u) << std::hex << rgb << " at " << std::dec << at.x << "," << at.y;
    }
}

// The cross-section plot beside its shape view and class list: in the pane's half column of a
// common screen the shape view gives way, so the plot keeps half of the view's width and the
// class list its own; in a wide column both keep their own widths. Each panel's rectangle stays inside the view.
TEST_F(LidarXvfb, TheCrossSectionPlotKeepsHalfOfItsView) {
    MakeComponent(Core::MakeObject<RecordingRibbon>());
    m_host->Select(m_component);
    ASSERT_TRUE(RunUntil([&] { return !m_component->IsFirstActivationPending(); }));
    UI::StackLayout panel = m_component->GetWindow();
    panel->SetVisible(true);
    auto& view = *m_component->GetCrossSectionView();
    const auto widthOf = [](HWND window) {
        RECT client{};
        GetClientRect(window, &client);
        return static_cast<int>(client.right);
    };
    const auto rightOf = [&](HWND window) {
        RECT rect{};
        GetWindowRect(window, &rect);
        POINT corner{rect.right, rect.bottom};
        ScreenToClient(view.GetHandle(), &corner);
        return corner.x;
    };
    struct Case {
        int paneWidth;
        bool ownWidths;
    };
    for (const Case& c : {Case{ComponentHost::Width, false}, Case{1000, false}, Case{2400, true}}) {
        panel->ArrangeDirect(0, 0, c.paneWidth, ComponentHost::Height - 30, nullptr);
        RunQueued(5);
        const int total = widthOf(view.mainPanel->GetHandle());
        const int plot = widthOf(view.drawingHost->GetHandle());
        ASSERT_EQ(total, c.paneWidth / 2) << c.paneWidth;
        EXPECT_GE(plot, total / 2) << c.paneWidth;
        EXPECT_EQ(widthOf(view.shapeView->GetPtr()->GetHandle()) == 350, c.ownWidths) << c.paneWidth;
        // The class list keeps its width at every size: its columns fit in it side by side.
        EXPECT_EQ(widthOf(view.classList->GetHandle()), 200) << c.paneWidth;
        int columns = 0;
        for (int column = 0; column < 3; ++column)
            columns += static_cast<int>(SendMessageW(view.classList->GetHandle(), LVM_GETCOLUMNWIDTH, column, 0));
        EXPECT_LE(columns, widthOf(view.classList->GetHandle())) << c.paneWidth;
        EXPECT_GT(widthOf(view.classList->GetHandle()), 80) << c.paneWidth;
        for (HWND part :
             {view.shapeView->GetPtr()->GetHandle(), view.classList->GetHandle(), view.drawingHost->GetHandle()})
            EXPECT_LE(rightOf(part), total) << c.paneWidth;
    }
    // Back at the screen's width, the plot draws its axes inside its own half.
    panel->ArrangeDirect(0, 0, ComponentHost::Width, ComponentHost::Height - 30, nullptr);
    ShowFrames();
    ZrTesting::ExpectLooksLike(m_display, m_native, std::string(ZR_TEST_PICTURES) + "/lidar_cross_section.png");
}

TEST_F(LidarXvfb, TheListGroupsMarksAndPreviewsLookAsStored) {
    auto recording = Core::MakeObject<RecordingRibbon>();
    MakeComponent(recording);
    std::vector<std::string> files;
    for (int i = 0; i < 2; ++i) {
        const fs::path path = m_folder.Path() / ("tile_" + std::to_string(i) + ".las");
        WriteLas(path, 397000 + i * 150, 107800);
        files.push_back(path.string());
    }
    LidarComponentImpl::Desktop desktop;
    desktop.chooseLasFiles = [&] { return std::optional<std::vector<std::string>>(files); };
    m_component->SetDesktop(desktop);
    m_host->Select(m_component);
    ASSERT_TRUE(RunUntil([&] { return !m_component->IsFirstActivationPending(); }));
    recording->Execute(Arb::Components::impl::LidarCommands::OpenLas);
    // Fixed identifiers, so that the "Id" column draws the same every run.
    const char* ids[] = {"0f0e0d0c-0b0a-4908-8706-050403020100", "1f1e1d1c-1b1a-4918-9716-151413121110"};
    auto& footprints = *m_component->GetLasContainer()->layer;
    for (int i = 0; i < 2; ++i) {
        auto* shape = footprints.GetShapeObjectAt(static_cast<std::uint64_t>(i));
        shape->SetAttributeValue(footprints.GetHeaderObject("Uuid"), Data::Variant::FromString(ids[i]), false);
    }
    m_component->SetServerLidarLayer(
        ServerLayer({{1, "Pas_2019", 2019, 396000, 107000, "2a2b2c2d-0000-4000-8000-000000000001"},
                     {2, "Tile_1", 2023, 397150, 107800, "2a2b2c2d-0000-4000-8000-000000000002"}}));
    ASSERT_TRUE(RunUntil([&] { return (*m_host->Tasks)->GetRunningCount() == 0; }, 60000));
    UI::StackLayout panel = m_component->GetWindow();
    panel->SetVisible(true);
    panel->ArrangeDirect(0, 0, ComponentHost::Width, ComponentHost::Height - 30, nullptr);
    m_component->ZoomToExtent({{396800, 107600}, {397500, 108100}});
    ShowFrames();
    ASSERT_EQ(m_component->GetRasterDrawing()->GetRasterLayers().size(), 2u);
    EXPECT_EQ(m_component->GetCellText("Strežnik", 1), "✔");
    EXPECT_EQ(m_component->GetCellText("Naložen", 2), "✔");
    ZrTesting::ExpectLooksLike(m_display, m_native, std::string(ZR_TEST_PICTURES) + "/lidar_management.png");
}

// Every imported file's footprint draws, not only the last one's (the import zooms to the
// last file; the view shown later holds all three): inside each the footprint's grey tint
// darkens the map, away from them the map keeps its background. Cleared, they go.
TEST_F(LidarXvfb, EveryFootprintDrawsUntilCleared) {
    auto recording = Core::MakeObject<RecordingRibbon>();
    MakeComponent(recording);
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) {
        const fs::path path = m_folder.Path() / ("tile_" + std::to_string(i) + ".las");
        WriteLas(path, 397000 + i * 150, 107800);
        files.push_back(path.string());
    }
    LidarComponentImpl::Desktop desktop;
    desktop.chooseLasFiles = [&] { return std::optional<std::vector<std::string>>(files); };
    m_component->SetDesktop(desktop);
    m_host->Select(m_component);
    ASSERT_TRUE(RunUntil([&] { return !m_component->IsFirstActivationPending(); }));
    recording->Execute(Arb::Components::impl::LidarCommands::OpenLas);
    ASSERT_TRUE(RunUntil([&] { return (*m_host->Tasks)->GetRunningCount() == 0; }, 60000));
    ASSERT_EQ(m_component->GetLasContainer()->layer->GetShapeObjectCount(), 3);
    UI::StackLayout panel = m_component->GetWindow();
    panel->SetVisible(true);
    panel->ArrangeDirect(0, 0, ComponentHost::Width, ComponentHost::Height - 30, nullptr);
    m_component->ZoomToExtent({{396950, 107700}, {397450, 108000}});
    ShowFrames();
    // World to canvas pixels: the top-down view maps linearly.
    const auto origin = m_component->ScreenToWorld({0, 0}), far = m_component->ScreenToWorld({100, 100});
    const auto pixel = [&](double x, double y) {
        return POINT{static_cast<int>((x - origin.x) / (far.x - origin.x) * 100.0),
                     static_cast<int>((y - origin.y) / (far.y - origin.y) * 100.0)};
    };
    // The brightest pixel of a small square: the previews' dots are darker than either.
    const auto brightest = [&](POINT at) {
        int best = 0;
        for (int dy = -6; dy <= 6; ++dy)
            for (int dx = -6; dx <= 6; ++dx) {
                const unsigned long rgb = CanvasPixel(at.x + dx, at.y + dy);
                best = std::max(best, static_cast<int>(((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF)));
            }
        return best;
    };
    const int background = brightest(pixel(397125, 107975));
    for (int i = 0; i < 3; ++i) {
        const POINT centre = pixel(397050 + i * 150, 107850);
        EXPECT_LT(brightest(centre), background - 12)
            << "footprint of tile_" << i << " at " << centre.x << "," << centre.y;
    }
    // Cleared, the footprints leave the map at once, without a move of the view.
    recording->Execute(Arb::Components::impl::LidarCommands::Clear);
    ShowFrames();
    ASSERT_EQ(m_component->GetLasContainer()->layer->GetShapeObjectCount(), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_GE(brightest(pixel(397050 + i * 150, 107850)), background - 3) << "tile_" << i << " after clearing";
}

} // namespace
