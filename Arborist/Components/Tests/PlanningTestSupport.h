/*
 * Feeds a planning component with small in-memory layers, drives its controls through Win32
 * messages as a user would, and checks its geometry against areas and point sets computed by
 * shapely in a Python process. TestPlanning reads PowerlineLayer and SpanLayer when a line is
 * selected, so a test fills both before it picks a line. The layers come from ReadNetwork or
 * MakeSmallNetwork, and the WKT writers turn the component's shapes back into text that the
 * shapely helpers take. The helpers with ASSERT checks end only themselves on failure, so a
 * calling test goes on unless it looks at HasFatalFailure.
 */
#pragma once

// What the planning tests share: a planning component that records its hooks, a server
// client whose endangered lines the test sets, the generated and the small networks, and
// readers of the drop-downs, the list and the overlay's geometry.

#include <Arb/Components/PlanningComponentBase.h>
#include <Core/Utf.h>
#include <Outside/User/User.h>
#include <Platform/PerformanceScope.h>
#include <Tarsel/PipelineConfiguration.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZrTesting/RunCommand.h>

#include "TarselServicesImpl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace PlanningTests {

using Layer = ZR::Spatial::Shape::impl::ShapeLayerImpl;
using Object = ZR::Spatial::Shape::impl::ShapeObjectImpl;
using LayerPtr = Core::Ptr<Layer>;
using Point = Geometry::Point3<double>;

// The server's endangered lines as the test sets them; a failure when asked to.
class EndangeredServices final : public Tarsel::impl::TarselServicesImpl {
public:
    // The base gets a loopback address and an account callback, while the override below answers
    // from memory and uses neither.
    EndangeredServices()
        : TarselServicesImpl(Tarsel::SplitServicesUrl("http://127.0.0.1:9/api/"), 0, [](const Tarsel::ServicesUrl&) {
              return Tarsel::impl::ServiceAccount{"", Tarsel::impl::MakeSecureString("")};
          }) {}
    // The question is recorded before the failure is thrown, so Asked counts the failed calls too.
    std::set<std::int64_t> GetEndangeredPowerlineIds(const std::optional<Data::Uuid>& snapshot) override {
        Asked.push_back(snapshot);
        if (Fail)
            throw std::runtime_error("unreachable");
        return Ids;
    }
    // Handed out as a copy at each call, so a test may change the set between two calls.
    std::set<std::int64_t> Ids;
    // Stays in force for every later call until the test clears it.
    bool Fail = false;
    std::vector<std::optional<Data::Uuid>> Asked;
};

// The second argument picks another text column, such as "SpanName" for a span.
inline std::string NameOf(Object& object, const char* name = "Name") {
    return Arb::Components::TextAttribute(object, name);
}
inline std::int64_t IdOf(Object& object) { return Arb::Components::IntegerAttribute(object, "Id"); }

// A planning component whose selection of a power line takes that line's spans (by their
// "PowerlineId") from the span layer, as the derived components fill theirs.
class TestPlanning final : public Arb::Components::impl::PlanningComponentBaseImpl {
public:
    using Base = Arb::Components::impl::PlanningComponentBaseImpl;
    // Takes whatever the base constructor takes. The using-declarations that follow make the named
    // base members public here, so that tests can read and call them directly.
    template <class... Args>
    explicit TestPlanning(Args&&... args) : Base(std::forward<Args>(args)...) {}

    using Base::AddToolTip;
    using Base::AutoZoom;
    using Base::BufferSelectedSpans;
    using Base::CenterCombo;
    using Base::CenterLayer;
    using Base::CenterOutlineLayer;
    using Base::CentersWithEndangeredPowerlines;
    using Base::CreateSelectedSpanCorridors;
    using Base::EndangeredPowerlines;
    using Base::EndangeredPowerlinesByCenter;
    using Base::FocusMaskLayer;
    using Base::GetLayerObjectsNearSpans;
    using Base::PowerlineFilterEdit;
    using Base::PowerlineLayer;
    using Base::PowerlineList;
    using Base::PowerlinesByCenter;
    using Base::RiskOnly;
    using Base::SelectedCenter;
    using Base::SelectedPowerline;
    using Base::SelectedPowerlineSpans;
    using Base::SelectRiskObjectsNearSpans;
    using Base::SpanList;
    using Base::StatusLabel;
    using Base::ToolTips;
    using Base::UpdateFocusOverlay;
    using Base::Year;
    using Base::YearCombo;

