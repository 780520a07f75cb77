/*
 * Shows a table of numeric, text and date-time attributes and redraws six charts from the rows
 * that are selected there. The Add methods store values by name, give each name a row and drop the
 * cached value table. A selection change or a closed filter dialog posts one deferred
 * UpdateCharts, which has ApplyFilters rebuild the table if needed, collect the admitted rows into
 * groups and recompute the selected numeric statistics before the charts are drawn. Statistics of
 * rows not yet shown wait in a due set until the list or GetStatistics asks for them. Initialize
 * must run once after construction, since it creates the window that the list, buttons and plots
 * hang on.
 */
#include <ZR/UI/Components/StatisticsControlImpl.h>

#include <ZR/Data/Statistics.h>
#include <ZR/UI/Dialogs/FilterDialogs.h>

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IVariantList.h>
#include <Outside/Gdi/Utf16.h>
#include <Platform/Logger.h>
#include <Platform/Threading/ThreadDispatcher.h>
#include <UI/Theme.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_set>

namespace ZR::UI::Components {

namespace impl {

namespace {

#ifndef LVS_EX_AUTOCHECKSELECT
// Headers set up for an older Windows target leave this list view style out. With it, the check
// boxes follow the selection, so a tick and a selected row mean the same here.
constexpr DWORD LVS_EX_AUTOCHECKSELECT = 0x08000000;
#endif

using View = ZR::Data::Statistics<std::vector<double>::const_iterator>;
using ZR::Data::NanPolicy;

// Thrown by ApplyFilters and UpdateCharts when a selected name has none of the kinds looked for.
// In a posted update it ends up in the log, and the charts not yet reached keep their old content.
constexpr const char* NoMatch = "No element was found that matches given predicate.";

struct TextEntry {
    const char* key;
    const char* english;
    const char* slovenian;
};

// The key is what the code passes to Translate. Statistics are stored and looked up by their
// translated caption, so the captions of the table columns must differ within each language: two
// equal ones would share a single entry. "Število" may repeat because Numeric, Number and Count
// are no columns.
constexpr TextEntry Texts[] = {
    {"Name", "Name", "Ime"},
    {"Type", "Type", "Vrsta"},
    {"Mean", "Mean", "Povprečje"},
    {"Median", "Median", "Mediana"},
    {"Mode", "Mode", "Modus"},
    {"Std", "Std", "Std"},
    {"StdErr", "Std err", "Std napaka"},
    {"Minimum", "Minimum", "Minimum"},
    {"Maximum", "Maximum", "Maksimum"},
    {"Sum", "Sum", "Vsota"},
    {"Samples", "Samples", "Št. vzorcev"},
    {"Numeric", "Numeric", "Število"},
    {"Number", "Number", "Število"},
    {"Text", "Text", "Tekst"},
    {"DateTime", "DateTime", "Datum"},
    {"Probability", "Probability", "Verjetnost"},
    {"Histogram", "Histogram", "Histogram"},
    {"PDF", "PDF", "Gostota verjetnosti"},
    {"Count", "Count", "Število"},
    {"Stats", "Stats", "Statistika"},
    {"Values", "Values", "Vrednosti"},
    {"Variance", "Variance", "Varianca"},
    {"Skewness", "Skewness", "Nagnjenost"},
    {"Kurtosis", "Kurtosis", "Sploščenost"},
};

// The statistics of a table row, in the order of the columns.
constexpr const char* StatisticKeys[] = {"Mean",    "Median",  "Mode", "Variance", "Std",      "StdErr",
                                         "Minimum", "Maximum", "Sum",  "Skewness", "Kurtosis", "Samples"};

// Button captions as UTF-8 bytes, which InitControls converts to UTF-16. The index is the chart
// number, the same one that ChartMoves, m_charts and ShowChart use, so the arrays must be
// reordered together.
constexpr const char* Captions[6] = {"\xF0\x9F\x93\x8A", "\xE2\x88\x91", "x\xCC\x85",
                                     "\xE2\xA7\xAF",     "\xE2\x88\xB5", "\xF0\x9F\x93\x88"};

// Arguments that InitControls hands to OnChartMouseMove, one set for each chart.
struct MoveConstants {
    bool showAlways;
    double toleranceX, toleranceY;
};
constexpr MoveConstants ChartMoves[6] = {{false, 1.0, 10.0}, {true, 1.0, 100.0}, {true, 1.0, 100.0},
                                         {true, 1.0, 100.0}, {true, 1.0, 1.0},   {true, 1000000.0, 10.0}};

// The operand texts that the filter and its AND children hold for the field.
void AdmittedTexts(ZR::Interfaces::IFilter* filter, const std::string& field, std::vector<std::string>& texts,
                   std::unordered_set<std::string>& seen) {
    // Reads a single node and adds nothing if that node tests another field or gives no values.
    // Operands are compared as text, so repeated ones are dropped and the first order stays: b, a,
    // b gives b, a.
    const auto take = [&](ZR::Interfaces::IFilter* node) {
        const char* name = node->GetFieldName();
        if (name == nullptr || field != name)
            return;
        Core::Ptr<::Data::Interfaces::IVariantList> values;
        if (!node->GetValues(values.GetAddressOf(), nullptr) || values.IsEmpty())
            return;
        for (std::size_t i = 0; i < values->GetCount(); ++i) {
            ::Data::Variant value;
            values->GetAt(i, &value);
            std::string text = value.ToString();
            if (seen.insert(text).second)
                texts.push_back(std::move(text));
        }
    };
    // The root and its direct AND children are read, not deeper levels. That covers the filters
    // built in OnItemChanged and AddCategoryToFilter, where the first clause is the root and later
    // ones are hung directly on it.
    take(filter);
    Core::Ptr<::Data::Interfaces::IObjectList> children;
    if (!filter->GetAndFilters(children.GetAddressOf(), nullptr) || children.IsEmpty())
        return;
    for (std::size_t i = 0; i < children->GetCount(); ++i)
        if (Core::IObject* child = children->GetAt(i); child != nullptr)
            take(Core::Ptr<ZR::Interfaces::IFilter>(child).GetRaw());
}

// A null pointer and an empty filter both count as no condition, so callers can replace such a
// filter by the first real clause instead of adding to it.
bool HasCondition(const Core::Ptr<ZR::Interfaces::IFilter>& filter) { return filter && !filter->IsEmpty(); }

// Changes target in place; the child goes under it and the caller's pointer stays the root.
void AppendAnd(const Core::Ptr<ZR::Interfaces::IFilter>& target, const Core::Ptr<ZR::Interfaces::IFilter>& child) {
    Core::CallChecked([&](Core::IErrorCode** error) { return target->AddAndFilter(child.GetRaw(), error); });
}

// The texts of a category attribute in the order of their first object.
std::vector<std::string> OrderedTexts(const StatisticsControlImpl::Categories& values) {
    // Pairs of first position and text, so the sort goes by position and breaks ties by text. With
    // "b" at {2, 0} and "a" at {1} the pairs are (0, b) and (1, a), and the result is b, a.
    std::vector<std::pair<int, std::string>> firsts;
    firsts.reserve(values.size());
    for (const auto& [text, count] : values) {
        // A text without positions gets the largest int and so sorts behind the others;
        // min_element on an empty range would give an end iterator that must not be read.
        const int first = count.positions.empty() ? std::numeric_limits<int>::max()
                                                  : *std::min_element(count.positions.begin(), count.positions.end());
        firsts.emplace_back(first, text);
    }
    std::sort(firsts.begin(), firsts.end());
    std::vector<std::string> texts;
    texts.reserve(firsts.size());
    for (auto& entry : firsts)
        texts.push_back(std::move(entry.second));
    return texts;
}

} // namespace

// Sets up colours, texts and an empty category filter only. The window and its controls are left
// to Initialize, which StatisticsControl calls after MakeObject has returned. Dark mode is read
// here once, so a later theme change does not reach these colour maps.
StatisticsControlImpl::StatisticsControlImpl(const Graphics::GraphicsInfrastructure& infrastructure,
                                             const Graphics::GraphicsDevice& device,
                                             const Graphics::DeviceContext& context, const std::string& language)
    : m_infrastructure(infrastructure), m_device(device), m_context(context),
      m_categoryFilter(ZR::Spatial::Shape::CreateEmptyFilter()),
      m_backgroundColors(::UI::IsDarkMode() ? ZR::Data::ColorMapType::Dark : ZR::Data::ColorMapType::LightAlternative),
      m_textColors(::UI::IsDarkMode() ? ZR::Data::ColorMapType::Light : ZR::Data::ColorMapType::Dark),
      m_texts(language), m_dark(::UI::IsDarkMode()) {
    InitTexts();
}

StatisticsControlImpl::~StatisticsControlImpl() = default;

std::string StatisticsControlImpl::FormatDateTimeLabel(const ::Data::DateTime& value) {
    // The date line is added where the value's own clock reads 00:00, tested before the conversion
    // to local time; seconds are not looked at. The digits printed are local time.
    const bool midnight = value->GetHour() == 0 && value->GetMinute() == 0;
    const SYSTEMTIME local = ::UI::ToLocalSystemTime(value);
    std::string text = Core::StringFormat("%02d:%02d", static_cast<int>(local.wHour), static_cast<int>(local.wMinute));
    if (midnight)
        text += Core::StringFormat("\n%04d-%02d-%02d", static_cast<int>(local.wYear), static_cast<int>(local.wMonth),
                                   static_cast<int>(local.wDay));
    return text;
}

void StatisticsControlImpl::InitTexts() {
    for (const TextEntry& entry : Texts) {
        m_texts.Set(entry.key, "en", entry.english);
        m_texts.Set(entry.key, "sl", entry.slovenian);
    }
}

void StatisticsControlImpl::Initialize(const std::string& title, int width, int height) {
    // The window has to exist first, because InitControls creates the buttons with m_window as
    // their parent.
    Create(Outside::ToUtf16(title), width, height);
    InitControls();
}

// Builds the children, then the layouts, then the table. The list's callbacks capture this and
// read the name maps on each call, so they need no renewal when attributes are added or cleared.
void StatisticsControlImpl::InitControls() {
    const ::UI::Control self(Core::Ptr<::UI::impl::WindowImpl>(this));
    m_mainLayout.emplace(self, ::UI::Horizontal);
    m_contentLayout.emplace(::UI::Vertical);
    m_listView.emplace(NextControlId(), this, 0, 0, 0, 0,
                       WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS | WS_TABSTOP);
    for (int i = 0; i < 6; ++i) {
        PlotControl plot = CreatePlotControl(this, m_infrastructure, m_device, m_context);
        const int id = NextControlId();
        ::UI::HwndControl button(::UI::Button, m_window, Outside::ToUtf16(Captions[i]), id, BS_PUSHBUTTON | WS_TABSTOP);
        const MoveConstants move = ChartMoves[i];
        // The mouse handler belongs to the plot and may outlive this control, so it checks the
        // shared life object before it touches any member. It holds the plot as a raw pointer,
        // since an owning one inside the plot's own handler would keep the plot alive for good.
        const auto life = GetLife();
        plot->AddMessageHandler(
            WM_MOUSEMOVE, [this, life, plot = plot.GetRaw(), move](HWND, WPARAM, LPARAM lParam, LRESULT&) {
                if (!life->Alive)
                    return false;
                // The coordinates are signed 16-bit numbers. Through short, a low word of 0xFFFB
                // becomes -5; without the cast it would be read as 65531.
                const int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
                return OnChartMouseMove(PlotControl(plot), x, y, move.showAlways, move.toleranceX, move.toleranceY);
            });
        AddCommandHandler(id, [this, i] { ShowChart(i); });
        // Chart 5 is the time series, which can draw several numeric attributes at once, so it
        // needs a legend to tell them apart.
        if (i == 5)
            plot->GetPlot()->SetLegend(true);
        m_charts.emplace_back(button, plot);
    }
    m_buttonLayout.emplace(::UI::Vertical);
    for (auto& [button, plot] : m_charts)
        (*m_buttonLayout)->AddWindowSized(button.GetHandle(), ::UI::Scaled, 30);
    (*m_contentLayout)->AddWindowSized(m_listView->GetHandle(), ::UI::Fraction, 0.3);
    (*m_contentLayout)
        ->AddSplitter(::UI::SizeRule{6, ::UI::Scaled}, ::UI::SizeRule{3, ::UI::Scaled},
                      ::UI::SizeRule{3, ::UI::Scaled});
    (*m_mainLayout)->AddLayoutSized(*m_buttonLayout, ::UI::Scaled, 30);
    (*m_mainLayout)->AddLayout(*m_contentLayout);
    // ShowChart puts the visible plot into the content layout, so it can run only after m_charts
    // and both layouts are filled.
    ShowChart(0);

    auto& list = *m_listView;
    // The titles given here come back to GetItemText as the way to tell columns apart. Each must
    // stay "#" or the translation of a key that GetItemText or RecordStatistics uses, or its cells
    // stay empty.
    list->AddColumn("#", 50);
    list->AddColumn(m_texts.Translate("Name"), 350);
    list->AddColumn(m_texts.Translate("Type"), 200);
    for (const char* key : StatisticKeys)
        list->AddColumn(m_texts.Translate(key), 200);
    // Group ids 1, 2 and 3 stand for numeric, date-time and text. The group provider below and
    // RefreshRowCount return the same numbers, so all three places must change together.
    list->AddGroupEx(m_texts.Translate("Numeric"), 1, false);
    list->AddGroupEx(m_texts.Translate("DateTime"), 2, false);
    list->AddGroupEx(m_texts.Translate("Text"), 3, false);
    list->SetItemTextProvider(
        [this](int column, const std::string& title, int row) { return GetItemText(column, title, row); });
    list->SetItemGroupProvider([this](int row) {
        const auto found = m_rowNames.find(row);
        if (found == m_rowNames.end())
            return 3;
        if (IsNumeric(found->second))
            return 1;
        return CategoryType(found->second) == CategoryDateTime ? 2 : 3;
    });
    list->AddContextMenuEvent(
        [this](::UI::ContextMenu menu, int, const std::string&, int row) { OnContextMenu(std::move(menu), row); });
    list->AddItemSelectionEvent([this](int, const std::string&, int row, ::UI::ItemSelectionState state) {
        OnItemChanged(row, state == ::UI::Selected);
    });
    list->SetItemStyleProvider(
        [this](int column, const std::string& title, int row) { return GetItemStyle(column, title, row); });
    list->SetExtendedStyle(LVS_EX_AUTOSIZECOLUMNS | LVS_EX_AUTOCHECKSELECT | LVS_EX_DOUBLEBUFFER |
                           LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
    // Children of a hidden window take no room: arrange again once the window shows.
    AddMessageHandler(WM_SHOWWINDOW, [this](HWND, WPARAM shown, LPARAM, LRESULT&) {
        if (shown != 0) {
            // WM_SHOWWINDOW arrives before the window is actually visible, so arranging right here
            // would still find hidden children. The update is queued, and the posted message gets
            // the queue run afterwards.
            GetDispatchQueue().Push([this] { (*m_mainLayout)->Update(); });
            PostMessageW(m_window, ::UI::WM_USER_DISPATCH, 0, 0);
        }
        return false;
    });
    (*m_mainLayout)->Update();
}

// Gives -1 for an unknown name; RowColor copes with that value.
int StatisticsControlImpl::GetRowOf(const std::string& name) const {
    const auto found = m_rowOfName.find(name);
    return found == m_rowOfName.end() ? -1 : found->second;
}

// A name without a type gives 0 and no error, so OnItemChanged, OnContextMenu and SelectionSets
// also look in m_categoryValues before they treat a row as text.
int StatisticsControlImpl::CategoryType(const std::string& name) const {
    const auto found = m_categoryTypes.find(name);
    return found == m_categoryTypes.end() ? 0 : found->second;
}

// Clear leaves m_selectionOrder as it is, so that list can hold names with no row. ApplyFilters
// and UpdateCharts pass it through this test before they use it.
bool StatisticsControlImpl::IsKnown(const std::string& name) const {
    return m_rowOfName.count(name) != 0 && (IsNumeric(name) || m_categoryValues.count(name) != 0);
}

// Computes the statistics of a name the first time they are needed and takes it off the due set,
// so later calls return at once. It uses all stored values, not the filtered ones. Being const, it
// writes only to caches.
void StatisticsControlImpl::EnsureStatistics(const std::string& name) const {
    if (m_statisticsDue.erase(name) == 0)
        return;
    if (const auto values = m_numericValues.find(name); values != m_numericValues.end())
        RecordStatistics(name, values->second);
}

const std::unordered_map<std::string, std::unordered_map<std::string, double>>&
StatisticsControlImpl::GetStatistics() const {
    // The names are copied first because EnsureStatistics erases from m_statisticsDue, which would
    // invalidate an iterator walking that set.
    const std::vector<std::string> due(m_statisticsDue.begin(), m_statisticsDue.end());
    for (const std::string& name : due)
        EnsureStatistics(name);
    return m_statistics;
}

// Shared by EnsureStatistics, which passes all values, and RecomputeStatistics, which passes the
// filtered ones; the last call wins. The keys are translated captions, so GetItemText can look a
// cell up by its column title.
void StatisticsControlImpl::RecordStatistics(const std::string& name, const std::vector<double>& values) const {
    // NaN stands for a row that has no number, as GroupValues writes it, and must not enter the
    // statistics.
    const View view(values.begin(), values.end(), NanPolicy::Skip);
    const double count = view.Count(), sum = view.Sum(), variance = view.Variance();
    const double std = variance == 0.0 ? 0.0 : std::sqrt(variance);
    auto& entry = m_statistics[name];
    entry.clear();
    // With no values, such as after a filter that rejects every row, the mean is 0 instead of 0 /
    // 0.
    entry[m_texts.Translate("Mean")] = count != 0.0 ? sum / count : 0.0;
    entry[m_texts.Translate("Median")] = view.Percentile(0.5);
    entry[m_texts.Translate("Mode")] = view.Mode();
    entry[m_texts.Translate("Variance")] = variance;
    entry[m_texts.Translate("Std")] = std;
    entry[m_texts.Translate("StdErr")] = std / std::sqrt(count);
    entry[m_texts.Translate("Minimum")] = view.Minimum();
    entry[m_texts.Translate("Maximum")] = view.Maximum();
    entry[m_texts.Translate("Sum")] = sum;
    entry[m_texts.Translate("Skewness")] = view.Skewness();
    entry[m_texts.Translate("Kurtosis")] = view.Kurtosis();
    entry[m_texts.Translate("Samples")] = count;
}

void StatisticsControlImpl::AddRowName(const std::string& name) {
    // A name added again keeps its row: a second row number would outgrow the table.
    if (m_rowOfName.count(name) != 0)
        return;
    // The next row is the number of names so far, and single rows are never removed, so rows run
    // from 0 without gaps. SetItemCount and the loop over every row in OnItemChanged depend on
    // that.
    const int row = static_cast<int>(m_rowNames.size());
    m_rowOfName[name] = row;
    m_rowNames[row] = name;
}

// Must run after the value and type maps are updated, since the group of each row is worked out
// from them here. Before InitControls there is no list and the call does nothing, so attributes
// can be stored early.
void StatisticsControlImpl::RefreshRowCount() {
    if (!m_listView)
        return;
    auto& list = *m_listView;
    list->SetItemCount(static_cast<int>(m_rowNames.size()));
    // The rows of a list that keeps its items show only in the group they are put in.
    for (const auto& [row, name] : m_rowNames) {
        LVITEMW item{};
        item.mask = LVIF_GROUPID;
        item.iItem = row;
        item.iGroupId = IsNumeric(name) ? 1 : CategoryType(name) == CategoryDateTime ? 2 : 3;
        SendMessageW(list.GetHandle(), LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
}

void StatisticsControlImpl::AddNumericAttribute(const std::string& name, const std::string& unit,
                                                const std::vector<double>& values, double minimum, double maximum,
                                                int bins, int kind) {
    // A name is of one kind: a numeric attribute replaces a category one of that name.
    m_categoryValues.erase(name);
    m_categoryTypes.erase(name);
    m_numericValues[name] = values;
    m_units[name] = unit;
    // Described when the table first shows the row (a refill's update recomputes the selected ones).
    m_statistics.erase(name);
    m_statisticsDue.insert(name);
    AddRowName(name);
    // The maximum comes before the minimum here, the reverse of the parameter order. Both are
    // doubles, so a swap would compile without a word.
    m_histogramSettings[name] = {kind, bins, maximum, minimum};
    m_valueTable.Reset(); // the next update reads the new values
    RefreshRowCount();
}

void StatisticsControlImpl::AddCategoryAttribute(const std::string& name, const Categories& values, int typeCode) {
    m_numericValues.erase(name);
    m_units.erase(name);
    m_histogramSettings.erase(name);
    m_categoryValues[name] = values;
    m_categoryTypes[name] = typeCode;
    m_statisticsDue.erase(name);
    auto& entry = m_statistics[name];
    entry.clear();
    // Counts the distinct texts, not the objects: "a" held by 5 objects and "b" by 3 gives 2.
    entry[m_texts.Translate("Samples")] = static_cast<double>(values.size());
    AddRowName(name);
    m_valueTable.Reset();
    RefreshRowCount();
    if (m_listView)
        (*m_listView)->RedrawAllItems();
}

void StatisticsControlImpl::Clear() {
    // The selection order and both filters are not cleared. Attributes added again under the same
    // names are therefore picked up where they were, and names that do not return are screened out
    // by IsKnown.
    m_numericValues.clear();
    m_categoryValues.clear();
    m_categoryTypes.clear();
    m_rowNames.clear();
    m_rowOfName.clear();
    m_statistics.clear();
    m_statisticsDue.clear();
    m_units.clear();
    m_histogramSettings.clear();
    // The table and its groups go too, so the next update reads the attributes added next.
    m_valueTable.Reset();
    m_columnOf.clear();
    m_groups.clear();
    m_groupIndices.clear();
    RefreshRowCount();
    for (auto& [button, plot] : m_charts) {
        plot->GetPlot()->ClearSeries();
        InvalidateRect(plot->GetHandle(), nullptr, FALSE);
    }
}

std::vector<std::string> StatisticsControlImpl::GetSelectedAttributeNames() {
    // Starts with the names in the order they were selected, then adds rows the list reports as
    // selected but for which no selection event has been recorded, without repeating a name.
    std::vector<std::string> names = m_selectionOrder;
    if (!m_listView)
        return names;
    for (int row : (*m_listView)->GetSelectedItems()) {
        const auto found = m_rowNames.find(row);
        if (found != m_rowNames.end() && std::find(names.begin(), names.end(), found->second) == names.end())
            names.push_back(found->second);
    }
    return names;
}

std::optional<std::string> StatisticsControlImpl::GetItemText(int, const std::string& title, int row) const {
    if (title == "#")
        return std::to_string(row + 1);
    const auto found = m_rowNames.find(row);
    if (found == m_rowNames.end())
        return std::string();
    const std::string& name = found->second;
    // The list asks for text when it shows a row, so this is where deferred statistics get
    // computed. It has to come before the lookup in m_statistics below.
    EnsureStatistics(name);
    if (title == m_texts.Translate("Name"))
        return name;
    if (title == m_texts.Translate("Type")) {
        if (IsNumeric(name))
            return m_texts.Translate("Number");
        return m_texts.Translate(CategoryType(name) == CategoryDateTime ? "DateTime" : "Text");
    }
    const auto statistics = m_statistics.find(name);
    if (statistics == m_statistics.end())
        return std::string();
    const auto value = statistics->second.find(title);
    if (value == statistics->second.end())
        return std::string();
    return Core::StringFormat("%f", value->second);
}

std::optional<::UI::ListViewItemStyle> StatisticsControlImpl::GetItemStyle(int column, const std::string&,
                                                                           int row) const {
    // Only the "#" column is coloured; the others keep the list's own style.
    if (column != 0)
        return std::nullopt;
    const auto found = m_rowNames.find(row);
    if (found == m_rowNames.end())
        return std::nullopt;
    ::UI::ListViewItemStyle style;
    style.textColor = AttributeTextColor(found->second);
    style.backgroundColor = AttributeColor(found->second);
    return style;
}

namespace {

// The colour of row r (mod 18) of an 18-colour map: the first slot at or past r / 18, so that
// every row gets its own colour (rounding down gives rows 0 and 1 the first one).
Geometry::Color4<float> RowColor(const ZR::Data::ColorMap& map, int row) {
    // In C++ the remainder keeps the sign of the dividend, so adding 18 brings it back into range:
    // the -1 of an unknown name gives 17. Row 19 gives 1, and ceil(255 / 18) picks slot 15.
    const int r = ((row % 18) + 18) % 18;
    return map.GetSlot(static_cast<std::int32_t>(std::ceil(255.0 * r / 18.0)));
}

} // namespace

Geometry::Color4<float> StatisticsControlImpl::AttributeColor(const std::string& name) const {
    return RowColor(m_backgroundColors, GetRowOf(name));
}

Geometry::Color4<float> StatisticsControlImpl::AttributeTextColor(const std::string& name) const {
    return RowColor(m_textColors, GetRowOf(name));
}

// Keeps m_selectionOrder and the category filter in step with the list, then asks for one update.
// Selecting a text attribute adds a clause for it; deselecting any attribute rebuilds the filter
// from the text attributes still selected.
void StatisticsControlImpl::OnItemChanged(int row, bool selected) {
    if (row < 0) {
        // A change of every row at once.
        for (int each = 0; each < static_cast<int>(m_rowNames.size()); ++each)
            OnItemChanged(each, selected);
        return;
    }
    const auto found = m_rowNames.find(row);
    if (found == m_rowNames.end())
        return;
    const std::string name = found->second;
    const auto at = std::find(m_selectionOrder.begin(), m_selectionOrder.end(), name);
    if (selected) {
        // The list can report a row that is already recorded. Such a repeat must neither move the
        // name nor add a second clause to the filter.
        if (at == m_selectionOrder.end()) {
            m_selectionOrder.push_back(name);
            if (m_categoryValues.count(name) != 0 && CategoryType(name) == CategoryText)
                AddCategoryToFilter(name);
        }
    } else if (at != m_selectionOrder.end()) {
        m_selectionOrder.erase(at);
        std::vector<std::string> numeric, text, dateTime;
        // Reads the list's current selection, so the deselected row must already be gone from it.
        // Otherwise that row's clause would be carried over into the rebuilt filter.
        SelectionSets(numeric, text, dateTime);
        auto rebuilt = ZR::Spatial::Shape::CreateEmptyFilter();
        for (const std::string& attribute : text) {
            std::vector<std::string> admitted;
            std::unordered_set<std::string> seen;
            // The operands are taken from the old filter, not from all texts of the attribute, so
            // a choice made in the filter dialog survives when another row is deselected.
            AdmittedTexts(m_categoryFilter.GetRaw(), attribute, admitted, seen);
            // An attribute with no operands in the old filter gets no clause, so it does not
            // restrict the rows.
            if (admitted.empty())
                continue;
            std::vector<::Data::Variant> operands;
            for (const std::string& value : admitted)
                operands.push_back(::Data::Variant::FromString(value));
            auto clause = CreateFilter(attribute, operands);
            if (HasCondition(rebuilt))
                AppendAnd(rebuilt, clause);
            else
                rebuilt = clause;
        }
        m_categoryFilter = rebuilt;
    }
    // One posted update serves a whole burst of changes: when 50 rows are selected at once, the
    // first call posts and the other 49 find the flag set.
    if (!m_refreshPending)
        PostUpdate();
}

// The name must be in m_categoryValues, since at() throws otherwise. The new clause lists every
// text of the attribute, so at first it rejects only objects that hold none of them.
void StatisticsControlImpl::AddCategoryToFilter(const std::string& name) {
    std::vector<::Data::Variant> operands;
    for (const std::string& text : OrderedTexts(m_categoryValues.at(name)))
        operands.push_back(::Data::Variant::FromString(text));
    auto clause = CreateFilter(name, operands);
    if (HasCondition(m_categoryFilter))
        AppendAnd(m_categoryFilter, clause);
    else
        m_categoryFilter = clause;
}

void StatisticsControlImpl::PostUpdate() {
    m_refreshPending = true;
    auto dispatcher = Core::MakeObject<Platform::Threading::impl::ThreadDispatcher>();
    const auto life = GetLife();
    // Runs later from the dispatcher, when the control may already be gone, so nothing of this may
    // be read before the life check.
    dispatcher->Post([this, life] {
        if (!life->Alive)
            return;
        // Cleared before the work starts. A change made during the update can then post another
        // one, and an exception cannot leave the flag set, which would block every later update.
        m_refreshPending = false;
        try {
            UpdateCharts();
        } catch (const std::exception& error) {
            Platform::Logger::Log(6, "ZR::UI::Components::impl::StatisticsControlImpl::UpdateCharts", __FILE__,
                                  __LINE__, error.what());
        }
    });
}

void StatisticsControlImpl::OnContextMenu(::UI::ContextMenu menu, int row) {
    if (row < 0)
        return;
    const auto found = m_rowNames.find(row);
    if (found == m_rowNames.end())
        return;
    // Rows that are not text, date-time ones included, open the numeric filter. The menu item
    // keeps this flag and not the row, so it still works if the rows change while the menu is
    // open.
    const bool text = m_categoryValues.count(found->second) != 0 && CategoryType(found->second) == CategoryText;
    menu->AddItem("Set Filter", [this, text] {
        if (text)
            EditCategoryFilter();
        else
            EditNumericFilter();
    });
}

// Offers all text attributes, not just the selected ones. The update is posted after the dialog
// returns, whether or not the filter was changed.
void StatisticsControlImpl::EditCategoryFilter() {
    std::map<std::string, std::vector<std::string>> categories;
    for (const auto& [name, values] : m_categoryValues)
        if (CategoryType(name) == CategoryText)
            categories[name] = OrderedTexts(values);
    ZR::UI::Dialogs::SetNominalFilter(categories, m_categoryFilter);
    if (!m_refreshPending)
        PostUpdate();
}

void StatisticsControlImpl::EditNumericFilter() {
    std::vector<std::string> columns;
    for (const auto& [name, values] : m_numericValues)
        columns.push_back(name);
    ZR::UI::Dialogs::SetNumericFilter(columns, m_numericFilter);
    if (!m_refreshPending)
        PostUpdate();
}

void StatisticsControlImpl::SelectionSets(std::vector<std::string>& numeric, std::vector<std::string>& text,
                                          std::vector<std::string>& dateTime) {
    numeric.clear();
    text.clear();
    dateTime.clear();
    if (!m_listView)
        return;
    // The sets follow the order in which the list reports its rows, while m_selectionOrder follows
    // the order of selection. That is why m_numeric[0] need not be the numeric attribute selected
    // first.
    for (int row : (*m_listView)->GetSelectedItems()) {
        const auto found = m_rowNames.find(row);
        if (found == m_rowNames.end())
            continue;
        const std::string& name = found->second;
        if (IsNumeric(name))
            numeric.push_back(name);
        else if (m_categoryValues.count(name) != 0 && CategoryType(name) == CategoryDateTime)
            dateTime.push_back(name);
        else if (m_categoryValues.count(name) != 0 && CategoryType(name) == CategoryText)
            text.push_back(name);
    }
}

// Puts all attributes into one table with a row for each object, so that a filter can test any of
// them. Numeric attributes take the first columns and category attributes the rest.
void StatisticsControlImpl::BuildValueTable() {
    m_columnOf.clear();
    Core::Ptr<::Data::Interfaces::ITable> table;
    Core::CallChecked([&](Core::IErrorCode** error) { return Data_CreateTable(table.GetAddressOf(), error); });
    std::size_t n = 0;
    if (!m_numericValues.empty()) {
        // The first numeric attribute sets the number of rows. With 3 rows, an attribute of 5
        // values loses its last two, and one of 2 values leaves its last cell as a default
        // Variant.
        n = m_numericValues.begin()->second.size();
    } else if (!m_categoryValues.empty()) {
        // Without numeric attributes, the row count is the sum of the first category attribute's
        // counts, with negative counts taken as 0.
        for (const auto& [text, count] : m_categoryValues.begin()->second)
            n += static_cast<std::size_t>(std::max(count.count, 0));
    }
    std::vector<std::string> names;
    for (const auto& [name, values] : m_numericValues)
        names.push_back(name);
    for (const auto& [name, values] : m_categoryValues)
        names.push_back(name);
    for (std::size_t c = 0; c < names.size(); ++c) {
        table->AddColumn(names[c].c_str());
        m_columnOf[names[c]] = static_cast<int>(c);
    }
    const std::size_t columns = names.size();
    // Cells lie row by row: with 3 columns, row 2 of column 1 is at 2 * 3 + 1 = 7. The loops below
    // must walk the maps in the same order as the names above, or values land under the wrong
    // column.
    std::vector<::Data::Variant> cells(n * columns);
    std::size_t c = 0;
    for (const auto& [name, values] : m_numericValues) {
        for (std::size_t i = 0; i < n && i < values.size(); ++i)
            cells[i * columns + c] = ::Data::Variant(values[i]);
        ++c;
    }
    for (const auto& [name, values] : m_categoryValues) {
        for (const auto& [text, count] : values) {
            const ::Data::Variant cell = ::Data::Variant::FromString(text);
            // Positions are object numbers and so row numbers. Those outside the table are
            // dropped, because they would write past the end of cells.
            for (int position : count.positions)
                if (position >= 0 && static_cast<std::size_t>(position) < n)
                    cells[static_cast<std::size_t>(position) * columns + c] = cell;
        }
        ++c;
    }
    Core::Ptr<::Data::Interfaces::IVariantList> row;
    Data_CreateVariantList(row.GetAddressOf());
    for (std::size_t i = 0; i < n; ++i) {
        row->Clear();
        for (std::size_t k = 0; k < columns; ++k)
            row->Add(&cells[i * columns + k]);
        table->AddRowWithValues(row.GetRaw());
    }
    m_valueTable = table;
}

void StatisticsControlImpl::ApplyFilters() {
    // The Add methods and Clear reset the table, so new data is read here on the next update. A
    // table without rows is built again each time.
    if (!m_valueTable || m_valueTable->GetRowCount() == 0)
        BuildValueTable();
    SelectionSets(m_numeric, m_text, m_dateTime);
    std::vector<std::string> order;
    for (const std::string& name : m_selectionOrder)
        if (IsKnown(name))
            order.push_back(name);
    // With nothing usable selected, the groups and statistics of the previous update stay as they
    // were; only the three selection sets are new.
    if (order.empty())
        return;
    const auto firstOf = [&](const std::vector<std::string>& set) {
        for (const std::string& name : order)
            if (std::find(set.begin(), set.end(), name) != set.end())
                return name;
        throw std::runtime_error(NoMatch);
    };
    // The later tests overrule the earlier ones: text wins over numeric, numeric over date-time,
    // and within a kind the attribute selected first wins. Selecting a date, then a price, then a
    // city groups by the city.
    std::string group = order[0];
    if (!m_dateTime.empty())
        group = firstOf(m_dateTime);
    if (!m_numeric.empty())
        group = firstOf(m_numeric);
    if (!m_text.empty())
        group = firstOf(m_text);

    // The empty expression admits every row.
    const bool anyComparison =
        std::any_of(m_numericFilter.Tokens.begin(), m_numericFilter.Tokens.end(),
                    [](const auto& token) { return token.Kind == ZR::Spatial::Shape::RuleTokenKind::Comparison; });
    Core::Ptr<ZR::Interfaces::IFilter> filter =
        anyComparison ? m_numericFilter.ToFilter() : ZR::Spatial::Shape::CreateEmptyFilter();
    const Core::Ptr<ZR::Interfaces::IFilter> categories = EffectiveCategoryFilter();
    // The category filter goes under the numeric one, so a row must pass both. Without a numeric
    // condition it is used alone.
    if (HasCondition(filter))
        AppendAnd(filter, categories);
    else
        filter = categories;
    m_groups.clear();
    m_groupIndices.clear();
    if (m_valueTable->GetRowCount() > 0) {
        std::optional<std::string> sort;
        if (!m_dateTime.empty())
            sort = m_dateTime[0];
        m_groups = CollectRows(m_valueTable, filter, ::Data::Variant::FromString(group), sort);
    }
    m_groupIndices.clear();
    // Entry g holds the table row numbers of m_groups[g]. The two vectors must stay parallel,
    // since GroupValues finds its indices by the group's place in m_groups.
    for (const RowGroup& each : m_groups) {
        std::vector<int>& indices = m_groupIndices.emplace_back();
        indices.reserve(each.rows.size());
        for (const auto& row : each.rows)
            indices.push_back(static_cast<int>(row->GetIndex()));
    }
    RecomputeStatistics();
}

// Tells whether a clause, looked at without its AND children, lets every row through. Any doubt
// gives false, which only means that the filter is applied in the normal way.
bool StatisticsControlImpl::AdmitsEveryObject(ZR::Interfaces::IFilter* clause) const {
    const char* field = clause->GetFieldName();
    if (field == nullptr || clause->IsNegated() || clause->GetOperator() != 11)
        return false;
    const auto attribute = m_categoryValues.find(field);
    if (attribute == m_categoryValues.end() || !m_valueTable)
        return false;
    Core::Ptr<::Data::Interfaces::IObjectList> children;
    if (!clause->GetOrFilters(children.GetAddressOf(), nullptr) || children.IsEmpty() || children->GetCount() != 0)
        return false;
    // The clause's own operands (its AND children are looked at apart).
    std::unordered_set<std::string> seen;
    Core::Ptr<::Data::Interfaces::IVariantList> values;
    if (!clause->GetValues(values.GetAddressOf(), nullptr) || values.IsEmpty())
        return false;
    for (std::size_t i = 0; i < values->GetCount(); ++i) {
        ::Data::Variant value;
        values->GetAt(i, &value);
        seen.insert(value.ToString());
    }
    const auto n = static_cast<std::size_t>(m_valueTable->GetRowCount());
    std::vector<bool> covered(n, false);
    std::size_t count = 0;
    for (const auto& [text, holders] : attribute->second) {
        // A text that the clause does not list could belong to a row it rejects, so one such text
        // settles the answer.
        if (seen.count(text) == 0)
            return false;
        for (int position : holders.positions)
            if (position >= 0 && static_cast<std::size_t>(position) < n &&
                !covered[static_cast<std::size_t>(position)]) {
                covered[static_cast<std::size_t>(position)] = true;
                ++count;
            }
    }
    // Each row is counted once even if several texts hold it. With 3 rows, "a" at {0, 2} and "b"
    // at {1} give 3 and true; without "b" row 1 stays uncovered and the result is false.
    return count == n;
}

Core::Ptr<ZR::Interfaces::IFilter> StatisticsControlImpl::EffectiveCategoryFilter() const {
    // Clauses that list every text of an attribute whose every object holds one keep every
    // row: without them the rows need not be read at all.
    if (!HasCondition(m_categoryFilter) || !AdmitsEveryObject(m_categoryFilter.GetRaw()))
        return m_categoryFilter;
    Core::Ptr<::Data::Interfaces::IObjectList> children;
    if (!m_categoryFilter->GetAndFilters(children.GetAddressOf(), nullptr) || children.IsEmpty())
        return m_categoryFilter;
    // The root clause has passed already; each AND child must pass too, because a single one that
    // rejects a row makes the whole filter necessary.
    for (std::size_t i = 0; i < children->GetCount(); ++i) {
        Core::IObject* child = children->GetAt(i);
        if (child == nullptr || !AdmitsEveryObject(Core::Ptr<ZR::Interfaces::IFilter>(child).GetRaw()))
            return m_categoryFilter;
    }
    // Only the filter for this pass is empty. m_categoryFilter keeps its clauses, which the filter
    // dialog and the rebuild in OnItemChanged still need.
    return ZR::Spatial::Shape::CreateEmptyFilter();
}

void StatisticsControlImpl::RecomputeStatistics() {
    for (const std::string& name : m_numeric) {
        const std::vector<double> values = FilteredValues(name);
        // Taken off the due set so that EnsureStatistics does not later replace these filtered
        // results with those of all values.
        m_statisticsDue.erase(name);
        RecordStatistics(name, values);
        const View view(values.begin(), values.end(), NanPolicy::Skip);
        auto& settings = m_histogramSettings[name];
        // The histogram range shrinks to the values that passed the filters and replaces the
        // limits given to AddNumericAttribute; kind and bins stay.
        settings.minimum = view.Minimum();
        settings.maximum = view.Maximum();
    }
    if (m_listView)
        (*m_listView)->RedrawAllItems();
}

std::vector<double> StatisticsControlImpl::GroupValues(const RowGroup& group, const std::string& name) const {
    // Row i of the value table holds value i of every numeric attribute: read the values, not
    // the cells. Text and date-time cells are no numbers.
    std::vector<double> values;
    const auto numeric = m_numericValues.find(name);
    // The group's number comes from its address, so the argument must be an element of m_groups
    // itself. A copy would give a meaningless index.
    const auto g = static_cast<std::size_t>(&group - m_groups.data());
    if (g >= m_groupIndices.size()) {
        values.assign(group.rows.size(), std::numeric_limits<double>::quiet_NaN());
        return values;
    }
    const std::vector<int>& indices = m_groupIndices[g];
    values.reserve(indices.size());
    // Each row yields exactly one value, NaN where there is none, so the results for two
    // attributes match entry by entry. Indices {4, 0} over the values 10, 11, 12, 13, 14 give 14,
    // 10.
    for (int index : indices)
        values.push_back(numeric != m_numericValues.end() && index >= 0 &&
                                 static_cast<std::size_t>(index) < numeric->second.size()
                             ? numeric->second[static_cast<std::size_t>(index)]
                             : std::numeric_limits<double>::quiet_NaN());
    return values;
}

// Joins the groups one after another, so the values come in group order and not in table order.
std::vector<double> StatisticsControlImpl::FilteredValues(const std::string& name) const {
    std::vector<double> values;
    for (const RowGroup& group : m_groups) {
        const std::vector<double> part = GroupValues(group, name);
        values.insert(values.end(), part.begin(), part.end());
    }
    return values;
}

std::string StatisticsControlImpl::CategoryLabel(const std::string& attribute, const std::string& text) const {
    if (CategoryType(attribute) != CategoryDateTime)
        return text;
    // A text that cannot be read as a date is shown unchanged, so one bad value does not stop the
    // drawing.
    try {
        return FormatDateTimeLabel(::Data::DateTime::FromIso8601(text));
    } catch (const std::exception&) {
        return text;
    }
}

void StatisticsControlImpl::ShowChart(int index) {
    if (index < 0 || index >= static_cast<int>(m_charts.size()))
        return;
    // All plots are hidden and taken out of the layout first, so just one takes up the space below
    // the table. The released buttons show which chart was left.
    for (auto& [button, plot] : m_charts) {
        plot->Show(SW_HIDE);
        SendMessageW(button.GetHandle(), BM_SETSTATE, 0, 0);
        (*m_contentLayout)->RemoveWindow(plot->GetHandle());
    }
    auto& [button, plot] = m_charts[static_cast<std::size_t>(index)];
    plot->Show(SW_SHOW);
    // Keeps the button drawn as pressed to mark the current chart, until the loop above releases
    // it.
    SendMessageW(button.GetHandle(), BM_SETSTATE, 4, 0);
    (*m_contentLayout)->AddWindowSized(plot->GetHandle(), ::UI::Weight, 1.0);
    (*m_mainLayout)->Update();
}

void StatisticsControlImpl::UpdateCharts() {
    ++m_updateCount;
    // Must come first: it fills m_numeric, m_text, m_dateTime and the groups that the charts below
    // are drawn from.
    ApplyFilters();
    std::vector<std::string> order;
    for (const std::string& name : m_selectionOrder)
        if (IsKnown(name))
            order.push_back(name);
    if (order.empty()) {
        m_charts[0].first->Enable(false);
    } else {
        // A selection of dates alone has nothing to count, so chart 0 is left as it is. Otherwise
        // the first numeric attribute gets a histogram, or else the text attribute selected first
        // gets its counts.
        const bool allDates = std::all_of(order.begin(), order.end(), [&](const std::string& name) {
            return !IsNumeric(name) && CategoryType(name) == CategoryDateTime;
        });
        if (!allDates) {
            if (!m_numeric.empty()) {
                DrawHistogram(m_numeric[0]);
            } else {
                const auto text = std::find_if(order.begin(), order.end(), [&](const std::string& name) {
                    return !IsNumeric(name) && CategoryType(name) == CategoryText;
                });
                if (text == order.end())
                    throw std::runtime_error(NoMatch);
                DrawCategoryCounts(*text);
            }
        }
    }
    const std::string text = m_text.empty() ? std::string() : m_text[0];
    // Sums, means and box plots split numeric values by the texts of one attribute, so charts 1 to
    // 3 need both kinds selected and are disabled together.
    if (!m_text.empty() && !m_numeric.empty()) {
        DrawCategorySums(m_numeric, text);
        DrawCategoryMeans(m_numeric, text);
        DrawBoxPlots(m_numeric, text);
    } else {
        DisableChart(1);
        DisableChart(2);
        DisableChart(3);
    }
    DrawScatter();
    // The time series needs values and a time axis. The axis is m_dateTime[0], the same attribute
    // by which ApplyFilters has the rows sorted.
    if (!m_dateTime.empty() && !m_numeric.empty())
        DrawTimeSeries(m_numeric, m_dateTime[0]);
    else
        DisableChart(5);
}

} // namespace impl

StatisticsControl::StatisticsControl(const std::string& title, int width, int height,
                                     const Graphics::GraphicsInfrastructure& infrastructure,
                                     const Graphics::GraphicsDevice& device, const Graphics::DeviceContext& context,
                                     const std::string& language)
    : m_control(Core::MakeObject<impl::StatisticsControlImpl>(infrastructure, device, context, language)) {
    // Runs only once m_control owns the finished object, as InitControls makes counted pointers to
    // it and hands out its life object.
    m_control->Initialize(title, width, height);
}

} // namespace ZR::UI::Components
