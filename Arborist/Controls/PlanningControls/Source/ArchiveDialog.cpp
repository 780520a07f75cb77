// The new planning archive.

#include "LayerRows.h"
#include "PlanningWindow.h"

#include <Arb/Controls/PlanningControls.h>

#include <Core/Utf.h>
#include <Data/Exports.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <exception>
#include <stdexcept>

namespace Arb::Controls {

namespace impl {

// Reads leading white space, one optional sign and then digits, and ignores whatever follows them:
// " 2036 x" gives 2036. Throws std::invalid_argument without a digit and std::out_of_range outside
// 32 bits; the dialog shows either message to the user.
std::int32_t ParseYear(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0)
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    const std::size_t digits = at;
    long long value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0; ++at) {
        value = value * 10 + (text[at] - '0');
        // The limit is one above INT32_MAX because the sign is applied later and -2147483648 is
        // valid. Stopping here also keeps value from overflowing on long input.
        if (value > static_cast<long long>(INT32_MAX) + 1)
            throw std::out_of_range("Ciljno leto je zunaj obsega 32-bitnega števila: " + text);
    }
    // No digit was consumed, as with an empty text, a lone "+" or letters.
    if (at == digits)
        throw std::invalid_argument("Ciljno leto ni število: \"" + text + "\"");
    if (negative)
        value = -value;
    // Catches +2147483648, which the limit in the loop lets through for the sake of its negative
    // counterpart.
    if (value > INT32_MAX || value < INT32_MIN)
        throw std::out_of_range("Ciljno leto je zunaj obsega 32-bitnega števila: " + text);
    return static_cast<std::int32_t>(value);
}

// Why a name cannot go into the server's command line; empty when it can.
std::string NameRefusal(const std::u16string& name) {
    // Checks UTF-16 units and reports the first refused one. Control characters are named by code,
    // since they would not be visible in the message: a tab gives U+0009.
    for (char16_t c : name) {
        if (c == u'"')
            return "Ime vsebuje prepovedan znak \"";
        if (c < 0x20 || c == 0x7F) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            return std::string("Ime vsebuje prepovedan znak ") + code;
        }
    }
    return {};
}

// Expects the month counted from 1 and the full year. The target year is a default the user can
// edit: 2025 gives 2036.
PlanningInformation DefaultPlanningInformation(int day, int month, int year) {
    PlanningInformation information;
    Data::Structures::_UUID id{};
    if (!Data_NewUuid(&id))
        throw std::runtime_error("A new archive identifier could not be drawn");
    information.Id = Data::Uuid(id);
    information.Name = PlanningArchiveName(day, month, year);
    information.TargetYear = year + 11;
    return information;
}

} // namespace impl

