/*
 * Gives each test a signed-in pre-planning component on offscreen windows, fed by a local server
 * instead of a real service. The suite generates the packages and starts the server once; SetUp
 * then resets the server's answers and request log, pins the planning year, builds a host and lets
 * Make create the component on it. Tests drive the component through its own methods or through
 * window messages, and read the result from list cells, layers, recorded message boxes and the
 * request log. Much of the component's work is posted, so RunQueued has to run before its effects
 * are checked.
 */
#pragma once

// The pre-planning fixture: the component with what the tests look at, the corridor's network
// and packages (Testing/Data/Corridor/make_packages.py) served by the Tarsel stand-in, message
// boxes answered and recorded.
#include "ComponentHost.h"
#include "PlanningTestSupport.h"
#include "TarselStandIn.h"

#include <Arb/Components/PrePlanningComponent.h>
#include <Tarsel/Modules/DataSources/Layers.h>
#include <ZR/Spatial/Shape/Exports.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TarselServer.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace PlanningTests;
using ComponentTests::ComponentHost;
using Arb::Components::impl::PrePlanningComponentImpl;
namespace fs = std::filesystem;

// Goes both into the server's configuration in Answers and into SignIn, so the two sides agree as
// long as both use this constant.
constexpr const char* ServicePassword = "Ta2hOg1kQw5xTd8j";

// The component with what the tests look at.
class TestPrePlanning final : public PrePlanningComponentImpl {
public:
    // Forwards whatever the base constructor takes. The using-declarations below make the base
    // members public here, so the tests reach them without friend access.
    template <class... Args>
    explicit TestPrePlanning(Args&&... args) : PrePlanningComponentImpl(std::forward<Args>(args)...) {}
    using Base = PrePlanningComponentImpl;
    using Base::AddOwnershipProblemButton;
    using Base::CenterCombo;
    using Base::SpansLabel;
    using Base::EditRestrictionsButton;
    using Base::HighVegetationDetailsButton;
    using Base::LayerList;
    using Base::LayersLabel;
    using Base::MidVegetationDetailsButton;
    using Base::MoveToCancelledButton;
    using Base::MoveToCheckedButton;
    using Base::MoveToDoneButton;
    using Base::MoveToNotAtRiskButton;
    using Base::MoveToUncheckedButton;
    using Base::NewWorkOrdersButton;
    using Base::PowerlineList;
    using Base::RefreshSelectionButton;
    using Base::RemoveOwnershipProblemButton;
    using Base::RestrictionDetailsButton;
    using Base::SelectedPowerline;
    using Base::SelectedPowerlineSpans;
    using Base::SpanCellStyle;
    using Base::SpanFilterEdit;
    using Base::SpanList;
    using Base::SpanRiskDetailsButton;
    using Base::SpanRows;
    using Base::ToolTips;
    using Base::RiskShapeView;
    using Base::StatusLabel;
    using Base::Year;
    using Base::FindingsBySpan;
    using Base::SelectedCenter;
    using Base::PowerlineLayer;
    using Base::CreateSelectedSpanCorridors;
    using Base::SelectRiskObjectsNearSpans;
    using Base::GetLayerObjectsNearSpans;
};

// Loads one layer of a GeoPackage as the concrete model class that SetLayers is given. It throws
// on failure, so a missing layer ends SetUp instead of leaving an empty pointer behind.
Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> LoadLayer(const fs::path& file, const char* name) {
    ZR::Interfaces::IShapeLayer* layer = nullptr;
    if (!ZRSpatialShape_LoadShapeLayerFromGeopackage(file.c_str(), name, 0, Tarsel::Modules::DataSources::AllFeatures,
                                                     nullptr, &layer, nullptr) ||
        layer == nullptr)
        throw std::runtime_error(std::string("could not load ") + name);
    // Owned from here on, so the throw below does not leave the raw pointer without an owner.
    const auto held = Core::Ptr<ZR::Interfaces::IShapeLayer>::Adopt(layer);
    auto* impl = dynamic_cast<ZR::Spatial::Shape::impl::ShapeLayerImpl*>(held.GetRaw());
    if (impl == nullptr)
        throw std::runtime_error("not a shape layer of the model");
    return Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl>(impl);
}

