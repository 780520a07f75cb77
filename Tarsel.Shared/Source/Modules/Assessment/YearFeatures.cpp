/*
 * Gathers the measured and predicted values of vegetation shapes into one record per year, prices
 * the clearing work and finds the first year that calls for it. GetFeatures appends a row to the
 * Chm and Risk tables of a record, has EstimateRow price that row, and stores the result as a cost
 * row. Estimating reads the last row of those tables, so they must be filled first. Once all
 * shapes are read, growth is worked out between records; the cost and minimum-year functions then
 * only read the finished tables.
 */
#include <Tarsel/Modules/Assessment/Risk/SpanFeatures.h>
#include <Tarsel/Modules/Assessment/Risk/YearFeatures.h>

#include "Modules/Assessment/RiskReading.h"

#include <Core/StringFunctions.h>
#include <Data/ColumnStatistics.h>
#include <Data/JsonObject.h>
#include <Data/Variant.h>

#include <unordered_map>

namespace Tarsel::Modules::Assessment::Risk {

namespace {

constexpr double Pi = 3.14159265358979;

double P75(const std::vector<double>& column) { return Data::Statistics::Quantile(column, 0.75); }

bool Holds(const ClearancePlanMap& allowed, const char* key) { return allowed.find(key) != allowed.end(); }

// The costs of SumActivityCosts (unit-price order) as a row of the cost columns (type order).
std::array<double, 6> CostRow(const ActivityCosts& sums) {
    // Undoes the slot order of SumActivityCosts, so that position k holds type k + 1. A trimming
    // amount (type 4) sits in sums[5] and returns to position 3, where CostTable::Append expects
    // it.
    return {sums[0], sums[1], sums[2], sums[5], sums[4], sums[3]};
}

YearFeatures& EntryOf(std::unordered_map<std::int32_t, YearFeatures>& entries, std::int32_t year,
                      std::int32_t vegetationClass, bool estimate) {
    // The row read last decides: a measured row marks the year measured, a predicted one
    // marks it predicted.
    YearFeatures& entry = entries[year];
    entry.VegetationType = vegetationClass;
    entry.Year = year;
    entry.IsEstimate = estimate;
    return entry;
}

// The estimates of the row just appended to the entry's Chm and Risk tables; a predicted
// row passes its element, a measured one none.
std::vector<ActivityEstimate> EstimateRow(YearFeatures& entry, const ShapeObject& shape,
                                          const Data::JsonObject* element, std::int32_t year,
                                          std::int32_t vegetationClass, const UnitPrices& prices, bool grinding,
                                          bool extraction, const ClearancePlanMap& allowed) {
    if (vegetationClass == HighVegetationClass) {
        const double diameter = Reading::Number(shape, "Diameter");
        const double dbh = Reading::Number(shape, "DBH");
        if (element == nullptr) {
            const double height = Reading::Number(shape, "MaxHeight");
            // The trunk is taken as a cylinder: a DBH of 0.4 and a height of 20 give 0.2 * 0.2 *
            // Pi * 20, about 2.51.
            entry.Trees.Append(diameter, dbh, height, (dbh * 0.5) * (dbh * 0.5) * Pi * height, year);
        } else {
            const double actualVolume = Reading::Number(shape, "ActualChmVolume");
            // Growth is the predicted volume over the measured one. Without a positive measured
            // volume the ratio is 1.0, which avoids a division by zero and keeps the measured
            // trunk size.
            const double ratio = actualVolume > 0.0 ? Reading::Number(*element, "ChmVolume") / actualVolume : 1.0;
            const double height = Reading::Number(*element, "ChmMaxHeight");
            // Half the grown DBH, that is the radius. With a DBH of 0.4 and a ratio of 1.5 it is
            // 0.3; a predicted height of 20 and the factor 0.66 then give a volume of about 3.73.
            const double grown = dbh * ratio * 0.5;
            // A predicted crown doubles the measured diameter: only the statistics dialog shows it.
            entry.Trees.Append(2.0 * diameter * ratio, dbh * ratio, height, grown * grown * Pi * height * 0.66, year);
        }
        // The tree row was appended just above, so the last volume belongs to this shape.
        return Internal::EstimateHighVegActivities(Data::Statistics::Last(entry.Risk.Area),
                                                   Data::Statistics::Last(entry.Trees.Volume), prices, grinding,
                                                   extraction, allowed);
    }
    // Both volumes are divided by 2.5 before pricing, so 250 becomes 100; the area goes in
    // unchanged.
    if (vegetationClass == MediumVegetationClass)
        return Internal::EstimateMidVegActivities(
            Data::Statistics::Last(entry.Risk.Volume) / 2.5, Data::Statistics::Last(entry.Risk.Area),
            Data::Statistics::Last(entry.Chm.Volume) / 2.5, prices, grinding, extraction, allowed);
    // Other vegetation classes have no estimates, which leads to a cost row of zeros.
    return {};
}

} // namespace

// The columns run in parallel: index i in each belongs to the same shape row, and Count is the
// number of rows. Pushing to one column alone would break that. The leading arguments are all
// doubles, so a swapped order compiles unnoticed.
void MeasureTable::Append(double volume, double area, double maxHeight, double maxCX, double maxCY, std::int32_t year) {
    Volume.push_back(volume);
    Area.push_back(area);
    MaxHeight.push_back(maxHeight);
    MaxCX.push_back(maxCX);
    MaxCY.push_back(maxCY);
    Year.push_back(year);
    ++Count;
}

void TreeTable::Append(double crownDiameter, double dbh, double height, double volume, std::int32_t year) {
    CrownDiameter.push_back(crownDiameter);
    Dbh.push_back(dbh);
    Height.push_back(height);
    Volume.push_back(volume);
    Year.push_back(year);
    ++Count;
}

// Takes the costs in type order, as CostRow returns them, not in the order of SumActivityCosts.
void CostTable::Append(const std::array<double, 6>& costs, std::int32_t year) {
    MachineClearing.push_back(costs[0]);
    ManualClearing.push_back(costs[1]);
    ForestEdgeClearing.push_back(costs[2]);
    Trimming.push_back(costs[3]);
    Grinding.push_back(costs[4]);
    Extraction.push_back(costs[5]);
    Year.push_back(year);
    ++Count;
}

std::vector<ActivityEstimate> GetActivityCosts(const YearFeatures& year) {
    const std::array<std::pair<const std::vector<double>*, const char*>, 6> columns{{
        {&year.Costs.MachineClearing, "Strojno čiščenje"},
        {&year.Costs.ManualClearing, "Ročno čiščenje"},
        {&year.Costs.ForestEdgeClearing, "Čiščenje gozdnega roba"},
        {&year.Costs.Trimming, "Prirezovanje"},
        {&year.Costs.Grinding, "Mletje lesa"},
        {&year.Costs.Extraction, "Izvlek lesa"},
    }};
    std::vector<ActivityEstimate> costs;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        // Sums over all rows of the year. An activity whose sum is not positive is left out, and k
        // + 1 is its type, so the columns above must stay in type order.
        const double sum = Data::Statistics::Sum(*columns[k].first);
        if (sum > 0.0)
            costs.push_back({columns[k].second, sum, static_cast<std::int32_t>(k + 1)});
    }
    return costs;
}

