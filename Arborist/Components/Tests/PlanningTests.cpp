// The planning base on offscreen windows: the grouping of a generated network against
// shapely, the drop-downs against numpy, the power-line list (texts, groups, filter,
// selection, RiskOnly), the focus overlay and the span buffers against shapely, and the
// failures of a missing outer radius and an empty network.
#include "ComponentHost.h"
#include "PlanningTestSupport.h"

#include <ZrTesting/Exceptions.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace PlanningTests;
using ComponentTests::ComponentHost;

// Base fixture of every test here. It gives each test its own host, services double and component,
// and the tests talk to real controls through window messages, so queued work has to be run before
// its effect can be read.
class Offscreen : public ::testing::Test {
protected:
    // Runs before the first SetUp of each suite, derived fixtures included, so both variables are
    // set before a ComponentHost creates its window. The last argument, 1, replaces a value
    // inherited from the shell.
    static void SetUpTestSuite() {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
    }
    void SetUp() override {
        // The year is pinned to 2025 because the drop-down's range and its selected item follow
        // from it; with the real clock the expected years would go stale. The setter returns the
        // source it replaces, which TearDown puts back.
        previousYear = Arb::Components::impl::SetPlanningYearSource([] { return std::int32_t{2025}; });
        host = std::make_unique<ComponentHost>();
        services = Core::MakeObject<EndangeredServices>();
        // Services and parameters are in the instance before the component is made and selected,
        // so whatever it reads at those moments is already there.
        host->Instance->Inner->Services = Core::Ptr<Tarsel::ITarselServices>(services);
        host->Instance->Inner->Parameters = Tarsel::CreateDefaultPipelineConfiguration();
        component = host->MakeAs<TestPlanning>();
        component->GetCamera()->SetViewport(1000, 800);
        host->Select(component);
        ComponentTests::RunQueued();
    }
    void TearDown() override {
        // The fixture lets go of the component while the host and its windows still exist, and the
        // year source goes back last, so no later test inherits the pinned year.
        component.Reset();
        host.reset();
        Arb::Components::impl::SetPlanningYearSource(previousYear);
    }

    Arb::Components::impl::PlanningYearSource previousYear = nullptr;
    std::unique_ptr<ComponentHost> host;
    Core::Ptr<EndangeredServices> services;
    Core::Ptr<TestPlanning> component;
};

// ---- the generated network against shapely and numpy

class GeneratedNetwork : public Offscreen {
protected:
    // The network comes from a Python script that writes both the layers' data and the expected
    // answers to one file. A failing script is a fatal failure in SetUp, which makes googletest
    // skip the test body. The endangered ids are set before a test calls SetLayers, as that call
    // is what asks the services for them.
    void SetUp() override {
        Offscreen::SetUp();
        const std::string file = (folder.Path() / "network.txt").string();
        const auto peer = ZrTesting::RunCommand({"/usr/bin/python3", ZR_PLANNING_NETWORK_SCRIPT, file}, true);
        ASSERT_EQ(peer.status, 0) << peer.output;
        network = ReadNetwork(file);
        services->Ids = network.Endangered;
    }

    ZrTesting::TempFolder folder;
    Network network;
};

