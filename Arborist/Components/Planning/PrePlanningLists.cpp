/*
 * Fills and drives two list views, one for the spans of the selected power line and one for the
 * drawing's layers. Cell text, groups and colours are worked out on demand from a row number,
 * which indexes SpanRows in the first list and the drawing's layers in the second. Code that
 * changes SpanRows must therefore set the item count and then call SetSpanRowGroups, as the window
 * stores each row's group itself. Selection events update cheap state at once and leave the
 * heavier refresh to one dispatched step, guarded by a pending flag. A second flag,
 * m_settingLayerChecks, separates the boxes ticked by RefreshLayerList from those ticked by the
 * user.
 */
#include <Arb/Components/PrePlanningComponent.h>

#include "ListHeadings.h"

#include <Core/StringFunctions.h>
#include <Outside/Gdi/Utf16.h>
#include <Outside/User/User.h>
#include <Outside/User/WindowText.h>
#include <Tarsel/Keys.h>
#include <ZR/Api/Spatial/ShapeAttributes.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>

#include <charconv>
#include <optional>
#include <string_view>

namespace Arb::Components {

// Reads a flag column. A missing column and an Unknown, Invalid or Null value all count as false,
// so ToBool is only asked about a value that is there.
bool BoolAttribute(ZR::Interfaces::IShapeObject& object, const char* name) {
    const std::optional<Data::Variant> found = ZR::Api::Spatial::Shape::FindAttributeValue(object, name);
    if (!found)
        return false;
    const Data::Variant& value = *found;
    const auto type = value.GetType();
    if (type == Data::Structures::ValueType::Unknown || type == Data::Structures::ValueType::Invalid ||
        type == Data::Structures::ValueType::Null)
        return false;
    return value.ToBool();
}

} // namespace Arb::Components

namespace Arb::Components::impl {

namespace {

// A number attribute, or the fallback when the column or its value is missing.
std::int64_t IntegerOr(ZR::Interfaces::IShapeObject& object, const char* name, std::int64_t fallback) {
    // A value that is present but not numeric, such as text, gives the fallback too, so a caller
    // cannot tell it from a missing one.
    const std::optional<Data::Variant> value = ZR::Api::Spatial::Shape::FindAttributeValue(object, name);
    return value && value->IsNumeric() ? value->ToInt64() : fallback;
}

// The sum of the parts' 2-D lengths, each taken as an open polyline.
double SpanLength(const MapUIComponentBaseImpl::ShapeObject& span) {
    // Starting at the second point lets a part with no point or a single point add nothing, and no
    // segment joins one part to the next. The points (0,0), (3,4), (3,10) give 5 + 6 = 11.
    double length = 0.0;
    for (std::uint64_t part = 0; part < span.CountParts(); ++part) {
        const auto* points = span.GetPartPointsConst(static_cast<std::int32_t>(part));
        const std::uint64_t count = points == nullptr ? 0 : span.CountPartPoints(static_cast<std::int32_t>(part));
        for (std::uint64_t i = 1; i < count; ++i)
            length += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
    }
    return length;
}

// Formats without decimals and independent of the locale: 123.6 becomes "124 m". A number too long
// for the buffer gives an empty text instead of a cut one.
std::string WholeMetres(double value) {
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 0);
    return written.ec == std::errc() ? std::string(buffer, written.ptr) + " m" : std::string();
}

// 99999 stands for "no year". The year columns pass it to IntegerOr as the fallback, so a missing
// value and a stored 99999 both leave the cell empty, while 2027 shows as "2027".
std::string YearText(std::int64_t year) { return year == 99999 ? std::string() : std::to_string(year); }

std::string ControlText(HWND window) { return Outside::ToUtf8(Outside::WindowText(window)); }

UI::ListViewItemStyle Style(Geometry::Color4<float> text, const Core::Ptr<UI::IFont>& font) {
    UI::ListViewItemStyle style;
    style.textColor = text;
    style.backgroundColor = {1.0f, 1.0f, 1.0f, 1.0f};
    style.font = font;
    return style;
}

// Shared by both lists. Rows carry check boxes, and a click anywhere in a row selects the whole
// row.
constexpr DWORD ListStyles =
    LVS_EX_AUTOSIZECOLUMNS | LVS_EX_CHECKBOXES | LVS_EX_AUTOCHECKSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT;

} // namespace

