/*
 * Shows two modal dialogs that turn the user's choices into filter objects. The category dialog
 * keeps the ticks of each column apart from the rows on screen and joins the columns with AND. The
 * numeric dialog edits a query text, which is normalised, compiled and checked against the column
 * names. The caller's filter or solver is written only in the Filter command, so Cancel leaves it
 * as it was. Handlers hold references and raw pointers to locals and parameters, which stay valid
 * because each function blocks until its window closes.
 */
#include <ZR/UI/Dialogs/FilterDialogs.h>

#include <UI/DynamicLayout.h>
#include <UI/HwndControl.h>
#include <UI/ListView.h>
#include <UI/Window.h>

#include <Core/StringFunctions.h>
#include <ZR/UI/Components/StatisticsRows.h>

#include <Core/ErrorCode.h>
#include <Data/Interfaces/IVariantList.h>
#include <Data/Variant.h>
#include <Outside/Gdi/Utf16.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace ZR::UI::Dialogs {

namespace {

using ListViewControl = class ::UI::ListView;

#ifndef LVS_EX_AUTOCHECKSELECT
// Stands in for the platform macro when the header in use does not define it.
constexpr DWORD LVS_EX_AUTOCHECKSELECT = 0x08000000;
#endif

using ::UI::impl::WindowImpl;

constexpr int FilterCommand = 1; // IDOK: Enter
constexpr int CancelCommand = 2; // IDCANCEL: Escape
constexpr UINT SelectedAndFocused = LVIS_SELECTED | LVIS_FOCUSED;

// Changes only the state bits named in the mask; bits in the mask but not in the state are
// cleared. A row of -1 addresses every row of the list.
void SetRowState(HWND list, int row, UINT state, UINT mask) {
    LVITEMW item{};
    item.stateMask = mask;
    item.state = state;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// The operand texts of the node and of its AND children whose field is the column.
std::unordered_set<std::string> ValuesOf(ZR::Interfaces::IFilter* filter, const std::string& column) {
    std::unordered_set<std::string> values;
    // Without an earlier filter nothing starts out ticked.
    if (filter == nullptr)
        return values;
    // Collects from one node. A node without a field name, or with another column's, adds nothing,
    // and the set drops values that occur twice.
    const auto take = [&](ZR::Interfaces::IFilter* node) {
        const char* field = node->GetFieldName();
        if (field == nullptr || column != field)
            return;
        Core::Ptr<::Data::Interfaces::IVariantList> list;
        if (!node->GetValues(list.GetAddressOf(), nullptr) || list.IsEmpty())
            return;
        for (std::size_t i = 0; i < list->GetCount(); ++i) {
            ::Data::Variant value;
            list->GetAt(i, &value);
            values.insert(value.ToString());
        }
    };
    // The root is read like a child because a filter with a single clause is that clause itself.
    // The search goes one level down, which matches the shape the Filter command builds.
    take(filter);
    Core::Ptr<::Data::Interfaces::IObjectList> children;
    if (filter->GetAndFilters(children.GetAddressOf(), nullptr) && !children.IsEmpty())
        for (std::size_t i = 0; i < children->GetCount(); ++i)
            if (Core::IObject* child = children->GetAt(i); child != nullptr)
                take(Core::Ptr<ZR::Interfaces::IFilter>(child).GetRaw());
    return values;
}

::UI::HwndControl MakeButton(const Core::Ptr<WindowImpl>& window, const std::string& text, int id) {
    return ::UI::HwndControl(::UI::Button, window->GetHandle(), Outside::ToUtf16(text), id, WS_TABSTOP | BS_PUSHBUTTON);
}

::UI::HwndControl MakeStatic(const Core::Ptr<WindowImpl>& window, const std::string& text) {
    return ::UI::HwndControl(::UI::Static, window->GetHandle(), Outside::ToUtf16(text), window->NextControlId(),
                             SS_CENTERIMAGE);
}

// One check-box list of the category dialog.
struct CategoryList {
    std::string column;
    // Borrowed from the caller's map, so the map must outlive the dialog.
    const std::vector<std::string>* offered = nullptr;
    std::vector<std::string> shown; // the offered values that contain the search text
    // Keyed by value, not by row, so a tick survives while the search hides its row.
    std::unordered_set<std::string> chosen;
    // Optional because the entries are created as one block before their controls exist.
    std::optional<ListViewControl> list;
    // True while Refill sets row states, so that the resulting notifications are not taken for the
    // user's clicks.
    bool refilling = false;

    // Rebuilds the visible rows without touching the chosen values. With "Forest", "Field" and
    // "Water" offered and "Water" ticked, the search "f" shows the first two, and clearing it
    // brings "Water" back still ticked.
    void Refill(const std::string& search) {
        const std::string needle = Core::ToLower(search);
        shown.clear();
        // An empty needle is found at position 0 of any string, so an empty search shows every
        // offered value.
        for (const std::string& value : *offered)
            if (Core::ToLower(value).find(needle) != std::string::npos)
                shown.push_back(value);
        // Must be raised before the rows change: row indexes are reused for other values, and a
        // notification in between would tick or clear the wrong one.
        refilling = true;
        (*list)->SetItemCount(static_cast<int>(shown.size()));
        const HWND handle = list->GetHandle();
        // In a check-box list, state image 1 is the empty box and 2 the ticked one. The selection
        // is set to agree with the tick because LVS_EX_AUTOCHECKSELECT ties the two together.
        for (int row = 0; row < static_cast<int>(shown.size()); ++row) {
            const bool ticked = chosen.count(shown[static_cast<std::size_t>(row)]) != 0;
            SetRowState(handle, row, INDEXTOSTATEIMAGEMASK(ticked ? 2u : 1u), LVIS_STATEIMAGEMASK);
            SetRowState(handle, row, ticked ? SelectedAndFocused : 0, SelectedAndFocused);
        }
        refilling = false;
    }
};

} // namespace

// Trims blanks at both ends, drops line breaks inside and turns single quotes into double ones.
// The input "  name = 'a'\r\n" becomes name = "a". A line break leaves no space behind, so "a\nb"
// becomes "ab".
std::string NormaliseQuery(const std::string& text) {
    // The argument is unsigned because isspace is undefined for negative values, which UTF-8 bytes
    // above 0x7f would be as plain char.
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    std::size_t first = 0, last = text.size();
    while (first < last && blank(static_cast<unsigned char>(text[first])))
        ++first;
    // The bound on first stops the scan for text made of blanks alone; the result is then empty.
    while (last > first && blank(static_cast<unsigned char>(text[last - 1])))
        --last;
    std::string result;
    result.reserve(last - first);
    for (std::size_t i = first; i < last; ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n')
            continue;
        result.push_back(c == '\'' ? '"' : c);
    }
    return result;
}

::UI::DialogResult SetNominalFilter(const std::map<std::string, std::vector<std::string>>& categories,
                                    Core::Ptr<ZR::Interfaces::IFilter>& filter) {
    auto window = Core::MakeObject<WindowImpl>();
    // The width grows by 100 for each column, so four columns ask for 400.
    window->Create(u"Filter by category", 100 * static_cast<int>(categories.size()), 600);
    // The lists live in one block so that their handlers can keep pointers to them.
    auto lists = std::make_shared<std::vector<CategoryList>>(categories.size());
    ::UI::StackLayout listsRow(::UI::Horizontal);
    listsRow->SetMargins(3, 3, 3, 3);
    std::size_t k = 0;
    // The map iterates in key order, so the lists stand sorted by column name from left to right.
    for (const auto& [column, offered] : categories) {
        CategoryList& entry = (*lists)[k++];
        entry.column = column;
        entry.offered = &offered;
        entry.list.emplace(window->NextControlId(), window.GetRaw(), 0, 0, 0, 0,
                           WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_SHOWSELALWAYS | LVS_REPORT);
        auto& list = *entry.list;
        list->SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_AUTOCHECKSELECT | LVS_EX_DOUBLEBUFFER |
                               LVS_EX_AUTOSIZECOLUMNS);
        list->AddColumn(column, 90);
        // Only offered values can be ticked and cleared again: others are not kept.
        for (const std::string& value : ValuesOf(filter.GetRaw(), column))
            if (std::find(offered.begin(), offered.end(), value) != offered.end())
                entry.chosen.insert(value);
        // Runs before the change handlers below are attached and puts the ticks from the earlier
        // filter into the rows.
        entry.Refill("");
        listsRow->AddWindow(list.GetHandle());
    }
    auto filterButton = MakeButton(window, "Filter", FilterCommand);
    auto cancelButton = MakeButton(window, "Cancel", CancelCommand);
    auto searchText = MakeStatic(window, "Search atrributes:");
    // Kept because the WM_COMMAND handler recognises the search field by this id.
    const int searchId = window->NextControlId();
    auto search = ::UI::CreateEditEx("", false, false, ::UI::Control(window), searchId);
    auto categoriesText = MakeStatic(window, "Categories");