// Lines are followed by object address, not by name, so two lines with equal names stay apart. The
// log capture is created before SetLayers because the grouping message is written during that
// call.
TEST_F(GeneratedNetwork, EachLineIsInTheCentreThatCoversItsEarliestVertex) {
    ZrTesting::LogCapture log;
    component->SetLayers(network.Centers, network.Lines, SpanTemplate());

    // Where the base put each line.
    std::map<const void*, std::string> centreOf;
    for (const auto& [centre, group] : component->PowerlinesByCenter)
        for (const auto& line : group) {
            // emplace refuses a key that is already present, so a line that was put under two
            // centres fails here.
            EXPECT_TRUE(centreOf.emplace(line.GetRaw(), centre).second) << "a line in two groups";
        }
    std::size_t grouped = 0;
    for (std::size_t i = 0; i < network.Expected.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i));
        const auto* line = network.Lines->GetShapeObjectAt(static_cast<std::uint64_t>(i));
        const auto found = centreOf.find(line);
        // An empty expectation means that no centre covers the line, and such a line must be in no
        // group at all instead of in some fallback group.
        if (network.Expected[i].empty()) {
            EXPECT_EQ(found, centreOf.end());
            continue;
        }
        ++grouped;
        ASSERT_NE(found, centreOf.end());
        // The script may name several acceptable centres for a line. With Expected[i] = {2, 5} the
        // group may carry the name of centre 2 or of centre 5, and any other name fails.
        std::set<std::string> names;
        for (int centre : network.Expected[i])
            names.insert(network.CenterNames.at(static_cast<std::size_t>(centre)));
        EXPECT_EQ(names.count(found->second), 1u) << found->second;
    }
    // The loop above proved that each expected line is grouped; equal counts now prove that the
    // groups hold nothing else.
    EXPECT_EQ(centreOf.size(), grouped);

    // Groups by "Name" bytes; endangered groups in layer order, each an endangered line of its group.
    std::size_t endangered = 0;
    for (const auto& [centre, group] : component->PowerlinesByCenter) {
        // Starting at 1 leaves groups of one line without a comparison. Less-or-equal lets lines
        // with the same name stand next to each other.
        for (std::size_t k = 1; k < group.size(); ++k)
            EXPECT_LE(NameOf(*group[k - 1]), NameOf(*group[k])) << centre;
        const auto risky = component->EndangeredPowerlinesByCenter.find(centre);
        std::vector<const void*> expected;
        // Walking the layer by index builds the expected list in layer order, and the vector
        // comparison below checks that order as well as the members. The count test comes first
        // because operator[] on an unknown line would insert an empty centre name into the map.
        for (std::int32_t i = 0; i < network.Lines->GetShapeObjectCount(); ++i) {
            auto* line = network.Lines->GetShapeObjectAt(static_cast<std::uint64_t>(i));
            if (centreOf.count(line) != 0 && centreOf[line] == centre && network.Endangered.count(IdOf(*line)) != 0)
                expected.push_back(line);
        }
        std::vector<const void*> actual;
        if (risky != component->EndangeredPowerlinesByCenter.end())
            for (const auto& line : risky->second)
                actual.push_back(line.GetRaw());
        // A centre that is absent from the endangered map gives an empty actual list, so it passes
        // only if none of its lines is endangered.
        EXPECT_EQ(actual, expected) << centre;
        endangered += expected.size();
    }
    // The flat list must be as long as the per-centre lists together. An endangered line outside
    // every centre is not in that sum, so it must not be in the flat list either.
    EXPECT_EQ(component->EndangeredPowerlines.size(), endangered);
    EXPECT_EQ(component->CentersWithEndangeredPowerlines.size(), component->EndangeredPowerlinesByCenter.size());

    const auto lines =
        log.Messages(Platform::Logger::LevelPerformance, "[Performance] Powerline to infrastructure center grouping (");
    EXPECT_EQ(lines.size(), 1u);
}

// Checks the order of the items and the initial selection separately: the centres are sorted by
// position, yet the selection follows the layer's order, so the selected index is in general not
// 0.
TEST_F(GeneratedNetwork, DropDownsGoWestToEastAndCountYearsDown) {
    component->SetLayers(network.Centers, network.Lines, SpanTemplate());
    EXPECT_EQ(ComboItems(component->CenterCombo->GetHandle()), network.WestToEast);
    // The layer's first centre, not the westernmost, is selected.
    const auto first = std::find(network.WestToEast.begin(), network.WestToEast.end(), network.CenterNames[0]);
    EXPECT_EQ(ComboSelection(component->CenterCombo->GetHandle()), first - network.WestToEast.begin());
    EXPECT_EQ(NameOf(*component->SelectedCenter), network.CenterNames[0]);

    // Twelve items, from one year after the pinned 2025 down to 2015. The current year is
    // therefore at index 1, below 2026.
    std::vector<std::string> years;
    for (int year = 2026; year >= 2015; --year)
        years.push_back(std::to_string(year));
    EXPECT_EQ(ComboItems(component->YearCombo->GetHandle()), years);
    EXPECT_EQ(ComboSelection(component->YearCombo->GetHandle()), 1);
    EXPECT_EQ(component->Year, 2025);
    // The server was asked for the live data's lines.
    ASSERT_EQ(services->Asked.size(), 1u);
    EXPECT_FALSE(services->Asked[0].has_value());
}

// ---- a small network for the list

