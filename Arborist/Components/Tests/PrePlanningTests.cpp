// Pre-planning on offscreen windows against the Tarsel stand-in, over the corridor's network
// and the packages ogr2ogr writes (Testing/Data/Corridor/make_packages.py): the package cache
// (request log, cmp, sqlite3's integrity check), the layer order, the span and layer lists
// (texts, colours, groups, filter, one posted refresh), the layer boxes, unsaved edits read back
// with ogrinfo, the restriction hook, the 3-D area against shapely, the layout and the buttons.
#include "ComponentHost.h"
#include "PlanningTestSupport.h"
#include "PrePlanningFixture.h"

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

// ---- the package cache

TEST_F(PrePlanning, APackageIsFetchedOncePerRunAndIsTheServedFile) {
    // Leaving 4711 and coming back is what tests the cache: the third selection must not send
    // another request.
    component->OnPowerlineSelected(Line4711);
    component->OnPowerlineSelected(Line4712);
    component->OnPowerlineSelected(Line4711);
    EXPECT_EQ(RiskGets("4711"), 1);
    EXPECT_EQ(RiskGets("4712"), 1);
    const fs::path cached = PlanningFolder() / "4711.gpkg";
    ASSERT_TRUE(fs::exists(cached));
    // cmp exits with 0 only when both files are identical byte for byte, so the cached package has
    // not been altered by loading it.
    EXPECT_EQ(ZrTesting::RunCommand({"/usr/bin/cmp", cached.string(), (Server->Files() / "4711.gpkg").string()}).status,
              0);
    const auto check = ZrTesting::RunSqliteCli(cached.string(), "PRAGMA integrity_check;");
    EXPECT_EQ(check.output, "ok\n");
    // Exactly the two packages. A temporary download left behind would make it three.
    EXPECT_EQ(std::distance(fs::directory_iterator(PlanningFolder()), fs::directory_iterator()), 2)
        << "no partial file stays";

    // "Osveži podatke" fetches it again.
    host->Ribbon->Execute(Arb::Components::impl::PrePlanningCommands::RefreshData);
    // The count goes from 1 to 2, so the command bypasses the cache, and the package is back in
    // its place afterwards.
    EXPECT_EQ(RiskGets("4711"), 2);
    EXPECT_TRUE(fs::exists(cached));
}

// Choosing one line after another saves what has a file and logs no error for the layers built here.
TEST_F(PrePlanning, ChoosingLinesLogsNoError) {
    ZrTesting::LogCapture log;
    // Returning to the first line makes the component leave a loaded package twice, and that is
    // when it saves.
    for (const char* line : {Line4711, Line4712, Line4711})
        component->OnPowerlineSelected(line);
    // Warnings are allowed; only lines at error level or above fail, and each prints its message
    // and function.
    for (const ZrTesting::LogLine& line : ZrTesting::LogCapture::Lines())
        EXPECT_LT(line.Level, Platform::Logger::LevelError) << line.Message << " [" << line.Function << "]";
}

TEST_F(PrePlanning, LayersInTheirOrderWithoutVertexMarkers) {
    component->OnPowerlineSelected(Line4711);
    // Other tests address the layer list by these positions, for example row 2 for LandCadastre
    // and row 4 for RiskMidVeg.
    EXPECT_EQ(DrawingNames(), (std::vector<std::string>{"Cost", "Restriction", "LandCadastre", "Clearances",
                                                        "RiskMidVeg", "RiskHighVeg"}));
    for (const std::string& name : DrawingNames())
        EXPECT_FALSE(DrawingLayer(name)->GetStyleRecord()->Symbols[ZR::Structures::_STYLE::Point].Show) << name;
    ASSERT_TRUE(component->SelectedPowerlineSpans);
    EXPECT_FALSE(component->SelectedPowerlineSpans->IsReadOnly());
    // The expected count is read from the generated source package, not from the cached copy.
    EXPECT_EQ(component->SelectedPowerlineSpans->GetShapeObjectCount(), OgrCount(Data->Path() / "4711.gpkg", "Spans"));
    // The ownership mark and colour depend on this attribute, so it must exist even before a span
    // has it set.
    EXPECT_TRUE(component->SelectedPowerlineSpans->ContainsHeaderObject("SolveOwnership"));
    EXPECT_EQ(WindowText(component->StatusLabel->GetHandle()), std::string("⚡ Izbran sistem: ") + Line4711);
}