    ::UI::StackLayout main(::UI::Control(window), ::UI::Vertical);
    main->SetMargins(3, 3, 3, 3);
    ::UI::StackLayout searchRow(::UI::Horizontal);
    searchRow->AddWindowSized(searchText.GetHandle(), ::UI::Scaled, 110);
    searchRow->AddWindow(search.GetHandle());
    ::UI::StackLayout buttonRow(::UI::Horizontal);
    buttonRow->SetMargins(3, 3, 3, 3);
    buttonRow->AddWindow(filterButton.GetHandle());
    buttonRow->AddWindow(cancelButton.GetHandle());
    main->AddLayoutSized(searchRow, ::UI::Scaled, 25);
    main->AddWindowSized(categoriesText.GetHandle(), ::UI::Scaled, 25);
    main->AddLayout(listsRow);
    main->AddLayoutSized(buttonRow, ::UI::Scaled, 40);

    const HWND searchHandle = search.GetHandle();
    window->AddMessageHandler(WM_COMMAND, [lists, searchId, searchHandle](HWND, WPARAM wParam, LPARAM, LRESULT&) {
        // WM_COMMAND carries the notification in the high word and the control id in the low word.
        // Other commands are reported as not handled.
        if (HIWORD(wParam) != EN_CHANGE || LOWORD(wParam) != searchId)
            return false;
        // Converted to UTF-8 because the offered values are matched as UTF-8 strings.
        const std::string text = Outside::ToUtf8(::UI::HwndControl(searchHandle)->GetText());
        for (CategoryList& entry : *lists)
            entry.Refill(text);
        return true;
    });
    for (CategoryList& entry : *lists) {
        // The pointer stays valid because the vector got its full size at construction and does
        // not grow afterwards.
        CategoryList* raw = &entry;
        auto& list = *entry.list;
        list->SetItemTextProvider([raw](int, const std::string&, int row) -> std::optional<std::string> {
            // The list may ask for a row that the last search removed; such a row has no text.
            if (row < 0 || row >= static_cast<int>(raw->shown.size()))
                return std::nullopt;
            return raw->shown[static_cast<std::size_t>(row)];
        });
        // Turns a row number into the value shown there and records its tick. Two events end here
        // for the same click, which does no harm: inserting a present value or erasing an absent
        // one changes nothing.
        const auto apply = [raw](int row, bool ticked) {
            if (raw->refilling || row < 0 || row >= static_cast<int>(raw->shown.size()))
                return;
            const std::string& value = raw->shown[static_cast<std::size_t>(row)];
            if (ticked)
                raw->chosen.insert(value);
            else
                raw->chosen.erase(value);
        };
        list->AddItemChangedEvent(
            [raw, apply](int, const std::string&, int row) { apply(row, (*raw->list)->GetItemChecked(row)); });
        list->SetItemCheckedHandler([apply](int row, bool checked) {
            apply(row, checked);
            return true;
        });
    }
    // A raw pointer, since a counted one inside the window's own handler would keep the window
    // alive for good.
    WindowImpl* self = window.GetRaw();
    window->AddCommandHandler(FilterCommand, [self, lists, &filter] {
        Core::Ptr<ZR::Interfaces::IFilter> result = ZR::Spatial::Shape::CreateEmptyFilter();
        for (const CategoryList& entry : *lists) {
            std::vector<::Data::Variant> operands;
            // Walks the offered values, not the unordered chosen set, so the operands come out in
            // the offered order.
            for (const std::string& value : *entry.offered)
                if (entry.chosen.count(value) != 0)
                    operands.push_back(::Data::Variant::FromString(value));
            // A column without ticks sets no condition; it does not exclude everything.
            if (operands.empty())
                continue;
            auto clause = ZR::UI::Components::CreateFilter(entry.column, operands);
            // The first clause becomes the root and later ones join it with AND. With ticks in
            // columns A and C but none in B, the result is A's clause with C's clause as its
            // child. ValuesOf reads this same form when the dialog opens again.
            if (result->IsEmpty())
                result = clause;
            else
                Core::CallChecked(
                    [&](Core::IErrorCode** error) { return result->AddAndFilter(clause.GetRaw(), error); });
        }
        // With no tick at all the caller receives the empty filter, which replaces an earlier one.
        filter = result;
        self->SetModalResult(::UI::Ok);
        self->Close();
    });
    // Sets no modal result and leaves the filter alone.
    window->AddCommandHandler(CancelCommand, [self] { self->Close(); });
    main->Update();
    window->Show(SW_SHOW);
    main->Update(); // hidden children took no room before
    window->SetForeground();
    return static_cast<::UI::DialogResult>(window->ShowModal(true, true));
}