class SmallNetwork : public Offscreen {
protected:
    void SetUp() override {
        Offscreen::SetUp();
        network = MakeSmallNetwork();
        // Must precede SetLayers, which fetches the ids once; setting them afterwards would leave
        // the rows unmarked. Id 5 is "DV Kleče".
        services->Ids = {5, 7, 10};
        component->SetLayers(network.Centers, network.Lines, network.Spans);
    }
    HWND List() const { return component->PowerlineList->GetHandle(); }
    // Reads the texts back from the list control itself, not from the component's data. The row
    // count is asked for on each call, so after a filter only the rows still shown are returned.
    std::vector<std::string> Column(int column) const {
        std::vector<std::string> texts;
        const int rows = static_cast<int>(SendMessageW(List(), LVM_GETITEMCOUNT, 0, 0));
        for (int row = 0; row < rows; ++row)
            texts.push_back(CellText(List(), row, column));
        return texts;
    }
    // Sets the text as typing would leave it and then runs the message queue, so that callers read
    // the list after the filter has been applied.
    void Filter(const std::string& text) {
        SetWindowTextW(component->PowerlineFilterEdit->GetHandle(), Core::Utf::ToUtf16(text).c_str());
        ComponentTests::RunQueued(1);
    }

    SmallNetworkLayers network;
};

TEST_F(SmallNetwork, RowsShowNameStateLengthAssetAndIdByVoltageGroup) {
    ASSERT_EQ(NameOf(*component->SelectedCenter), "Center A");
    // The order is by UTF-8 bytes, not alphabetical: capitals come before small letters, so "Zero"
    // precedes "dv Beričevo", and "Č" (C4 8C) and "č" (C4 8D) come after all ASCII letters.
    EXPECT_EQ(Column(0), (std::vector<std::string>{"DV Kleče", "X380", "Zero", "dv Beričevo", "Čatež", "čHE"}));
    EXPECT_EQ(Column(1), (std::vector<std::string>{"⚠", "⚠", "", "", "⚠", ""}));
    // 1,200 m and 2,700 m in two parts: 3.9 km shown as 4.
    EXPECT_EQ(CellText(List(), 0, 2), "4 km");
    EXPECT_EQ(CellText(List(), 0, 3), "MX-5");
    EXPECT_EQ(CellText(List(), 0, 4), "5");
    std::vector<int> groups;
    for (int row = 0; row < 6; ++row)
        groups.push_back(GroupOf(List(), row));
    // Groups do not change the row numbers: rows stay in name order and each carries its voltage
    // as group id. Lines without a voltage group share the id 1000000, which puts them after 110,
    // 220 and 400. "X380" is among them in spite of the digits in its name.
    EXPECT_EQ(groups, (std::vector<int>{110, 1000000, 1000000, 220, 400, 1000000}));
    EXPECT_EQ(GroupHeader(List(), 1000000), "Ostali daljnovodni sistemi");
    EXPECT_EQ(GroupHeader(List(), 110), "110 kV daljnovodni sistemi");
}

// The filter matches anywhere in the name. "dv" finds both "DV" and "dv", but "č" and "Č" are
// different letters to it: "č" misses "Čatež", and "Č" finds nothing else.
TEST_F(SmallNetwork, FilterFoldsAsciiOnlyAndAnEmptyFilterRestores) {
    Filter("dv");
    EXPECT_EQ(Column(0), (std::vector<std::string>{"DV Kleče", "dv Beričevo"}));
    Filter("č");
    EXPECT_EQ(Column(0), (std::vector<std::string>{"DV Kleče", "dv Beričevo", "čHE"}));
    Filter("Č");
    EXPECT_EQ(Column(0), (std::vector<std::string>{"Čatež"}));
    Filter("");
    EXPECT_EQ(Column(0).size(), 6u);
    EXPECT_EQ(Column(0).front(), "DV Kleče");
}

// Selected records each power line that the component hands on, so its length counts the calls.
// Selecting the row that is already selected must not add one.
TEST_F(SmallNetwork, SelectingARowHandsThePowerLineOnceAndOnlyOnce) {
    SelectRow(List(), 0);
    ASSERT_EQ(component->Selected, (std::vector<std::string>{"DV Kleče"}));
    EXPECT_EQ(NameOf(*component->SelectedPowerline), "DV Kleče");
    EXPECT_EQ(SendMessageW(component->SpanList->GetHandle(), LVM_GETITEMCOUNT, 0, 0), 3);
    SelectRow(List(), 0);
    EXPECT_EQ(component->Selected.size(), 1u);
    // Another row: one more call, none for the row that lost the selection.
    SelectRow(List(), 3);
    EXPECT_EQ(component->Selected, (std::vector<std::string>{"DV Kleče", "dv Beričevo"}));
    // A filter keeps the selected line's row selected and calls nothing.
    Filter("ber");
    EXPECT_EQ(component->Selected.size(), 2u);
    EXPECT_EQ(component->PowerlineList->GetSelectedItems(), (std::vector<int>{0}));
}

