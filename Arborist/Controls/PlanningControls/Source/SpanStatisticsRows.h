#pragma once

// What the span statistics dialog and the feature statistics window show, computed from the
// span features before any window exists.

#include <UI/ListView.h>
#include <ZR/Api/Spatial/Shape.h>
#include <ZR/UI/Components/StatisticsControlImpl.h>
#include <ZR/UI/Components/StatusBarD2D.h>

#include <Tarsel/Modules/Assessment/Risk/SpanFeatures.h>
#include <Tarsel/Modules/Assessment/Risk/YearFeatures.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Arb::Controls::impl {

using Tarsel::Modules::Assessment::Risk::YearFeatures;
using Tarsel::Modules::Assessment::Risk::impl::SpanFeaturesImpl;

struct TableColumn {
    const char* Header;
    int Width;
};

// The fifteen columns of the year table and the four of the restriction table.
const std::vector<TableColumn>& YearColumns();
const std::vector<TableColumn>& RestrictionColumns();

inline constexpr const char* HighVegetationGroup = "🌳 Visoka vegetacija";
inline constexpr const char* MediumVegetationGroup = "🌾 Srednja vegetacija";
inline constexpr const char* ComputingText = "⛔ Računam preseke z omejitvami";

// The 0.75-quantiles of the record's canopy and risk heights.
double CanopyHeight(const YearFeatures& record);
double RiskHeight(const YearFeatures& record);

// One cell of the year table; the consent flag is the span's, the same in every row.
std::string YearCellText(const YearFeatures& record, int column, bool needsConsent);
// Its colours: none in columns 0 and 1, the growth and threat colours in 2 and 3, and from 4
// on the threatened background when the risk height is above 0.
std::optional<UI::ListViewItemStyle> YearCellStyle(const YearFeatures& record, int column);

// One cell of the restriction table: the shape's display text, then its three areas (empty
// while not computed or when 0).
std::string RestrictionCellText(const SpanFeaturesImpl& features, int row, int column);
// The position of the restriction layer that owns the row's shape in the span's layer list;
// -1 for a shape of no listed layer.
int RestrictionGroupOf(const SpanFeaturesImpl& features, int row);

// The status bar's items in order: name, text and width; the last one is the computing item.
// A span or power line without an attribute read here throws the shape layer's error.
struct StatusItem {
    std::string Name;
    std::string Text;
    int Width;
};
std::vector<StatusItem> SpanStatusItems(const SpanFeaturesImpl& features);
// The length of the first part of a line (0 without points), in map units.
double FirstPartLength(const ZR::Spatial::Shape::ShapeObject& shape);

// One numeric statistic of the feature statistics window, as it is added.
struct NumericStatistic {
    std::string Name;
    std::string Unit;
    std::vector<double> Values;
    double Minimum;
    double Maximum;
    int Bins;
    int Decimals;
};
// The statistics of the pooled tables in their order: canopy and risk always, trees when
// there is a tree row, each cost column whose sum is not 0.
std::vector<NumericStatistic> FeatureStatistics(const std::vector<YearFeatures>& records);
// The canopy rows by year: the year in decimal, the count and the pooled row indices.
ZR::UI::Components::impl::StatisticsControlImpl::Categories YearCategories(const std::vector<YearFeatures>& records);

// The dialog's parts, handed to the hook just before its modal loop (tests drive it).
struct SpanStatsProbe {
    HWND Dialog = nullptr;
    class UI::ListView* Years = nullptr;
    class UI::ListView* Restrictions = nullptr;
    ZR::UI::Components::StatusBarD2D StatusBar;
    HWND HighButton = nullptr;
    HWND MediumButton = nullptr;
};
void SetSpanStatsHook(std::function<void(const SpanStatsProbe&)> hook);
// Called with the statistics window just before its modal loop; null removes it.
void SetFeatureStatisticsHook(std::function<void(ZR::UI::Components::impl::StatisticsControlImpl&)> hook);

} // namespace Arb::Controls::impl
