/*
 * Fills the power line list for the selected centre and keeps it in step with the name filter and
 * the selected power line. SelectedGroup picks the lines of the centre, the filter narrows them
 * into PowerlineRows, and ShowPowerlineRows passes the row count, groups and selection to the list
 * control. The control holds no texts of its own here: it asks for them by row number, and
 * PowerlineRows turns that number into a line. So after PowerlineRows changes, the control has to
 * be told before its row numbers are used again.
 */
#include <Arb/Components/PlanningComponentBase.h>

#include "ListHeadings.h"

#include <Core/StringFunctions.h>
#include <Outside/Gdi/Utf16.h>
#include <Outside/User/User.h>
#include <Outside/User/WindowText.h>
#include <Tarsel/Keys.h>
#include <ZR/Api/Spatial/ShapeAttributes.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

namespace Arb::Components::impl {

namespace {

// A number rounded to no decimals, without the locale.
std::string WholeNumberText(double value) {
    // Fixed notation writes out all digits, so a value too long for the buffer gives an empty
    // string instead of a cut-off number. 12.7 becomes "13".
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 0);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string();
}

double NumberAttribute(ZR::Interfaces::IShapeObject& object, const char* name) {
    const std::optional<Data::Variant> value = ZR::Api::Spatial::Shape::FindAttributeValue(object, name);
    if (!value || !value->IsNumeric())
        throw std::runtime_error("Must be value type!");
    return value->ToDouble();
}

std::string ControlText(HWND window) { return Outside::ToUtf8(Outside::WindowText(window)); }

bool RowSelected(HWND list, int row) {
    return (SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) & LVIS_SELECTED) != 0;
}

} // namespace

// Null means that no centre is selected or that the centre has no lines in the chosen map; callers
// treat both as an empty list. The lookup uses the same name attribute that
// GroupPowerlinesByCenter used as key.
const PlanningComponentBaseImpl::Objects* PlanningComponentBaseImpl::SelectedGroup() const {
    if (!SelectedCenter)
        return nullptr;
    const ObjectsByName& groups = RiskOnly ? EndangeredPowerlinesByCenter : PowerlinesByCenter;
    const auto found = groups.find(TextAttribute(*SelectedCenter, Tarsel::Keys::Name()));
    return found == groups.end() ? nullptr : &found->second;
}

std::string PlanningComponentBaseImpl::PowerlineCellText(int column, int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= PowerlineRows.size())
        return {};
    ShapeObject& line = *PowerlineRows[static_cast<std::size_t>(row)];
    switch (column) {
    case 0: return TextAttribute(line, Tarsel::Keys::Name());
    case 1: return EndangeredPowerlines.count(PowerlineRows[static_cast<std::size_t>(row)]) != 0 ? "⚠" : "";
    // The length is divided by 1000 before rounding, so 12700 shows as "13 km" and 400 as "0 km".
    case 2: return WholeNumberText(PowerlineLength(line) / 1000.0) + " km";
    case 3: return TextAttribute(line, Tarsel::Keys::MxAssetNumber());
    // Throws when the id is missing or not numeric; the provider set in ProvideRows turns that
    // into an empty cell.
    case 4: return WholeNumberText(NumberAttribute(line, Tarsel::Keys::Id()));
    default: return {};
    }
}

int PlanningComponentBaseImpl::PowerlineGroupOf(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= PowerlineRows.size())
        return OtherSystemsGroup;
    const auto voltage = static_cast<std::int32_t>(
        IntegerAttribute(*PowerlineRows[static_cast<std::size_t>(row)], Tarsel::Keys::Voltage()));
    // The voltage doubles as the group id registered in InitializePowerlineControls: 220 falls in
    // group 220, while 35 goes to the other systems. A new voltage group needs both places
    // changed.
    return voltage == 110 || voltage == 220 || voltage == 400 ? voltage : OtherSystemsGroup;
}

// Wraps the two callbacks so that an exception from one row's attributes costs only that cell's
// text or that row's group, and the rest of the list still shows.
void PlanningComponentBaseImpl::ProvideRows(UI::impl::ListViewImpl& list,
                                            std::function<std::string(int column, int row)> text,
                                            std::function<int(int row)> group, int fallbackGroup) {
    list.SetItemTextProvider(
        [text = std::move(text)](int column, const std::string&, int row) -> std::optional<std::string> {
            try {
                return text(column, row);
            } catch (const std::exception&) {
                return std::string();
            }
        });
    list.SetItemGroupProvider([group = std::move(group), fallbackGroup](int row) {
        try {
            return group(row);
        } catch (const std::exception&) {
            return fallbackGroup;
        }
    });
}

