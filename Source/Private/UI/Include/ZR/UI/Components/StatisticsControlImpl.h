#pragma once

// The attribute statistics window: one table row of descriptive statistics per attribute and
// six charts of the selected attributes (histogram or category counts, sums and means per
// category, box plots, scatter, time series), narrowed by a category filter and a numeric query.

#include <UI/DynamicLayout.h>
#include <UI/HwndControl.h>
#include <UI/ListView.h>
#include <UI/Window.h>
#include <ZR/UI/Components/CanvasControls.h>

#include <ZR/Data/ColorMap.h>
#include <ZR/Interfaces/IFilter.h>
#include <ZR/Spatial/Rules/RuleSolver.h>
#include <ZR/UI/Components/StatisticsRows.h>
#include <ZR/UI/Components/TextTable.h>

#include <Core/Ptr.h>
#include <Data/DateTime.h>
#include <Data/Interfaces/ITable.h>
#include <Geometry/Color4.h>
#include <Graphics/GraphicsWrappers.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace ZR::UI::Components {

// The list class (its name is also a control kind of the framework).
using ListViewControl = class ::UI::ListView;

// The objects that hold one text of a category attribute: their number and their positions
// (0-based) in the caller's object list.
struct CategoryCount {
    int count = 0;
    std::vector<int> positions;
};

struct HistogramSettings {
    int kind = 0; // kept as the caller passes it
    int bins = 10;
    double maximum = 0.0;
    double minimum = 0.0;
};

inline constexpr int CategoryText = 19;
inline constexpr int CategoryDateTime = 20;

namespace impl {

class StatisticsControlImpl : public ::UI::impl::WindowImpl {
public:
    using Categories = std::unordered_map<std::string, CategoryCount>;

    StatisticsControlImpl(const Graphics::GraphicsInfrastructure& infrastructure,
                          const Graphics::GraphicsDevice& device, const Graphics::DeviceContext& context,
                          const std::string& language);
    ~StatisticsControlImpl() override;

    // Makes the top-level window and its controls; chart 0 is shown.
    void Initialize(const std::string& title, int width, int height);

    // Adding a name again replaces its data and keeps its row.
    void AddNumericAttribute(const std::string& name, const std::string& unit, const std::vector<double>& values,
                             double minimum, double maximum, int bins, int kind);
    void AddCategoryAttribute(const std::string& name, const Categories& values, int typeCode);
    // Removes every attribute with the value table and its groups; the selection order and
    // both filters stay.
    void Clear();
    std::vector<std::string> GetSelectedAttributeNames();

    // "hh:mm" of the value in the local time zone; with "\nyyyy-mm-dd" (local date) appended
    // when the value's own hour and minute are both 0. An empty value throws the null-pointer
    // access error of the date-time interface.
    static std::string FormatDateTimeLabel(const ::Data::DateTime& value);

    // The window's parts and steps, public for their owners and tests.
    const TextTable& GetTexts() const noexcept { return m_texts; }
    ListViewControl& GetListView() { return *m_listView; }
    const std::vector<std::pair<::UI::HwndControl, PlotControl>>& GetCharts() const noexcept { return m_charts; }
    const std::vector<std::string>& GetSelectionOrder() const noexcept { return m_selectionOrder; }
    const RowGroups& GetGroups() const noexcept { return m_groups; }
    // The statistics of every attribute (those of numeric attributes are computed when first asked for).
    const std::unordered_map<std::string, std::unordered_map<std::string, double>>& GetStatistics() const;
    const std::unordered_map<std::string, HistogramSettings>& GetHistogramSettings() const noexcept {
        return m_histogramSettings;
    }
    Core::Ptr<ZR::Interfaces::IFilter>& GetCategoryFilter() noexcept { return m_categoryFilter; }
    ZR::Spatial::Shape::RuleSolver& GetNumericFilter() noexcept { return m_numericFilter; }
    bool IsRefreshPending() const noexcept { return m_refreshPending; }
    int GetUpdateCount() const noexcept { return m_updateCount; }
    int GetRowOf(const std::string& name) const;

