// Pre-planning on offscreen windows against the Tarsel stand-in, over the corridor's network
// and the packages ogr2ogr writes (Testing/Data/Corridor/make_packages.py): the package cache
// (request log, cmp, sqlite3's integrity check), the layer order, the span and layer lists
// (texts, colours, groups, filter, one posted refresh), the layer boxes, unsaved edits read back
// with ogrinfo, the restriction hook, the 3-D area against shapely, the layout and the buttons.
#include "ComponentHost.h"
#include "PlanningTestSupport.h"

#include <Arb/Components/PrePlanningComponent.h>
#include <Tarsel/Modules/DataSources/Layers.h>
#include <ZR/Spatial/Shape/Exports.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TarselServer.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

namespace {

using namespace PlanningTests;
using ComponentTests::ComponentHost;
using Arb::Components::impl::PrePlanningComponentImpl;
namespace fs = std::filesystem;

constexpr const char* ServicePassword = "Ta7vNs2qRw9xYp4m";

// The component with what the tests look at.
class TestPrePlanning final : public PrePlanningComponentImpl {
public:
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
};

Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> LoadLayer(const fs::path& file, const char* name) {
    ZR::Interfaces::IShapeLayer* layer = nullptr;
    if (!ZRSpatialShape_LoadShapeLayerFromGeopackage(file.c_str(), name, 0, Tarsel::Modules::DataSources::AllFeatures,
                                                     nullptr, &layer, nullptr) ||
        layer == nullptr)
        throw std::runtime_error(std::string("could not load ") + name);
    const auto held = Core::Ptr<ZR::Interfaces::IShapeLayer>::Adopt(layer);
    auto* impl = dynamic_cast<ZR::Spatial::Shape::impl::ShapeLayerImpl*>(held.GetRaw());
    if (impl == nullptr)
        throw std::runtime_error("not a shape layer of the model");
    return Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl>(impl);
}

// "Feature Count: N" of ogrinfo -so.
int OgrCount(const fs::path& file, const std::string& layer) {
    const auto info = ZrTesting::RunCommand({"/usr/bin/ogrinfo", "-so", "-ro", file.string(), layer});
    const auto at = info.output.find("Feature Count: ");
    if (info.status != 0 || at == std::string::npos)
        throw std::runtime_error("ogrinfo failed: " + info.output);
    return std::stoi(info.output.substr(at + 15));
}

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
        if (!Server->Start()) {
            Server.reset();
            return;
        }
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
        std::string answers = DataSourceAnswer("Restrictions", "Restriction", "null") + "," +
                              DataSourceAnswer("Clearances", "Clearances", "null") + "," +
                              DataSourceAnswer("Restriction", "Restriction", "null") + "," +
                              DataSourceAnswer("LandCadastre", "LandCadastre", "null") + "," +
                              DataSourceAnswer("Cost", "Cost", "null") + "," +
                              R"("GET /api/assessment/risk/4711": {"status": 200, "file": "4711.gpkg"},)"
                              R"("GET /api/assessment/risk/4712": {"status": 200, "file": "4712.gpkg"},)"
                              R"("GET /api/assessment/risk/4713": {"status": 500, "body": "Napaka"},)"
                              R"("GET /api/assessment/risk/4714": {"status": 200, "file": "error.html"})";
        return std::string(R"({"servicePassword": ")") + ServicePassword + R"(", "tokens": ["t"], "answers": {)" +
               answers + extra + "}}";
    }

    void SetUp() override {
        if (!Server)
            GTEST_FAIL() << "the Tarsel stand-in did not start";
        Server->Configure(Answers());
        Server->ClearRequests();
        previousYear = Arb::Components::impl::SetPlanningYearSource([] { return std::int32_t{2026}; });
        host = std::make_unique<ComponentHost>(true);
        auto client = Core::MakeObject<Tarsel::impl::TarselServicesImpl>(
            Tarsel::SplitServicesUrl(Server->HttpAddress()), 0, [](const Tarsel::ServicesUrl&) {
                return Tarsel::impl::ServiceAccount{"Tarsel", Tarsel::impl::MakeSecureString(ServicePassword)};
            });
        Tarsel::impl::TarselSession session;
        session.accessToken = Tarsel::impl::MakeSecureString("t");
        client->SetSession(std::move(session));
        host->Instance->Inner->Services = Core::Ptr<Tarsel::ITarselServices>(client);
        host->Instance->Inner->Crs = host->Instance->Crs;
        host->Instance->Inner->Parameters = Tarsel::CreateDefaultPipelineConfiguration();
        SetOuterRadius(host->Instance->Inner->Parameters, 45.0);
        host->Instance->Inner->Root = root.Path().string();
        component = Make(false);
        centres = LoadLayer(Data->Path() / "network.gpkg", "centres");
        lines = LoadLayer(Data->Path() / "network.gpkg", "powerlines");
        spans = LoadLayer(Data->Path() / "network.gpkg", "spans");
        component->SetLayers(centres, lines, spans);
        ComponentTests::RunQueued();
    }
    void TearDown() override {
        component.Reset();
        host.reset();
        Arb::Components::impl::SetPlanningYearSource(previousYear);
    }