// Command 135 toggles the mode. Layer order shows in the expected rows: "Čatež" stands before
// "X380" here, while the name order of the normal list has them the other way round.
TEST_F(SmallNetwork, RiskOnlyListsEndangeredLinesInLayerOrderAndTwiceRestores) {
    const auto before = Column(0);
    const auto combo = ComboItems(component->CenterCombo->GetHandle());
    host->Ribbon->Execute(135);
    EXPECT_TRUE(host->Ribbon->Checked(135));
    EXPECT_EQ(Column(0), (std::vector<std::string>{"DV Kleče", "Čatež", "X380"}));
    EXPECT_EQ(Column(1), (std::vector<std::string>{"⚠", "⚠", "⚠"}));
    // "Center B" has no endangered line, so it leaves the drop-down for as long as the mode is on.
    EXPECT_EQ(ComboItems(component->CenterCombo->GetHandle()), (std::vector<std::string>{"Center A"}));
    EXPECT_EQ(ComboSelection(component->CenterCombo->GetHandle()), 0);
    Filter("dv");
    EXPECT_EQ(Column(0), (std::vector<std::string>{"DV Kleče"}));
    // Leaving the mode also clears the filter box. Had "dv" survived, the list would come back
    // with two rows instead of the six in before.
    host->Ribbon->Execute(135);
    EXPECT_FALSE(host->Ribbon->Checked(135));
    EXPECT_EQ(Column(0), before);
    EXPECT_EQ(ComboItems(component->CenterCombo->GetHandle()), combo);
    EXPECT_EQ(WindowText(component->PowerlineFilterEdit->GetHandle()), "");
}

// The drop-down loses the selected centre's item, so its selection becomes -1, but the component
// keeps the centre itself. The list goes empty instead of jumping to another centre's lines.
TEST_F(SmallNetwork, RiskOnlyShowsNoItemForASelectedCentreWithoutEndangeredLines) {
    // The user picks the eastern centre in the drop-down.
    PickCombo(component->CenterCombo->GetHandle(), "Center B");
    ASSERT_EQ(NameOf(*component->SelectedCenter), "Center B");
    EXPECT_EQ(Column(0), (std::vector<std::string>{"DV Sever"}));
    host->Ribbon->Execute(135);
    EXPECT_EQ(ComboSelection(component->CenterCombo->GetHandle()), -1);
    EXPECT_TRUE(Column(0).empty());
    EXPECT_EQ(NameOf(*component->SelectedCenter), "Center B");
}

// The component receives the item's text and not its index; Year is the number read from that
// text.
TEST_F(SmallNetwork, TheYearDropDownHandsItsText) {
    PickCombo(component->YearCombo->GetHandle(), "2019");
    EXPECT_EQ(component->Years, (std::vector<std::string>{"2019"}));
    EXPECT_EQ(component->Year, 2019);
}

// Reads real pixels, so the window and the list must be visible, have a known size and be painted
// before anything is measured.
TEST_F(SmallNetwork, TheStateColumnDrawsOrangeOnWhite) {
    ShowWindow(host->Window(), SW_SHOW);
    ShowWindow(List(), SW_SHOW);
    SetWindowPos(List(), nullptr, 0, 0, 600, 300, SWP_NOZORDER);
    ComponentTests::RunQueued();
    InvalidateRect(host->Window(), nullptr, TRUE);
    UpdateWindow(host->Window());
    ComponentTests::RunQueued();
    RECT cell{};
    // LVM_GETSUBITEMRECT takes its input through the rectangle it fills: top is the column index
    // and left the wanted part. The item index is the message's first parameter, here 1, the row
    // of "X380", which carries the mark.
    cell.top = 1; // the "Stanje" column
    cell.left = LVIR_BOUNDS;
    ASSERT_NE(SendMessageW(List(), LVM_GETSUBITEMRECT, 1, reinterpret_cast<LPARAM>(&cell)), 0);
    POINT corner{cell.left, cell.top};
    // The cell is in the list's coordinates, while the pixels are read from the host window.
    MapWindowPoints(List(), host->Window(), &corner, 1);
    // The mark's strokes are orange blended into white: each keeps orange's proportion of
    // green to blue loss, (255 - 176) / (255 - 46).
    int orange = 0, white = 0, other = 0;
    for (int y = 0; y < cell.bottom - cell.top; ++y)
        for (int x = 0; x < cell.right - cell.left; ++x) {
            // Half-blended orange is about (255, 215, 150): 40 / 105 = 0.381 against 79 / 209 =
            // 0.378, well inside 0.05. Paler pixels, with blue of 200 or more, are left uncounted
            // because rounding distorts their ratio; the blue test also keeps the divisor above
            // zero.
            const COLORREF pixel = ZRUser_ReadPixel(host->Window(), corner.x + x, corner.y + y);
            const int r = GetRValue(pixel), g = GetGValue(pixel), b = GetBValue(pixel);
            if (r == 255 && g == 255 && b == 255)
                ++white;
            else if (r >= 252 && b < 200 && std::abs((255.0 - g) / (255.0 - b) - 79.0 / 209.0) < 0.05)
                ++orange;
            else if (b < 200)
                ++other;
        }
    EXPECT_GE(orange, 3);
    // Dark or differently tinted strokes, such as a mark in the normal text colour, would land
    // here.
    EXPECT_EQ(other, 0);
    EXPECT_GT(white, (cell.right - cell.left) * (cell.bottom - cell.top) / 2);
}