// "Feature Count: N" of ogrinfo -so.
[[maybe_unused]] int OgrCount(const fs::path& file, const std::string& layer) {
    // Counting with an outside tool keeps the expected number independent of the loader under
    // test.
    const auto info = ZrTesting::RunCommand({"/usr/bin/ogrinfo", "-so", "-ro", file.string(), layer});
    const auto at = info.output.find("Feature Count: ");
    if (info.status != 0 || at == std::string::npos)
        throw std::runtime_error("ogrinfo failed: " + info.output);
    // 15 is the length of "Feature Count: ", so the substring starts at the digits and stoi stops
    // at the first character after them: "Feature Count: 8" followed by more lines gives 8. The
    // npos check above has to come first, as there would be no valid position to add to.
    return std::stoi(info.output.substr(at + 15));
}

// Builds one member of the server's answer table, without a trailing comma; the caller joins the
// members. The schema is pasted in unquoted, so "null" becomes a JSON null, and name and type are
// not escaped, so they must hold no quotes.
std::string DataSourceAnswer(const std::string& name, const std::string& type, const std::string& schema) {
    return R"("GET /api/datasources/)" + name + R"(": {"status": 200, "body": {"id":1,"name":")" + name +
           R"(","description":"","sourceType":")" + type +
           R"(","sourceConnectionType":"Wfs","sourceConnection":{},"targetConnectionType":"None",)"
           R"("attributeMap":[],"attributeSchema":)" +
           schema +
           R"(,"isValid":true,"enabled":true,"inserted":"2024-01-01T00:00:00Z",)"
           R"("updated":"2024-01-01T00:00:00Z","userId":"u"}})";
}

class PrePlanning : public ::testing::Test {
protected:
    // Runs once for the whole suite. The environment variables are set first because they have to
    // be in place before a window or a GL context is created.
    static void SetUpTestSuite() {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
        Data = std::make_unique<ZrTesting::TempFolder>();
        const auto made =
            ZrTesting::RunCommand({"/usr/bin/python3", ZrTesting::CaseFolder("Corridor").string() + "/make_packages.py",
                                   Data->Path().string()},
                                  true);
        ASSERT_EQ(made.status, 0) << made.output;
        Server = std::make_unique<ZrTesting::TarselServer>(ZR_TARSEL_SERVER_SCRIPT);
        // A server that does not start is dropped here, and the empty pointer is what makes SetUp
        // fail with a readable message.
        if (!Server->Start()) {
            Server.reset();
            return;
        }
        // The file names must match the "file" entries in Answers, which the server looks up in
        // this folder.
        for (const char* file : {"4711.gpkg", "4712.gpkg"})
            fs::copy_file(Data->Path() / file, Server->Files() / file, fs::copy_options::overwrite_existing);
        std::ofstream(Server->Files() / "error.html") << "<html>Service unavailable</html>";
    }
    static void TearDownTestSuite() {
        Server.reset();
        Data.reset();
    }

    // The answers of the stand-in: the data sources of the packages' layers, the packages of
    // 4711 and 4712, a 500 for 4713 and an error page with 200 for 4714.
    static std::string Answers(const std::string& extra = "") {
        // The entries are joined by commas and the last one has none, so a non-empty extra must
        // begin with its own comma.
        std::string answers = DataSourceAnswer("Restrictions", "Restriction", "null") + "," +
                              DataSourceAnswer("Clearances", "Clearances", "null") + "," +
                              DataSourceAnswer("Restriction", "Restriction", "null") + "," +
                              DataSourceAnswer("LandCadastre", "LandCadastre", "null") + "," +
                              DataSourceAnswer("Cost", "Cost", "null") + "," +
                              R"("GET /api/assessment/risk/4711": {"status": 200, "file": "4711.gpkg"},)"
                              R"("GET /api/assessment/risk/4712": {"status": 200, "file": "4712.gpkg"},)"
                              R"("GET /api/assessment/risk/4713": {"status": 500, "body": "Napaka"},)"
                              R"("GET /api/assessment/risk/4714": {"status": 200, "file": "error.html"})";
        return ComponentTests::StandInConfiguration(ServicePassword, answers + extra);
    }