    Core::Ptr<TestPrePlanning> Make(bool mx) {
        auto made = Core::MakeObject<TestPrePlanning>(
            Arb::VegetationModuleInstance(Core::Ptr<Tarsel::IModuleInstance>(host->Instance)),
            UI::Control(host->Content), host->RibbonOf(), *host->Tasks, host->Bar, host->Engine, host->Infrastructure,
            host->Device, mx);
        made->Initialize();
        made->GetCamera()->SetViewport(1000, 800);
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

    int RiskGets(const std::string& id) const {
        int count = 0;
        for (const auto& request : Server->Requests())
            count += request.Method == "GET" && request.Path == "/api/assessment/risk/" + id ? 1 : 0;
        return count;
    }
    fs::path PlanningFolder() const { return root.Path() / "Temp" / "planning"; }
    std::vector<std::string> DrawingNames() const {
        std::vector<std::string> names;
        const auto drawing = component->GetShapeDrawing();
        for (std::int32_t i = 0; i < drawing->GetLayerCount(); ++i)
            names.push_back(drawing->GetLayerAt(i)->GetName());
        return names;
    }
    Layer* DrawingLayer(const std::string& name) const {
        return dynamic_cast<Layer*>(component->GetShapeDrawing()->FindLayerByName(name).GetRaw());
    }
    int RowOf(const std::string& spanName) const {
        for (std::size_t i = 0; i < component->SpanRows.size(); ++i)
            if (NameOf(*component->SpanRows[i]) == spanName)
                return static_cast<int>(i);
        return -1;
    }
    void TypeFilter(const std::string& text) {
        HWND edit = component->SpanFilterEdit->GetHandle();
        SetWindowTextW(edit, Core::Utf::ToUtf16(text).c_str());
        SendMessageW(GetParent(edit), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(edit), EN_CHANGE),
                     reinterpret_cast<LPARAM>(edit));
    }
    static void Click(const Core::Ptr<UI::impl::HwndControlImpl>& button) {
        HWND window = button->GetHandle();
        SendMessageW(GetParent(window), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), BN_CLICKED),
                     reinterpret_cast<LPARAM>(window));
    }
    static bool Enabled(const Core::Ptr<UI::impl::HwndControlImpl>& button) {
        return IsWindowEnabled(button->GetHandle()) != FALSE;
    }
    std::vector<Core::Ptr<UI::impl::HwndControlImpl>> AllButtons() const {
        return {component->SpanRiskDetailsButton,      component->HighVegetationDetailsButton,
                component->MidVegetationDetailsButton, component->RestrictionDetailsButton,
                component->RefreshSelectionButton,     component->MoveToUncheckedButton,
                component->MoveToNotAtRiskButton,      component->MoveToCheckedButton,
                component->MoveToCancelledButton,      component->MoveToDoneButton,
                component->AddOwnershipProblemButton,  component->RemoveOwnershipProblemButton,
                component->NewWorkOrdersButton};
    }

    static inline std::unique_ptr<ZrTesting::TempFolder> Data;
    static inline std::unique_ptr<ZrTesting::TarselServer> Server;
    ZrTesting::TempFolder root;
    Arb::Components::impl::PlanningYearSource previousYear = nullptr;
    std::unique_ptr<ComponentHost> host;
    Core::Ptr<TestPrePlanning> component;
    LayerPtr centres, lines, spans;
    std::vector<std::string> Boxes;
    std::vector<HWND> Owners;
    int Answer = IDOK;
};

constexpr const char* Line4711 = "DV 110 kV Zahod-Vzhod";
constexpr const char* Line4712 = "DV 220 kV Zahod-Vzhod";
constexpr const char* Line4713 = "DV 400 kV Prehod";

// ---- the package cache