    std::optional<std::string> GetItemText(int column, const std::string& title, int row) const;
    std::optional<::UI::ListViewItemStyle> GetItemStyle(int column, const std::string& title, int row) const;
    void OnItemChanged(int row, bool selected);
    void OnContextMenu(::UI::ContextMenu menu, int row);
    void EditCategoryFilter();
    void EditNumericFilter();
    void UpdateCharts();
    void ShowChart(int index);
    Geometry::Color4<float> AttributeColor(const std::string& name) const;
    Geometry::Color4<float> AttributeTextColor(const std::string& name) const;
    std::vector<double> FilteredValues(const std::string& name) const;
    std::string CategoryLabel(const std::string& attribute, const std::string& text) const;
    bool OnChartMouseMove(const PlotControl& control, int x, int y, bool showAlways, double toleranceX,
                          double toleranceY);

private:
    void InitTexts();
    void InitControls();
    void RecordStatistics(const std::string& name, const std::vector<double>& values) const;
    void EnsureStatistics(const std::string& name) const;
    bool AdmitsEveryObject(ZR::Interfaces::IFilter* clause) const;
    Core::Ptr<ZR::Interfaces::IFilter> EffectiveCategoryFilter() const;
    void AddRowName(const std::string& name);
    void RefreshRowCount();
    void PostUpdate();
    void AddCategoryToFilter(const std::string& name);
    void ApplyFilters();
    void BuildValueTable();
    void RecomputeStatistics();
    bool IsNumeric(const std::string& name) const { return m_numericValues.count(name) != 0; }
    int CategoryType(const std::string& name) const;
    bool IsKnown(const std::string& name) const;
    // N, T and D: the selected numeric, text and date-time attributes, in row order.
    void SelectionSets(std::vector<std::string>& numeric, std::vector<std::string>& text,
                       std::vector<std::string>& dateTime);
    std::vector<double> GroupValues(const RowGroup& group, const std::string& name) const;
    std::vector<double> CategoryPositions() const;

    void PrepareChart(int index);
    void DisableChart(int index);
    void FinishChart(int index);
    Core::Ptr<Graphics::Canvas::Plotting::impl::PlotSeriesImpl> MakeSeries(int chart, const std::string& name);
    void DrawHistogram(const std::string& name);
    void DrawCategoryCounts(const std::string& name);
    void DrawCategorySums(const std::vector<std::string>& numeric, const std::string& textAttribute);
    void DrawCategoryMeans(const std::vector<std::string>& numeric, const std::string& textAttribute);
    void DrawCategoryValues(int index, const std::vector<std::string>& numeric, const std::string& textAttribute,
                            bool means);
    void DrawBoxPlots(const std::vector<std::string>& numeric, const std::string& textAttribute);
    void DrawScatter();
    void DrawTimeSeries(const std::vector<std::string>& numeric, const std::string& dateAttribute);

    std::map<std::string, std::vector<double>> m_numericValues;
    std::map<std::string, Categories> m_categoryValues;
    std::map<std::string, int> m_categoryTypes;
    mutable std::unordered_map<std::string, std::unordered_map<std::string, double>> m_statistics;
    mutable std::unordered_set<std::string> m_statisticsDue; // numeric attributes not described yet
    std::unordered_map<int, std::string> m_rowNames;
    std::unordered_map<std::string, int> m_rowOfName;
    std::unordered_map<std::string, std::string> m_units;
    std::unordered_map<std::string, HistogramSettings> m_histogramSettings;
    std::optional<ListViewControl> m_listView;
    std::vector<std::pair<::UI::HwndControl, PlotControl>> m_charts;
    std::vector<std::string> m_selectionOrder;
    std::optional<::UI::StackLayout> m_mainLayout;
    std::optional<::UI::StackLayout> m_contentLayout;
    std::optional<::UI::StackLayout> m_buttonLayout;
    Graphics::GraphicsInfrastructure m_infrastructure;
    Graphics::GraphicsDevice m_device;
    Graphics::DeviceContext m_context;
    bool m_refreshPending = false;
    Core::Ptr<::Data::Interfaces::ITable> m_valueTable;
    std::unordered_map<std::string, int> m_columnOf;
    RowGroups m_groups;
    std::vector<std::vector<int>> m_groupIndices; // the table row of every grouped row
    Core::Ptr<ZR::Interfaces::IFilter> m_categoryFilter;
    ZR::Spatial::Shape::RuleSolver m_numericFilter{""};
    ZR::Data::ColorMap m_backgroundColors;
    ZR::Data::ColorMap m_textColors;
    TextTable m_texts;
    bool m_dark = false;
    int m_updateCount = 0;
    // The selection sets of the running update.
    std::vector<std::string> m_numeric, m_text, m_dateTime;
};

} // namespace impl

// The window made and initialised in one step.
class StatisticsControl {
public:
    StatisticsControl(const std::string& title, int width, int height,
                      const Graphics::GraphicsInfrastructure& infrastructure, const Graphics::GraphicsDevice& device,
                      const Graphics::DeviceContext& context, const std::string& language);
    impl::StatisticsControlImpl* operator->() const { return m_control.operator->(); }
    const Core::Ptr<impl::StatisticsControlImpl>& GetPtr() const noexcept { return m_control; }

private:
    Core::Ptr<impl::StatisticsControlImpl> m_control;
};

} // namespace ZR::UI::Components