    void SetUp() override {
        if (!Server)
            GTEST_FAIL() << "the Tarsel stand-in did not start";
        // The server is shared by the suite, so its answers and its log are reset for each test;
        // otherwise RiskGets would also count the requests of earlier tests.
        Server->Configure(Answers());
        Server->ClearRequests();
        WriteFindings(Server->Root(), PackageStateFindings(2026));
        // The year is pinned to the one the findings above are written for, so results do not
        // depend on the clock. The former source is kept for TearDown.
        previousYear = Arb::Components::impl::SetPlanningYearSource([] { return std::int32_t{2026}; });
        host = std::make_unique<ComponentHost>(true);
        ComponentTests::SignIn(*host, Server->HttpAddress(), ServicePassword);
        SetOuterRadius(host->Instance->Inner->Parameters, 45.0);
        // Must be set before Make, since the constructor prepares and empties the planning folder
        // below this root.
        host->Instance->Inner->Root = root.Path().string();
        component = Make(false);
        centres = LoadLayer(Data->Path() / "network.gpkg", "centres");
        lines = LoadLayer(Data->Path() / "network.gpkg", "powerlines");
        spans = LoadLayer(Data->Path() / "network.gpkg", "spans");
        // The network layers have to be in place before a test selects a power line. Running the
        // queue afterwards lets each test start with no posted work pending.
        component->SetLayers(centres, lines, spans);
        ComponentTests::RunQueued();
    }
    void TearDown() override {
        // The component was built on parts of the host (tasks, bar, engine, device), so its
        // pointer is released before the host goes.
        component.Reset();
        host.reset();
        Arb::Components::impl::SetPlanningYearSource(previousYear);
    }

    // Creates a component on the current host, and can be called again in a test for a second one.
    // With mx true the buttons for cancelled and done spans are hidden.
    Core::Ptr<TestPrePlanning> Make(bool mx) {
        auto made = Core::MakeObject<TestPrePlanning>(
            Arb::Components::ComponentArguments{
                Arb::VegetationModuleInstance(Core::Ptr<Tarsel::IModuleInstance>(host->Instance)),
                UI::Control(host->Content), host->RibbonOf(), *host->Tasks, host->Bar, host->Engine,
                host->Infrastructure, host->Device},
            mx);
        made->Initialize();
        made->GetCamera()->SetViewport(1000, 800);
        // Replaces the real box, which would wait for a user. The lambda captures the fixture and
        // reads Answer at the moment of the call, so a test can change the reply between two
        // boxes. It is installed after Initialize, so a box shown earlier would not be recorded.
        made->ShowMessageBox = [this](HWND owner, const std::string& text, const std::string& caption, unsigned) {
            Boxes.push_back(caption + ": " + text);
            Owners.push_back(owner);
            return Answer;
        };
        host->Others.push_back(Core::Ptr<Arb::Components::impl::MapUIComponentBaseImpl>(made));
        host->Select(made);
        // The main window shows the panel it puts in; hidden windows take no room.
        UI::StackLayout panel = made->GetWindow();
        panel->SetVisible(true);
        panel->ArrangeDirect(0, 0, ComponentHost::Width, ComponentHost::Height - 30, nullptr);
        ComponentTests::RunQueued();
        return made;
    }