// A failed answer and an error page are no package: the network's spans, read-only.
TEST_F(PrePlanning, NoPackageLoadsReadOnlyNetworkSpansWithEveryMoveOff) {
    // The first line gets status 500, the second gets 200 with an HTML page. Both must end in the
    // same fallback.
    for (const char* line : {Line4713, "DV 35 kV Odcep"}) {
        component->OnPowerlineSelected(line);
        EXPECT_TRUE(DrawingNames().empty()) << line;
        ASSERT_TRUE(component->SelectedPowerlineSpans) << line;
        EXPECT_TRUE(component->SelectedPowerlineSpans->IsReadOnly()) << line;
        EXPECT_GT(component->SelectedPowerlineSpans->GetShapeObjectCount(), 0) << line;
        const int count = static_cast<int>(component->SpanRows.size());
        // Every row is selected first, so that the buttons are off because the layer is read-only
        // and not because nothing is selected.
        for (int row = 0; row < count; ++row)
            component->SpanList->SelectItem(row, true);
        ComponentTests::RunQueued();
        for (const auto& button :
             {component->MoveToCheckedButton, component->MoveToNotAtRiskButton, component->MoveToUncheckedButton,
              component->MoveToCancelledButton, component->MoveToDoneButton})
            EXPECT_FALSE(Enabled(button)) << line;
    }
    // One request each: a failed download is not repeated within the same selection.
    EXPECT_EQ(RiskGets("4713"), 1);
    EXPECT_FALSE(fs::exists(PlanningFolder() / "4713.gpkg"));
    EXPECT_EQ(RiskGets("4714"), 1);
    EXPECT_FALSE(fs::exists(PlanningFolder() / "4714.gpkg")) << "an error page with 200 is no package";
    // Nothing at all may remain, not even a partial file under another name.
    EXPECT_EQ(std::distance(fs::directory_iterator(PlanningFolder()), fs::directory_iterator()), 0);
}

TEST_F(PrePlanning, AnUnknownPowerLineFailsBeforeAnythingChanges) {
    // The bar item is added by the test so that its visibility can be observed. It starts hidden,
    // and loading must leave it hidden whether it succeeds or throws.
    host->Bar.AddItem("planning", "", 150, {0, 0, 0, 1}, {1, 1, 1, 1});
    host->Bar.SetItemVisible("planning", false);
    component->OnPowerlineSelected(Line4711);
    EXPECT_FALSE(host->Bar.IsItemVisible("planning")) << "hidden once loaded";
    EXPECT_THROW(component->OnPowerlineSelected("Ni je"), std::out_of_range);
    EXPECT_FALSE(host->Bar.IsItemVisible("planning")) << "hidden after a failure too";
    // The name is resolved before the old state is touched, so the earlier line and its six layers
    // are still there after the exception.
    EXPECT_EQ(NameOf(*component->SelectedPowerline), Line4711);
    EXPECT_EQ(DrawingNames().size(), 6u);
}

// ---- the planning folder