::UI::DialogResult SetNumericFilter(const std::vector<std::string>& columns, ZR::Spatial::Shape::RuleSolver& solver) {
    auto window = Core::MakeObject<WindowImpl>();
    window->Create(u"Filter numeric values", 600, 600);
    ListViewControl columnList(window->NextControlId(), window.GetRaw(), 0, 0, 0, 0,
                               WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_SHOWSELALWAYS | LVS_REPORT);
    columnList->SetExtendedStyle(LVS_EX_DOUBLEBUFFER | LVS_EX_AUTOSIZECOLUMNS);
    columnList->AddColumn("Column name ", 100);
    columnList->SetItemTextProvider([&columns](int, const std::string&, int row) -> std::optional<std::string> {
        if (row < 0 || row >= static_cast<int>(columns.size()))
            return std::nullopt;
        return columns[static_cast<std::size_t>(row)];
    });
    columnList->SetItemCount(static_cast<int>(columns.size()));
    // Every row starts out selected; this is only a display state, since the query alone decides
    // the result.
    for (int row = 0; row < static_cast<int>(columns.size()); ++row)
        SetRowState(columnList.GetHandle(), row, SelectedAndFocused, 15);

    auto filterButton = MakeButton(window, "Filter", FilterCommand);
    auto cancelButton = MakeButton(window, "Cancel", CancelCommand);
    ::UI::StackLayout buttonRow(::UI::Horizontal);
    buttonRow->SetMargins(3, 3, 3, 3);
    buttonRow->AddWindow(filterButton.GetHandle());
    buttonRow->AddWindow(cancelButton.GetHandle());

    auto query = ::UI::CreateEditEx("", false, false, ::UI::Control(window), window->NextControlId());
    const HWND queryHandle = query.GetHandle();
    // Adds a space and the text at the end of the query. Clicking "value" and then ">" on an empty
    // query gives " value >", whose leading blank NormaliseQuery later trims.
    const auto append = [queryHandle](const std::string& text) {
        ::UI::HwndControl edit(queryHandle);
        const std::string current = Outside::ToUtf8(edit->GetText());
        edit->SetText(Outside::ToUtf16(current + " " + text));
    };
    columnList->AddItemClickedEvent([&columns, append](int, const std::string&, int row) {
        if (row >= 0 && row < static_cast<int>(columns.size()))
            append(columns[static_cast<std::size_t>(row)]);
    });

    // Holds the operator controls until the dialog returns.
    std::vector<::UI::HwndControl> operators;
    ::UI::StackLayout operatorRow(::UI::Horizontal);
    operatorRow->SetMargins(3, 3, 3, 3);
    for (const char* text : {"=", "<>", ">", "<", ">=", "<=", "", "&", "|"}) {
        const std::string label = text;
        // The empty label leaves a blank gap between the comparison and the logical operators.
        if (label.empty()) {
            operators.push_back(MakeStatic(window, ""));
        } else {
            const int id = window->NextControlId();
            operators.push_back(MakeButton(window, label, id));
            // The label is captured by copy because the loop variable is gone when the button is
            // clicked.
            window->AddCommandHandler(id, [append, label] { append(label); });
        }
        operatorRow->AddWindow(operators.back().GetHandle());
    }
    auto queryText = MakeStatic(window, "Query");
    auto columnsText = MakeStatic(window, "Columns");
    auto exampleTitle = MakeStatic(window, "Example:");
    auto example = MakeStatic(window, "(value > 0.700000 & value < 0.800000) | cloudCoverage < 50");
    // Opens with the query the caller's solver already holds, so it can be edited further.
    query->SetText(Outside::ToUtf16(solver.Text));

    ::UI::StackLayout main(::UI::Control(window), ::UI::Vertical);
    main->SetMargins(3, 3, 3, 3);
    ::UI::StackLayout work(::UI::Vertical);
    ::UI::StackLayout band(::UI::Horizontal);
    band->SetMargins(20, 20, 80, 20);
    ::UI::StackLayout queryColumn(::UI::Vertical);
    queryColumn->AddWindowSized(queryText.GetHandle(), ::UI::Scaled, 40);
    queryColumn->AddWindow(queryHandle);
    ::UI::StackLayout columnsColumn(::UI::Vertical);
    columnsColumn->AddWindowSized(columnsText.GetHandle(), ::UI::Scaled, 40);
    columnsColumn->AddWindow(columnList.GetHandle());
    band->AddLayout(queryColumn);
    band->AddLayout(columnsColumn);
    work->AddLayout(band);
    work->AddLayoutSized(operatorRow, ::UI::Scaled, 40);
    main->AddLayout(work);
    main->AddWindowSized(exampleTitle.GetHandle(), ::UI::Scaled, 40);
    main->AddWindowSized(example.GetHandle(), ::UI::Scaled, 40);
    main->AddLayoutSized(buttonRow, ::UI::Scaled, 40);

    WindowImpl* self = window.GetRaw();
    window->AddCommandHandler(FilterCommand, [self, queryHandle, &columns, &solver] {
        // UTF-8, not the thread's code page: column names may hold letters such as "č".
        const std::string text = NormaliseQuery(Outside::ToUtf8(::UI::HwndControl(queryHandle)->GetText()));
        ZR::Spatial::Shape::RuleSolver compiled(text);
        // The caller's solver gets the query only once it passes: a rejected query must not
        // survive Cancel.
        if (compiled.ValidateColumns(columns)) {
            solver = std::move(compiled);
            self->SetModalResult(::UI::Ok);
            self->Close();
        } else {
            // The dialog stays open with the text untouched, so the user can correct it.
            MessageBoxW(GetForegroundWindow(), u"Query is not valid", u"Error", MB_ICONERROR);
        }
    });
    window->AddCommandHandler(CancelCommand, [self] { self->Close(); });
    main->Update();
    window->Show(SW_SHOW);
    main->Update(); // hidden children took no room before
    window->SetForeground();
    return static_cast<::UI::DialogResult>(window->ShowModal(true, true));
}

} // namespace ZR::UI::Dialogs