// The same layers are passed again on purpose: even then the old selection, its spans and the
// status text must not survive.
TEST_F(SmallNetwork, SetLayersAgainResetsEverything) {
    SelectRow(List(), 0);
    ASSERT_TRUE(component->SelectedPowerline);
    component->SetLayers(network.Centers, network.Lines, network.Spans);
    EXPECT_FALSE(component->SelectedPowerline);
    EXPECT_EQ(NameOf(*component->SelectedCenter), "Center A");
    EXPECT_EQ(SendMessageW(component->SpanList->GetHandle(), LVM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_EQ(WindowText(component->StatusLabel->GetHandle()), "⚡ Daljnovodni sistem ni izbran");
}

// ---- the focus overlay and the span buffers

class Overlay : public SmallNetwork {
protected:
    static constexpr double Radius = 40.0;
    // The base SetUp has already called SetLayers with the default parameters, so the overlay is
    // rebuilt after the radius is set to 40.
    void SetUp() override {
        SmallNetwork::SetUp();
        SetOuterRadius(host->Instance->Inner->Parameters, Radius);
        component->UpdateFocusOverlay();
    }
    // The order in the layer matters to the tests: with a power line selected the light mask is
    // first, and with spans selected the tint is second. Fetch the list again after each update,
    // which replaces the objects.
    std::vector<Arb::Components::impl::PlanningComponentBaseImpl::ShapeObject*> Masks() {
        std::vector<Arb::Components::impl::PlanningComponentBaseImpl::ShapeObject*> masks;
        for (std::int32_t i = 0; i < component->FocusMaskLayer->GetShapeObjectCount(); ++i)
            masks.push_back(component->FocusMaskLayer->GetShapeObjectAt(static_cast<std::uint64_t>(i)));
        return masks;
    }
    // The camera's position is in local coordinates; the georeferencer turns it into the world
    // coordinates in which the expected centres are given.
    Geometry::Point2<double> ViewCentre() {
        const auto p = component->GetCamera()->GetPosition();
        const auto world = component->GetGeoreferencer()->ToWorld({p.x, p.y, 0});
        return {world.x, world.y};
    }
    double Distance() { return component->GetCamera()->GetPosition().z; }
    // Makes the selection exactly these rows by clearing the old one first. It works on the span
    // layer and not through the list, and the tests then call the method under test themselves.
    void SelectSpans(const std::vector<int>& rows) {
        component->SelectedPowerlineSpans->DeselectAllShapeObjects();
        for (int row : rows)
            component->SelectedPowerlineSpans->SelectShapeObject(static_cast<std::uint64_t>(row));
    }
};

TEST_F(Overlay, WithoutAPowerLineOneMaskWithTheCentreCutOut) {
    const auto masks = Masks();
    ASSERT_EQ(masks.size(), 1u);
    EXPECT_EQ(HoleAreas(*masks[0]).size(), 1u);
    EXPECT_NEAR(HoleAreas(*masks[0])[0], 1.0e8, 1.0); // the 10 km square of "Center A"
    EXPECT_EQ(component->CenterOutlineLayer->GetShapeObjectCount(), 1);
    const auto centre = ViewCentre();
    EXPECT_NEAR(centre.x, 405000.0, 1.0);
    EXPECT_NEAR(centre.y, 105000.0, 1.0);
}

TEST_F(Overlay, APowerLineAddsTheLightMaskWithItsRoundCorridorCutOut) {
    SelectRow(List(), 0); // DV Kleče
    const auto masks = Masks();
    ASSERT_EQ(masks.size(), 2u);
    const auto holes = HoleAreas(*masks[0]);
    ASSERT_EQ(holes.size(), 1u);
    const double expected =
        ShapelyArea(PowerlineWkt(*component->SelectedPowerline), "buffer(" + std::to_string(Radius + 5.0) + ")");
    // Half a percent is allowed because round ends and bends are approximated by short segments,
    // and the two sides need not use the same number of them.
    EXPECT_NEAR(holes[0], expected, expected * 0.005);
    // The light mask: black at 0.1; the strong one keeps the layer's black at 0.5.
    const auto* light = masks[0]->GetStyle()->GetStyleRecord();
    EXPECT_FLOAT_EQ(light->Symbols[ZR::Structures::_STYLE::Fill].Color.a, 0.1f);
    EXPECT_FLOAT_EQ(component->FocusMaskLayer->GetStyleRecord()->Symbols[ZR::Structures::_STYLE::Fill].Color.a, 0.5f);
}

TEST_F(Overlay, TwoSpansApartTintTheCorridorWithTwoFlatHoles) {
    SelectRow(List(), 0);
    SelectSpans({0, 2});
    component->UpdateFocusOverlay();
    const auto masks = Masks();
    ASSERT_EQ(masks.size(), 3u);
    const auto* tint = masks[1]->GetStyle()->GetStyleRecord();
    EXPECT_NEAR(tint->Symbols[ZR::Structures::_STYLE::Fill].Color.r, 204.0 / 255.0, 1e-6);
    EXPECT_NEAR(tint->Symbols[ZR::Structures::_STYLE::Fill].Color.a, 0.2, 1e-6);
    std::vector<double> expected;
    for (int span : {0, 2})
        expected.push_back(ShapelyArea(network.SpanTexts[span], "buffer(" + std::to_string(Radius) + ", cap_style=2)"));
    // The areas are compared index by index, so the expected ones are put in ascending order,
    // whichever span they belong to.
    std::sort(expected.begin(), expected.end());
    const auto holes = HoleAreas(*masks[1]);
    ASSERT_EQ(holes.size(), 2u);
    for (int k = 0; k < 2; ++k)
        EXPECT_NEAR(holes[k], expected[k], expected[k] * 0.005);
    // The light mask's corridor reaches 5 further than the span holes.
    EXPECT_EQ(HoleAreas(*masks[0]).size(), 1u);
    // The camera on the span buffer's extent.
    const auto centre = ViewCentre();
    EXPECT_NEAR(centre.x, 401620.0, 5.0);
    EXPECT_NEAR(centre.y, 106330.0, 5.0);

    // Without automatic zoom the distance stays and only the centre moves.
    component->ZoomToExtent({{400000, 100000}, {410000, 110000}});
    const double kept = Distance();
    component->AutoZoom = false;
    SelectSpans({1});
    component->UpdateFocusOverlay();
    EXPECT_DOUBLE_EQ(Distance(), kept);
    EXPECT_NEAR(ViewCentre().x, 401750.0, 5.0);
}

// This corridor has its own width: 150 m to each side whatever the outer radius is, which is 40 in
// this fixture. For the 300 m span that makes 300 × 300 = 90,000 square metres.
TEST_F(Overlay, SpanCorridorsLieOneHundredFiftyMetresOff) {
    SelectRow(List(), 0);
    SelectSpans({0});
    const auto corridors = component->CreateSelectedSpanCorridors();
    ASSERT_EQ(corridors->GetShapeObjectCount(), 1);
    auto* corridor = corridors->GetShapeObjectAt(std::uint64_t{0});
    const double length = 300.0; // the first span of "DV Kleče"
    EXPECT_NEAR(RingArea(*corridor, 0), length * 300.0, 1e-6 * length * 300.0);
    // The area alone would not fix the shape, so shapely also measures the ring's farthest corner
    // from the span. With flat ends a corner is exactly 150 m away; ends pushed out by another 150
    // m would put it at about 212 m.
    const auto peer = ZrTesting::RunPython(
        "import sys\nfrom shapely import wkt\nline = wkt.loads(sys.argv[1])\nring = wkt.loads(sys.argv[2])\n"
        "print(max(line.distance(__import__('shapely.geometry', fromlist=['Point']).Point(c)) for c in "
        "ring.exterior.coords))",
        {network.SpanTexts[0], PolygonWkt(*corridor)});
    ASSERT_EQ(peer.status, 0) << peer.output;
    EXPECT_NEAR(std::stod(peer.output), 150.0, 1e-6);
    EXPECT_EQ(NameOf(*corridor, "SpanName"), "K-1");
}

TEST_F(Overlay, ObjectsNearSpansPerLayerAsShapelyFindsThem) {
    SelectRow(List(), 0);
    auto towers = TowerLayer("RiskHighVeg");
    // The risk layers are looked up by name in the component's drawing, so the test layer has to
    // be added there before the search.
    component->GetShapeDrawing()->AddShapeLayer(towers);
    SelectSpans({0, 2});
    component->SelectRiskObjectsNearSpans();
    std::vector<std::string> selected;
    for (auto* tower : towers->GetSelectedShapeObjects())
        selected.push_back(NameOf(*tower));
    // Sorted because the order in which the layer returns its selected objects is not what is
    // being tested.
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, ShapelyNear(*towers, {network.SpanTexts[0], network.SpanTexts[2]}, Radius));
    EXPECT_GE(component->ShapeSelectionChanges, 1);

    // By name in any letter case, from both spans although their buffers do not meet.
    const auto near = component->GetLayerObjectsNearSpans("riskhighveg");
    std::vector<std::string> names;
    for (const auto& tower : near)
        names.push_back(NameOf(*tower));
    EXPECT_EQ(names, selected); // layer order is name order here
    // No layer of this name was added; the answer is an empty list and not an error.
    EXPECT_TRUE(component->GetLayerObjectsNearSpans("RiskMidVeg").empty());
}

// A layer loader reads the overlay's layers under their locks: while one holds a layer, the
// overlay stays as it is, and it is replaced once the lock is free.
TEST_F(Overlay, TheOverlayIsReplacedUnderItsLayersLocks) {
    // Set directly, so the overlay still shows the state without a power line when the reader
    // takes its first look.
    component->SelectedPowerline = Core::Ptr<Object>(network.Lines->GetShapeObjectAt(std::uint64_t{0}));
    auto shapes = [](Layer& layer) {
        std::vector<const Object*> list;
        for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i)
            list.push_back(layer.GetShapeObjectAt(static_cast<std::uint64_t>(i)));
        return list;
    };
    struct Case {
        const char* name;
        LayerPtr layer;
        std::size_t after;
    };
    // The outline layer has one object before and after the update, so a count could not show an
    // early replacement; comparing the object addresses can.
    for (const Case& c :
         {Case{"mask", component->FocusMaskLayer, 2}, Case{"outline", component->CenterOutlineLayer, 1}}) {
        SCOPED_TRACE(c.name);
        std::atomic<int> stage{0};
        std::vector<const Object*> held, seen;
        std::thread reader([&] {
            c.layer->Lock();
            held = shapes(*c.layer);
            stage = 1;
            // Gives the main thread time to reach the layer. An update that ignored the lock would
            // swap the objects during this pause, and seen would differ from held. Both lists are
            // read by the main thread only after join.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            seen = shapes(*c.layer);
            c.layer->Unlock();
        });
        while (stage != 1)
            std::this_thread::yield();
        component->UpdateFocusOverlay();
        reader.join();
        EXPECT_EQ(seen, held);
        EXPECT_EQ(shapes(*c.layer).size(), c.after);
    }
}

