// Yearly span figures: the rows read from risk areas and their estimates, the intervention
// estimates and their sums, the summaries of a year and the first years of intervention.
#include "RiskTestSupport.h"

#include <Data/ColumnStatistics.h>
#include <Platform/Logger.h>
#include <Tarsel/Modules/Assessment/Risk/YearFeatures.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <charconv>
#include <optional>
#include <sstream>

namespace {

using namespace Tarsel::Modules::Assessment::Risk;
using namespace RiskTests;

constexpr double Pi = 3.14159265358979;

std::string Shortest(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// A risk layer with the columns the yearly figures read.
ShapeLayer RiskLayer(Type dbhType = Type::Double) {
    return MemoryLayer(3, {{"Diameter", Type::Double},
                           {"DBH", dbhType},
                           {"MaxHeight", Type::Int64},
                           {"ActualChmVolume", Type::Double},
                           {"ActualChmArea", Type::Double},
                           {"ActualChmMaxHeight", Type::Double},
                           {"ActualChmMaxCX", Type::Double},
                           {"ActualChmMaxCY", Type::Double},
                           {"ActualChmMaxTime", Type::DateTime},
                           {"ActualRiskVolume", Type::Double},
                           {"ActualRiskArea", Type::Double},
                           {"ActualRiskMaxHeight", Type::Double},
                           {"ActualRiskMaxCX", Type::Double},
                           {"ActualRiskMaxCY", Type::Double},
                           {"Estimates", Type::String}});
}

struct Area {
    const char* time = "2021-06-01T10:00:00Z";
    double chmVolume = 40, chmArea = 20, chmHeight = 12;
    double riskVolume = 8, riskArea = 4, riskHeight = -2;
    double diameter = 6, dbh = 0.4;
    std::int64_t height = 12;
    std::string estimates = "[]";
    // A text in place of the number, for a layer whose "DBH" column holds texts.
    std::optional<std::string> dbhText;
};

std::string Estimate(const char* date, double chmVolume, double chmHeight, double riskVolume, double riskArea,
                     double riskHeight) {
    return std::string(R"({"Date":")") + date + R"(","ChmVolume":)" + Shortest(chmVolume) +
           R"(,"ChmArea":10,"ChmMaxHeight":)" + Shortest(chmHeight) + R"(,"ChmMaxCX":1,"ChmMaxCY":2,"RiskVolume":)" +
           Shortest(riskVolume) + R"(,"RiskArea":)" + Shortest(riskArea) + R"(,"RiskMaxHeight":)" +
           Shortest(riskHeight) + R"(,"RiskMaxCX":3,"RiskMaxCY":4})";
}

ShapeObject AddArea(const ShapeLayer& layer, const Area& a) {
    return AddShape(layer, Square(0, 0, 1),
                    {{"Diameter", a.diameter},
                     {"DBH", a.dbhText ? Data::Variant::FromString(*a.dbhText) : Data::Variant(a.dbh)},
                     {"MaxHeight", a.height},
                     {"ActualChmVolume", a.chmVolume},
                     {"ActualChmArea", a.chmArea},
                     {"ActualChmMaxHeight", a.chmHeight},
                     {"ActualChmMaxCX", 100.0},
                     {"ActualChmMaxCY", 200.0},
                     {"ActualChmMaxTime", Date(a.time)},
                     {"ActualRiskVolume", a.riskVolume},
                     {"ActualRiskArea", a.riskArea},
                     {"ActualRiskMaxHeight", a.riskHeight},
                     {"ActualRiskMaxCX", 101.0},
                     {"ActualRiskMaxCY", 201.0},
                     {"Estimates", Data::Variant::FromString(a.estimates)}});
}

TEST(YearFeatures, MeasuredAndPredictedRowsOfHighVegetation) {
    const ShapeLayer layer = RiskLayer();
    Area old;
    old.time = "1999-05-01T00:00:00Z";
    old.estimates = "[" + Estimate("2025-01-01T00:00:00Z", 80, 15, 10, 5, 1) + "]";
    const ShapeObject first = AddArea(layer, old);
    Area measured;
    measured.estimates = "[" + Estimate("2021-09-01T00:00:00Z", 60, 13, 9, 4.5, -1) + "," +
                         Estimate("2023-01-01T00:00:00Z", 20, 14, 12, 6, 0.5) + "]";
    const ShapeObject second = AddArea(layer, measured);
    const ShapeObject third = AddArea(layer, Area{});

    const auto years =
        Internal::GetFeatures({first, second, third}, HighVegetationClass, DefaultUnitPrices, true, true, {});
    ASSERT_EQ(years.size(), 3u);
    // 1999 is no measured year, but its estimate for 2025 is read.
    EXPECT_EQ(years[0].Year, 2021);
    EXPECT_EQ(years[1].Year, 2023);
    EXPECT_EQ(years[2].Year, 2025);
    EXPECT_TRUE(years[2].IsEstimate);
    EXPECT_EQ(years[2].Chm.Count, 1u);
    // Two areas measured in 2021 and an estimate dated 2021: one entry, measured by the row
    // read last.
    EXPECT_FALSE(years[0].IsEstimate);
    EXPECT_EQ(years[0].Chm.Count, 3u);
    EXPECT_EQ(years[0].Risk.Count, 3u);
    EXPECT_EQ(years[0].Costs.Count, 3u);
    EXPECT_EQ(years[0].Trees.Count, 3u);
    EXPECT_EQ(years[0].Risk.Area, (std::vector<double>{4, 4.5, 4}));
    EXPECT_EQ(years[0].VegetationType, 0);

    // The measured tree and the predicted one, whose crown is twice the measured diameter.
    EXPECT_DOUBLE_EQ(years[0].Trees.Volume[0], 0.2 * 0.2 * Pi * 12);
    const double ratio = 60.0 / 40.0;
    EXPECT_DOUBLE_EQ(years[0].Trees.CrownDiameter[1], 2 * 6 * ratio);
    EXPECT_DOUBLE_EQ(years[0].Trees.Dbh[1], 0.4 * ratio);
    EXPECT_DOUBLE_EQ(years[0].Trees.Height[1], 13);
    EXPECT_DOUBLE_EQ(years[0].Trees.Volume[1], (0.4 * ratio * 0.5) * (0.4 * ratio * 0.5) * Pi * 13 * 0.66);

    // Forest-edge clearing, grinding and extraction of the measured row.
    EXPECT_DOUBLE_EQ(years[0].Costs.ForestEdgeClearing[0], 4 * 0.34);
    EXPECT_DOUBLE_EQ(years[0].Costs.Grinding[0], 4 * 0.7);
    EXPECT_DOUBLE_EQ(years[0].Costs.Extraction[0], years[0].Trees.Volume[0] * 15.0);
    EXPECT_EQ(years[0].Costs.Trimming[0], 0.0);

    // An estimate dated in the measured year of its own area makes that year an estimate.
    const auto own = Internal::GetFeatures({second}, HighVegetationClass, DefaultUnitPrices, false, false, {});
    ASSERT_EQ(own.size(), 2u);
    EXPECT_TRUE(own[0].IsEstimate);
    EXPECT_EQ(own[0].Chm.Count, 2u);

    // Growth against the entry before.
    EXPECT_EQ(years[0].GrowthCost, 0.0);
    EXPECT_DOUBLE_EQ(years[1].GrowthRiskArea, 6 - (4 + 4.5 + 4));
    EXPECT_DOUBLE_EQ(years[1].GrowthRiskHeight,
                     0.5 - Data::Statistics::Quantile(std::vector<double>{-2, -1, -2}, 0.75));
    EXPECT_DOUBLE_EQ(years[1].GrowthChmHeight, 14 - Data::Statistics::Quantile(std::vector<double>{12, 13, 12}, 0.75));
    EXPECT_DOUBLE_EQ(years[2].GrowthRiskVolume, 10 - 12);
    EXPECT_DOUBLE_EQ(years[2].GrowthCost, GetTotalCost(years[2]) - GetTotalCost(years[1]));
}

TEST(YearFeatures, NoRiskAreaNoEstimatesAndOtherClassesNoCosts) {
    const ShapeLayer layer = RiskLayer();
    Area bare;
    bare.riskArea = 0;
    const ShapeObject shape = AddArea(layer, bare);
    for (std::int32_t vegetationClass : {0, 1, 7}) {
        SCOPED_TRACE(vegetationClass);
        const auto years = Internal::GetFeatures({shape}, vegetationClass, DefaultUnitPrices, true, true, {});
        ASSERT_EQ(years.size(), 1u);
        const CostTable& costs = years[0].Costs;
        ASSERT_EQ(costs.Count, 1u);
        for (const auto* column : {&costs.MachineClearing, &costs.ManualClearing, &costs.ForestEdgeClearing,
                                   &costs.Trimming, &costs.Grinding, &costs.Extraction})
            EXPECT_EQ((*column)[0], 0.0);
        EXPECT_EQ(costs.Year[0], 2021);
        EXPECT_EQ(years[0].Trees.Count, vegetationClass == 0 ? 1u : 0u);
        EXPECT_TRUE(GetActivityCosts(years[0]).empty());
        EXPECT_EQ(GetActivityText(years[0]), "");
    }
}

TEST(YearFeatures, MediumVegetationEstimatesByTheAllowedSet) {
    const UnitPrices& p = DefaultUnitPrices;
    const double a = 3.0, b = 5.0, c = 7.0;
    auto names = [](const std::vector<ActivityEstimate>& estimates) {
        std::vector<std::pair<std::int32_t, double>> out;
        for (const auto& e : estimates)
            out.emplace_back(e.Type, e.Amount);
        return out;
    };
    ClearancePlanMap manual{{"RocnoCiscenje", {}}};
    const auto estimates = Internal::EstimateMidVegActivities(a, b, c, p, true, true, manual);
    EXPECT_EQ(names(estimates),
              (std::vector<std::pair<std::int32_t, double>>{{2, b * 0.13}, {5, b * 0.7}, {6, a * 15.0}}));
    ASSERT_EQ(estimates.size(), 3u);
    EXPECT_EQ(estimates[0].Name, "Ročno čiščenje");
    EXPECT_EQ(estimates[1].Name, "Mletje lesne mase");
    EXPECT_EQ(estimates[2].Name, "Izvlek lesa");

    // An empty set: machine clearing only; trimming only where a plan names it.
    EXPECT_EQ(names(Internal::EstimateMidVegActivities(a, b, c, p, true, false, {})),
              (std::vector<std::pair<std::int32_t, double>>{{1, b * 0.12}, {5, c * 0.7}}));
    ClearancePlanMap trimming{{"Prirezovanje", {}}};
    EXPECT_EQ(names(Internal::EstimateMidVegActivities(a, b, c, p, false, false, trimming)),
              (std::vector<std::pair<std::int32_t, double>>{{4, b * 0.13}}));
    EXPECT_TRUE(Internal::EstimateMidVegActivities(a, 0.0, c, p, true, true, {}).empty());

    EXPECT_EQ(names(Internal::EstimateHighVegActivities(a, b, p, true, true, {})),
              (std::vector<std::pair<std::int32_t, double>>{{3, a * 0.34}, {5, a * 0.7}, {6, b * 15.0}}));
    ClearancePlanMap both{{"Prirezovanje", {}}, {"CiscenjeGozdnegaRoba", {}}};
    EXPECT_EQ(names(Internal::EstimateHighVegActivities(a, b, p, false, false, both)),
              (std::vector<std::pair<std::int32_t, double>>{{3, a * 0.34}, {4, a * 0.13}}));
    EXPECT_EQ(names(Internal::EstimateHighVegActivities(a, b, p, true, false, trimming)),
              (std::vector<std::pair<std::int32_t, double>>{{4, a * 0.13}, {5, a * 0.7}}));
    EXPECT_TRUE(Internal::EstimateHighVegActivities(-1.0, b, p, true, true, {}).empty());

    // Sums in the unit-price order; unknown types are left out.
    const auto sums = Internal::SumActivityCosts({{"x", 1, 1},
                                                  {"x", 2, 2},
                                                  {"x", 3, 3},
                                                  {"x", 4, 4},
                                                  {"x", 5, 5},
                                                  {"x", 6, 6},
                                                  {"x", 6, 6},
                                                  {"x", 100, 0},
                                                  {"x", 100, 7}});
    EXPECT_EQ(sums, (ActivityCosts{1, 2, 3, 12, 5, 4}));
}

TEST(YearFeatures, SummariesOfAYear) {
    YearFeatures year;
    year.Costs.Append({1, 2, 0, 4, 0, 6}, 2024);
    year.Costs.Append({0.5, 0, 0, 0, 0, 1}, 2024);
    const auto costs = GetActivityCosts(year);
    ASSERT_EQ(costs.size(), 4u);
    EXPECT_EQ(costs[0].Name, "Strojno čiščenje");
    EXPECT_EQ(costs[0].Amount, 1.5);
    EXPECT_EQ(costs[3].Name, "Izvlek lesa");
    EXPECT_EQ(costs[3].Type, 6);
    EXPECT_EQ(GetTotalCost(year), 1.5 + 2 + 4 + 7);
    EXPECT_EQ(GetActivityText(year), "Strojno čiščenje, Ročno čiščenje, Prirezovanje, Izvlek lesa");
    const auto clearing = GetClearingCosts(year);
    ASSERT_EQ(clearing.size(), 1u);
    EXPECT_EQ(clearing[0].Name, "Čiščenje podrasti");
    EXPECT_EQ(clearing[0].Amount, 3.5);
    YearFeatures edge;
    edge.Costs.Append({0, 0, 2, 0, 3, 0}, 2024);
    const auto edgeCosts = GetClearingCosts(edge);
    ASSERT_EQ(edgeCosts.size(), 1u);
    EXPECT_EQ(edgeCosts[0].Type, 3);
    EXPECT_EQ(GetActivityText(edge), "Čiščenje gozdnega roba, Mletje lesa");
}

// A year with one row of the given risk height, canopy height and machine-clearing cost.
YearFeatures Year(std::int32_t year, double riskHeight, double canopyHeight, double cost) {
    YearFeatures entry;
    entry.Year = year;
    entry.Risk.Append(0, 0, riskHeight, 0, 0, year);
    entry.Chm.Append(0, 0, canopyHeight, 0, 0, year);
    entry.Costs.Append({cost, 0, 0, 0, 0, 0}, year);
    return entry;
}

TEST(YearFeatures, FirstYearsOfIntervention) {
    struct Case {
        const char* name;
        std::vector<YearFeatures> years;
        std::int32_t start;
        std::int32_t high;
        std::int32_t medium;
    };
    const Case cases[] = {
        {"none", {}, 2020, 99999, 99999},
        {"one entry without risk", {Year(2024, -3, 2, 10)}, 2024, 99999, 99999},
        {"one entry before the start", {Year(2019, 1, 9, 10)}, 2020, 99999, 99999},
        {"risk now", {Year(2024, 0.5, 2, 10), Year(2025, -1, 2, 10)}, 2020, 2024, 2024},
        {"risk next year", {Year(2024, -2, 2, 10), Year(2025, 1, 2, 10)}, 2024, 2024, 2024},
        {"cost doubles two years on",
         {Year(2024, -2, 2, 10), Year(2025, -2, 2, 15), Year(2026, -2, 2, 21)},
         2024,
         2025,
         99999},
        {"last pair grows by more than 1.6", {Year(2024, -2, 2, 10), Year(2025, -2, 2, 17)}, 2024, 2024, 99999},
        {"last pair grows by 1.6", {Year(2024, -2, 2, 10), Year(2025, -2, 2, 16)}, 2024, 99999, 99999},
        {"canopy above 5 m next year",
         {Year(2023, -2, 1, 0), Year(2024, -2, 4, 0), Year(2025, -2, 5.5, 0)},
         2023,
         99999,
         2024},
        {"entries before the start are skipped", {Year(2020, 3, 9, 0), Year(2024, -2, 4, 0)}, 2021, 99999, 99999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetHighVegMinYear(c.years, c.start), c.high);
        EXPECT_EQ(GetMidVegMinYear(c.years, c.start), c.medium);
    }
}

TEST(YearFeatures, EstimatesThatDoNotRead) {
    Platform::Logger::InstallLogFrontEnd();
    const ShapeLayer layer = RiskLayer();
    for (const char* text : {R"({"Date":"2024-01-01"})", "12", "not json", "\"[]\""}) {
        SCOPED_TRACE(text);
        Area area;
        area.estimates = text;
        const ShapeObject shape = AddArea(layer, area);
        ZrTesting::LogCapture log;
        ZR_EXPECT_THROW_MESSAGE(Internal::GetFeatures({shape}, 0, DefaultUnitPrices, false, false, {}),
                                "Estimates attribute must be json array!");
        const auto fatal = log.Messages(Platform::Logger::LevelFatal, "Estimates attribute must be json array!");
        ASSERT_EQ(fatal.size(), 1u);
    }
    Area missing;
    missing.estimates = R"([{"Date":"2024-01-01T00:00:00Z","ChmMaxCX":1}])";
    ZR_EXPECT_THROW_MESSAGE(Internal::GetFeatures({AddArea(layer, missing)}, 1, DefaultUnitPrices, false, false, {}),
                            "Key ChmMaxCY does not exist!");
    Area text;
    text.estimates = "[" + Estimate("2024-01-01T00:00:00Z", 1, 1, 1, 1, 1) + "]";
    text.dbhText = "high";
    const ShapeLayer texts = RiskLayer(Type::String);
    const ShapeObject shape = AddArea(texts, text);
    ZR_EXPECT_THROW_MESSAGE(Internal::GetFeatures({shape}, 0, DefaultUnitPrices, false, false, {}),
                            "String cannot be converted to the primitive type!");
}

} // namespace