double GetTotalCost(const YearFeatures& year) {
    double total = 0.0;
    for (const ActivityEstimate& cost : GetActivityCosts(year))
        total += cost.Amount;
    return total;
}

std::string GetActivityText(const YearFeatures& year) {
    std::string text;
    for (const ActivityEstimate& cost : GetActivityCosts(year))
        text += cost.Name + ", ";
    // Removes the separator left after the last name; a year without costs gives empty text.
    return Core::Trim(text, ", ");
}

// Machine and manual clearing are merged into one entry under type 1. Trimming, grinding and
// extraction are not included, so these amounts can add up to less than GetTotalCost.
std::vector<ActivityEstimate> GetClearingCosts(const YearFeatures& year) {
    std::vector<ActivityEstimate> costs;
    const double machine = Data::Statistics::Sum(year.Costs.MachineClearing);
    const double manual = Data::Statistics::Sum(year.Costs.ManualClearing);
    if (machine > 0.0 || manual > 0.0)
        costs.push_back({"Čiščenje podrasti", machine + manual, 1});
    const double forestEdge = Data::Statistics::Sum(year.Costs.ForestEdgeClearing);
    if (forestEdge > 0.0)
        costs.push_back({"Čiščenje gozdnega roba", forestEdge, 3});
    return costs;
}

