// The findings transfer, its result and the activities of a year.

#include "LayerRows.h"
#include "PlanningWindow.h"

#include <Arb/Controls/PlanningControls.h>

#include <Core/StringFormat.h>
#include <Core/Utf.h>
#include <UI/FolderPicker.h>

#include <algorithm>
#include <exception>
#include <set>
#include <string>

namespace Arb::Controls {

// Provides two modal list dialogs for vegetation activities and one for transfer results, plus the
// texts, colours and grouping they use. In the transfer dialog the user picks findings and enters
// a work order number, and the choice comes back as a tuple; the other two dialogs display their
// data, and the activities one can also export it to CSV. The lists pull their cells through
// callbacks that index the caller's vectors by row, so row numbers, group numbers and row colours
// must stay parallel to those vectors. The callbacks hold references to locals and parameters,
// which works because RunModal is called before the dialog function returns.
std::string ActivityStatusText(std::int32_t internalStatus) {
    switch (internalStatus) {
    case 0: return "";
    case 1: return "⏳ Čaka na prenos";
    case 2: return "📋 V MX";
    case 3: return "☑ Zaključen";
    case 4: return "❎ Preklican";
    case 5: return "🆗 Ni ogrožen";
    default: return "Neznano";
    }
}

// Forwards the enum's number, so both overloads give the same text for the same status.
std::string ActivityStatusText(Tarsel::ActivityInternalStatus internalStatus) {
    return ActivityStatusText(static_cast<std::int32_t>(internalStatus));
}

// 0 means no type and gives an empty text, while a number outside 0 to 3 gives "Neznano".
std::string ActivityTypeText(std::int32_t type) {
    switch (type) {
    case 0: return "";
    case 1: return "⚠ Ugotovitev";
    case 2: return "⛔ Omejitev";
    case 3: return "🪓 Poseg";
    default: return "Neznano";
    }
}

std::string ActivityTypeText(Tarsel::ActivityType type) { return ActivityTypeText(static_cast<std::int32_t>(type)); }

namespace {

using impl::PlanningWindow;

// One group per shape of the layer, in layer order, and "Ostali daljnovodni sistemi" for the
// rows whose power line no shape names; the group of each row.
std::vector<int> AddPowerLineGroups(class UI::ListView& list, const ZR::Spatial::Shape::ShapeLayer& layer,
                                    const std::vector<Tarsel::Activity>& activities, bool collapsible) {
    // Ids that already have a group; filled first from the layer, then used to place the
    // activities.
    std::set<std::int64_t> known;
    for (const impl::LayerRow& row : impl::ReadLayerRows(layer)) {
        // Group ids are int, so a wider id is skipped, as is a row without one. The insert stands
        // last so that just usable ids enter the set, and it also rejects repeats: ids 7, 7 and
        // 3000000000 produce one group, 7.
        if (!row.Id || *row.Id < INT32_MIN || *row.Id > INT32_MAX || !known.insert(*row.Id).second)
            continue;
        list->AddGroupEx(row.Name, static_cast<int>(*row.Id), collapsible);
    }
    std::vector<int> groups;
    groups.reserve(activities.size());
    bool other = false;
    for (const Tarsel::Activity& activity : activities) {
        // One entry is pushed per activity, matched or not, so groups can be indexed by list row.
        const bool found = known.contains(activity.powerlineId);
        groups.push_back(found ? activity.powerlineId : impl::OtherSystemsGroup);
        other = other || !found;
    }
    // The catch-all group is added after the layer's groups and just when a row needs it. If a
    // shape already uses its number, no second group with that id is added and the unmatched rows
    // join that shape's group.
    if (other && !known.contains(impl::OtherSystemsGroup))
        list->AddGroupEx(impl::OtherSystemsHeader, impl::OtherSystemsGroup, collapsible);
    return groups;
}

void AddColumns(class UI::ListView& list, std::initializer_list<std::pair<const char*, int>> columns) {
    for (const auto& [name, width] : columns)
        list->AddColumn(name, width);
}

// For size 3 the rows 0, 1 and 2 pass, while -1 and 3 fail. The sign is tested before the cast to
// an unsigned type.
bool InRange(int row, std::size_t size) { return row >= 0 && static_cast<std::size_t>(row) < size; }

std::string OptionalText(const std::optional<std::string>& text) { return text ? *text : std::string(); }

} // namespace

// Returns whether the user confirmed, the chosen activities, the work order number and the state
// of the "Lastni" box. If the dialog closes without a successful confirmation, the result is
// false, an empty list, an empty number and true.
std::tuple<bool, std::vector<Tarsel::Activity>, std::string, bool>
GetFindingsForSynchronizationDialog(const UI::Control& parent, std::int32_t year, const std::string& name,
                                    const ZR::Spatial::Shape::ShapeLayer& layer,
                                    const std::vector<Tarsel::Activity>& activities) {
    static const Core::Ptr<UI::impl::WindowClassImpl> windowClass = impl::CreateDialogClass(u"FindingsWindow");
    // These four locals are the result; the confirm handler writes them through references while
    // the modal loop runs.
    bool confirmed = false;
    std::vector<Tarsel::Activity> selected;
    std::string woNum;
    bool own = true;

    PlanningWindow window =
        impl::CreatePlanningWindow(windowClass, parent, u"Prenos ugotovitev v Orvex VEGETACIJA", 800, 600);
    const UI::Control frame = window.AsControl();
    UI::HwndControl header = UI::CreateStatic(
        "Dialog za prenos izbranih ugotovitev v Orvex VEGETACIJA za tekoče leto " + std::to_string(year), frame,
        SS_CENTER, false);
    impl::AddEntry(window, header.GetHandle(), 40);
    UI::HwndControl label = UI::CreateStatic("📋 WoNum letnega delovnega naloga za " + name, frame, SS_CENTER, false);
    impl::AddEntry(window, label.GetHandle(), 45);
    UI::HwndControl edit = UI::CreateEdit("N123456", false, frame, window->NextControlId());
    impl::AddEntry(window, edit.GetHandle(), 35);
    UI::HwndControl ownBox(UI::Button, frame.GetHandle(), u"Lastni", window->NextControlId(),
                           BS_AUTOCHECKBOX | WS_TABSTOP);
    // Starts the box checked, in line with the initial value of own.
    SendMessageW(ownBox.GetHandle(), BM_SETCHECK, BST_CHECKED, 0);
    impl::AddEntry(window, ownBox.GetHandle(), 35);
    class UI::ListView list = impl::CreateReportList(window);
    impl::AddEntry(window, list.GetHandle(), 0);
    std::vector<UI::HwndControl> buttons;
    // 1 and 2 are the standard Windows ids IDOK and IDCANCEL; the command handler below is
    // registered for 1.
    impl::AddButton(window, buttons, "🔁 Prenesi izbor v Orvex VEGETACIJA", 1);
    impl::AddButton(window, buttons, "🗙 Prekliči", 2);
    impl::AddButtonRow(window, buttons);

    list->SetExtendedStyle(LVS_EX_AUTOSIZECOLUMNS | LVS_EX_AUTOCHECKSELECT | LVS_EX_DOUBLEBUFFER |
                           LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
    // The confirm handler reads the list's selection, not its check boxes, so the two have to
    // agree for the user to get what is ticked.
    impl::FollowSelectionWithChecks(list);
    AddColumns(list, {{"⚡ Razpetina", 300},
                      {"Vrsta", 200},
                      {"🖊 Ime", 200},
                      {"📎 Opis", 200},
                      {"🔔 Zaznano dne", 200},
                      {"📅 Vstavljeno dne", 200},
                      {"📅 Spremenjeno dne", 200},
                      {"🧍 Uporabnik", 100},
                      {"🔑 Unikatni ključ", 200}});
    // The groups are created before SetRows assigns rows to them. This vector must live until the
    // modal loop ends, because the row callback refers to it.
    const std::vector<int> groups = AddPowerLineGroups(list, layer, activities, false);
    list->SetItemTextProvider([&activities](int column, const std::string&, int row) -> std::optional<std::string> {
        if (!InRange(row, activities.size()))
            return std::string();
        const Tarsel::Activity& a = activities[static_cast<std::size_t>(row)];
        // The case numbers follow the column order given to AddColumns above; inserting or moving
        // a column means renumbering here.
        switch (column) {
        case 0: return a.spanName;
        case 1: return ActivityStatusText(a.internalStatus);
        case 2: return a.shortName;
        case 3: return a.description;
        case 4: return impl::DateText(a.detectionDate);
        case 5: return impl::DateText(a.inserted);
        case 6: return impl::DateText(a.updated);
        case 7: return OptionalText(a.userId);
        case 8: return OptionalText(a.key);
        default: return std::string();
        }
    });
    // The fallback keeps the callback defined for a row outside the vector, which then belongs to
    // the catch-all group.
    impl::SetRows(list, static_cast<int>(activities.size()), [&groups](int row) {
        return InRange(row, groups.size()) ? groups[static_cast<std::size_t>(row)] : impl::OtherSystemsGroup;
    });
    list->AddItemDoubleClickedEvent([&activities](int, const std::string&, int row) {
        if (InRange(row, activities.size()))
            impl::OpenProtocolUrl(activities[static_cast<std::size_t>(row)].protocolUrl);
    });

    UI::impl::WindowImpl* dialog = window.Window.operator->();
    // Checks the number first, then the selection. Either failure shows a message and returns
    // without closing, so the user can correct the entry, and the result variables stay untouched.
    window->AddCommandHandler(1, [&, dialog] {
        const std::u16string typed = edit->GetText();
        if (typed.empty()) {
            impl::ShowError(dialog->GetHandle(), "Manjka WoNum starševskega delovnega naloga");
            return;
        }
        std::vector<int> rows = list->GetSelectedItems();
        // Sorting puts the chosen activities in the order of the input vector: a selection
        // reported as 5, 1, 3 is returned as rows 1, 3, 5.
        std::sort(rows.begin(), rows.end());
        if (rows.empty()) {
            impl::ShowError(dialog->GetHandle(),
                            "Izbrati morate vsaj eno razpetino, za katero želite tvoriti delovni nalog");
            return;
        }
        std::vector<Tarsel::Activity> chosen;
        for (int row : rows)
            if (InRange(row, activities.size()))
                chosen.push_back(activities[static_cast<std::size_t>(row)]);
        // Assigning replaces the earlier content of selected, so the result holds exactly the rows
        // gathered in this click.
        selected = std::move(chosen);
        // The box is read here, before Close, while its window still exists.
        own = SendMessageW(ownBox.GetHandle(), BM_GETCHECK, 0, 0) == BST_CHECKED;
        woNum = Core::Utf::ToUtf8(typed);
        confirmed = true;
        dialog->Close();
    });
    impl::RunModal(window, true);
    return {confirmed, std::move(selected), std::move(woNum), own};
}

// Lists the outcome of a transfer in two groups. Code 1 is a success and any other code counts as
// a failure.
void ShowResultItemDialog(const UI::Control& parent, const std::vector<Tarsel::ResultItem>& results) {
    static const Core::Ptr<UI::impl::WindowClassImpl> windowClass = impl::CreateDialogClass(u"ResultItemDialog");
    PlanningWindow window = impl::CreatePlanningWindow(windowClass, parent, u"Rezultat prenosa v MX", 800, 600);
    class UI::ListView list = impl::CreateReportList(window);
    impl::AddEntry(window, list.GetHandle(), 0);
    std::vector<UI::HwndControl> buttons;
    impl::AddButton(window, buttons, "🗙 Zapri", 2);
    impl::AddButtonRow(window, buttons);

    list->SetExtendedStyle(LVS_EX_AUTOSIZECOLUMNS | LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT);
    AddColumns(list, {{"✉ Sporočilo", 600}, {"🔖 Referenca", 200}});
    // The group ids 1 and 0 are the values groupOf returns, so they must change together.
    list->AddGroupEx("☑ Uspešni prenosi", 1, true);
    list->AddGroupEx("❎ Neuspešni prenosi", 0, true);
    list->SetItemTextProvider([&results](int column, const std::string&, int row) -> std::optional<std::string> {
        if (!InRange(row, results.size()))
            return std::string();
        const Tarsel::ResultItem& r = results[static_cast<std::size_t>(row)];
        return column == 0 ? r.message : column == 1 ? r.reference : std::string();
    });
    // A code the server should not send is no success: it is listed with the failures.
    const auto groupOf = [&results](int row) {
        return InRange(row, results.size()) && results[static_cast<std::size_t>(row)].code == 1 ? 1 : 0;
    };
    list->SetItemStyleProvider(
        [&results](int column, const std::string&, int row) -> std::optional<UI::ListViewItemStyle> {
            if (!InRange(row, results.size()))
                return std::nullopt;
            UI::ListViewItemStyle style;
            // The stripes follow the row's index in results, not its place within its group.
            style.backgroundColor = row % 2 == 0 ? impl::Rgb(245, 245, 245) : impl::Rgb(255, 255, 255);
            const std::int32_t code = results[static_cast<std::size_t>(row)].code;
            // Just the message column is coloured: amber for code 0, green for code 1. Another
            // code, such as 7, is listed with the failures but stays black.
            style.textColor = column == 0 && code == 0   ? impl::Rgb(255, 176, 46)
                              : column == 0 && code == 1 ? impl::Rgb(52, 157, 55)
                                                         : impl::Rgb(0, 0, 0);
            return style;
        });
    impl::SetRows(list, static_cast<int>(results.size()), groupOf);
    impl::RunModal(window, true);
}

namespace {

// Colours the status column of the activities list: 1 blue, 2 amber, 3 green, 4 red. 0, 5 and
// unknown numbers stay black, although 5 has a text of its own.
Geometry::Color4<float> StatusColor(std::int32_t status) {
    switch (status) {
    case 1: return impl::Rgb(0, 166, 237);
    case 2: return impl::Rgb(255, 176, 46);
    case 3: return impl::Rgb(52, 157, 55);
    case 4: return impl::Rgb(248, 49, 47);
    default: return impl::Rgb(0, 0, 0);
    }
}

// Used for both the type and the name column, so the two match within a row.
Geometry::Color4<float> TypeColor(std::int32_t type) {
    switch (type) {
    case 1: return impl::Rgb(255, 176, 46);
    case 2: return impl::Rgb(248, 49, 47);
    case 3: return impl::Rgb(52, 157, 55);
    default: return impl::Rgb(0, 0, 0);
    }
}

// Light grey and white, exchanged at each change of span.
std::vector<Geometry::Color4<float>> RowColors(const std::vector<Tarsel::Activity>& activities) {
    Geometry::Color4<float> a = impl::Rgb(245, 245, 245), b = impl::Rgb(255, 255, 255);
    // 0 stands for no span yet, so a first activity with span id 0 causes no exchange and starts
    // on white.
    std::int32_t lastSpan = 0;
    std::vector<Geometry::Color4<float>> colors;
    colors.reserve(activities.size());
    for (const Tarsel::Activity& activity : activities) {
        // Compares with the preceding row alone, so a span that reappears further down counts as a
        // change. Spans 5, 5, 9 give grey, grey, white: the first 5 differs from 0 and swaps grey
        // into b, the 9 swaps white back.
        if (activity.spanId != lastSpan) {
            std::swap(a, b);
            lastSpan = activity.spanId;
        }
        colors.push_back(b);
    }
    return colors;
}

// %f writes six decimals, so 12.5 becomes "12.500000"; a missing value gives an empty cell, which
// keeps it distinct from 0.
std::string NumberText(const std::optional<double>& value) {
    return value ? Core::StringFormat("%f", *value) : std::string();
}

// The export: the save dialog, the table as CSV, the file replaced as a whole.
void ExportActivities(HWND dialog, const std::vector<Tarsel::Activity>& activities) {
    UI::FileDialog files;
    files.AddFilter("Datoteke CSV", "*.csv");
    files.owner = dialog;
    const std::optional<UI::FileDialogResult> chosen = files.ShowSave("", "");
    // Cancelling the save dialog ends the export without a message.
    if (!chosen || chosen->path.empty())
        return;
    try {
        // The CSV text is built as an argument, before the write begins, so a failure while
        // building it leaves an existing file as it was. Exceptions from either step reach the
        // handler below and are shown to the user.
        impl::WriteFileReplacing(impl::CsvExportPath(chosen->path), impl::ActivitiesToCsv(activities));
    } catch (const std::exception& error) {
        impl::ShowError(dialog, error.what());
    }
}

} // namespace

// Shows the activities of a year, grouped by power line, with export. Nothing is returned and the
// activities are not changed.
void ShowActivitiesDialog(const UI::Control& parent, std::int32_t year, const std::string& name,
                          const ZR::Spatial::Shape::ShapeLayer& layer,
                          const std::vector<Tarsel::Activity>& activities) {
    static const Core::Ptr<UI::impl::WindowClassImpl> windowClass = impl::CreateDialogClass(u"ActivitiesWindow");
    // Computed once for the whole list, one colour per activity, so the style callback can look it
    // up by row instead of comparing spans at each drawing.
    const std::vector<Geometry::Color4<float>> colors = RowColors(activities);
    PlanningWindow window = impl::CreatePlanningWindow(
        windowClass, parent, Core::Utf::ToUtf16("Aktivnosti za leto " + std::to_string(year) + " za " + name), 800,
        600);
    class UI::ListView list = impl::CreateReportList(window);
    impl::AddEntry(window, list.GetHandle(), 0);
    std::vector<UI::HwndControl> buttons;
    impl::AddButton(window, buttons, "🗙 Zapri", 2);
    // The export button takes a generated id, and the same id is used to register its handler
    // further down.
    const int exportId = window->NextControlId();
    impl::AddButton(window, buttons, "💾 Izvozi", exportId);
    impl::AddButtonRow(window, buttons);

    list->SetExtendedStyle(LVS_EX_AUTOSIZECOLUMNS | LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT);
    AddColumns(list, {{"", 20},
                      {"⚡ Razpetina", 300},
                      {"Poseg", 80},
                      {"Stanje", 200},
                      {"Vrsta", 200},
                      {"🖊 Ime", 200},
                      {"📎 Opis", 200},
                      {"💶 Strošek", 200},
                      {"📜 Zakasnitev", 200},
                      {"🔔 Zaznano dne", 200},
                      {"🔑 Ključ", 100},
                      {"📅 Vstavljeno dne", 200},
                      {"📅 Spremenjeno dne", 200},
                      {"🧍 Uporabnik", 100}});
    // Unlike in the transfer dialog, the groups here are created as collapsible.
    const std::vector<int> groups = AddPowerLineGroups(list, layer, activities, true);
    list->SetItemTextProvider([&activities](int column, const std::string&, int row) -> std::optional<std::string> {
        if (!InRange(row, activities.size()))
            return std::string();
        const Tarsel::Activity& a = activities[static_cast<std::size_t>(row)];
        // The marker and the span name appear on findings alone; rows of other types leave the
        // first two columns empty.
        const bool finding = a.type == Tarsel::ActivityType::Finding;
        switch (column) {
        case 0: return finding ? "⦿" : "";
        case 1: return finding ? a.spanName : std::string();
        case 2: return a.syncStatus == 1 ? "✔️" : "";
        case 3: return ActivityStatusText(a.internalStatus);
        case 4: return ActivityTypeText(a.type);
        case 5: return a.shortName;
        case 6: return a.description;
        case 7: return NumberText(a.costEstimate);
        case 8: return NumberText(a.durationEstimate);
        case 9: return impl::DateText(a.detectionDate);
        case 10: return OptionalText(a.key);
        case 11: return impl::DateText(a.inserted);
        case 12: return impl::DateText(a.updated);
        case 13: return OptionalText(a.userId);
        default: return std::string();
        }
    });
    list->SetItemStyleProvider(
        [&activities, &colors](int column, const std::string&, int row) -> std::optional<UI::ListViewItemStyle> {
            // Checking against activities also covers the colors lookup below, since RowColors
            // returns one entry per activity.
            if (!InRange(row, activities.size()))
                return std::nullopt;
            const Tarsel::Activity& a = activities[static_cast<std::size_t>(row)];
            UI::ListViewItemStyle style;
            style.backgroundColor = colors[static_cast<std::size_t>(row)];
            const auto type = static_cast<std::int32_t>(a.type);
            // The background comes from the span and the text colour from the column. Columns 3, 4
            // and 5 also depend on the activity's status or type, while the others have fixed
            // colours.
            switch (column) {
            case 0: style.textColor = impl::Rgb(0, 166, 237); break;
            case 2:
            case 7: style.textColor = impl::Rgb(52, 157, 55); break;
            case 3: style.textColor = StatusColor(static_cast<std::int32_t>(a.internalStatus)); break;
            case 4:
            case 5: style.textColor = TypeColor(type); break;
            case 8: style.textColor = impl::Rgb(248, 49, 47); break;
            default: style.textColor = impl::Rgb(0, 0, 0); break;
            }
            return style;
        });
    impl::SetRows(list, static_cast<int>(activities.size()), [&groups](int row) {
        return InRange(row, groups.size()) ? groups[static_cast<std::size_t>(row)] : impl::OtherSystemsGroup;
    });
    list->AddItemDoubleClickedEvent([&activities](int, const std::string&, int row) {
        if (InRange(row, activities.size()))
            impl::OpenProtocolUrl(activities[static_cast<std::size_t>(row)].protocolUrl);
    });
    UI::impl::WindowImpl* dialog = window.Window.operator->();
    // Exports the whole activities vector in its given order, whatever is selected in the list or
    // collapsed in its groups.
    window->AddCommandHandler(exportId, [dialog, &activities] { ExportActivities(dialog->GetHandle(), activities); });
    // Runs last because colors, groups and the list setup must be ready; the callbacks refer to
    // these locals for as long as the loop runs.
    impl::RunModal(window, true);
}

} // namespace Arb::Controls