void PlanningComponentBaseImpl::InitializePowerlineControls() {
    PowerlineList->AddColumn("⚡ Trasa", 200);
    PowerlineList->AddColumn("Stanje", 45);
    PowerlineList->AddColumn("Dolžina", 100);
    PowerlineList->AddColumn("Št. sredstva", 100);
    PowerlineList->AddColumn("Id", 100);
    FitHeading(PowerlineList->GetHandle(), 1, "Stanje");
    PowerlineList->AddGroupEx("110 kV daljnovodni sistemi", 110, false);
    PowerlineList->AddGroupEx("220 kV daljnovodni sistemi", 220, false);
    PowerlineList->AddGroupEx("400 kV daljnovodni sistemi", 400, false);
    PowerlineList->AddGroupEx("Ostali daljnovodni sistemi", OtherSystemsGroup, false);
    PowerlineList->SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_AUTOSIZECOLUMNS);
    PowerlineList->AddStyle(LVS_SINGLESEL);

    // A row that cannot be read falls in the other group.
    ProvideRows(
        *PowerlineList, [this](int column, int row) { return PowerlineCellText(column, row); },
        [this](int row) { return PowerlineGroupOf(row); }, OtherSystemsGroup);
    // The event also comes for the row that lost the selection: only a newly selected row of
    // another power line hands it on.
    PowerlineList->AddItemChangedEvent(Guard([this](int, const std::string&, int row) {
        // The row number comes from the control and may lie beyond the current rows, so it is
        // checked before it is used as an index.
        if (row < 0 || static_cast<std::size_t>(row) >= PowerlineRows.size() ||
            !RowSelected(PowerlineList->GetHandle(), row))
            return;
        const ObjectPtr& line = PowerlineRows[static_cast<std::size_t>(row)];
        // Compares the objects, not their names. This also stops the selection that
        // ShowPowerlineRows restores from being handed on as a new one.
        if (line.GetRaw() == SelectedPowerline.GetRaw())
            return;
        OnPowerlineSelected(TextAttribute(*line, Tarsel::Keys::Name()));
    }));
    PowerlineList->SetItemStyleProvider(
        [this](int column, const std::string&, int) -> std::optional<UI::ListViewItemStyle> {
            // Only the warning column gets its own style; for the others no value is returned.
            if (column != 1)
                return std::nullopt;
            UI::ListViewItemStyle style;
            // Colour components run from 0 to 1, so 176 becomes about 0.69.
            style.textColor = {255.0f / 255.0f, 176.0f / 255.0f, 46.0f / 255.0f, 1.0f};
            style.backgroundColor = {1.0f, 1.0f, 1.0f, 1.0f};
            style.font = PowerlineList->GetFont();
            return style;
        });

    HWND filter = PowerlineFilterEdit->GetHandle();
    const int filterId = GetDlgCtrlID(filter);
    m_filterHandler = Parent()->AddMessageHandler(
        WM_COMMAND, Guard([this, filter, filterId](HWND, WPARAM wParam, LPARAM lParam, LRESULT&) {
            // WM_COMMAND reaches the parent for its other controls too, so notification code, id
            // and window handle must all match the filter box.
            if (HIWORD(wParam) != EN_CHANGE || LOWORD(wParam) != filterId || reinterpret_cast<HWND>(lParam) != filter)
                return false;
            if (!SelectedCenter)
                return false;
            // Both the filter text and the names are lowered before the comparison, and a match
            // anywhere in the name is enough: "pod" finds "Podlog".
            const std::string text = Core::ToLower(ControlText(filter));
            // Emptied first, so a centre without a group ends with no rows instead of keeping the
            // old ones.
            PowerlineRows.clear();
            if (const Objects* group = SelectedGroup()) {
                if (text.empty()) {
                    PowerlineRows = *group;
                } else {
                    for (const ObjectPtr& line : *group)
                        if (Core::ToLower(TextAttribute(*line, Tarsel::Keys::Name())).find(text) != std::string::npos)
                            PowerlineRows.push_back(line);
                }
            }
            ShowPowerlineRows();
            return false;
        }));
}

void PlanningComponentBaseImpl::ShowPowerlineRows() {
    // Row numbers name other lines now: the selection follows the selected power line.
    PowerlineList->ClearSelection();
    // The count has to be set before the loops below, which address rows by number.
    PowerlineList->SetItemCount(static_cast<int>(PowerlineRows.size()));
    // The window layer keeps a row's group from when the row is set, not from the provider.
    for (int row = 0; row < static_cast<int>(PowerlineRows.size()); ++row) {
        LVITEMW item{};
        item.mask = LVIF_GROUPID;
        item.iItem = row;
        // PowerlineGroupOf is called directly here, without the provider's catch, so a line
        // without a numeric voltage has to be sent to the other group on the spot.
        try {
            item.iGroupId = PowerlineGroupOf(row);
        } catch (const std::exception&) {
            item.iGroupId = OtherSystemsGroup;
        }
        SendMessageW(PowerlineList->GetHandle(), LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    // Without a selected power line the loop does not run. If the filter has hidden the selected
    // line, no row matches and the list stays without a selection, while SelectedPowerline itself
    // is unchanged.
    for (std::size_t i = 0; SelectedPowerline && i < PowerlineRows.size(); ++i)
        if (PowerlineRows[i].GetRaw() == SelectedPowerline.GetRaw()) {
            PowerlineList->SelectItem(static_cast<int>(i), false);
            break;
        }
    InvalidateRect(PowerlineList->GetHandle(), nullptr, TRUE);
}

void PlanningComponentBaseImpl::FillPowerlineList() {
    PowerlineFilterEdit->SetText(u"");
    if (!SelectedCenter) {
        PowerlineRows.clear();
        PowerlineList->ClearSelection();
        PowerlineList->SetItemCount(0);
        return;
    }
    const Objects* group = SelectedGroup();
    // Takes a copy, so filtering the rows later leaves the stored group whole.
    PowerlineRows = group != nullptr ? *group : Objects();
    ShowPowerlineRows();
}

} // namespace Arb::Components::impl