TEST_F(PrePlanning, TheConstructorEmptiesOnlyItsPlanningFolder) {
    // Both files are written after SetUp's component was made, so only the second constructor can
    // remove one of them.
    std::ofstream(PlanningFolder() / "old.gpkg") << "x";
    std::ofstream(root.Path() / "Temp" / "keep.txt") << "y";
    auto second = Make(false);
    EXPECT_FALSE(fs::exists(PlanningFolder() / "old.gpkg"));
    EXPECT_TRUE(fs::exists(root.Path() / "Temp" / "keep.txt"));
    struct stat info {};
    ASSERT_EQ(stat(PlanningFolder().c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: access for the owner only.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A link in its place is refused and what it points at stays.
    ZrTesting::TempFolder elsewhere;
    std::ofstream(elsewhere.Path() / "precious") << "z";
    // The real folder has to go first so that the link can take its name.
    fs::remove_all(PlanningFolder());
    fs::create_directory_symlink(elsewhere.Path(), PlanningFolder());
    // Emptying the folder through the link would delete files outside the root, so construction
    // must throw before anything is removed.
    EXPECT_THROW(Make(false), std::runtime_error);
    EXPECT_TRUE(fs::exists(elsewhere.Path() / "precious"));
    // Removes the link itself and not the folder it points to.
    fs::remove(PlanningFolder());
}

// ---- the span list

TEST_F(PrePlanning, SpanCellsMarksYearsLengthsAndGroups) {
    component->OnPowerlineSelected(Line4711);
    HWND list = component->SpanList->GetHandle();
    // Expected lengths by span name, from the tab-separated listing the script writes: field 2 is
    // the name, field 3 the length. A line with too few fields throws from at().
    std::map<std::string, double> lengths;
    std::ifstream listing(Data->Path() / "spans.txt");
    for (std::string line; std::getline(listing, line);) {
        const auto fields = SplitText(line, '\t');
        lengths[fields.at(2)] = std::stod(fields.at(3));
    }
    const int r12 = RowOf("R12"), ar1 = RowOf("AR1"), r21 = RowOf("R21");
    ASSERT_GE(r12, 0);
    // Column 1 joins one mark per finding: the tree for high vegetation, the ear for mid
    // vegetation, the sign for a restriction. A span with several findings shows them side by
    // side, as R21 does.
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
        // Rounds to whole metres, so a length of 312.6 would be expected as "313 m".
        std::snprintf(expected, sizeof expected, "%.0f m", lengths.at(name));
        EXPECT_EQ(CellText(list, static_cast<int>(row), 5), expected) << name;
    }
    // Green without restriction or ownership, red with either; other columns default.
    const auto colour = [&](int row) {
        // The style holds channels from 0 to 1. Rounding matters here: 52/255 times 255 may come
        // out just below 52, and cutting it off would give 51. A missing style gives an empty
        // vector, which equals neither colour.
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
    // Setting the attribute alone must change both colour and mark. No refresh is called in
    // between, so the cell is worked out from the span when it is asked for.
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
        // LVM_GETITEMRECT reads the wanted part of the item from left before it overwrites the
        // rectangle.
        bounds.left = LVIR_BOUNDS;
        SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&bounds));
        return bounds.top;
    };
    const std::vector<int> shown{0, 1, 2, 3, 5, 4}; // the rows of the states 0, 1, 2, 3, 5, 4
    // Group 0 holds rows 0, 6 and 7, so its last row, 7, is the one compared with the next group.
    // For k = 1 that is row 7 above row 1, and for k = 5 it is row 5 above row 4.
    for (std::size_t k = 1; k < shown.size(); ++k)
        EXPECT_LT(top(shown[k - 1] == 0 ? 7 : shown[k - 1]), top(shown[k])) << k;
}

TEST_F(PrePlanning, ALongSpanShowsItsRoundedLength) {
    component->OnPowerlineSelected(Line4712);
    const int row = RowOf("Dolga");
    ASSERT_GE(row, 0);
    // The length is above a thousand metres, which also shows that no thousands separator is put
    // in.
    EXPECT_EQ(CellText(component->SpanList->GetHandle(), row, 5), "1235 m");
}

TEST_F(PrePlanning, TheFilterKeepsNamesHoldingTheTextInAnyAsciiCase) {
    component->OnPowerlineSelected(Line4711);
    const std::size_t all = component->SpanRows.size();
    // Lower case on purpose: "r1" is at the start of R12 and inside AR1, while R21 does not
    // contain it.
    TypeFilter("r1");
    std::vector<std::string> names;
    for (const auto& span : component->SpanRows)
        names.push_back(NameOf(*span));
    EXPECT_EQ(names, (std::vector<std::string>{"R12", "AR1"}));
    // Asks the control itself, since SpanRows could be filtered while the window still shows the
    // old number of rows.
    EXPECT_EQ(SendMessageW(component->SpanList->GetHandle(), LVM_GETITEMCOUNT, 0, 0), 2);
    TypeFilter("");
    EXPECT_EQ(component->SpanRows.size(), all);
}