TEST_F(PrePlanning, APackageIsFetchedOncePerRunAndIsTheServedFile) {
    component->OnPowerlineSelected(Line4711);
    component->OnPowerlineSelected(Line4712);
    component->OnPowerlineSelected(Line4711);
    EXPECT_EQ(RiskGets("4711"), 1);
    EXPECT_EQ(RiskGets("4712"), 1);
    const fs::path cached = PlanningFolder() / "4711.gpkg";
    ASSERT_TRUE(fs::exists(cached));
    EXPECT_EQ(ZrTesting::RunCommand({"/usr/bin/cmp", cached.string(), (Server->Files() / "4711.gpkg").string()}).status,
              0);
    const auto check = ZrTesting::RunSqliteCli(cached.string(), "PRAGMA integrity_check;");
    EXPECT_EQ(check.output, "ok\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(PlanningFolder()), fs::directory_iterator()), 2)
        << "no partial file stays";

    // "Osveži podatke" fetches it again.
    host->Ribbon->Execute(Arb::Components::impl::PrePlanningCommands::RefreshData);
    EXPECT_EQ(RiskGets("4711"), 2);
    EXPECT_TRUE(fs::exists(cached));
}

TEST_F(PrePlanning, LayersInTheirOrderWithoutVertexMarkers) {
    component->OnPowerlineSelected(Line4711);
    EXPECT_EQ(DrawingNames(), (std::vector<std::string>{"Cost", "Restriction", "LandCadastre", "Clearances",
                                                        "RiskMidVeg", "RiskHighVeg"}));
    for (const std::string& name : DrawingNames())
        EXPECT_FALSE(DrawingLayer(name)->GetStyleRecord()->Symbols[ZR::Structures::_STYLE::Point].Show) << name;
    ASSERT_TRUE(component->SelectedPowerlineSpans);
    EXPECT_FALSE(component->SelectedPowerlineSpans->IsReadOnly());
    EXPECT_EQ(component->SelectedPowerlineSpans->GetShapeObjectCount(), OgrCount(Data->Path() / "4711.gpkg", "Spans"));
    EXPECT_TRUE(component->SelectedPowerlineSpans->ContainsHeaderObject("SolveOwnership"));
    EXPECT_EQ(WindowText(component->StatusLabel->GetHandle()), std::string("⚡ Izbran sistem: ") + Line4711);
}

// A failed answer and an error page are no package: the network's spans, read-only.
TEST_F(PrePlanning, NoPackageLoadsReadOnlyNetworkSpansWithEveryMoveOff) {
    for (const char* line : {Line4713, "DV 35 kV Odcep"}) {
        component->OnPowerlineSelected(line);
        EXPECT_TRUE(DrawingNames().empty()) << line;
        ASSERT_TRUE(component->SelectedPowerlineSpans) << line;
        EXPECT_TRUE(component->SelectedPowerlineSpans->IsReadOnly()) << line;
        EXPECT_GT(component->SelectedPowerlineSpans->GetShapeObjectCount(), 0) << line;
        const int count = static_cast<int>(component->SpanRows.size());
        for (int row = 0; row < count; ++row)
            component->SpanList->SelectItem(row, true);
        ComponentTests::RunQueued();
        for (const auto& button :
             {component->MoveToCheckedButton, component->MoveToNotAtRiskButton, component->MoveToUncheckedButton,
              component->MoveToCancelledButton, component->MoveToDoneButton})
            EXPECT_FALSE(Enabled(button)) << line;
    }
    EXPECT_EQ(RiskGets("4713"), 1);
    EXPECT_FALSE(fs::exists(PlanningFolder() / "4713.gpkg"));
    EXPECT_EQ(RiskGets("4714"), 1);
    EXPECT_FALSE(fs::exists(PlanningFolder() / "4714.gpkg")) << "an error page with 200 is no package";
    EXPECT_EQ(std::distance(fs::directory_iterator(PlanningFolder()), fs::directory_iterator()), 0);
}

TEST_F(PrePlanning, AnUnknownPowerLineFailsBeforeAnythingChanges) {
    host->Bar.AddItem("planning", "", 150, {0, 0, 0, 1}, {1, 1, 1, 1});
    host->Bar.SetItemVisible("planning", false);
    component->OnPowerlineSelected(Line4711);
    EXPECT_FALSE(host->Bar.IsItemVisible("planning")) << "hidden once loaded";
    EXPECT_THROW(component->OnPowerlineSelected("Ni je"), std::out_of_range);
    EXPECT_FALSE(host->Bar.IsItemVisible("planning")) << "hidden after a failure too";
    EXPECT_EQ(NameOf(*component->SelectedPowerline), Line4711);
    EXPECT_EQ(DrawingNames().size(), 6u);
}

// ---- the planning folder

TEST_F(PrePlanning, TheConstructorEmptiesOnlyItsPlanningFolder) {
    std::ofstream(PlanningFolder() / "old.gpkg") << "x";
    std::ofstream(root.Path() / "Temp" / "keep.txt") << "y";
    auto second = Make(false);
    EXPECT_FALSE(fs::exists(PlanningFolder() / "old.gpkg"));
    EXPECT_TRUE(fs::exists(root.Path() / "Temp" / "keep.txt"));
    struct stat info {};
    ASSERT_EQ(stat(PlanningFolder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A link in its place is refused and what it points at stays.
    ZrTesting::TempFolder elsewhere;
    std::ofstream(elsewhere.Path() / "precious") << "z";
    fs::remove_all(PlanningFolder());
    fs::create_directory_symlink(elsewhere.Path(), PlanningFolder());
    EXPECT_THROW(Make(false), std::runtime_error);
    EXPECT_TRUE(fs::exists(elsewhere.Path() / "precious"));
    fs::remove(PlanningFolder());
}

// ---- the span list

TEST_F(PrePlanning, SpanCellsMarksYearsLengthsAndGroups) {
    component->OnPowerlineSelected(Line4711);
    HWND list = component->SpanList->GetHandle();
    std::map<std::string, double> lengths;
    std::ifstream listing(Data->Path() / "spans.txt");
    for (std::string line; std::getline(listing, line);) {
        const auto fields = SplitText(line, '\t');
        lengths[fields.at(2)] = std::stod(fields.at(3));
    }
    const int r12 = RowOf("R12"), ar1 = RowOf("AR1"), r21 = RowOf("R21");
    ASSERT_GE(r12, 0);
    EXPECT_EQ(CellText(list, r12, 1), "🌳");
    EXPECT_EQ(CellText(list, ar1, 1), "⛔");
    EXPECT_EQ(CellText(list, r21, 1), "🌳🌾");
    EXPECT_EQ(CellText(list, r12, 3), "2027");
    EXPECT_EQ(CellText(list, ar1, 3), "") << "99999 is no year";
    EXPECT_EQ(CellText(list, r21, 4), "2029");
    EXPECT_EQ(CellText(list, r12, 6), "MX-471101");
    EXPECT_EQ(CellText(list, r12, 7), "471101");
    EXPECT_EQ(CellText(list, r12, 2), "");
    EXPECT_EQ(CellText(list, r12, 8), "");
    for (std::size_t row = 0; row < component->SpanRows.size(); ++row) {
        const std::string name = NameOf(*component->SpanRows[row]);
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.0f m", lengths.at(name));
        EXPECT_EQ(CellText(list, static_cast<int>(row), 5), expected) << name;
    }
    // Green without restriction or ownership, red with either; other columns default.
    const auto colour = [&](int row) {
        const auto style = component->SpanCellStyle(1, row);
        return style ? std::vector<int>{static_cast<int>(std::lround(style->textColor.r * 255)),
                                        static_cast<int>(std::lround(style->textColor.g * 255)),
                                        static_cast<int>(std::lround(style->textColor.b * 255))}
                     : std::vector<int>{};
    };
    EXPECT_EQ(colour(r12), (std::vector<int>{52, 157, 55}));
    EXPECT_EQ(colour(ar1), (std::vector<int>{248, 49, 47}));
    EXPECT_FALSE(component->SpanCellStyle(0, r12));
    auto* solve = component->SelectedPowerlineSpans->GetHeaderObject("SolveOwnership");
    component->SpanRows[static_cast<std::size_t>(r12)]->SetAttributeValue(solve, Data::Variant(true), false);
    EXPECT_EQ(colour(r12), (std::vector<int>{248, 49, 47}));
    EXPECT_EQ(CellText(list, r12, 1), "🌳📖");

    // Groups by state; an unknown state is unchecked; the headings in their order 0, 1, 2, 3, 5, 4.
    const std::vector<int> groups{0, 1, 2, 3, 4, 5, 0, 0};
    for (std::size_t k = 0; k < groups.size(); ++k)
        EXPECT_EQ(GroupOf(list, static_cast<int>(k)), groups[k]) << k;
    EXPECT_EQ(GroupHeader(list, 2), "📋 Aktivni DN");
    // Shown in the order 0, 1, 2, 3, 5, 4: each group's row below the one before.
    const auto top = [&](int row) {
        RECT bounds{};
        bounds.left = LVIR_BOUNDS;
        SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&bounds));
        return bounds.top;
    };
    const std::vector<int> shown{0, 1, 2, 3, 5, 4}; // the rows of the states 0, 1, 2, 3, 5, 4
    for (std::size_t k = 1; k < shown.size(); ++k)
        EXPECT_LT(top(shown[k - 1] == 0 ? 7 : shown[k - 1]), top(shown[k])) << k;
}

TEST_F(PrePlanning, ALongSpanShowsItsRoundedLength) {
    component->OnPowerlineSelected(Line4712);
    const int row = RowOf("Dolga");
    ASSERT_GE(row, 0);
    EXPECT_EQ(CellText(component->SpanList->GetHandle(), row, 5), "1235 m");
}

TEST_F(PrePlanning, TheFilterKeepsNamesHoldingTheTextInAnyAsciiCase) {
    component->OnPowerlineSelected(Line4711);
    const std::size_t all = component->SpanRows.size();
    TypeFilter("r1");
    std::vector<std::string> names;
    for (const auto& span : component->SpanRows)
        names.push_back(NameOf(*span));
    EXPECT_EQ(names, (std::vector<std::string>{"R12", "AR1"}));
    EXPECT_EQ(SendMessageW(component->SpanList->GetHandle(), LVM_GETITEMCOUNT, 0, 0), 2);
    TypeFilter("");
    EXPECT_EQ(component->SpanRows.size(), all);
}

TEST_F(PrePlanning, SelectingRowsSelectsSpansAndPostsOneRefresh) {
    component->OnPowerlineSelected(Line4711);
    for (const auto& button : AllButtons())
        EXPECT_FALSE(Enabled(button)) << "off until a row is selected";
    const int before = component->SpanRefreshCount;
    HWND list = component->SpanList->GetHandle();
    // A shift-click's range: three rows in one burst.
    SelectRow(list, 0);
    for (int row = 1; row < 3; ++row) {
        LVITEMW item{};
        item.state = LVIS_SELECTED;
        item.stateMask = LVIS_SELECTED;
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }
    ComponentTests::RunQueued();
    EXPECT_EQ(component->SpanRefreshCount, before + 1);
    EXPECT_EQ(component->SelectedPowerlineSpans->GetSelectedShapeObjectCount(), 3u);
    // R12 (high), AR1 (restrictions), R21 (high, mid); states Unchecked, Checked, InMaximo.
    EXPECT_FALSE(Enabled(component->SpanRiskDetailsButton)) << "three spans";
    EXPECT_TRUE(Enabled(component->HighVegetationDetailsButton));
    EXPECT_TRUE(Enabled(component->MidVegetationDetailsButton));
    EXPECT_TRUE(Enabled(component->RestrictionDetailsButton));
    EXPECT_TRUE(Enabled(component->RefreshSelectionButton));
    EXPECT_TRUE(Enabled(component->MoveToCheckedButton));
    EXPECT_TRUE(Enabled(component->MoveToUncheckedButton));
    EXPECT_TRUE(Enabled(component->MoveToCancelledButton));
    EXPECT_TRUE(Enabled(component->NewWorkOrdersButton));
    EXPECT_TRUE(Enabled(component->AddOwnershipProblemButton));
    EXPECT_FALSE(Enabled(component->RemoveOwnershipProblemButton));

    // One row: the span risk window's button; the row's box is ticked with it.
    SelectRow(list, 3);
    ComponentTests::RunQueued();
    EXPECT_TRUE(Enabled(component->SpanRiskDetailsButton));
    EXPECT_TRUE(component->SpanList->GetItemChecked(3));
    EXPECT_FALSE(component->SpanList->GetItemChecked(0));
    EXPECT_FALSE(Enabled(component->MoveToCheckedButton)) << "a done span moves nowhere";

    // Cleared: the five detail buttons go off and the map selection with them.
    component->SpanList->ClearSelection();
    ComponentTests::RunQueued();
    EXPECT_FALSE(Enabled(component->RefreshSelectionButton));
    EXPECT_EQ(component->SelectedPowerlineSpans->GetSelectedShapeObjectCount(), 0u);

    // The ownership and work-order buttons refuse without a selected row.
    Click(component->NewWorkOrdersButton);
    EXPECT_EQ(Boxes, std::vector<std::string>{"Napaka: Izbrana ni nobena razpetina"});
    EXPECT_EQ(Owners.at(0), host->Content->GetHandle());
}

TEST_F(PrePlanning, EscapeClearsTheSpanAndDrawingSelections) {
    component->OnPowerlineSelected(Line4711);
    component->SelectedPowerlineSpans->SelectShapeObject(std::uint64_t{0});
    Layer* cost = DrawingLayer("Cost");
    cost->SelectShapeObject(std::uint64_t{0});
    ASSERT_TRUE(component->GetShortcuts()->Execute(VK_ESCAPE));
    EXPECT_EQ(component->SelectedPowerlineSpans->GetSelectedShapeObjectCount(), 0u);
    EXPECT_EQ(component->GetShapeDrawing()->GetSelectedObjectCount(), 0u);
}

// ---- the layer list

TEST_F(PrePlanning, LayerRowsSymbolsNamesCountsAndGroups) {
    component->OnPowerlineSelected(Line4711);
    HWND list = component->LayerList->GetHandle();
    const auto names = DrawingNames();
    ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), static_cast<LRESULT>(names.size()));
    const std::map<std::string, int> groups{{"Cost", 4},       {"Restriction", 1}, {"LandCadastre", 2},
                                            {"Clearances", 3}, {"RiskMidVeg", 0},  {"RiskHighVeg", 0}};
    for (std::size_t row = 0; row < names.size(); ++row) {
        const int r = static_cast<int>(row);
        EXPECT_EQ(CellText(list, r, 0), "◢");
        EXPECT_EQ(CellText(list, r, 1), names[row]);
        EXPECT_EQ(CellText(list, r, 2), "");
        EXPECT_EQ(CellText(list, r, 3), std::to_string(OgrCount(Data->Path() / "4711.gpkg", names[row])));
        EXPECT_EQ(GroupOf(list, r), groups.at(names[row])) << names[row];
        EXPECT_TRUE(component->LayerList->GetItemChecked(r)) << "visible layers are ticked";
    }
    // A point layer and a line layer; a kind in another letter case is another kind.
    DrawingLayer("Cost")->SetLayerKind("restriction");
    EXPECT_EQ(component->LayerList->GetItemChecked(0), true);
    component->RefreshLayerList();
    EXPECT_EQ(GroupOf(list, 0), 4);
    auto towers = TowerLayer("Stebri");
    component->GetShapeDrawing()->AddShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(towers));
    component->GetShapeDrawing()->AddShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(SpanTemplate()));
    component->RefreshLayerList();
    EXPECT_EQ(CellText(list, 6, 0), "●");
    EXPECT_EQ(CellText(list, 7, 0), "╱");
}