// ---- the span list

std::string PrePlanningComponentImpl::SpanCellText(int column, int row) {
    // Row numbers come from the window, and SpanRows can shrink before the item count follows, so
    // a row past the end yields an empty cell instead of reading outside the vector.
    if (row < 0 || static_cast<std::size_t>(row) >= SpanRows.size())
        return {};
    ShapeObject& span = *SpanRows[static_cast<std::size_t>(row)];
    // Looks up the span's activities by its id. A span without an entry and one with an empty list
    // both give null, so the cases below may call front() after a null test alone.
    const auto findings = [&]() -> const std::vector<Tarsel::Activity>* {
        const auto found = FindingsBySpan.find(static_cast<int>(IntegerAttribute(span, Tarsel::Keys::SpanId())));
        return found == FindingsBySpan.end() || found->second.empty() ? nullptr : &found->second;
    };
    // The case numbers follow the order of the AddColumn calls in InitializeSpanListControls.
    // Inserting a column there shifts the cases here and the column number tested in
    // SpanCellStyle.
    switch (column) {
    case 0: return span.GetLabelText();
    // The marks are joined in a fixed order, so a span with high vegetation risk and restrictions
    // shows "🌳⛔". SpanCellStyle colours this cell as a whole.
    case 1: {
        std::string marks;
        if (BoolAttribute(span, Tarsel::Keys::HasHighVegRisk()))
            marks += "🌳";
        if (BoolAttribute(span, Tarsel::Keys::HasMidVegRisk()))
            marks += "🌾";
        if (BoolAttribute(span, Tarsel::Keys::HasRestrictions()))
            marks += "⛔";
        if (BoolAttribute(span, Tarsel::Keys::SolveOwnership()))
            marks += "📖";
        return marks;
    }
    case 2: {
        // Only the first activity of the span decides the tick; later ones in the list are not
        // looked at.
        const auto* list = findings();
        return list != nullptr && list->front().syncStatus == 1 ? "✔" : "";
    }
    case 3: return YearText(IntegerOr(span, Tarsel::Keys::HighVegMinYear(), 99999));
    case 4: return YearText(IntegerOr(span, Tarsel::Keys::MidVegMinYear(), 99999));
    case 5: return WholeMetres(SpanLength(span));
    case 6: return TextAttribute(span, Tarsel::Keys::MxAssetNum());
    case 7: return std::to_string(IntegerAttribute(span, Tarsel::Keys::SpanId()));
    case 8: {
        std::string orders;
        // Again only the first activity counts. Links without an order number are skipped, and
        // each number is followed by a space, so "A1" and "B2" give "A1 B2 ".
        if (const auto* list = findings())
            for (const Tarsel::ActivityLink& link : list->front().activityLinks)
                if (link.mxWoNum)
                    orders += *link.mxWoNum + " ";
        return orders;
    }
    default: return {};
    }
}

// Turns the span's state into the group ids registered in InitializeSpanListControls. An empty or
// unknown state falls through to group 0, the group of spans not yet looked at, as does a row out
// of range.
int PrePlanningComponentImpl::SpanGroupOf(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= SpanRows.size())
        return 0;
    const std::string state = TextAttribute(*SpanRows[static_cast<std::size_t>(row)], Tarsel::Keys::State());
    if (state == Tarsel::Keys::Checked())
        return 1;
    if (state == Tarsel::Keys::InMaximo())
        return 2;
    if (state == Tarsel::Keys::Done())
        return 3;
    if (state == Tarsel::Keys::NotAtRisk())
        return 4;
    if (state == Tarsel::Keys::Cancelled())
        return 5;
    return 0;
}