// Returns the first qualifying year from startingYear on, or NoInterventionYear. The code reads
// entry i + 1 as the year that follows, so the list must be in ascending order. Risk height is
// tested before cost for each entry. Without any risk height, costs of 100, 150 and 210 return the
// second year, since 210 is more than twice 100.
std::int32_t GetHighVegMinYear(const std::vector<YearFeatures>& years, std::int32_t startingYear) {
    const std::size_t n = years.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (years[i].Year < startingYear)
            continue;
        // Risk in the following entry already returns this one, so the work comes before the risk
        // appears.
        if (P75(years[i].Risk.MaxHeight) > 0.0 || (i + 1 < n && P75(years[i + 1].Risk.MaxHeight) > 0.0))
            return years[i].Year;
        // "i + 2 < n", not "i < n - 2": the unsigned difference wraps below two entries.
        if (i + 2 < n) {
            if (GetTotalCost(years[i + 2]) > 2.0 * GetTotalCost(years[i]))
                return years[i + 1].Year;
        } else if (i + 1 < n && GetTotalCost(years[i + 1]) > 1.6 * GetTotalCost(years[i])) {
            // With just one entry left to compare, the limit is 1.6 times and this year itself is
            // returned: 100 followed by 170 qualifies, 100 followed by 160 does not.
            return years[i].Year;
        }
    }
    return NoInterventionYear;
}

// Uses the same risk height test as for high vegetation, but vegetation height in place of cost.
// It needs the same ascending order.
std::int32_t GetMidVegMinYear(const std::vector<YearFeatures>& years, std::int32_t startingYear) {
    const std::size_t n = years.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (years[i].Year < startingYear)
            continue;
        if (P75(years[i].Risk.MaxHeight) > 0.0 || (i + 1 < n && P75(years[i + 1].Risk.MaxHeight) > 0.0))
            return years[i].Year;
        // If the next entry's 75 % quantile is 5.2, this year is returned; exactly 5.0 is not
        // enough. The last entry has no successor and is judged by risk height alone.
        if (i + 1 < n && P75(years[i + 1].Chm.MaxHeight) > 5.0)
            return years[i].Year;
    }
    return NoInterventionYear;
}

std::int32_t GetHighVegMinYear(const SpanFeatures& features, std::int32_t startingYear) {
    return GetHighVegMinYear(features->HighVegYears, startingYear);
}

std::int32_t GetMidVegMinYear(const SpanFeatures& features, std::int32_t startingYear) {
    return GetMidVegMinYear(features->MidVegYears, startingYear);
}