// The loader holds the renderer's lock while it waits for a layer's: the overlay's layers are
// free again before the view moves and the overlay is redrawn, which take the renderer's lock.
TEST_F(Overlay, TheOverlayTakesNoRendererLockUnderALayersLock) {
    component->SelectedPowerline = Core::Ptr<Object>(network.Lines->GetShapeObjectAt(std::uint64_t{0}));
    const auto renderer = component->GetShapeRenderer();
    const LayerPtr mask = component->FocusMaskLayer;
    std::atomic<int> stage{0};
    // A plain bool is enough: only the loader thread touches it until join.
    bool freeAfterTheEdit = false;
    std::thread loader([&] {
        renderer->Lock();
        stage = 1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The loader keeps the renderer's lock until it finds the mask layer free and already
        // holding two masks; the count rules out a lock that was free only because the edit had
        // not begun. TryLock and the deadline make a wrong lock order end as a failed expectation
        // after five seconds instead of a deadlock.
        while (!freeAfterTheEdit && std::chrono::steady_clock::now() < deadline) {
            if (mask->TryLock()) {
                freeAfterTheEdit = mask->GetShapeObjectCount() == 2;
                mask->Unlock();
            }
            std::this_thread::yield();
        }
        renderer->Unlock();
    });
    while (stage != 1)
        std::this_thread::yield();
    component->UpdateFocusOverlay();
    loader.join();
    EXPECT_TRUE(freeAfterTheEdit);
    EXPECT_EQ(Masks().size(), 2u);
}