// Only the column of marks gets a colour of its own; other columns and rows out of range return no
// style.
std::optional<UI::ListViewItemStyle> PrePlanningComponentImpl::SpanCellStyle(int column, int row) {
    if (column != 1 || row < 0 || static_cast<std::size_t>(row) >= SpanRows.size())
        return std::nullopt;
    ShapeObject& span = *SpanRows[static_cast<std::size_t>(row)];
    // Restrictions or ownership still to be solved turn the marks red. Vegetation risk alone, high
    // or medium, leaves them green.
    const bool red =
        BoolAttribute(span, Tarsel::Keys::HasRestrictions()) || BoolAttribute(span, Tarsel::Keys::SolveOwnership());
    return red ? Style({248.0f / 255.0f, 49.0f / 255.0f, 47.0f / 255.0f, 1.0f}, SpanList->GetFont())
               : Style({52.0f / 255.0f, 157.0f / 255.0f, 55.0f / 255.0f, 1.0f}, SpanList->GetFont());
}

// Needs the item count to match SpanRows already, because a group can only be set on a row that
// exists in the window.
void PrePlanningComponentImpl::SetSpanRowGroups() {
    // The window layer keeps a row's group from when the row is set, not from the provider.
    for (int row = 0; row < static_cast<int>(SpanRows.size()); ++row) {
        LVITEMW item{};
        // With the group id as the only bit in the mask, the message leaves the row's other
        // properties alone.
        item.mask = LVIF_GROUPID;
        item.iItem = row;
        // One span whose state cannot be read goes to group 0, and the loop still reaches the rows
        // after it.
        try {
            item.iGroupId = SpanGroupOf(row);
        } catch (const std::exception&) {
            item.iGroupId = 0;
        }
        SendMessageW(SpanList->GetHandle(), LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
}

void PrePlanningComponentImpl::InitializeSpanListControls() {
    SpanList->AddColumn("Oznaka", 150);
    SpanList->AddColumn("Stanje", 90);
    SpanList->AddColumn("Poseg", 70);
    SpanList->AddColumn("📅🌳", 70);
    SpanList->AddColumn("📅🌾", 70);
    SpanList->AddColumn("Dolžina", 100);
    SpanList->AddColumn("Sredstvo", 100);
    SpanList->AddColumn("Id", 200);
    SpanList->AddColumn("📋 DN", 200);
    // The number ties a group to the result of SpanGroupOf, not its place in this sequence: 5 is
    // added before 4. A new state needs both a group here and a branch there.
    SpanList->AddGroupEx("🆕 Nepregledane razpetine", 0, true);
    SpanList->AddGroupEx("📝 Pregledane razpetine", 1, true);
    SpanList->AddGroupEx("📋 Aktivni DN", 2, true);
    SpanList->AddGroupEx("✅ Zaključene razpetine", 3, true);
    SpanList->AddGroupEx("❎ Preklicane razpetine", 5, true);
    SpanList->AddGroupEx("🆗 Neogrožene razpetine", 4, true);
    SpanList->SetExtendedStyle(ListStyles);

    // A row that cannot be read falls in the first group.
    ProvideRows(
        *SpanList, [this](int column, int row) { return SpanCellText(column, row); },
        [this](int row) { return SpanGroupOf(row); }, 0);
    SpanList->SetItemStyleProvider(
        [this](int column, const std::string&, int row) -> std::optional<UI::ListViewItemStyle> {
            // A failure to read the attributes costs the cell its colour only; it does not travel
            // out into the list that asked.
            try {
                return SpanCellStyle(column, row);
            } catch (const std::exception&) {
                return std::nullopt;
            }
        });
    SpanList->AddItemChangedEvent(Guard([this](int, const std::string&, int row) { OnSpanSelectionChanged(row); }));
    SpanList->AddItemDoubleClickedEvent(Guard([this](int, const std::string&, int row) {
        if (row >= 0 && static_cast<std::size_t>(row) < SpanRows.size())
            ShowSpanDetails(0, SpanRows[static_cast<std::size_t>(row)]);
    }));

    // An edit control reports changes to its parent window as WM_COMMAND, so the handler is
    // registered on the parent and not on the edit itself.
    HWND filter = SpanFilterEdit->GetHandle();
    const int filterId = GetDlgCtrlID(filter);
    m_commandHandlers.push_back(ParentBase()->AddMessageHandler(
        WM_COMMAND, Guard([this, filter, filterId](HWND, WPARAM wParam, LPARAM lParam, LRESULT&) {
            // The high word holds the notification and the low word the control's id. Comparing
            // the handle as well keeps out another control that happens to share the id.
            if (HIWORD(wParam) != EN_CHANGE || LOWORD(wParam) != filterId || reinterpret_cast<HWND>(lParam) != filter)
                return false;
            if (!SelectedPowerline || !SelectedPowerlineSpans)
                return false;
            const std::string text = Core::ToLower(ControlText(filter));
            // The rows are rebuilt from the whole span layer on each change, not narrowed from the
            // rows shown, so deleting a letter brings spans back. Both sides are lowered and
            // matched anywhere in the name: "12a" finds "SP-12A", and an empty filter keeps every
            // span.
            SpanRows.clear();
            const std::int32_t count = SelectedPowerlineSpans->GetShapeObjectCount();
            for (std::int32_t i = 0; i < count; ++i) {
                ShapeObject* span = SelectedPowerlineSpans->GetShapeObjectAt(static_cast<std::uint64_t>(i));
                if (span != nullptr &&
                    (text.empty() ||
                     Core::ToLower(TextAttribute(*span, Tarsel::Keys::Name())).find(text) != std::string::npos))
                    SpanRows.emplace_back(span);
            }
            // The count comes before the groups, since the rows must exist in the window before
            // SetSpanRowGroups writes to them.
            SpanList->SetItemCount(static_cast<int>(SpanRows.size()));
            SetSpanRowGroups();
            return false;
        })));
}

// Takes its state from the layer's selection, not the list's, so OnSpanSelectionChanged has to
// update the layer first. With two spans selected of which one has high vegetation risk, the span
// details button is off and the high vegetation button is on.
void PrePlanningComponentImpl::ShowDetailButtons() {
    int selected = 0;
    bool high = false, mid = false, restrictions = false;
    if (SelectedPowerlineSpans)
        for (ShapeObject* span : SelectedPowerlineSpans->GetSelectedShapeObjects()) {
            ++selected;
            high = high || BoolAttribute(*span, Tarsel::Keys::HasHighVegRisk());
            mid = mid || BoolAttribute(*span, Tarsel::Keys::HasMidVegRisk());
            restrictions = restrictions || BoolAttribute(*span, Tarsel::Keys::HasRestrictions());
        }
    // The risk details describe a single span, so they need exactly one; the three buttons below
    // need at least one selected span with the matching flag.
    EnableWindow(SpanRiskDetailsButton->GetHandle(), selected == 1);
    EnableWindow(HighVegetationDetailsButton->GetHandle(), high);
    EnableWindow(MidVegetationDetailsButton->GetHandle(), mid);
    EnableWindow(RestrictionDetailsButton->GetHandle(), restrictions);
    EnableWindow(RefreshSelectionButton->GetHandle(), TRUE);
}

void PrePlanningComponentImpl::OnSpanSelectionChanged(int row) {
    // A negative row means that nothing is selected: the layer's selection is emptied, the overlay
    // redrawn and all five buttons switched off, with no dispatched refresh.
    if (row < 0) {
        if (SelectedPowerlineSpans)
            SelectedPowerlineSpans->DeselectAllShapeObjects();
        UpdateFocusOverlay();
        for (const auto& button : {SpanRiskDetailsButton, HighVegetationDetailsButton, MidVegetationDetailsButton,
                                   RestrictionDetailsButton, RefreshSelectionButton})
            EnableWindow(button->GetHandle(), FALSE);
        return;
    }
    if (static_cast<std::size_t>(row) >= SpanRows.size() || !SelectedPowerlineSpans)
        return;
    ShapeObject* span = SpanRows[static_cast<std::size_t>(row)].GetRaw();
    // The event does not say whether the row was selected or deselected, so the window is asked
    // for the row's present state.
    const bool rowSelected =
        (SendMessageW(SpanList->GetHandle(), LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) &
         LVIS_SELECTED) != 0;
    // The layer is touched only where its selection differs from the row's, so a repeated event
    // for an unchanged row has no effect on it.
    if (rowSelected != SelectedPowerlineSpans->IsSelected(span))
        SelectedPowerlineSpans->SelectShapeObject(span, true);
    ShowDetailButtons();
    // Selecting fifty rows at once raises an event for each. The layer and the buttons follow
    // every one, but while a refresh is waiting no second one is queued, so the slower steps see
    // the finished selection.
    if (SpanRefreshPending)
        return;
    SpanRefreshPending = true;
    Dispatch([this] {
        // Cleared first: a failing step must not hold back every later refresh.
        struct Clear {
            bool& Flag;
            // Runs as the dispatched step ends, whether or not one of the calls below threw.
            ~Clear() { Flag = false; }
        } clear{SpanRefreshPending};
        RunGuarded([this] {
            ++SpanRefreshCount;
            UpdateSolveOwnershipButtons();
            UpdateSpanStateButtons();
            SelectRiskObjectsNearSpans();
            UpdateNewWorkOrdersButton();
            UpdateFocusOverlay();
        });
    });
}

// ---- the layer list

PrePlanningComponentImpl::ShapeLayer* PrePlanningComponentImpl::LayerAt(int row) {
    // Returns null for a row outside the drawing; callers test the result before they use it. The
    // row is the layer's index in the drawing, so it holds only until layers are added or removed.
    const auto drawing = GetShapeDrawing();
    if (row < 0 || row >= drawing->GetLayerCount())
        return nullptr;
    // The list shows the shape model's layers, with their visibility, which IShapeLayer lacks.
    return ZR::Spatial::Shape::AsMemoryLayer(drawing->GetLayerAt(row).GetRaw());
}

std::string PrePlanningComponentImpl::LayerCellText(int column, int row) {
    ShapeLayer* layer = LayerAt(row);
    if (layer == nullptr)
        return {};
    switch (column) {
    case 0:
        // Types 1, 2 and 3 are points, lines and polygons; the sign is later painted in the
        // layer's own colour by LayerCellStyle.
        switch (layer->GetBaseGeometryType()) {
        case 1: return "●";
        case 2: return "╱";
        case 3: return "◢";
        default: return {};
        }
    // The name may be null, and building a std::string from a null pointer is undefined, hence the
    // test.
    case 1: return layer->GetName() != nullptr ? layer->GetName() : "";
    // The disk marks edits that can still be saved; a read-only layer shows none even when it is
    // modified.
    case 2: return layer->IsModified() && !layer->IsReadOnly() ? "💾" : "";
    case 3: return std::to_string(layer->GetShapeObjectCount());
    default: return {};
    }
}

// Sorts a layer by its kind, compared letter for letter. No layer, no kind or a kind not named
// here all end in group 4, the other layers.
int PrePlanningComponentImpl::LayerGroupOf(int row) {
    ShapeLayer* layer = LayerAt(row);
    const std::string kind = layer != nullptr && layer->GetLayerKind() != nullptr ? layer->GetLayerKind() : "";
    if (kind == "Risk")
        return 0;
    if (kind == "Restriction")
        return 1;
    if (kind == "LandCadastre")
        return 2;
    if (kind == "Clearances")
        return 3;
    return 4;
}

std::optional<UI::ListViewItemStyle> PrePlanningComponentImpl::LayerCellStyle(int column, int row) {
    // Only the geometry sign and the save mark are coloured; the name and the count keep the
    // list's look.
    if (column != 0 && column != 2)
        return std::nullopt;
    ShapeLayer* layer = LayerAt(row);
    const ZR::Structures::_STYLE* style = layer != nullptr ? layer->GetStyleRecord() : nullptr;
    if (style == nullptr)
        return std::nullopt;
    const auto& color = style->Symbols[ZR::Structures::_STYLE::Fill].Color;
    // Opacity is set to full, so a layer with a nearly transparent fill on the map still has a
    // readable sign in the list.
    return Style({color.r, color.g, color.b, 1.0f}, LayerList->GetFont());
}

void PrePlanningComponentImpl::InitializeLayerControls() {
    // The four columns fit the panel's list (about 280 pixels inside): a wider name column put
    // the last heading past the list's edge.
    LayerList->AddColumn("", 30);
    LayerList->AddColumn("Ime", 100);
    LayerList->AddColumn("Stanje", 45);
    LayerList->AddColumn("Št. objektov", 80);
    FitHeading(LayerList->GetHandle(), 2, "Stanje");
    FitHeading(LayerList->GetHandle(), 3, "Št. objektov");
    LayerList->AddGroupEx("Sloji ogroženosti", 0, false);
    LayerList->AddGroupEx("Sloji omejitev", 1, false);
    LayerList->AddGroupEx("Zemljiški kataster", 2, false);
    LayerList->AddGroupEx("Izvedeni posegi", 3, false);
    LayerList->AddGroupEx("Ostali sloji", 4, false);
    LayerList->SetExtendedStyle(ListStyles);

    ProvideRows(
        *LayerList, [this](int column, int row) { return LayerCellText(column, row); },
        [this](int row) { return LayerGroupOf(row); }, 4);
    LayerList->AddItemChangedEvent(Guard([this](int, const std::string&, int row) {
        // RefreshLayerList is setting the boxes just now; taking that for a choice of the user
        // would change the visibility it is about to show.
        if (m_settingLayerChecks)
            return;
        // With no row selected only the drawing's current layer is given up; the visibility of the
        // layers stays as it was.
        if (row < 0) {
            GetShapeDrawing()->DeselectLayer();
            return;
        }
        if (RiskRefreshPending)
            return;
        RiskRefreshPending = true;
        Dispatch([this] {
            struct Clear {
                bool& Flag;
                ~Clear() { Flag = false; }
            } clear{RiskRefreshPending};
            RunGuarded([this] {
                // The selected rows become the visible layers: all are hidden first, then the
                // selected ones shown, then the map is updated once. With rows 1 and 3 selected
                // out of five, layers 1 and 3 remain. The selection is read here, when the step
                // runs, so it covers all the events that came in before.
                const auto drawing = GetShapeDrawing();
                for (std::int32_t i = 0; i < drawing->GetLayerCount(); ++i)
                    if (ShapeLayer* layer = LayerAt(i))
                        layer->SetVisible(false);
                for (const int selected : LayerList->GetSelectedItems())
                    if (ShapeLayer* layer = LayerAt(selected))
                        layer->SetVisible(true);
                drawing->UpdateAllLayers();
            });
        });
    }));
    // Answers with the layer's actual visibility rather than the state asked for. While
    // RefreshLayerList sets the boxes it only answers and changes nothing.
    LayerList->SetItemCheckedHandler(Guard([this](int row, bool checked) {
        ShapeLayer* layer = row >= 0 ? LayerAt(row) : nullptr;
        if (layer == nullptr)
            return false;
        if (m_settingLayerChecks)
            return layer->IsVisible();
        layer->SetVisible(checked);
        GetShapeDrawing()->UpdateAllLayers();
        return layer->IsVisible();
    }));
    LayerList->SetItemStyleProvider(
        [this](int column, const std::string&, int row) -> std::optional<UI::ListViewItemStyle> {
            try {
                return LayerCellStyle(column, row);
            } catch (const std::exception&) {
                return std::nullopt;
            }
        });
}

// Brings the list in line with the drawing after layers were added or removed: first the row
// count, then each row's group, then the boxes.
void PrePlanningComponentImpl::RefreshLayerList() {
    const auto drawing = GetShapeDrawing();
    const std::int32_t count = drawing->GetLayerCount();
    LayerList->SetItemCount(count);
    for (std::int32_t row = 0; row < count; ++row) {
        LVITEMW item{};
        item.mask = LVIF_GROUPID;
        item.iItem = row;
        item.iGroupId = LayerGroupOf(row);
        SendMessageW(LayerList->GetHandle(), LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    // The boxes show the layers' visibility; setting them is no user's tick.
    const std::vector<bool> visible = [&] {
        std::vector<bool> flags;
        for (std::int32_t row = 0; row < count; ++row)
            flags.push_back(LayerAt(row) != nullptr && LayerAt(row)->IsVisible());
        return flags;
    }();
    // While this is set, the selection and check handlers leave the layers' visibility alone.
    m_settingLayerChecks = true;
    for (std::int32_t row = 0; row < count; ++row)
        LayerList->SetItemChecked(row, visible[static_cast<std::size_t>(row)]);
    m_settingLayerChecks = false;
}

} // namespace Arb::Components::impl
