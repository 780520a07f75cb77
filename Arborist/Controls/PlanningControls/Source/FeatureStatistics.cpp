// The feature statistics window: the distributions of one vegetation class's yearly tables.

#include "SpanStatisticsRows.h"

#include <Arb/Controls/SpanStatistics.h>

#include <Data/ColumnStatistics.h>
#include <ZR/Data/Statistics.h>

#include <cmath>
#include <utility>

namespace Arb::Controls {

namespace impl {

namespace {

using Tarsel::Modules::Assessment::Risk::CostTable;
using Tarsel::Modules::Assessment::Risk::MeasureTable;
using Tarsel::Modules::Assessment::Risk::TreeTable;

// Merges the yearly feature records into four running tables, turns their columns into named
// numeric statistics, and shows those in a modal statistics window together with a breakdown by
// year. The AppendTable overloads do the merging row by row in record order, and FeatureStatistics
// then passes the merged columns to Statistic. YearCategories walks the same records in the same
// order, so the positions it hands out match the rows of the merged canopy table.
// ShowFeatureStatistics feeds both results to the control and calls the stored hook between
// showing the window and entering its modal loop.
void AppendTable(MeasureTable& target, const MeasureTable& source) {
    // Count drives the loop while at() checks the columns, so a column shorter than Count throws
    // std::out_of_range instead of reading past its end.
    for (std::size_t i = 0; i < source.Count; ++i)
        target.Append(source.Volume.at(i), source.Area.at(i), source.MaxHeight.at(i), source.MaxCX.at(i),
                      source.MaxCY.at(i), source.Year.at(i));
}

void AppendTable(TreeTable& target, const TreeTable& source) {
    for (std::size_t i = 0; i < source.Count; ++i)
        target.Append(source.CrownDiameter.at(i), source.Dbh.at(i), source.Height.at(i), source.Volume.at(i),
                      source.Year.at(i));
}

void AppendTable(CostTable& target, const CostTable& source) {
    // The six costs travel as one braced list, so their order alone decides which cost lands in
    // which column.
    for (std::size_t i = 0; i < source.Count; ++i)
        target.Append({source.MachineClearing.at(i), source.ManualClearing.at(i), source.ForestEdgeClearing.at(i),
                       source.Trimming.at(i), source.Grinding.at(i), source.Extraction.at(i)},
                      source.Year.at(i));
}

// Every value counts, NaN included, as the statistics window's own summaries do.
NumericStatistic Statistic(std::string name, std::string unit, const std::vector<double>& values, int decimals) {
    const ZR::Data::Statistics view(values.begin(), values.end(), ZR::Data::NanPolicy::Keep);
    // The 10 is the bin count, the same for all statistics; decimals is chosen by the caller, 2
    // for measurements and 0 for euro amounts.
    return {std::move(name), std::move(unit), values, view.Minimum(), view.Maximum(), 10, decimals};
}

} // namespace

std::vector<NumericStatistic> FeatureStatistics(const std::vector<YearFeatures>& records) {
    MeasureTable canopy, risk;
    TreeTable trees;
    CostTable costs;
    // Rows keep the order of the records and, within a record, of its tables; YearCategories
    // relies on this for its positions.
    for (const YearFeatures& record : records) {
        AppendTable(canopy, record.Chm);
        AppendTable(risk, record.Risk);
        AppendTable(trees, record.Trees);
        AppendTable(costs, record.Costs);
    }
    std::vector<NumericStatistic> statistics;
    statistics.push_back(Statistic("Vegetacija - Višina", "m", canopy.MaxHeight, 2));
    statistics.push_back(Statistic("Vegetacija - Površina", "m²", canopy.Area, 2));
    statistics.push_back(Statistic("Vegetacija - Volumen", "m³", canopy.Volume, 2));
    statistics.push_back(Statistic("Vegetacija - CX", "m", canopy.MaxCX, 2));
    statistics.push_back(Statistic("Vegetacija - CY", "m", canopy.MaxCY, 2));
    statistics.push_back(Statistic("Ogroženost - Višina", "m", risk.MaxHeight, 2));
    statistics.push_back(Statistic("Ogroženost - Površina", "m²", risk.Area, 2));
    statistics.push_back(Statistic("Ogroženost - Volumen", "m³", risk.Volume, 2));
    statistics.push_back(Statistic("Ogroženost - CX", "m", risk.MaxCX, 2));
    statistics.push_back(Statistic("Ogroženost - CY", "m", risk.MaxCY, 2));
    // Without trees the four tree entries are left out, whereas the ten canopy and risk entries
    // above are added even when their columns are empty.
    if (trees.Count > 0) {
        statistics.push_back(Statistic("Drevo - DBH", "m", trees.Dbh, 2));
        statistics.push_back(Statistic("Drevo - Premer krošnje", "m", trees.CrownDiameter, 2));
        statistics.push_back(Statistic("Drevo - Volumen stebla", "m³", trees.Volume, 2));
        statistics.push_back(Statistic("Drevo - Višina drevesa", "m", trees.Height, 2));
    }
    // The pointers refer to columns of the local costs table, which avoids copying them and holds
    // as long as they are used within this call.
    const std::pair<const char*, const std::vector<double>*> costColumns[] = {
        {"Stroški - Strojno čiščenje", &costs.MachineClearing},
        {"Stroški - Ročno čiščenje", &costs.ManualClearing},
        {"Stroški - Čiščenje gozdnega roba", &costs.ForestEdgeClearing},
        {"Stroški - Prirezovanje", &costs.Trimming},
        {"Stroški - Mletje lesa", &costs.Grinding},
        {"Stroški - Izvlek lesa", &costs.Extraction},
    };
    // A column of 0, 0, 0 is dropped, while 0, 120, 0 sums to 120 and gets an entry.
    for (const auto& [name, column] : costColumns) {
        // A sum that is not a number is not 0.
        if (Data::Statistics::Sum(*column) != 0.0)
            statistics.push_back(Statistic(name, "€", *column, 0));
    }
    return statistics;
}

// Counts canopy rows per year and records their positions. With a first record holding two rows of
// 2021 and a second holding rows of 2022 and 2021, "2021" gets count 3 and positions 0, 1, 3, and
// "2022" gets count 1 and position 2.
ZR::UI::Components::impl::StatisticsControlImpl::Categories YearCategories(const std::vector<YearFeatures>& records) {
    ZR::UI::Components::impl::StatisticsControlImpl::Categories categories;
    int index = 0;
    for (const YearFeatures& record : records)
        for (std::size_t i = 0; i < record.Chm.Count; ++i) {
            // Indexing creates the category at a year's first row, so several records of one year
            // share a single category.
            ZR::UI::Components::CategoryCount& category = categories[std::to_string(record.Chm.Year.at(i))];
            ++category.count;
            // The index runs on across record boundaries; restarting it per record would break the
            // match with the merged canopy columns.
            category.positions.push_back(index++);
        }
    return categories;
}

namespace {

std::function<void(ZR::UI::Components::impl::StatisticsControlImpl&)>& StatisticsHook() {
    // A function-local static is built on first use, so the hook can be set during static
    // initialisation of other code. It starts empty.
    static std::function<void(ZR::UI::Components::impl::StatisticsControlImpl&)> hook;
    return hook;
}

} // namespace

// Replaces the previous hook; passing an empty function switches it off.
void SetFeatureStatisticsHook(std::function<void(ZR::UI::Components::impl::StatisticsControlImpl&)> hook) {
    StatisticsHook() = std::move(hook);
}

} // namespace impl

void ShowFeatureStatistics(const std::string& title, const std::vector<impl::YearFeatures>& records,
                           Graphics::GraphicsInfrastructure infrastructure, Graphics::GraphicsDevice device) {
    const ZR::UI::Components::StatisticsControl statistics(title, 800, 600, infrastructure, device,
                                                           device.GetImmediateDeviceContext(), "sl");
    for (const impl::NumericStatistic& entry : impl::FeatureStatistics(records))
        statistics->AddNumericAttribute(entry.Name, entry.Unit, entry.Values, entry.Minimum, entry.Maximum, entry.Bins,
                                        entry.Decimals);
    statistics->AddCategoryAttribute("Leto", impl::YearCategories(records), ZR::UI::Components::CategoryText);
    statistics->Show(SW_SHOW);
    // The attributes are already added and the window shown when the hook runs, and the modal loop
    // has not started. An empty hook tests false and is skipped.
    if (const auto& hook = impl::StatisticsHook())
        hook(*statistics.GetPtr());
    statistics->ShowModal(true, true);
}

} // namespace Arb::Controls