TEST_F(PrePlanning, SelectingRowsSelectsSpansAndPostsOneRefresh) {
    component->OnPowerlineSelected(Line4711);
    for (const auto& button : AllButtons())
        EXPECT_FALSE(Enabled(button)) << "off until a row is selected";
    // The counter is compared with its value from before, because loading the line may already
    // have refreshed.
    const int before = component->SpanRefreshCount;
    HWND list = component->SpanList->GetHandle();
    // A shift-click's range: three rows in one burst.
    SelectRow(list, 0);
    // Adds rows 1 and 2 to the selection without clearing row 0. Each message is a change of its
    // own, so without merging there would be several refreshes.
    for (int row = 1; row < 3; ++row) {
        LVITEMW item{};
        item.state = LVIS_SELECTED;
        item.stateMask = LVIS_SELECTED;
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }
    ComponentTests::RunQueued();
    // The changes share one posted refresh, so the buttons are worked out once for the final
    // selection of three spans.
    EXPECT_EQ(component->SpanRefreshCount, before + 1);
    EXPECT_EQ(component->SelectedPowerlineSpans->GetSelectedShapeObjectCount(), 3u);
    // R12 (high), AR1 (restrictions), R21 (high, mid); states Unchecked, Checked, InMaximo.
    EXPECT_FALSE(Enabled(component->SpanRiskDetailsButton)) << "three spans";
    // One selected span with such a finding is enough: only R21 has mid vegetation, yet the button
    // is on for all three.
    EXPECT_TRUE(Enabled(component->HighVegetationDetailsButton));
    EXPECT_TRUE(Enabled(component->MidVegetationDetailsButton));
    EXPECT_TRUE(Enabled(component->RestrictionDetailsButton));
    EXPECT_TRUE(Enabled(component->RefreshSelectionButton));
    EXPECT_TRUE(Enabled(component->MoveToCheckedButton));
    EXPECT_TRUE(Enabled(component->MoveToUncheckedButton));
    EXPECT_TRUE(Enabled(component->MoveToCancelledButton));
    EXPECT_TRUE(Enabled(component->NewWorkOrdersButton));
    EXPECT_TRUE(Enabled(component->AddOwnershipProblemButton));
    // None of the three spans has the ownership attribute set, so there is nothing to remove.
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
    // The box must belong to the content window, so that it is modal to the right one.
    EXPECT_EQ(Owners.at(0), host->Content->GetHandle());
}