TEST_F(Overlay, AMissingOuterRadiusFailsWithTheConfigurationText) {
    host->Instance->Inner->Parameters.clear();
    // Selected directly: through the list the error would end in a message box.
    component->SelectedPowerline = Core::Ptr<Object>(network.Lines->GetShapeObjectAt(std::uint64_t{0}));
    ZR_EXPECT_THROW_MESSAGE(component->UpdateFocusOverlay(),
                            "Key with name [Assessment.SpatialFilter.OuterRadius] does not exists in configuration!");
    // SelectSpans was not called in this test: the missing key is reported even without selected
    // spans.
    ZR_EXPECT_THROW_MESSAGE(component->BufferSelectedSpans(2, 2),
                            "Key with name [Assessment.SpatialFilter.OuterRadius] does not exists in configuration!");
}

// The layers have their header fields but no objects, so no first centre exists to select. The
// component must then hold a null centre, show -1 in the drop-down and draw no mask.
TEST_F(Offscreen, AnEmptyNetworkGivesEmptyDropDownsAndLists) {
    auto centres = Core::MakeObject<ZR::Spatial::Shape::impl::ShapeLayerImpl>(3);
    centres->AddHeaderObject("Name", 19);
    auto lines = Core::MakeObject<ZR::Spatial::Shape::impl::ShapeLayerImpl>(2);
    lines->AddHeaderObject("Id", 5);
    component->SetLayers(centres, lines, SpanTemplate());
    EXPECT_FALSE(component->SelectedCenter);
    EXPECT_TRUE(ComboItems(component->CenterCombo->GetHandle()).empty());
    EXPECT_EQ(ComboSelection(component->CenterCombo->GetHandle()), -1);
    EXPECT_EQ(SendMessageW(component->PowerlineList->GetHandle(), LVM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_EQ(component->FocusMaskLayer->GetShapeObjectCount(), 0);
}

// A failed request (a bad answer throws "Invalid response: ...") marks nothing, and the status
// bar tells the user so, until a later request succeeds.
TEST_F(Offscreen, AFailedRequestMarksNothingAndTheStatusBarSaysIt) {
    // The item is added hidden, so finding it visible later proves that the failed request showed
    // it.
    host->Bar.AddItem("planning", "", 150, {0, 0, 0, 1}, {1, 1, 1, 1});
    host->Bar.SetItemVisible("planning", false);
    services->Fail = true;
    const auto network = MakeSmallNetwork();
    ZrTesting::LogCapture log;
    component->SetLayers(network.Centers, network.Lines, network.Spans);
    EXPECT_TRUE(component->EndangeredPowerlines.empty());
    // Only the marks depend on the server: all six lines are still grouped under their centre.
    EXPECT_EQ(component->PowerlinesByCenter.at("Center A").size(), 6u);
    EXPECT_FALSE(log.Messages(Platform::Logger::LevelError, "unreachable").empty());
    EXPECT_TRUE(host->Bar.IsItemVisible("planning"));
    EXPECT_EQ(host->Bar.GetItemText("planning"),
              "⚠ Ogroženi daljnovodi niso označeni: strežnik ni vrnil veljavnega seznama (glej dnevnik)");

    services->Fail = false;
    services->Ids = {5, 7, 10};
    component->SetLayers(network.Centers, network.Lines, network.Spans);
    EXPECT_FALSE(component->EndangeredPowerlines.empty());
    EXPECT_FALSE(host->Bar.IsItemVisible("planning"));
}

TEST_F(Offscreen, ATooltipShowsOverItsControl) {
    const auto network = MakeSmallNetwork();
    component->SetLayers(network.Centers, network.Lines, network.Spans);
    component->AddToolTip(UI::Control(component->PowerlineFilterEdit), "Filtriraj po imenu");
    ASSERT_EQ(component->ToolTips.size(), 1u);
    HWND tip = component->ToolTips[0]->GetHandle();
    EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
    HWND edit = component->PowerlineFilterEdit->GetHandle();
    ShowWindow(edit, SW_SHOW);
    SetWindowPos(edit, nullptr, 10, 10, 200, 24, SWP_NOZORDER);
    // The edit covers x 10 to 210 and y 10 to 34 in the content's coordinates, so (20, 20) is
    // inside it. The point is mapped because the mouse message is injected in the host window's
    // coordinates.
    POINT at{20, 20};
    MapWindowPoints(host->Content->GetHandle(), host->Window(), &at, 1);
    ZRUser_InjectMouse(host->Window(), WM_MOUSEMOVE, at.x, at.y);
    // A tooltip appears only after the pointer has rested for a while, so the queue is run for up
    // to three seconds until it shows.
    EXPECT_TRUE(ComponentTests::RunUntil([&] { return IsWindowVisible(tip) != 0; }, 3000));
}

} // namespace