    // The names passed to OnPowerlineSelected, in call order; selecting the same line twice leaves
    // two entries.
    std::vector<std::string> Selected;
    std::vector<std::string> Years;
    int ShapeSelectionChanges = 0;

    void OnInitializeShortcuts(CommandShortcuts*) override {}
    // The drop-downs, the filter and the list go into PowerlineLayout, which is added ahead of the
    // canvas; the layout is made visible last, once it holds everything.
    void OnInitializeLayout(UI::StackLayout layout) override {
        PowerlineLayout->AddControlSized(CenterCombo, 3, 24);
        PowerlineLayout->AddControlSized(YearCombo, 3, 24);
        PowerlineLayout->AddControlSized(PowerlineFilterEdit, 3, 24);
        PowerlineLayout->AddControl(PowerlineList);
        layout->AddLayoutSized(PowerlineLayout, 3, 400);
        layout->AddControl(GetCanvasControl());
        layout->SetVisible(true);
    }
    void OnActivate() override {}
    void OnDeactivate() override {}
    void OnShapeSelectionChanged() override { ++ShapeSelectionChanges; }
    void OnSetPlanningRibbonExecuteEvents(UI::RibbonFramework) override {}
    void OnSetPlanningRibbonUpdateEvents(UI::RibbonFramework) override {}
    void OnInitializePlanningControls() override {}
    void InitializeSpanControls() override { SpanList->AddColumn("Razpetina", 100); }
    // The text is recorded before it is converted. std::stoi throws on text that does not start
    // with a number, and then Years holds the text while Year keeps its old value.
    void OnYearChanged(const std::string& year) override {
        Years.push_back(year);
        Year = std::stoi(year);
    }
    // The name must be that of a line in PowerlineLayer, because the line found supplies the id by
    // which the spans are chosen.
    void OnPowerlineSelected(const std::string& name) override {
        Selected.push_back(name);
        SelectedPowerline.Reset();
        // The loop stops once SelectedPowerline is set, so of several lines with one name the
        // first in the layer wins. The Reset before it matters: with the former line still set,
        // the loop would not run at all.
        for (std::int32_t i = 0; i < PowerlineLayer->GetShapeObjectCount() && !SelectedPowerline; ++i) {
            Object* line = PowerlineLayer->GetShapeObjectAt(static_cast<std::uint64_t>(i));
            // An exact comparison of bytes: case and the háček count.
            if (NameOf(*line) == name)
                SelectedPowerline = Core::Ptr<Object>(line);
        }
        // Emptied first, or the spans of the former selection would stay among those of the new
        // one.
        SelectedPowerlineSpans->RemoveAllShapeObjects();
        const std::int64_t id = IdOf(*SelectedPowerline);
        for (std::int32_t i = 0; i < SpanLayer->GetShapeObjectCount(); ++i) {
            Object* span = SpanLayer->GetShapeObjectAt(static_cast<std::uint64_t>(i));
            if (Arb::Components::IntegerAttribute(*span, "PowerlineId") == id)
                SelectedPowerlineSpans->AddShapeObject(span);
        }
        // The list and the overlay come last, when SelectedPowerline and SelectedPowerlineSpans
        // both belong to the new line.
        FillSpanList();
        UpdateFocusOverlay();
    }
};

// A line layer of spans: "SpanName" and the "PowerlineId" they belong to.
inline LayerPtr SpanTemplate() {
    // In these helpers Layer(1) receives points, Layer(2) lines and Layer(3) polygons. Columns
    // added with 19 are filled with strings, with 5 from std::int64_t and with 4 from int; keep
    // the value's type in step with its column.
    auto spans = Core::MakeObject<Layer>(2);
    spans->AddHeaderObject("SpanName", 19);
    spans->AddHeaderObject("PowerlineId", 5);
    return spans;
}