    // Counts the requests for one package since the log was cleared. The path is compared whole,
    // so 4711 does not count a request for 4712. This is how the tests tell a download from a
    // cache hit.
    int RiskGets(const std::string& id) const {
        int count = 0;
        for (const auto& request : Server->Requests())
            count += request.Method == "GET" && request.Path == "/api/assessment/risk/" + id ? 1 : 0;
        return count;
    }
    // Where the component keeps its downloaded packages, below the root that SetUp hands to the
    // module instance.
    fs::path PlanningFolder() const { return root.Path() / "Temp" / "planning"; }
    std::vector<std::string> DrawingNames() const {
        std::vector<std::string> names;
        const auto drawing = component->GetShapeDrawing();
        for (std::int32_t i = 0; i < drawing->GetLayerCount(); ++i)
            names.push_back(drawing->GetLayerAt(i)->GetName());
        return names;
    }
    // Returns a pointer that owns nothing, valid only while the drawing keeps the layer. Fetch it
    // again after a reload. The result is null for a layer of another class.
    Layer* DrawingLayer(const std::string& name) const {
        return dynamic_cast<Layer*>(component->GetShapeDrawing()->FindLayerByName(name).GetRaw());
    }
    // SpanRows follows the filter and has the same index as the list rows, so the result can be
    // passed to CellText. A span that is filtered out or unknown gives -1, which callers should
    // check before using it as an index.
    int RowOf(const std::string& spanName) const {
        for (std::size_t i = 0; i < component->SpanRows.size(); ++i)
            if (NameOf(*component->SpanRows[i]) == spanName)
                return static_cast<int>(i);
        return -1;
    }
    void TypeFilter(const std::string& text) {
        HWND edit = component->SpanFilterEdit->GetHandle();
        SetWindowTextW(edit, Core::Utf::ToUtf16(text).c_str());
        // The change notification is sent by hand to the parent window. SendMessageW returns only
        // after the handler ran, so the filtered rows can be checked right away.
        SendMessageW(GetParent(edit), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(edit), EN_CHANGE),
                     reinterpret_cast<LPARAM>(edit));
    }
    // Sends the click notification straight to the parent, without going through the button. The
    // handler is therefore reached even when the button is disabled, which some tests use to check
    // that it refuses by itself.
    static void Click(const Core::Ptr<UI::impl::HwndControlImpl>& button) {
        HWND window = button->GetHandle();
        SendMessageW(GetParent(window), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), BN_CLICKED),
                     reinterpret_cast<LPARAM>(window));
    }
    static bool Enabled(const Core::Ptr<UI::impl::HwndControlImpl>& button) {
        return IsWindowEnabled(button->GetHandle()) != FALSE;
    }
    // The thirteen buttons that depend on the span selection. EditRestrictionsButton is left out
    // because it follows the selection in the layers.
    std::vector<Core::Ptr<UI::impl::HwndControlImpl>> AllButtons() const {
        return {component->SpanRiskDetailsButton,      component->HighVegetationDetailsButton,
                component->MidVegetationDetailsButton, component->RestrictionDetailsButton,
                component->RefreshSelectionButton,     component->MoveToUncheckedButton,
                component->MoveToNotAtRiskButton,      component->MoveToCheckedButton,
                component->MoveToCancelledButton,      component->MoveToDoneButton,
                component->AddOwnershipProblemButton,  component->RemoveOwnershipProblemButton,
                component->NewWorkOrdersButton};
    }

    // Shared by the whole suite and released in TearDownTestSuite. The members below are new for
    // each test.
    static inline std::unique_ptr<ZrTesting::TempFolder> Data;
    static inline std::unique_ptr<ZrTesting::TarselServer> Server;
    ZrTesting::TempFolder root;
    Arb::Components::impl::PlanningYearSource previousYear = nullptr;
    std::unique_ptr<ComponentHost> host;
    Core::Ptr<TestPrePlanning> component;
    LayerPtr centres, lines, spans;
    // Each entry is "caption: text". Owners is filled in step, so the same index belongs to the
    // same box.
    std::vector<std::string> Boxes;
    std::vector<HWND> Owners;
    int Answer = IDOK;
};

// These names are the keys that OnPowerlineSelected looks up, so they must match the network
// package written by the script. The number in each constant is the id in the request path.
constexpr const char* Line4711 = "DV 110 kV Zahod-Vzhod";
constexpr const char* Line4712 = "DV 220 kV Zahod-Vzhod";
constexpr const char* Line4713 = "DV 400 kV Prehod";
} // namespace
