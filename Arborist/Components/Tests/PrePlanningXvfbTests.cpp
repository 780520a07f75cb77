// Pre-planning in the host window on a real X server with the Tarsel stand-in, worked as its
// user works it: XTest picks the centre and the power line; the package's risk layers draw
// (the picture), the span list groups the spans, and hovering a move button shows its tooltip.
#include "ComponentHost.h"
#include "PlanningTestSupport.h"

#include <Arb/Components/PrePlanningComponent.h>
#include <Tarsel/Modules/DataSources/Layers.h>
#include <ZR/Renderers/Shape/LayerRenderer.h>
#include <ZR/Spatial/Shape/Exports.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TarselServer.h>
#include <ZrTesting/TempFolder.h>
#include <ZrTesting/Xvfb.h>
// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/X11Client.h>

#include <X11/keysym.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace PlanningTests;
using ComponentTests::ComponentHost;
using ComponentTests::RunQueued;
using ComponentTests::RunUntil;
namespace fs = std::filesystem;

constexpr const char* ServicePassword = "Ta7vNs2qRw9xYp4m";

class ScenarioPrePlanning final : public Arb::Components::impl::PrePlanningComponentImpl {
public:
    template <class... Args>
    explicit ScenarioPrePlanning(Args&&... args) : PrePlanningComponentImpl(std::forward<Args>(args)...) {}
    using PrePlanningComponentImpl::CenterCombo;
    using PrePlanningComponentImpl::MoveToCheckedButton;
    using PrePlanningComponentImpl::PowerlineList;
    using PrePlanningComponentImpl::SelectedCenter;
    using PrePlanningComponentImpl::SelectedPowerline;
    using PrePlanningComponentImpl::SpanList;
    using PrePlanningComponentImpl::SpanRows;
    using PrePlanningComponentImpl::ToolTips;
};

LayerPtr LoadLayer(const fs::path& file, const char* name) {
    ZR::Interfaces::IShapeLayer* layer = nullptr;
    if (!ZRSpatialShape_LoadShapeLayerFromGeopackage(file.c_str(), name, 0, Tarsel::Modules::DataSources::AllFeatures,
                                                     nullptr, &layer, nullptr) ||
        layer == nullptr)
        throw std::runtime_error(std::string("could not load ") + name);
    const auto held = Core::Ptr<ZR::Interfaces::IShapeLayer>::Adopt(layer);
    return LayerPtr(dynamic_cast<Layer*>(held.GetRaw()));
}

std::string DataSourceAnswer(const std::string& name, const std::string& type) {
    return R"("GET /api/datasources/)" + name + R"(": {"status": 200, "body": {"id":1,"name":")" + name +
           R"(","description":"","sourceType":")" + type +
           R"(","sourceConnectionType":"Wfs","sourceConnection":{},"targetConnectionType":"None",)"
           R"("attributeMap":[],"attributeSchema":null,"isValid":true,"enabled":true,)"
           R"("inserted":"2024-01-01T00:00:00Z","updated":"2024-01-01T00:00:00Z","userId":"u"}})";
}