// Empty parts inside the text are kept but one at the very end is not: "a,,b" gives "a", "", "b",
// while "a," gives just "a" and an empty text gives no parts.
inline std::vector<std::string> SplitText(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

// The network the peer script writes, and what shapely and numpy found in it.
struct Network {
    LayerPtr Centers = Core::MakeObject<Layer>(3);
    LayerPtr Lines = Core::MakeObject<Layer>(2);
    // In the order of the "C" rows, which is also the order of the shapes in Centers.
    std::vector<std::string> CenterNames;
    std::vector<std::vector<int>> Expected; // the centres covering each line's earliest covered vertex
    std::vector<std::string> WestToEast;
    std::set<std::int64_t> Endangered;
};

// Each row is split at tabs and its first field says what it holds: "C" name, WKT; "L" name, id,
// voltage, WKT; "E" centre numbers in the third field; "O" a west-to-east list; "D" ids. Rows with
// another first field are passed over. A file that cannot be opened yields a network with its
// columns but no shapes, not an exception.
inline Network ReadNetwork(const std::string& path) {
    Network network;
    auto* centreName = network.Centers->AddHeaderObject("Name", 19);
    auto* lineName = network.Lines->AddHeaderObject("Name", 19);
    auto* id = network.Lines->AddHeaderObject("Id", 5);
    auto* voltage = network.Lines->AddHeaderObject("Voltage", 4);
    network.Lines->AddHeaderObject("MxAssetNumber", 19);
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const auto fields = SplitText(line, '\t');
        // A blank line splits into no fields, so it has to go before fields[0] is read.
        if (fields.empty())
            continue;
        if (fields[0] == "C") {
            // The highest field is read first and with at(), so a row that is too short throws
            // here, and the plain fields[1] after it is known to exist. The "L" rows do the same
            // with at(4).
            Object* centre = network.Centers->AddShapeObjectFromWkt(fields.at(2));
            centre->SetAttributeValue(centreName, Data::Variant::FromString(fields[1]), false);
            network.CenterNames.push_back(fields[1]);
        } else if (fields[0] == "L") {
            Object* shape = network.Lines->AddShapeObjectFromWkt(fields.at(4));
            shape->SetAttributeValue(lineName, Data::Variant::FromString(fields[1]), false);
            shape->SetAttributeValue(id, Data::Variant(static_cast<std::int64_t>(std::stoll(fields[2]))), false);
            shape->SetAttributeValue(voltage, Data::Variant(std::stoi(fields[3])), false);
        } else if (fields[0] == "E") {
            std::vector<int> centres;
            // "-" stands for no centre. The empty vector is still appended, so Expected keeps one
            // entry per "E" row; "0,2" in this field gives {0, 2}.
            if (fields.at(2) != "-")
                for (const std::string& index : SplitText(fields[2], ','))
                    centres.push_back(std::stoi(index));
            network.Expected.push_back(centres);
        } else if (fields[0] == "O") {
            network.WestToEast = SplitText(fields.at(1), ',');
        } else if (fields[0] == "D") {
            // An id listed twice is kept once. The row needs at least one id, since SplitText
            // drops an empty last field and at(1) would then throw.
            for (const std::string& value : SplitText(fields.at(1), ','))
                network.Endangered.insert(std::stoll(value));
        }
    }
    return network;
}

// Two 10 km centres side by side; six lines of every voltage kind in "Center A", one in
// "Center B", one outside both; three spans of "DV Kleče".
struct SmallNetworkLayers {
    LayerPtr Centers = Core::MakeObject<Layer>(3);
    LayerPtr Lines = Core::MakeObject<Layer>(2);
    // Starts with its two columns in place, so MakeSmallNetwork looks them up where it adds those
    // of the other layers.
    LayerPtr Spans = SpanTemplate();
    // The WKT of the spans in layer order, in the form ShapelyNear takes, so that shapely buffers
    // the same geometry as the component.
    std::vector<std::string> SpanTexts;
};

