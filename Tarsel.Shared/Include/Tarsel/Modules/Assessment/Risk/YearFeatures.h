#pragma once

// Yearly figures of one vegetation class of one span: the measured year and the server's
// predicted years, each with the estimated cost of the interventions, and the first years
// in which an intervention is due.

#include <Tarsel/Modules/Assessment/Risk/RiskOrdering.h>
#include <ZR/Api/Spatial/Shape.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Tarsel::Modules::Assessment::Risk {

class SpanFeatures;

// The year written for an intervention that is never due.
inline constexpr std::int32_t NoInterventionYear = 99999;

// Vegetation classes.
inline constexpr std::int32_t HighVegetationClass = 0;
inline constexpr std::int32_t MediumVegetationClass = 1;

// Rows kept column by column; appending a row appends one value to every column.
struct MeasureTable {
    std::vector<double> Volume;
    std::vector<double> Area;
    std::vector<double> MaxHeight;
    std::vector<double> MaxCX;
    std::vector<double> MaxCY;
    std::vector<std::int32_t> Year;
    std::uint32_t Count = 0;

    void Append(double volume, double area, double maxHeight, double maxCX, double maxCY, std::int32_t year);
};

struct TreeTable {
    std::vector<double> CrownDiameter;
    std::vector<double> Dbh;
    std::vector<double> Height;
    std::vector<double> Volume;
    std::vector<std::int32_t> Year;
    std::uint32_t Count = 0;

    void Append(double crownDiameter, double dbh, double height, double volume, std::int32_t year);
};

struct CostTable {
    std::vector<double> MachineClearing;
    std::vector<double> ManualClearing;
    std::vector<double> ForestEdgeClearing;
    std::vector<double> Trimming;
    std::vector<double> Grinding;
    std::vector<double> Extraction;
    std::vector<std::int32_t> Year;
    std::uint32_t Count = 0;

    // The six costs in the column order above.
    void Append(const std::array<double, 6>& costs, std::int32_t year);
};

// One year of one vegetation class of one span.
struct YearFeatures {
    std::int32_t VegetationType = 0;
    std::int32_t Year = 0;
    bool IsEstimate = false;
    MeasureTable Chm;
    MeasureTable Risk;
    TreeTable Trees;
    CostTable Costs;
    double GrowthChmHeight = 0.0;
    double GrowthRiskHeight = 0.0;
    double GrowthRiskArea = 0.0;
    double GrowthRiskVolume = 0.0;
    double GrowthCost = 0.0;
};

// Unit prices of the interventions.
struct UnitPrices {
    double MachineClearing = 0.0;
    double ManualClearing = 0.0;
    double ForestEdgeClearing = 0.0;
    double Extraction = 0.0;
    double Grinding = 0.0;
    double Trimming = 0.0;
};

// The prices used when no cost area touches a span's corridor.
inline constexpr UnitPrices DefaultUnitPrices{0.12, 0.13, 0.34, 15.0, 0.7, 0.13};

// Intervention kinds by type: 1 machine clearing, 2 manual clearing, 3 forest-edge
// clearing, 4 trimming, 5 grinding of wood mass, 6 wood extraction.
struct ActivityEstimate {
    std::string Name;
    double Amount = 0.0;
    std::int32_t Type = 0;
};

// Costs by kind in the unit-price order: machine clearing, manual clearing, forest-edge
// clearing, extraction, grinding, trimming.
using ActivityCosts = std::array<double, 6>;

// Summaries of one year.
std::vector<ActivityEstimate> GetActivityCosts(const YearFeatures& year);
double GetTotalCost(const YearFeatures& year);
std::string GetActivityText(const YearFeatures& year);
std::vector<ActivityEstimate> GetClearingCosts(const YearFeatures& year);

// The first year from the starting year on in which an intervention is due, or 99999.
std::int32_t GetHighVegMinYear(const SpanFeatures& features, std::int32_t startingYear);
std::int32_t GetMidVegMinYear(const SpanFeatures& features, std::int32_t startingYear);
// The same over the yearly lists themselves.
std::int32_t GetHighVegMinYear(const std::vector<YearFeatures>& years, std::int32_t startingYear);
std::int32_t GetMidVegMinYear(const std::vector<YearFeatures>& years, std::int32_t startingYear);

namespace Internal {

// The yearly figures of the risk-area shapes of one class (0 high, 1 medium), ascending by
// year; the allowed set is the class's clearance plans (only its keys matter).
std::vector<YearFeatures> GetFeatures(const std::vector<ZR::Spatial::Shape::ShapeObject>& shapes,
                                      std::int32_t vegetationClass, const UnitPrices& prices, bool grinding,
                                      bool extraction, const ClearancePlanMap& allowed);

std::vector<ActivityEstimate> EstimateHighVegActivities(double riskArea, double treeVolume, const UnitPrices& prices,
                                                        bool grinding, bool extraction,
                                                        const ClearancePlanMap& allowed);
std::vector<ActivityEstimate> EstimateMidVegActivities(double riskVolumeShare, double riskArea,
                                                       double canopyVolumeShare, const UnitPrices& prices,
                                                       bool grinding, bool extraction, const ClearancePlanMap& allowed);

// Sums by type in the unit-price order; a type outside 1 to 6 is ignored.
ActivityCosts SumActivityCosts(const std::vector<ActivityEstimate>& estimates);

} // namespace Internal

} // namespace Tarsel::Modules::Assessment::Risk
