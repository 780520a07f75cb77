/*
 * Files clearance plans into one map for high and one for medium vegetation, keyed by the plan's
 * clearance, and orders shapes by how far their end point lies from a reference point.
 * AddClearancePlan takes the plans one at a time; SortClearancePlans runs once all are in, as
 * adding only appends.
 */
#include <Tarsel/Modules/Assessment/Risk/RiskOrdering.h>

#include <Core/TypeName.h>
#include <Data/Variant.h>

#include <cmath>
#include <stdexcept>

namespace Tarsel::Modules::Assessment::Risk {

ClearanceTargets TargetsOf(const ClearancePlan& plan) {
    if (plan.Clearance == NoClearance)
        return {};
    if (plan.VegetationType == MediumVegetation)
        return {false, true};
    if (plan.VegetationType == HighVegetation)
        return {true, false};
    // Any other vegetation type counts for both high and medium.
    return {true, true};
}

ClearanceTargets AddClearancePlan(const ClearancePlan& plan, ClearancePlanMap& high, ClearancePlanMap& medium) {
    const ClearanceTargets targets = TargetsOf(plan);
    if (targets.medium)
        medium[plan.Clearance].push_back(plan);
    if (targets.high)
        high[plan.Clearance].push_back(plan);
    // The caller uses the answer to file the plan's shape under the same targets.
    return targets;
}

void SortClearancePlans(ClearancePlanMap& plans) {
    for (auto& entry : plans)
        SortByYear(entry.second);
}

std::string ClearanceOf(const ZR::Spatial::Shape::ShapeObject& shape) {
    return shape.GetAttributeValue("Clearance", Data::Variant::FromString(NoClearance)).ToString();
}

double EndPointDistance(const Geometry::Point3<double>& reference, const ZR::Spatial::Shape::ShapeObject& shape) {
    if (shape.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeObject>());
    const std::uint64_t count = shape.CountParts() > 0 ? shape->CountPartPoints(0) : 0;
    const Geometry::Point3<double>* points = count > 0 ? shape->GetPartPointsConst(0) : nullptr;
    if (points == nullptr)
        throw std::runtime_error("Shape has no end point to measure the distance to");
    // Only the last point of the first part counts, with height included: from (0, 0, 0) to (2, 3,
    // 6) the distance is 7.
    const Geometry::Point3<double>& last = points[count - 1];
    const double dx = last.x - reference.x, dy = last.y - reference.y, dz = last.z - reference.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void SortShapesByEndPointDistance(const Geometry::Point3<double>& reference,
                                  std::vector<ZR::Spatial::Shape::ShapeObject>& shapes) {
    // Each distance once (a refusal leaves the list as it was), then one sort of the pairs.
    std::vector<std::pair<double, ZR::Spatial::Shape::ShapeObject>> keyed;
    keyed.reserve(shapes.size());
    for (const auto& shape : shapes)
        keyed.emplace_back(EndPointDistance(reference, shape), shape);
    // Stable, so shapes at equal distance keep their order: distances 5, 2, 5 put the second shape
    // first, then the first and the third.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < shapes.size(); ++k)
        shapes[k] = std::move(keyed[k].second);
}

} // namespace Tarsel::Modules::Assessment::Risk
