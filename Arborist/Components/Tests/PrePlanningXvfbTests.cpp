// Pre-planning in the host window on a real X server with the Tarsel stand-in, worked as its
// user works it: XTest picks the centre and the power line; the package's risk layers draw
// (the picture), the span list groups the spans, and hovering a move button shows its tooltip;
// two ticked rows move under the reviewed spans with one store of their findings.
#include "ComponentHost.h"
#include "PlanningTestSupport.h"
#include "TarselStandIn.h"

#include <Arb/Components/PrePlanningComponent.h>
#include <Tarsel/Modules/DataSources/Layers.h>
#include <ZR/Renderers/Shape/LayerRenderer.h>
#include <ZR/Spatial/Shape/Exports.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TarselServer.h>
#include <ZrTesting/TempFolder.h>
// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include "HostOnXServer.h"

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
    using PrePlanningComponentImpl::LayerList;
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

// The stand-in with the package of 4711 and the answers of its layers' data sources; each test's
// host signed in at it.
class PrePlanningServers : public ::testing::Test {
protected:
    // Mesa's software OpenGL draws the map.
    static void StartServers() {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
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
        s_server->Configure(ComponentTests::StandInConfiguration(
            ServicePassword,
            DataSourceAnswer("Restrictions", "Restriction") + "," + DataSourceAnswer("Clearances", "Clearances") + "," +
                DataSourceAnswer("Restriction", "Restriction") + "," +
                DataSourceAnswer("LandCadastre", "LandCadastre") + "," + DataSourceAnswer("Cost", "Cost") +
                R"(,"GET /api/assessment/risk/4711": {"status": 200, "file": "4711.gpkg"})"));
    }
    static void TearDownTestSuite() {
        delete s_server;
        delete s_data;
        s_server = nullptr;
        s_data = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(s_server != nullptr && s_server->Port() > 0) << "the Tarsel stand-in did not start";
        WriteFindings(s_server->Root(), PackageStateFindings(2026));
        previousYear = Arb::Components::impl::SetPlanningYearSource([] { return std::int32_t{2026}; });
        host = std::make_unique<ComponentHost>(ShowHost);
        ComponentTests::SignIn(*host, s_server->HttpAddress(), ServicePassword);
        SetOuterRadius(host->Instance->Inner->Parameters, 45.0);
        host->Instance->Inner->Root = m_root.Path().string();
    }
    void TearDown() override {
        component.Reset();
        host.reset();
        Arb::Components::impl::SetPlanningYearSource(previousYear);
    }

    static inline ZrTesting::TempFolder* s_data = nullptr;
    static inline ZrTesting::TarselServer* s_server = nullptr;
    ZrTesting::TempFolder m_root;
    Arb::Components::impl::PlanningYearSource previousYear = nullptr;
    bool ShowHost = false;
    std::unique_ptr<ComponentHost> host;
    Core::Ptr<ScenarioPrePlanning> component;
};

class PrePlanningXvfb : public ComponentTests::HostOnXServer<PrePlanningServers> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(HostOnXServer::SetUp());
        component = host->MakeAs<ScenarioPrePlanning>();
        component->SetTargetCrs(host->Instance->Crs);
        component->SetLayoutUpdateCallback([this] {
            component->GetWindow()->ArrangeDirect(0, 0, ComponentHost::Width, ComponentHost::Height - 30, nullptr);
        });
        StartLoader(component);
        host->Select(component);
        UI::StackLayout panel = component->GetWindow();
        panel->SetVisible(true);
        panel->ArrangeDirect(0, 0, ComponentHost::Width, ComponentHost::Height - 30, nullptr);
        ASSERT_TRUE(RunUntil([&] { return host->DefaultZooms == 1; }));
    }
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

// The layer list's headings read whole in the header's font ("Stanje" is wider than its 45
// pixels in the fonts here), and the last one ends inside the list.
TEST_F(PrePlanningXvfb, TheLayerListShowsEveryHeadingWhole) {
    const HWND list = component->LayerList->GetHandle();
    PlanningTests::ExpectHeadingsWhole(list, {{u"", 30}, {u"Ime", 100}, {u"Stanje", 45}, {u"Št. objektov", 80}});
    int right = 0;
    for (int column = 0; column < 4; ++column)
        right += static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
    RECT client{};
    GetClientRect(list, &client);
    EXPECT_LE(right, client.right - client.left) << "the last heading is cut at the list's edge";
}