TEST_F(PrePlanning, TickingShowsAndUntickingHidesAtOnce) {
    component->OnPowerlineSelected(Line4711);
    Layer* cadastre = DrawingLayer("LandCadastre");
    ASSERT_TRUE(cadastre->IsVisible());
    component->LayerList->SetItemChecked(2, false);
    EXPECT_FALSE(cadastre->IsVisible()) << "before any posted work ran";
    component->LayerList->SetItemChecked(2, true);
    EXPECT_TRUE(cadastre->IsVisible());

    // Selecting one row (a click) leaves only its layer visible once the refresh ran.
    SelectRow(component->LayerList->GetHandle(), 4);
    ComponentTests::RunQueued();
    for (const std::string& name : DrawingNames())
        EXPECT_EQ(DrawingLayer(name)->IsVisible(), name == "RiskMidVeg") << name;
}

TEST_F(PrePlanning, AModifiedLayerIsUnsavedUntilWrittenIntoThePackage) {
    component->OnPowerlineSelected(Line4711);
    EXPECT_TRUE(component->HasNoUnsavedLayerEdits());
    Layer* restriction = DrawingLayer("Restriction");
    Object* first = restriction->GetShapeObjectAt(std::uint64_t{0});
    first->SetAttributeValue(restriction->GetHeaderObject("Name"), Data::Variant::FromString("Spremenjena"), true);
    restriction->MarkModified();
    EXPECT_FALSE(component->HasNoUnsavedLayerEdits());
    EXPECT_EQ(CellText(component->LayerList->GetHandle(), 1, 2), "💾");
    component->SaveLayerEdits();
    EXPECT_TRUE(component->HasNoUnsavedLayerEdits());
    const auto info = ZrTesting::RunCommand(
        {"/usr/bin/ogrinfo", "-ro", "-al", "-q", (PlanningFolder() / "4711.gpkg").string(), "Restriction"});
    EXPECT_NE(info.output.find("Name (String) = Spremenjena"), std::string::npos) << info.output;
}