namespace Internal {

// The area a prices everything but extraction, which uses the volume b. An empty map allows forest
// edge clearing by default, whereas trimming must be named. If both are allowed, each adds its own
// grinding entry, and SumActivityCosts adds the two together.
std::vector<ActivityEstimate> EstimateHighVegActivities(double a, double b, const UnitPrices& p, bool grinding,
                                                        bool extraction, const ClearancePlanMap& allowed) {
    std::vector<ActivityEstimate> estimates;
    // Written as a negation so that NaN is rejected along with zero and negative areas.
    if (!(a > 0.0))
        return estimates;
    if (allowed.empty() || Holds(allowed, ForestEdgeClearingKey)) {
        estimates.push_back({"Čiščenje gozdnega roba", a * p.ForestEdgeClearing, 3});
        if (grinding)
            estimates.push_back({"Mletje lesne mase", a * p.Grinding, 5});
        if (extraction)
            estimates.push_back({"Izvlek lesa", b * p.Extraction, 6});
    }
    if (Holds(allowed, TrimmingKey)) {
        estimates.push_back({"Prirezovanje", a * p.Trimming, 4});
        if (grinding)
            estimates.push_back({"Mletje lesne mase", a * p.Grinding, 5});
    }
    return estimates;
}

// Clearing and trimming are priced by the area b, but the follow-up work differs: after machine
// clearing, grinding and extraction use c; after manual clearing, grinding uses b and extraction
// a. With a = 200, b = 400 and c = 600, grinding is charged on 600 after machine clearing and on
// 400 after manual. An empty map allows machine clearing only.
std::vector<ActivityEstimate> EstimateMidVegActivities(double a, double b, double c, const UnitPrices& p, bool grinding,
                                                       bool extraction, const ClearancePlanMap& allowed) {
    std::vector<ActivityEstimate> estimates;
    if (!(b > 0.0))
        return estimates;
    if (allowed.empty() || Holds(allowed, MachineClearingKey)) {
        estimates.push_back({"Strojno čiščenje", b * p.MachineClearing, 1});
        if (grinding)
            estimates.push_back({"Mletje lesne mase", c * p.Grinding, 5});
        if (extraction)
            estimates.push_back({"Izvlek lesa", c * p.Extraction, 6});
    }
    if (Holds(allowed, ManualClearingKey)) {
        estimates.push_back({"Ročno čiščenje", b * p.ManualClearing, 2});
        if (grinding)
            estimates.push_back({"Mletje lesne mase", b * p.Grinding, 5});
        if (extraction)
            estimates.push_back({"Izvlek lesa", a * p.Extraction, 6});
    }
    if (Holds(allowed, TrimmingKey)) {
        estimates.push_back({"Prirezovanje", b * p.Trimming, 4});
        if (grinding)
            estimates.push_back({"Mletje lesne mase", b * p.Grinding, 5});
    }
    return estimates;
}

// Adds amounts by Type and ignores the name, so repeated entries of one type are combined. Types
// outside 1 to 6 are skipped, which also keeps the -1 at slot[0] from being used as an index.
ActivityCosts SumActivityCosts(const std::vector<ActivityEstimate>& estimates) {
    // Type to its place in the unit-price order.
    constexpr std::array<int, 7> slot{-1, 0, 1, 2, 5, 4, 3};
    ActivityCosts sums{};
    for (const ActivityEstimate& estimate : estimates)
        if (estimate.Type >= 1 && estimate.Type <= 6)
            sums[static_cast<std::size_t>(slot[static_cast<std::size_t>(estimate.Type)])] += estimate.Amount;
    return sums;
}

// A shape can add one measured row and any number of predicted ones, each to the record of its own
// year. Rows of different shapes that fall in the same year share that record.
std::vector<YearFeatures> GetFeatures(const std::vector<ShapeObject>& shapes, std::int32_t vegetationClass,
                                      const UnitPrices& prices, bool grinding, bool extraction,
                                      const ClearancePlanMap& allowed) {
    std::unordered_map<std::int32_t, YearFeatures> entries;
    for (const ShapeObject& shape : shapes) {
        const std::optional<std::int32_t> measured = Reading::YearOf(Reading::Value(shape, "ActualChmMaxTime"));
        // A missing year or one before 2000 drops only the measured row; the shape's predictions
        // are still read below.
        if (measured && *measured > 1999) {
            const std::int32_t y = *measured;
            YearFeatures& entry = EntryOf(entries, y, vegetationClass, false);
            entry.Chm.Append(Reading::Number(shape, "ActualChmVolume"), Reading::Number(shape, "ActualChmArea"),
                             Reading::Number(shape, "ActualChmMaxHeight"), Reading::Number(shape, "ActualChmMaxCX"),
                             Reading::Number(shape, "ActualChmMaxCY"), y);
            entry.Risk.Append(Reading::Number(shape, "ActualRiskVolume"), Reading::Number(shape, "ActualRiskArea"),
                              Reading::Number(shape, "ActualRiskMaxHeight"), Reading::Number(shape, "ActualRiskMaxCX"),
                              Reading::Number(shape, "ActualRiskMaxCY"), y);
            // No element is passed, which makes EstimateRow use the measured height and trunk.
            const auto estimates =
                EstimateRow(entry, shape, nullptr, y, vegetationClass, prices, grinding, extraction, allowed);
            entry.Costs.Append(CostRow(SumActivityCosts(estimates)), y);
        }
        const Data::JsonObject predictions = Reading::Estimates(shape);
        if (predictions.IsEmpty())
            continue;
        for (const auto& item : predictions.GetValue().GetArray()) {
            const Data::JsonObject element(predictions.GetDocument(), const_cast<rapidjson::Value*>(&item));
            const std::optional<std::int32_t> predicted =
                Reading::YearOf(Json::GetRequiredMemberAsVariant(element, "Date"));
            // One undated prediction ends the whole call, and the records gathered so far are
            // lost.
            if (!predicted)
                throw std::runtime_error("Estimate without a date");
            const std::int32_t y = *predicted;
            YearFeatures& entry = EntryOf(entries, y, vegetationClass, true);
            const double chmCY = Reading::Number(element, "ChmMaxCY");
            const double chmCX = Reading::Number(element, "ChmMaxCX");
            const double chmHeight = Reading::Number(element, "ChmMaxHeight");
            const double chmArea = Reading::Number(element, "ChmArea");
            const double chmVolume = Reading::Number(element, "ChmVolume");
            const double riskCY = Reading::Number(element, "RiskMaxCY");
            const double riskCX = Reading::Number(element, "RiskMaxCX");
            const double riskHeight = Reading::Number(element, "RiskMaxHeight");
            const double riskArea = Reading::Number(element, "RiskArea");
            const double riskVolume = Reading::Number(element, "RiskVolume");
            // Append takes volume, area, height, CX, CY, which is the reverse of the order in
            // which the values are read above.
            entry.Chm.Append(chmVolume, chmArea, chmHeight, chmCX, chmCY, y);
            entry.Risk.Append(riskVolume, riskArea, riskHeight, riskCX, riskCY, y);
            const auto estimates =
                EstimateRow(entry, shape, &element, y, vegetationClass, prices, grinding, extraction, allowed);
            entry.Costs.Append(CostRow(SumActivityCosts(estimates)), y);
        }
    }
    // Growth waits until all shapes are read, because quantiles and sums need the complete tables.
    // Heights compare 75 % quantiles, so 12.0 after 10.5 gives 1.5; areas, volumes and costs
    // compare yearly totals. A negative value means a decrease.
    return OrderYearlyRecords(entries, [](const YearFeatures& previous, YearFeatures& record) {
        record.GrowthChmHeight = P75(record.Chm.MaxHeight) - P75(previous.Chm.MaxHeight);
        record.GrowthRiskHeight = P75(record.Risk.MaxHeight) - P75(previous.Risk.MaxHeight);
        record.GrowthRiskArea = Data::Statistics::Sum(record.Risk.Area) - Data::Statistics::Sum(previous.Risk.Area);
        record.GrowthRiskVolume =
            Data::Statistics::Sum(record.Risk.Volume) - Data::Statistics::Sum(previous.Risk.Volume);
        record.GrowthCost = GetTotalCost(record) - GetTotalCost(previous);
    });
}

} // namespace Internal

} // namespace Tarsel::Modules::Assessment::Risk