inline SmallNetworkLayers MakeSmallNetwork() {
    SmallNetworkLayers n;
    auto* centreName = n.Centers->AddHeaderObject("Name", 19);
    // The centres share the edge x = 410000. No line below has a vertex on it, so each vertex
    // belongs to one centre at most.
    for (const auto& [name, wkt] : std::vector<std::pair<std::string, std::string>>{
             {"Center A", "POLYGON ((400000 100000, 410000 100000, 410000 110000, 400000 110000, 400000 100000))"},
             {"Center B", "POLYGON ((410000 100000, 420000 100000, 420000 110000, 410000 110000, 410000 100000))"}})
        n.Centers->AddShapeObjectFromWkt(wkt)->SetAttributeValue(centreName, Data::Variant::FromString(name), false);
    auto* name = n.Lines->AddHeaderObject("Name", 19);
    auto* id = n.Lines->AddHeaderObject("Id", 5);
    auto* voltage = n.Lines->AddHeaderObject("Voltage", 4);
    auto* asset = n.Lines->AddHeaderObject("MxAssetNumber", 19);
    struct Line {
        const char* Name;
        std::int64_t Id;
        int Voltage;
        const char* Wkt;
    };
    // "DV Kleče" has two parts that meet at (402200, 105000): 1200 m to the east, then 2700 m to
    // the north, 3900 m in all. Tests depend on these coordinates, and TowerLayer and the spans
    // below are laid out along the same path.
    const Line lines[] = {
        {"DV Kleče", 5, 110,
         "MULTILINESTRING ((401000 105000, 401600 105000, 402200 105000), (402200 105000, 402200 107700))"},
        {"dv Beričevo", 6, 220, "LINESTRING (403000 102000, 404000 102000)"},
        {"Čatež", 7, 400, "LINESTRING (405000 102000, 406000 103000)"},
        {"čHE", 8, 35, "LINESTRING (407000 102000, 408000 102000)"},
        {"Zero", 9, 0, "LINESTRING (399000 101000, 401000 101000)"}, // starts outside
        {"X380", 10, 380, "LINESTRING (409000 108000, 409500 108000)"},
        {"DV Sever", 11, 110, "LINESTRING (415000 105000, 416000 105000)"},
        {"Zunaj", 12, 110, "LINESTRING (430000 105000, 431000 105000)"},
    };
    for (const Line& line : lines) {
        Object* shape = n.Lines->AddShapeObjectFromWkt(line.Wkt);
        shape->SetAttributeValue(name, Data::Variant::FromString(line.Name), false);
        shape->SetAttributeValue(id, Data::Variant(line.Id), false);
        shape->SetAttributeValue(voltage, Data::Variant(line.Voltage), false);
        shape->SetAttributeValue(asset, Data::Variant::FromString("MX-" + std::to_string(line.Id)), false);
    }
    auto* spanName = n.Spans->GetHeaderObject("SpanName");
    auto* owner = n.Spans->GetHeaderObject("PowerlineId");
    // Together the spans retrace "DV Kleče": 300 + 900 + 2700 = 3900 m. The first break, at x =
    // 401300, is not a vertex of the line, whose own vertex is at 401600.
    n.SpanTexts = {"LINESTRING (401000 105000, 401300 105000)", "LINESTRING (401300 105000, 402200 105000)",
                   "LINESTRING (402200 105000, 402200 107700)"};
    for (std::size_t k = 0; k < n.SpanTexts.size(); ++k) {
        Object* span = n.Spans->AddShapeObjectFromWkt(n.SpanTexts[k]);
        span->SetAttributeValue(spanName, Data::Variant::FromString("K-" + std::to_string(k + 1)), false);
        // 5 is the Id of "DV Kleče", so selecting any other line leaves TestPlanning with no
        // spans.
        span->SetAttributeValue(owner, Data::Variant(std::int64_t{5}), false);
    }
    return n;
}

// ---- controls

inline std::string WindowText(HWND window) {
    char16_t buffer[512] = {};
    // At most 511 characters are copied, as the terminating null takes the last place; a longer
    // text comes back cut.
    const int length = GetWindowTextW(window, buffer, 512);
    return Core::Utf::ToUtf8(std::u16string_view(buffer, static_cast<std::size_t>(std::max(length, 0))));
}

// CB_GETCOUNT answers CB_ERR, which is -1, on failure; the loop then does not run and the result
// is empty.
inline std::vector<std::string> ComboItems(HWND combo) {
    std::vector<std::string> items;
    const auto count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        char16_t buffer[256] = {};
        // CB_GETLBTEXT is told no buffer size, so an item must be shorter than 256 characters. Its
        // CB_ERR is raised to 0 below, or the cast would turn it into an enormous length.
        const auto length = SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer));
        items.push_back(
            Core::Utf::ToUtf8(std::u16string_view(buffer, static_cast<std::size_t>(std::max<LRESULT>(length, 0)))));
    }
    return items;
}