// The refresh asks before it drops unsaved edits: Cancel keeps them, No drops them.
TEST_F(PrePlanning, RefreshAsksAboutUnsavedEdits) {
    component->OnPowerlineSelected(Line4711);
    DrawingLayer("Restriction")->MarkModified();
    Answer = IDCANCEL;
    component->RefreshPowerlineData();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0], "Osveži podatke: Spremembe geoobjektov v planiranju niso shranjene!\nAli jih želite "
                        "shraniti??");
    EXPECT_EQ(RiskGets("4711"), 1);
    EXPECT_FALSE(component->HasNoUnsavedLayerEdits());
    Answer = IDNO;
    component->RefreshPowerlineData();
    EXPECT_EQ(RiskGets("4711"), 2);
    EXPECT_TRUE(component->HasNoUnsavedLayerEdits());

    // Without a power line only the message.
    auto fresh = Make(false);
    Boxes.clear();
    fresh->RefreshPowerlineData();
    EXPECT_EQ(Boxes, std::vector<std::string>{"Ocena ogroženosti: Najprej izberite traso"});
}

// ---- restriction editing

TEST_F(PrePlanning, EditRestrictionsRunsTheHookWhileTheFirstLayerHasASelection) {
    component->OnPowerlineSelected(Line4711);
    std::vector<std::size_t> calls;
    bool schemaGiven = false;
    component->EditRestrictions = [&](const auto& shapes, const auto& schema) {
        calls.push_back(shapes.size());
        schemaGiven = static_cast<bool>(schema);
    };
    EXPECT_FALSE(Enabled(component->EditRestrictionsButton));
    Click(component->EditRestrictionsButton);
    EXPECT_EQ(Boxes, std::vector<std::string>{"Urejanje omejitev: Najprej izberite geoobjekte, katere želite urediti"});
    EXPECT_TRUE(calls.empty());

    Layer* cost = DrawingLayer("Cost");
    cost->SelectShapeObject(std::uint64_t{0});
    cost->SelectShapeObject(std::uint64_t{1});
    component->OnShapeSelectionChanged();
    EXPECT_TRUE(Enabled(component->EditRestrictionsButton));
    Click(component->EditRestrictionsButton);
    EXPECT_TRUE(calls.empty()) << "the window opens once the handler returned";
    ComponentTests::RunQueued();
    EXPECT_EQ(calls, std::vector<std::size_t>{2});
    EXPECT_TRUE(schemaGiven);

    // A failing window shows its text.
    component->EditRestrictions = [](const auto&, const auto&) { throw std::runtime_error("slaba shema"); };
    Click(component->EditRestrictionsButton);
    ComponentTests::RunQueued();
    EXPECT_EQ(Boxes.back(), "Urejanje omejitev: Napaka pri odpiranju urejevalnika omejitev!\nPreverite ali so podatki "
                            "v pravilni obliki\n\nNapaka: slaba shema");
    cost->DeselectAllShapeObjects();
    component->OnShapeSelectionChanged();
    EXPECT_FALSE(Enabled(component->EditRestrictionsButton));
}