TEST_F(PrePlanning, EscapeClearsTheSpanAndDrawingSelections) {
    component->OnPowerlineSelected(Line4711);
    // Selected on the layer and not through the list, and a second selection is made in a drawing
    // layer. Escape has to clear both, since the span layer is kept apart from the drawing.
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
    // Expected group by layer name. The two vegetation layers share group 0, and Cost is in the
    // last one.
    const std::map<std::string, int> groups{{"Cost", 4},       {"Restriction", 1}, {"LandCadastre", 2},
                                            {"Clearances", 3}, {"RiskMidVeg", 0},  {"RiskHighVeg", 0}};
    for (std::size_t row = 0; row < names.size(); ++row) {
        const int r = static_cast<int>(row);
        EXPECT_EQ(CellText(list, r, 0), "◢");
        EXPECT_EQ(CellText(list, r, 1), names[row]);
        EXPECT_EQ(CellText(list, r, 2), "");
        // The number of objects as ogrinfo counts them in the source package.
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
    // The added layers come after the six of the package, as rows 6 and 7. The symbol follows the
    // geometry: a triangle for areas, a dot for points, a stroke for lines.
    EXPECT_EQ(CellText(list, 6, 0), "●");
    EXPECT_EQ(CellText(list, 7, 0), "╱");
}

TEST_F(PrePlanning, TickingShowsAndUntickingHidesAtOnce) {
    component->OnPowerlineSelected(Line4711);
    Layer* cadastre = DrawingLayer("LandCadastre");
    ASSERT_TRUE(cadastre->IsVisible());
    // Row 2 is LandCadastre in the drawing's order. No queue is run here, so the change must
    // happen inside the notification itself.
    component->LayerList->SetItemChecked(2, false);
    EXPECT_FALSE(cadastre->IsVisible()) << "before any posted work ran";
    component->LayerList->SetItemChecked(2, true);
    EXPECT_TRUE(cadastre->IsVisible());

    // Selecting one row (a click) leaves only its layer visible once the refresh ran.
    SelectRow(component->LayerList->GetHandle(), 4);
    // Unlike ticking, hiding the other layers is posted, so the queue must run before visibility
    // is checked.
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
    // The layer counts as unsaved once it is marked, and both HasNoUnsavedLayerEdits and
    // HasUnsavedChanges must then report it.
    restriction->MarkModified();
    EXPECT_FALSE(component->HasNoUnsavedLayerEdits());
    EXPECT_TRUE(component->HasUnsavedChanges()) << "the program's close asks about the edit";
    // Row 1 is Restriction. The disk appears without a call to RefreshLayerList.
    EXPECT_EQ(CellText(component->LayerList->GetHandle(), 1, 2), "💾");
    component->SaveLayerEdits();
    EXPECT_TRUE(component->HasNoUnsavedLayerEdits());
    EXPECT_FALSE(component->HasUnsavedChanges());
    // Reads the cached package with an outside tool, which proves that the edit reached the file
    // and not only the layer in memory.
    const auto info = ZrTesting::RunCommand(
        {"/usr/bin/ogrinfo", "-ro", "-al", "-q", (PlanningFolder() / "4711.gpkg").string(), "Restriction"});
    EXPECT_NE(info.output.find("Name (String) = Spremenjena"), std::string::npos) << info.output;
}

// The refresh asks before it drops unsaved edits: Cancel keeps them, No drops them.
TEST_F(PrePlanning, RefreshAsksAboutUnsavedEdits) {
    component->OnPowerlineSelected(Line4711);
    // Marking is enough to raise the question; no attribute needs to change.
    DrawingLayer("Restriction")->MarkModified();
    Answer = IDCANCEL;
    component->RefreshPowerlineData();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0], "Osveži podatke: Spremembe geoobjektov v planiranju niso shranjene!\nAli jih želite "
                        "shraniti??");
    // Still the one request from the selection: Cancel stops before the download.
    EXPECT_EQ(RiskGets("4711"), 1);
    EXPECT_FALSE(component->HasNoUnsavedLayerEdits());
    // Yes with a layer that cannot be written: nothing reloads, the edit stays unsaved.
    Layer* restriction = DrawingLayer("Restriction");
    // Copied into a string, because the file name is replaced below and put back later.
    const std::string kept = restriction->GetFileName();
    const std::filesystem::path blocked = PlanningFolder() / "blocked";
    std::ofstream(blocked) << "not a folder";
    // A plain file stands where a folder is needed, so a path below it cannot be opened or created
    // and the save fails.
    restriction->SetFileName((blocked / "4711.gpkg").c_str());
    Answer = IDYES;
    component->RefreshPowerlineData();
    EXPECT_EQ(RiskGets("4711"), 1);
    EXPECT_FALSE(component->HasNoUnsavedLayerEdits());
    // The real path is put back, so that the next step tests No and not the blocked file.
    restriction->SetFileName(kept.c_str());
    Answer = IDNO;
    component->RefreshPowerlineData();
    // Only now does the package load again: the count goes from 1 to 2 and the marked layer is
    // replaced by a fresh one.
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
    // The hook takes the place of the editor window and records how many shapes each call was
    // given.
    component->EditRestrictions = [&](const auto& shapes, const auto& schema) {
        calls.push_back(shapes.size());
        schemaGiven = static_cast<bool>(schema);
    };
    EXPECT_FALSE(Enabled(component->EditRestrictionsButton));
    // Clicked while disabled: the handler must explain what is missing and must not call the hook.
    Click(component->EditRestrictionsButton);
    EXPECT_EQ(Boxes, std::vector<std::string>{"Urejanje omejitev: Najprej izberite geoobjekte, katere želite urediti"});
    EXPECT_TRUE(calls.empty());

    Layer* cost = DrawingLayer("Cost");
    cost->SelectShapeObject(std::uint64_t{0});
    cost->SelectShapeObject(std::uint64_t{1});
    // The selection was made on the layer directly, so the component is told by hand, as it would
    // be after a selection in the view.
    component->OnShapeSelectionChanged();
    EXPECT_TRUE(Enabled(component->EditRestrictionsButton));
    Click(component->EditRestrictionsButton);
    EXPECT_TRUE(calls.empty()) << "the window opens once the handler returned";
    ComponentTests::RunQueued();
    // One call with both selected objects, not one call per object.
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
    // No line is selected yet, so the command only shows its message and opens nothing.
    component->OnVisualizeSpans3D();
    EXPECT_EQ(Boxes, std::vector<std::string>{"3D vizualizacija: Najprej izberite traso"});

    // The first value gives an accepted box, the second one just over the limit. The vertical line
    // at 396000 buffered by 150 starts at 395850 and the horizontal one ends at 396850, so the box
    // is 1000 m wide; with 850.0005 it is 1000.0005 m.
    for (const double end : {850.0, 850.0005}) {
        Boxes.clear();
        opened.clear();
        // The span layer is set directly, without loading a package, and is new in each round so
        // that the shapes of the first do not count in the second.
        component->SelectedPowerlineSpans = SpanTemplate();
        // The corridor's quarter turn is single precision (a few micrometres off the axes): the
        // accepted box is 0.1 mm short of 1000 m, the refused one 0.5 mm over.
        const std::string top = end == 850.0 ? "108499.9999" : "108500";
        // The first line sets the height and the second the width. Their buffers end flat, so
        // nothing is added beyond the end points. std::to_string writes six decimals, which keeps
        // the half millimetre.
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
            // Shapely works out the same union as a cross-check: 150 m to each side, with
            // cap_style 2 for flat ends. The lines are passed as arguments, so both sides start
            // from the same text.
            const auto peer = ZrTesting::RunPython(
                "import sys\nfrom shapely import wkt\nfrom shapely.ops import unary_union\n"
                "print(*unary_union([wkt.loads(t).buffer(150, cap_style=2) for t in sys.argv[1:]]).bounds)",
                texts);
            const auto bounds = SplitText(peer.output.substr(0, peer.output.find('\n')), ' ');
            ASSERT_EQ(bounds.size(), 4u) << peer.output;
            // The tolerance is 0.1 mm, wide enough for the few micrometres that the
            // single-precision turn adds.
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
    // The plain layout has to come first, because its button position is what the mx layout is
    // compared with.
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
        // A column 300 wide, less 6 for the margins.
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
            // The two hidden buttons take no room: each row is 23 high, so the last button moves
            // up by 46.
            EXPECT_EQ(newWorkOrdersTop - last.top, 46) << "two rows of 23 higher";
            for (const auto& button : {made->MoveToCancelledButton, made->MoveToDoneButton}) {
                // Click goes past the disabled state, so this shows that a hidden button has no
                // handler that would act or turn it on again.
                Click(button);
                EXPECT_FALSE(Enabled(button)) << "hidden, unbound and off";
            }
        }
        // The number is the same in both layouts, so the hidden buttons still have their tooltips.
        EXPECT_EQ(made->ToolTips.size(), 13u);
        EXPECT_EQ(WindowText(made->LayersLabel->GetHandle()), "Sloji");
        EXPECT_EQ(WindowText(made->EditRestrictionsButton->GetHandle()), "Uredi omejitev");
    }
}