std::optional<PlanningInformation> ShowNewPlanningInformationDialog(const UI::Control& parent,
                                                                    const ZR::Spatial::Shape::ShapeLayer& layer) {
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    // std::tm counts months from 0 and years from 1900, so tm_mon 0 and tm_year 125 become month 1
    // of 2025.
    PlanningInformation information =
        impl::DefaultPlanningInformation(today.tm_mday, today.tm_mon + 1, today.tm_year + 1900);
    bool confirmed = false;
    // The list callbacks and the command handler hold this vector by reference and use the list's
    // row number as its index. It must therefore stay unchanged and in this order until RunModal
    // returns.
    const std::vector<impl::LayerRow> rows = impl::ReadLayerRows(layer);

    // Static, so the window class is created on the first call and reused by later dialogs.
    static const Core::Ptr<UI::impl::WindowClassImpl> windowClass = impl::CreateDialogClass(u"PlanWindow");
    impl::PlanningWindow window = impl::CreatePlanningWindow(windowClass, parent, u"Nov arhiv", 800, 600);
    const UI::Control frame = window.AsControl();
    std::vector<UI::HwndControl> controls;
    auto label = [&](const std::string& text, int height) {
        controls.push_back(UI::CreateStatic(text, frame, SS_CENTER, false));
        impl::AddEntry(window, controls.back().GetHandle(), height);
    };
    label("Dialog za izdelavo arhiva posegov v vegetacijo iz trenutnega stanja zajetih podatkov", 40);
    label("🛈 Identifikator arhiva\n(Unikaten id, s katerim se sistem sklicuje na posnetke podatkov)", 45);
    // The identifier is for display: the confirm handler does not read this field back, and the
    // result keeps the value drawn above.
    UI::HwndControl idEdit = UI::CreateEdit(information.Id.ToString(), true, frame, window->NextControlId());
    impl::AddEntry(window, idEdit.GetHandle(), 35);
    label("✎ Ime arhiva", 30);
    UI::HwndControl nameEdit = UI::CreateEdit(information.Name, false, frame, window->NextControlId());
    impl::AddEntry(window, nameEdit.GetHandle(), 35);
    label("✎ Ciljno leto napovedi rasti vegetacije", 30);
    UI::HwndControl yearEdit =
        UI::CreateNumberEdit(std::to_string(information.TargetYear), frame, window->NextControlId());
    impl::AddEntry(window, yearEdit.GetHandle(), 35);
    label("📓\nAplikacija bo ustvarila kopijo trenutno zajetih podatkov, stanj snemanj in napovedi rasti. Napoved "
          "rasti do izbranega ciljnega leta in optimizacija posegov se nato izvede v ozadju.\n⚠\nOperacija "
          "ustvarjanja lahko traja več kot en dan, odvisno od količine podatkov v samem sistemu.",
          100);
    class UI::ListView list = impl::CreateReportList(window);
    impl::AddEntry(window, list.GetHandle(), 0);
    std::vector<UI::HwndControl> buttons;
    // The number is the command id; 1 must match the handler registered below. Closing the window
    // in another way leaves confirmed false.
    impl::AddButton(window, buttons, "Ustvari arhiv", 1);
    impl::AddButton(window, buttons, "Prekini in zapri", 2);
    impl::AddButtonRow(window, buttons);

    list->SetExtendedStyle(LVS_EX_AUTOSIZECOLUMNS | LVS_EX_AUTOCHECKSELECT | LVS_EX_DOUBLEBUFFER |
                           LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
    impl::FollowSelectionWithChecks(list);
    list->AddColumn("⚡ Vključene trase za izvedbo arhiva", 600);
    list->AddColumn("Identifikator", 160);
    // The group ids are the voltages themselves, so the row callback below can return a row's
    // voltage directly as its group.
    list->AddGroupEx("110 kV daljnovodni sistemi", 110, false);
    list->AddGroupEx("220 kV daljnovodni sistemi", 220, false);
    list->AddGroupEx("400 kV daljnovodni sistemi", 400, false);
    list->AddGroupEx(impl::OtherSystemsHeader, impl::OtherSystemsGroup, false);
    list->SetItemTextProvider([&rows](int column, const std::string&, int row) -> std::optional<std::string> {
        if (row < 0 || static_cast<std::size_t>(row) >= rows.size())
            return std::string();
        const impl::LayerRow& r = rows[static_cast<std::size_t>(row)];
        return column == 0 ? r.Name : column == 1 ? r.IdText : std::string();
    });
    // A voltage of 110, 220 or 400 selects the group of that number; another value, such as 35, or
    // a missing one goes to the group of other systems.
    impl::SetRows(list, static_cast<int>(rows.size()), [&rows](int row) {
        if (row < 0 || static_cast<std::size_t>(row) >= rows.size())
            return impl::OtherSystemsGroup;
        const std::optional<std::int64_t>& voltage = rows[static_cast<std::size_t>(row)].Voltage;
        return voltage && (*voltage == 110 || *voltage == 220 || *voltage == 400) ? static_cast<int>(*voltage)
                                                                                  : impl::OtherSystemsGroup;
    });

    UI::impl::WindowImpl* dialog = window.Window.operator->();
    // Checks the name, the checked rows and the year in that order. The first failure shows an
    // error and returns with the dialog still open and information untouched, so the user can
    // correct the input and try again.
    window->AddCommandHandler(1, [&, dialog] {
        const std::u16string name = nameEdit->GetText();
        if (const std::string refusal = impl::NameRefusal(name); !refusal.empty()) {
            impl::ShowError(dialog->GetHandle(), refusal);
            return;
        }
        std::vector<std::int32_t> ids;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!list->GetItemChecked(static_cast<int>(i)))
                continue;
            const std::optional<std::int64_t>& id = rows[i].Id;
            // Ids are read as optional 64-bit values but the archive takes 32-bit ones. A missing
            // or too large id stops the confirmation instead of being skipped or truncated.
            if (!id || *id < INT32_MIN || *id > INT32_MAX) {
                impl::ShowError(dialog->GetHandle(), "Identifikator daljnovodnega sistema " + rows[i].Name +
                                                         " ni 32-bitno celo število: " + rows[i].IdText);
                return;
            }
            ids.push_back(static_cast<std::int32_t>(*id));
        }
        std::int32_t year = 0;
        // An empty or out-of-range field makes ParseYear throw; catching it here keeps the
        // exception inside the handler and turns it into a message.
        try {
            year = impl::ParseYear(Core::Utf::ToUtf8(yearEdit->GetText()));
        } catch (const std::exception& error) {
            impl::ShowError(dialog->GetHandle(), error.what());
            return;
        }
        // Results are stored only once every check has passed, and confirmed is set before Close,
        // because the code after RunModal decides by it.
        information.Name = Core::Utf::ToUtf8(name);
        information.TargetYear = year;
        information.PowerlineIds = std::move(ids);
        confirmed = true;
        dialog->Close();
    });
    impl::RunModal(window, false);
    if (!confirmed)
        return std::nullopt;
    return information;
}

} // namespace Arb::Controls