// ---- the 3-D view

TEST_F(PrePlanning, TheThreeDViewTakesAreasUpToOneSquareKilometre) {
    std::vector<Arb::Components::impl::MapUIComponentBaseImpl::Box2> opened;
    component->SetOpenViewer3DForAreaCallback([&](auto box) { opened.push_back(box); });
    component->OnVisualizeSpans3D();
    EXPECT_EQ(Boxes, std::vector<std::string>{"3D vizualizacija: Najprej izberite traso"});

    for (const double end : {850.0, 850.0005}) {
        Boxes.clear();
        opened.clear();
        component->SelectedPowerlineSpans = SpanTemplate();
        // The corridor's quarter turn is single precision (a few micrometres off the axes): the
        // accepted box is 0.1 mm short of 1000 m, the refused one 0.5 mm over.
        const std::string top = end == 850.0 ? "108499.9999" : "108500";
        const std::vector<std::string> texts = {"LINESTRING (396000 107500, 396000 " + top + ")",
                                                "LINESTRING (396150 108000, " + std::to_string(396000 + end) +
                                                    " 108000)"};
        for (const std::string& text : texts)
            component->SelectedPowerlineSpans->AddShapeObjectFromWkt(text);
        for (std::uint64_t i = 0; i < 2; ++i)
            component->SelectedPowerlineSpans->SelectShapeObject(i);
        component->OnVisualizeSpans3D();
        if (end == 850.0) {
            ASSERT_EQ(opened.size(), 1u) << (Boxes.empty() ? "" : Boxes[0]);
            EXPECT_TRUE(Boxes.empty());
            const auto peer = ZrTesting::RunPython(
                "import sys\nfrom shapely import wkt\nfrom shapely.ops import unary_union\n"
                "print(*unary_union([wkt.loads(t).buffer(150, cap_style=2) for t in sys.argv[1:]]).bounds)",
                texts);
            const auto bounds = SplitText(peer.output.substr(0, peer.output.find('\n')), ' ');
            ASSERT_EQ(bounds.size(), 4u) << peer.output;
            EXPECT_NEAR(opened[0].min.x, std::stod(bounds[0]), 1e-4);
            EXPECT_NEAR(opened[0].min.y, std::stod(bounds[1]), 1e-4);
            EXPECT_NEAR(opened[0].max.x, std::stod(bounds[2]), 1e-4);
            EXPECT_NEAR(opened[0].max.y, std::stod(bounds[3]), 1e-4);
        } else {
            EXPECT_TRUE(opened.empty());
            EXPECT_EQ(Boxes, std::vector<std::string>{"3D vizualizacija: Vizualizacija ni mogoča, preveliko območje"});
        }
    }
}