// -1 (CB_ERR) when nothing is selected.
inline int ComboSelection(HWND combo) { return static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0)); }

// What a user's choice in a drop-down list does: the selection, then CBN_SELCHANGE to the parent.
inline void PickCombo(HWND combo, const std::string& text) {
    // With equal items the first is picked. A text that is not in the list fails the assertion
    // before any message is sent.
    const auto items = ComboItems(combo);
    const auto found = std::find(items.begin(), items.end(), text);
    ASSERT_NE(found, items.end()) << text;
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(found - items.begin()), 0);
    // CB_SETCURSEL does not notify the parent by itself, so without this message the component
    // would not learn of the choice.
    SendMessageW(GetParent(combo), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo));
}

// The row travels in the message's WPARAM and the column in iSubItem, where 0 is the item's own
// text.
inline std::string CellText(HWND list, int row, int column) {
    char16_t buffer[512] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = 512;
    const LRESULT length =
        SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return Core::Utf::ToUtf8(std::u16string_view(buffer, static_cast<std::size_t>(std::max<LRESULT>(length, 0))));
}

// Every heading of a list, in order, with the column's own width: each column shows its
// heading whole in the header's font (within 6 pixels of margin either side), and keeps its own
// width where the heading fits in it.
inline void ExpectHeadingsWhole(HWND list, const std::vector<std::pair<std::u16string, int>>& headings) {
    const HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    ASSERT_NE(header, nullptr);
    ASSERT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), static_cast<LRESULT>(headings.size()));
    HDC dc = GetDC(header);
    ASSERT_NE(dc, nullptr);
    const auto font = reinterpret_cast<HGDIOBJ>(SendMessageW(header, WM_GETFONT, 0, 0));
    // A device context from GetDC does not carry the window's font. Without this selection the
    // headings would be measured in another font than the one they are drawn in.
    const HGDIOBJ previous = SelectObject(dc, font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT));
    for (int column = 0; column < static_cast<int>(headings.size()); ++column) {
        const auto& [expected, ownWidth] = headings[static_cast<std::size_t>(column)];
        char16_t text[64] = {};
        HDITEMW item{};
        item.mask = HDI_TEXT | HDI_WIDTH;
        item.pszText = text;
        item.cchTextMax = 64;
        EXPECT_NE(SendMessageW(header, HDM_GETITEMW, column, reinterpret_cast<LPARAM>(&item)), 0) << column;
        const std::u16string heading(text);
        EXPECT_EQ(heading, expected);
        SIZE extent{};
        EXPECT_TRUE(GetTextExtentPoint32W(dc, heading.c_str(), static_cast<int>(heading.size()), &extent));
        // The 12 is the margin of 6 pixels on both sides. A heading 70 pixels wide needs 82: with
        // an own width of 60 the column must be at least 82, with an own width of 100 it must be
        // exactly 100.
        EXPECT_LE(extent.cx + 12, item.cxy) << column;
        EXPECT_GE(item.cxy, ownWidth) << column;
        if (extent.cx + 12 <= ownWidth) {
            EXPECT_EQ(item.cxy, ownWidth) << column;
        }
    }
    // The former font goes back before the context is released. The checks in the loop are
    // EXPECTs, which do not return, so this point is reached even after a mismatch.
    SelectObject(dc, previous);
    ReleaseDC(header, dc);
}

// The item starts zeroed and the message's answer is not looked at, so a row the list does not
// have reads as group 0.
inline int GroupOf(HWND list, int row) {
    LVITEMW item{};
    item.mask = LVIF_GROUPID;
    item.iItem = row;
    SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return item.iGroupId;
}

// The list view needs cbSize to accept the structure. For a group it does not know, the zeroed
// buffer yields an empty text.
inline std::string GroupHeader(HWND list, int groupId) {
    char16_t buffer[256] = {};
    LVGROUP group{};
    group.cbSize = sizeof group;
    group.mask = LVGF_HEADER;
    group.pszHeader = buffer;
    group.cchHeader = 256;
    SendMessageW(list, LVM_GETGROUPINFO, static_cast<WPARAM>(groupId), reinterpret_cast<LPARAM>(&group));
    return Core::Utf::ToUtf8(std::u16string_view(buffer));
}

