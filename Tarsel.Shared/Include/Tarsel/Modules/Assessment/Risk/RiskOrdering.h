#pragma once

#include <Geometry/Point.h>
#include <ZR/Api/Spatial/Shape.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// How the risk features of a span are keyed and ordered: yearly records by year, recorded
// clearances by intervention key and year, shapes by the distance of their end point.
// Sorts are stable, so equal keys keep the order they were collected in.
namespace Tarsel::Modules::Assessment::Risk {

// The clearance value of a shape without one: no intervention.
inline constexpr const char* NoClearance = "Brez";
// Vegetation types of clearance shapes.
inline constexpr const char* HighVegetation = "Visoka";
inline constexpr const char* MediumVegetation = "Srednja";

// One recorded intervention: the shape's "Clearance" key, the year of its "Date" and its
// "VegetationType".
struct ClearancePlan {
    std::string Clearance;
    std::int32_t Year = 0;
    std::string VegetationType;
};
using ClearanceEntry = ClearancePlan;

// Plans by intervention key (exact text).
using ClearancePlanMap = std::unordered_map<std::string, std::vector<ClearancePlan>>;

// The maps a plan belongs to: none for "Brez", medium for "Srednja", high for "Visoka",
// both for any other vegetation type.
struct ClearanceTargets {
    bool high = false;
    bool medium = false;
};
ClearanceTargets TargetsOf(const ClearancePlan& plan);

// Appends the plan under its key to the maps it belongs to and says which those were.
ClearanceTargets AddClearancePlan(const ClearancePlan& plan, ClearancePlanMap& high, ClearancePlanMap& medium);

// Orders every key's plans by year, ascending.
void SortClearancePlans(ClearancePlanMap& plans);

// The "Clearance" text of a shape, "Brez" when its layer has no such attribute.
std::string ClearanceOf(const ZR::Spatial::Shape::ShapeObject& shape);

// Orders records by their Year member, ascending.
template <class Record>
void SortByYear(std::vector<Record>& records) {
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.Year < b.Year; });
}

// The records of a yearly map as a list ordered by year; then difference(previous, record)
// for every record but the first, in that order.
template <class Record, class Difference>
std::vector<Record> OrderYearlyRecords(const std::unordered_map<std::int32_t, Record>& byYear,
                                       Difference&& difference) {
    std::vector<Record> records;
    records.reserve(byYear.size());
    for (const auto& entry : byYear)
        records.push_back(entry.second);
    SortByYear(records);
    for (std::size_t k = 1; k < records.size(); ++k)
        difference(records[k - 1], records[k]);
    return records;
}

// The Euclidean distance (x, y and z) from the reference point to the last point of the
// shape's first part; a shape without points there is refused.
double EndPointDistance(const Geometry::Point3<double>& reference, const ZR::Spatial::Shape::ShapeObject& shape);

// Orders the shapes by EndPointDistance, nearest first.
void SortShapesByEndPointDistance(const Geometry::Point3<double>& reference,
                                  std::vector<ZR::Spatial::Shape::ShapeObject>& shapes);

} // namespace Tarsel::Modules::Assessment::Risk