// ---- layout, tooltips, ribbon and year

TEST_F(PrePlanning, TheLayoutColumnsRowsAndSpacers) {
    long newWorkOrdersTop = 0;
    for (const bool mx : {false, true}) {
        auto made = mx ? Make(true) : component;
        RECT list{}, risk{}, last{}, checked{}, removeOwnership{}, done{};
        const auto rect = [&](const Core::Ptr<UI::impl::HwndControlImpl>& control, RECT& out) {
            GetWindowRect(control->GetHandle(), &out);
        };
        rect(made->LayerList, list);
        rect(made->NewWorkOrdersButton, last);
        rect(made->MoveToCheckedButton, checked);
        rect(made->RemoveOwnershipProblemButton, removeOwnership);
        GetWindowRect(made->RiskShapeView.GetHandle(), &risk);
        EXPECT_EQ(list.right - list.left, 300 - 6) << mx;
        RECT spanList{};
        GetWindowRect(made->SpanList->GetHandle(), &spanList);
        EXPECT_EQ(spanList.left - last.left, 46) << "the button column's slot" << mx;
        EXPECT_EQ(last.bottom - last.top, 23) << mx;
        EXPECT_EQ(checked.top - removeOwnership.bottom, 10) << mx;
        if (!mx) {
            rect(made->MoveToDoneButton, done);
            EXPECT_EQ(last.top - done.bottom, 10);
            newWorkOrdersTop = last.top;
        } else {
            EXPECT_FALSE(IsWindowVisible(made->MoveToCancelledButton->GetHandle()));
            EXPECT_FALSE(IsWindowVisible(made->MoveToDoneButton->GetHandle()));
            RECT unchecked{};
            rect(made->MoveToUncheckedButton, unchecked);
            EXPECT_EQ(last.top - unchecked.bottom, 10);
            EXPECT_EQ(newWorkOrdersTop - last.top, 46) << "two rows of 23 higher";
            for (const auto& button : {made->MoveToCancelledButton, made->MoveToDoneButton}) {
                Click(button);
                EXPECT_FALSE(Enabled(button)) << "hidden, unbound and off";
            }
        }
        EXPECT_EQ(made->ToolTips.size(), 13u);
        EXPECT_EQ(WindowText(made->LayersLabel->GetHandle()), "Sloji");
        EXPECT_EQ(WindowText(made->EditRestrictionsButton->GetHandle()), "Uredi omejitev");
    }
}