// At 144 DPI every fixed length is half as long again.
TEST_F(PrePlanning, TheLayoutScalesWithTheDpi) {
    UI::StackLayout panel = component->GetWindow();
    panel->SetDpi(144);
    // Arranged again at the same size, so that the DPI is the only thing that differs from SetUp.
    panel->ArrangeDirect(0, 0, ComponentHost::Width, ComponentHost::Height - 30, nullptr);
    RECT list{}, last{}, spans{}, checked{}, removeOwnership{};
    GetWindowRect(component->LayerList->GetHandle(), &list);
    GetWindowRect(component->NewWorkOrdersButton->GetHandle(), &last);
    GetWindowRect(component->SpanList->GetHandle(), &spans);
    GetWindowRect(component->MoveToCheckedButton->GetHandle(), &checked);
    GetWindowRect(component->RemoveOwnershipProblemButton->GetHandle(), &removeOwnership);
    // The scale is 144/96 = 1.5, so the column of 300 becomes 450 and its margins of 6 become 9.
    EXPECT_EQ(list.right - list.left, 450 - 9);
    EXPECT_EQ(spans.left - last.left, 69);
    // 23 times 1.5 is 34.5, which comes out as 34 whole pixels.
    EXPECT_EQ(last.bottom - last.top, 34);
    EXPECT_EQ(checked.top - removeOwnership.bottom, 15);
    panel->SetDpi(96);
}

TEST_F(PrePlanning, TheSixRibbonCommandsAndTheYear) {
    // Each command has exactly one action, so a handler registered under another number would be
    // noticed.
    for (const int command : {137, 138, 143, 144, 145, 141})
        EXPECT_EQ(host->Ribbon->Actions.count(command), 1u) << command;
    EXPECT_EQ(host->Ribbon->Actions.count(139), 0u);
    component->OnYearChanged("2030");
    EXPECT_EQ(component->Year, 2030);
    // The whole text must be a number. A plain std::stoi would stop at the x and accept 2030.
    EXPECT_THROW(component->OnYearChanged("2030x"), std::invalid_argument);
    // The text is checked before the year is stored, so the earlier value survives the exception.
    EXPECT_EQ(component->Year, 2030);
}

} // namespace