class PrePlanningXvfb : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("FONTCONFIG_FILE", ZR_TEST_FONTS_CONF, 1);
        s_xvfb = new ZrTesting::XvfbServer("1280x800x24");
        s_data = new ZrTesting::TempFolder();
        const auto made =
            ZrTesting::RunCommand({"/usr/bin/python3", ZrTesting::CaseFolder("Corridor").string() + "/make_packages.py",
                                   s_data->Path().string()},
                                  true);
        ASSERT_EQ(made.status, 0) << made.output;
        s_server = new ZrTesting::TarselServer(ZR_TARSEL_SERVER_SCRIPT);
        if (!s_server->Start())
            return;
        fs::copy_file(s_data->Path() / "4711.gpkg", s_server->Files() / "4711.gpkg",
                      fs::copy_options::overwrite_existing);
        s_server->Configure(std::string(R"({"servicePassword": ")") + ServicePassword +
                            R"(", "tokens": ["t"], "answers": {)" + DataSourceAnswer("Restrictions", "Restriction") +
                            "," + DataSourceAnswer("Clearances", "Clearances") + "," +
                            DataSourceAnswer("Restriction", "Restriction") + "," +
                            DataSourceAnswer("LandCadastre", "LandCadastre") + "," + DataSourceAnswer("Cost", "Cost") +
                            R"(,"GET /api/assessment/risk/4711": {"status": 200, "file": "4711.gpkg"}}})");
    }
    static void TearDownTestSuite() {
        delete s_server;
        delete s_data;
        delete s_xvfb;
        s_server = nullptr;
        s_data = nullptr;
        s_xvfb = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(s_xvfb->Ready());
        ASSERT_TRUE(s_server->Port() > 0) << "the Tarsel stand-in did not start";
        ZRUser_SetSystemDpi(96);
        WriteFindings(s_server->Root(), PackageStateFindings(2026));
        previousYear = Arb::Components::impl::SetPlanningYearSource([] { return std::int32_t{2026}; });
        m_display = XOpenDisplay(s_xvfb->Display().c_str());
        ASSERT_NE(m_display, nullptr);
        host = std::make_unique<ComponentHost>(true);
        m_native = ZRUser_GetNativeWindow(host->Window());
        auto client = Core::MakeObject<Tarsel::impl::TarselServicesImpl>(
            Tarsel::SplitServicesUrl(s_server->HttpAddress()), 0, [](const Tarsel::ServicesUrl&) {
                return Tarsel::impl::ServiceAccount{"Tarsel", Tarsel::impl::MakeSecureString(ServicePassword)};
            });
        Tarsel::impl::TarselSession session;
        session.accessToken = Tarsel::impl::MakeSecureString("t");
        client->SetSession(std::move(session));
        host->Instance->Inner->Services = Core::Ptr<Tarsel::ITarselServices>(client);
        host->Instance->Inner->Crs = host->Instance->Crs;
        host->Instance->Inner->Parameters = Tarsel::CreateDefaultPipelineConfiguration();
        SetOuterRadius(host->Instance->Inner->Parameters, 45.0);
        host->Instance->Inner->Root = m_root.Path().string();
        component = host->MakeAs<ScenarioPrePlanning>();
        component->SetTargetCrs(host->Instance->Crs);
        component->SetLayoutUpdateCallback([this] {
            component->GetWindow()->ArrangeDirect(0, 0, ComponentHost::Width, ComponentHost::Height - 30, nullptr);
        });
        // The main window's layer loader builds the geometry of the component's layers.
        m_loader = Core::MakeObject<ZR::Renderers::Shape::impl::LayerLoader>();
        m_loader->AddLayer(component->GetShapeRenderer());
        m_loader->AddLayer(component->GetSupportRenderer());
        m_loader->Start();
        host->Select(component);
        UI::StackLayout panel = component->GetWindow();
        panel->SetVisible(true);
        panel->ArrangeDirect(0, 0, ComponentHost::Width, ComponentHost::Height - 30, nullptr);
        ASSERT_TRUE(RunUntil([&] { return host->DefaultZooms == 1; }));
    }
    void TearDown() override {
        if (m_loader)
            m_loader->Stop();
        m_loader.Reset();
        component.Reset();
        host.reset();
        if (m_display != nullptr)
            XCloseDisplay(m_display);
        ZRUser_SetSystemDpi(0);
        Arb::Components::impl::SetPlanningYearSource(previousYear);
    }

    void Click(HWND window, int x, int y) {
        POINT at{x, y};
        ClientToScreen(window, &at);
        ZrTesting::ClickAt(m_display, at.x, at.y);
    }
    void Key(unsigned keysym) {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, keysym), True, CurrentTime);
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, keysym), False, CurrentTime);
        XFlush(m_display);
    }

    static inline ZrTesting::XvfbServer* s_xvfb = nullptr;
    static inline ZrTesting::TempFolder* s_data = nullptr;
    static inline ZrTesting::TarselServer* s_server = nullptr;
    ZrTesting::TempFolder m_root;
    Arb::Components::impl::PlanningYearSource previousYear = nullptr;
    std::unique_ptr<ComponentHost> host;
    Core::Ptr<ScenarioPrePlanning> component;
    Core::Ptr<ZR::Renderers::Shape::impl::LayerLoader> m_loader;
    ::Display* m_display = nullptr;
    unsigned long m_native = 0;
};