// At 144 DPI every fixed length is half as long again.
TEST_F(PrePlanning, TheLayoutScalesWithTheDpi) {
    UI::StackLayout panel = component->GetWindow();
    panel->SetDpi(144);
    panel->ArrangeDirect(0, 0, ComponentHost::Width, ComponentHost::Height - 30, nullptr);
    RECT list{}, last{}, spans{}, checked{}, removeOwnership{};
    GetWindowRect(component->LayerList->GetHandle(), &list);
    GetWindowRect(component->NewWorkOrdersButton->GetHandle(), &last);
    GetWindowRect(component->SpanList->GetHandle(), &spans);
    GetWindowRect(component->MoveToCheckedButton->GetHandle(), &checked);
    GetWindowRect(component->RemoveOwnershipProblemButton->GetHandle(), &removeOwnership);
    EXPECT_EQ(list.right - list.left, 450 - 9);
    EXPECT_EQ(spans.left - last.left, 69);
    EXPECT_EQ(last.bottom - last.top, 34);
    EXPECT_EQ(checked.top - removeOwnership.bottom, 15);
    panel->SetDpi(96);
}

TEST_F(PrePlanning, TheSixRibbonCommandsAndTheYear) {
    for (const int command : {137, 138, 143, 144, 145, 141})
        EXPECT_EQ(host->Ribbon->Actions.count(command), 1u) << command;
    EXPECT_EQ(host->Ribbon->Actions.count(139), 0u);
    component->OnYearChanged("2030");
    EXPECT_EQ(component->Year, 2030);
    EXPECT_THROW(component->OnYearChanged("2030x"), std::invalid_argument);
    EXPECT_EQ(component->Year, 2030);
}

} // namespace