// A click's selection of one row: the others lose theirs first.
inline void SelectRow(HWND list, int row) {
    // The state stays 0 under a mask of both bits, which clears them; the index -1 applies this to
    // every row. Done after the selection below, it would take that away as well.
    LVITEMW cleared{};
    cleared.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&cleared));
    LVITEMW item{};
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// Compares channel by channel with the limit included: at tolerance 2, a red of 100 matches 102
// but not 103.
inline bool Near(COLORREF a, COLORREF b, int tolerance) {
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

// ---- geometry

inline void SetOuterRadius(Tarsel::PipelineConfiguration& parameters, double radius) {
    // Stored as text with six decimals, so 45 becomes "45.000000". The key must already be in the
    // configuration.
    parameters.at(Tarsel::ToPipelineKey("Assessment.SpatialFilter.OuterRadius")).value = std::to_string(radius);
}

// The shoelace formula, which needs a closed ring whose last point repeats the first. For a 10 by
// 10 square at the origin the terms are 0, 100, 100 and 0, so twice is 200 and the area 100. The
// absolute value makes the ring's direction irrelevant, and a ring without points gives 0.
inline double RingArea(const Object& object, std::size_t part) {
    const auto& points = object.Parts.at(part).Points;
    double twice = 0.0;
    for (std::size_t i = 0; i + 1 < points.size(); ++i)
        twice += points[i].x * points[i + 1].y - points[i + 1].x * points[i].y;
    return std::abs(twice) / 2.0;
}

// Sorted by size, so a comparison does not depend on the order of the parts.
inline std::vector<double> HoleAreas(const Object& object) {
    std::vector<double> areas;
    for (std::size_t part = 0; part < object.Parts.size(); ++part)
        if (object.Parts[part].Hole != 0)
            areas.push_back(RingArea(object, part));
    std::sort(areas.begin(), areas.end());
    return areas;
}

// 17 significant digits bring a double back unchanged when the text is read again. Heights are
// left out.
inline std::string Coordinates(const std::vector<Point>& points) {
    std::ostringstream out;
    out.precision(17);
    for (std::size_t i = 0; i < points.size(); ++i)
        out << (i == 0 ? "" : ", ") << points[i].x << " " << points[i].y;
    return out.str();
}

// A line of one part is written as a MULTILINESTRING too, with a single pair of inner brackets.
inline std::string PowerlineWkt(const Object& line) {
    std::string text = "MULTILINESTRING (";
    for (std::size_t part = 0; part < line.Parts.size(); ++part)
        text += (part == 0 ? "(" : ", (") + Coordinates(line.Parts[part].Points) + ")";
    return text + ")";
}

// Writes part 0 alone, so holes and further parts are not in the text.
inline std::string PolygonWkt(const Object& polygon) {
    return "POLYGON ((" + Coordinates(polygon.Parts.at(0).Points) + "))";
}

// shapely's area of an expression over a geometry ("buffer(45)").
inline double ShapelyArea(const std::string& wkt, const std::string& expression) {
    // The expression becomes part of the Python source, while the geometry is passed as an
    // argument. repr prints enough digits for std::stod to restore the same double.
    const auto peer = ZrTesting::RunPython(
        "import sys\nfrom shapely import wkt\nprint(repr(wkt.loads(sys.argv[1])." + expression + ".area))", {wkt});
    if (peer.status != 0)
        throw std::runtime_error("shapely failed: " + peer.output);
    return std::stod(peer.output);
}

// A point layer of the given name with 40 towers along and beside the spans of "DV Kleče".
inline LayerPtr TowerLayer(const std::string& name) {
    auto towers = Core::MakeObject<Layer>(1);
    towers->SetName(name.c_str());
    auto* header = towers->AddHeaderObject("Name", 19);
    for (int k = 0; k < 40; ++k) {
        // The towers advance 37 m at a time and scatter within 65 m of y = 105000: tower 1 stands
        // at x = 400987, y = 105000 + 29 - 65 + 0.25 = 104964.25. The quarter keeps every y off
        // whole metres, so at a whole-metre radius no tower lies on the long edges of the buffers
        // around the horizontal spans.
        const double x = 400950.0 + 37.0 * k, y = 105000.0 + ((k * 29) % 130) - 65.0 + 0.25;
        char text[32];
        // Two digits, "T00" to "T39", make the sorted order of the names that of the towers.
        std::snprintf(text, sizeof text, "T%02d", k);
        towers->AddShapeObjectFromWkt("POINT (" + std::to_string(x) + " " + std::to_string(y) + ")")
            ->SetAttributeValue(header, Data::Variant::FromString(text), false);
    }
    return towers;
}

// The names of the towers inside the union of the spans' flat, mitred buffers, sorted.
inline std::vector<std::string> ShapelyNear(Layer& towers, const std::vector<std::string>& spans, double radius) {
    // One row per tower, which the script splits at white space into name, x and y; a tower's name
    // must therefore contain no blanks.
    std::string points;
    for (std::int32_t i = 0; i < towers.GetShapeObjectCount(); ++i) {
        Object* tower = towers.GetShapeObjectAt(static_cast<std::uint64_t>(i));
        const Point& p = tower->Parts.at(0).Points.at(0);
        std::ostringstream line;
        line.precision(17);
        line << NameOf(*tower) << " " << p.x << " " << p.y << "\n";
        points += line.str();
    }
    std::vector<std::string> arguments = {std::to_string(radius), points};
    arguments.insert(arguments.end(), spans.begin(), spans.end());
    // Testing against the union matters where two spans meet: a point on the seam of their flat
    // ends is on the border of each buffer but inside the union. contains leaves out points on the
    // union's own border.
    const auto peer = ZrTesting::RunPython(
        "import sys\nfrom shapely import wkt\nfrom shapely.geometry import Point\nfrom shapely.ops import unary_union\n"
        "r = float(sys.argv[1])\narea = unary_union([wkt.loads(s).buffer(r, cap_style=2, join_style=2) for s in "
        "sys.argv[3:]])\nnames = []\nfor row in sys.argv[2].split('\\n'):\n    if row:\n        n, x, y = "
        "row.split()\n        if area.contains(Point(float(x), float(y))):\n            names.append(n)\n"
        "print(' '.join(sorted(names)))",
        arguments);
    if (peer.status != 0)
        throw std::runtime_error("shapely failed: " + peer.output);
    // Removes the newline print adds. With no tower inside, the output is only that newline:
    // find_last_not_of gives npos, adding 1 wraps to 0, and the empty text splits into no names.
    return SplitText(peer.output.substr(0, peer.output.find_last_not_of("\n") + 1), ' ');
}

// The stand-in's store of findings (ROOT/activities.json) holding the span-state findings of
// line 4711 in the states its package gives the first eight spans, for the year (the eighth's
// status 7 is none of the six and leaves its span unchecked); keys "k1" to "k8".
inline std::string PackageStateFindings(int year) {
    // The two arrays run in parallel with the loop's eight steps. The first entry becomes span
    // 471101, "R12", status 0, key "k1"; the seventh, "K7", has status 0 as well.
    const int statuses[] = {0, 1, 2, 3, 5, 4, 0, 7};
    const char* names[] = {"R12", "AR1", "R21", "K4", "K5", "K6", "K7", "K8"};
    std::string json = "[";
    for (int k = 0; k < 8; ++k)
        json += std::string(k ? "," : "") + R"({"year":)" + std::to_string(year) + R"(,"powerlineId":4711,"spanId":)" +
                std::to_string(471101 + k) + R"(,"spanName":")" + names[k] +
                R"(","ledra":"RTP Zahod","type":1,"internalStatus":)" + std::to_string(statuses[k]) +
                R"(,"syncStatus":0,"shortName":"Ugotovitev","description":"","solveOwnership":false,"key":"k)" +
                std::to_string(k + 1) + R"("})";
    return json + "]";
}

inline void WriteFindings(const std::filesystem::path& root, const std::string& json) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the rename. Renaming within one directory replaces the store in a single step, and a
    // reader finds either the old findings or the new ones, not half a file.
    std::ofstream(root / "activities.json.tmp", std::ios::binary) << json;
    std::filesystem::rename(root / "activities.json.tmp", root / "activities.json");
}

} // namespace PlanningTests