TEST_F(PrePlanningXvfb, TwoTickedRowsMoveUnderTheReviewedSpansWithOneStore) {
    const fs::path network = s_data->Path() / "network.gpkg";
    component->SetLayers(LoadLayer(network, "centres"), LoadLayer(network, "powerlines"), LoadLayer(network, "spans"));
    RunQueued();
    component->OnPowerlineSelected("DV 110 kV Zahod-Vzhod");
    RunQueued();
    ASSERT_TRUE(component->SelectedPowerline);
    const HWND spans = component->SpanList->GetHandle();
    const auto rowOf = [&](const std::string& name) {
        for (std::size_t i = 0; i < component->SpanRows.size(); ++i)
            if (NameOf(*component->SpanRows[i]) == name)
                return static_cast<int>(i);
        return -1;
    };
    // A message box would wait for the user: it is recorded instead.
    std::vector<std::string> boxes;
    component->ShowMessageBox = [&](HWND, const std::string& text, const std::string&, unsigned) {
        boxes.push_back(text);
        return IDOK;
    };
    // R12 has a stored state finding, K9 none: it gets its findings built from its risk areas.
    const int r12 = rowOf("R12"), k9 = rowOf("K9");
    ASSERT_GE(r12, 0);
    ASSERT_GE(k9, 0);
    for (const int row : {r12, k9}) {
        EXPECT_EQ(NameOf(*component->SpanRows[static_cast<std::size_t>(row)], "State"), "Unchecked");
        EXPECT_EQ(GroupOf(spans, row), 0);
    }

    // The user ticks both rows' boxes, then presses "🠊📝".
    for (const int row : {r12, k9}) {
        RECT rect{};
        rect.left = LVIR_BOUNDS;
        ASSERT_NE(SendMessageW(spans, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect)), 0);
        Click(spans, rect.left + 8, (rect.top + rect.bottom) / 2);
        ASSERT_TRUE(RunUntil([&] { return component->SpanList->GetItemChecked(row); }, 10000)) << row;
        // Apart from a double click.
        RunQueued(20);
    }
    for (std::size_t i = 0; i < component->SpanRows.size(); ++i)
        EXPECT_EQ(component->SpanList->GetItemChecked(static_cast<int>(i)),
                  static_cast<int>(i) == r12 || static_cast<int>(i) == k9)
            << i;
    const HWND button = component->MoveToCheckedButton->GetHandle();
    ASSERT_TRUE(RunUntil([&] { return IsWindowEnabled(button) != 0; }, 10000));
    s_server->ClearRequests();
    Click(button, 10, 8);
    const auto posts = [&] {
        std::vector<ZrTesting::LoggedRequest> found;
        for (const auto& request : s_server->Requests())
            if (request.Method == "POST" && request.Path == "/api/Planning/activities")
                found.push_back(request);
        return found;
    };
    ASSERT_TRUE(RunUntil([&] { return !posts().empty() || !boxes.empty(); }, 60000));
    ASSERT_TRUE(boxes.empty()) << boxes[0];
    ASSERT_TRUE(RunUntil([&] { return GroupOf(spans, r12) == 1 && GroupOf(spans, k9) == 1; }, 30000));
    RunQueued(5);
    const auto stored = posts();
    ASSERT_EQ(stored.size(), 1u);
    // Python's json: the spans of the body and the states of their state findings.
    const auto peer = ZrTesting::RunPython(
        "import json, sys\na = json.loads(sys.argv[1])\n"
        "print(sorted({f['spanId'] for f in a}), sorted((f['spanId'], f['internalStatus'], f.get('key', '-')) "
        "for f in a if f['type'] == 1))",
        {stored[0].Body});
    ASSERT_EQ(peer.status, 0) << peer.output;
    EXPECT_EQ(peer.output, "[471101, 471109] [(471101, 1, 'k1'), (471109, 1, '-')]\n") << stored[0].Body;
    for (const int row : {r12, k9})
        EXPECT_EQ(NameOf(*component->SpanRows[static_cast<std::size_t>(row)], "State"), "Checked");
    EXPECT_EQ(GroupHeader(spans, 1), "📝 Pregledane razpetine");

    // The picture shows the reviewed group with both rows.
    SendMessageW(spans, LVM_ENSUREVISIBLE, static_cast<WPARAM>(k9), FALSE);
    SendMessageW(spans, LVM_ENSUREVISIBLE, static_cast<WPARAM>(r12), FALSE);

    component->ZoomToExtent({{395300.0, 107700.0}, {396700.0, 108500.0}});
    for (int frame = 0; frame < 20; ++frame) {
        component->GetCanvasControl()->Draw();
        RunQueued(2);
    }
    ZrTesting::ExpectLooksLike(m_display, m_native, std::string(ZR_TEST_PICTURES) + "/preplanning_reviewed.png");
}

} // namespace