TEST_F(PrePlanningXvfb, PickTheCentreAndLineTheRiskLayersDrawAndTheSpansGroup) {
    const fs::path network = s_data->Path() / "network.gpkg";
    component->SetLayers(LoadLayer(network, "centres"), LoadLayer(network, "powerlines"), LoadLayer(network, "spans"));
    RunQueued();

    // The user picks "RTP Vzhod", then "RTP Zahod" again with the keyboard.
    const HWND combo = component->CenterCombo->GetHandle();
    Click(combo, 10, 10);
    Key(XK_Escape);
    ASSERT_TRUE(RunUntil([&] { return GetFocus() == combo; }));
    Key(XK_Down);
    ASSERT_TRUE(
        RunUntil([&] { return component->SelectedCenter && NameOf(*component->SelectedCenter) == "RTP Vzhod"; }));
    Key(XK_Up);
    ASSERT_TRUE(
        RunUntil([&] { return component->SelectedCenter && NameOf(*component->SelectedCenter) == "RTP Zahod"; }));

    // The power line of 110 kV, the first row.
    const HWND lines = component->PowerlineList->GetHandle();
    ASSERT_TRUE(RunUntil([&] { return SendMessageW(lines, LVM_GETITEMCOUNT, 0, 0) > 0; }));
    RECT row{};
    row.left = LVIR_BOUNDS;
    ASSERT_NE(SendMessageW(lines, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row)), 0);
    Click(lines, row.left + 40, (row.top + row.bottom) / 2);
    ASSERT_TRUE(RunUntil([&] { return component->SelectedPowerline != nullptr; }, 60000));
    EXPECT_EQ(NameOf(*component->SelectedPowerline), "DV 110 kV Zahod-Vzhod");
    EXPECT_EQ(component->GetShapeDrawing()->GetLayerCount(), 6);

    // The spans in their groups: the checked one below the unchecked ones.
    const HWND spans = component->SpanList->GetHandle();
    ASSERT_EQ(SendMessageW(spans, LVM_GETITEMCOUNT, 0, 0), static_cast<LRESULT>(component->SpanRows.size()));
    EXPECT_EQ(GroupOf(spans, 1), 1);
    EXPECT_EQ(GroupHeader(spans, 1), "📝 Pregledane razpetine");

    // The view of the line's west end, drawn until it stops changing.
    component->ZoomToExtent({{395300.0, 107700.0}, {396700.0, 108500.0}});
    for (int frame = 0; frame < 20; ++frame) {
        component->GetCanvasControl()->Draw();
        RunQueued(2);
    }
    ZrTesting::ExpectLooksLike(m_display, m_native, std::string(ZR_TEST_PICTURES) + "/preplanning.png");

    // A click on an unchecked span's row turns "🠊📝" on; hovering it shows its tooltip.
    RECT first{};
    first.left = LVIR_BOUNDS;
    ASSERT_NE(SendMessageW(spans, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first)), 0);
    Click(spans, first.left + 60, (first.top + first.bottom) / 2);
    const HWND button = component->MoveToCheckedButton->GetHandle();
    ASSERT_TRUE(RunUntil([&] { return IsWindowEnabled(button) != 0; }, 10000));
    EXPECT_TRUE(component->SpanList->GetItemChecked(0)) << "the click ticked the row";
    const HWND tip = component->ToolTips.at(7)->GetHandle();
    POINT at{10, 8};
    ClientToScreen(button, &at);
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), at.x, at.y, CurrentTime);
    XFlush(m_display);
    ASSERT_TRUE(RunUntil([&] { return IsWindowVisible(tip) != 0; }, 5000));
    // The eighth tip of the table, "Premakni pod načrtovane posege", below the pointer.
    RECT rect{};
    GetWindowRect(tip, &rect);
    EXPECT_GT(rect.top, at.y);
    EXPECT_GT(rect.right - rect.left, 100);
}

} // namespace
