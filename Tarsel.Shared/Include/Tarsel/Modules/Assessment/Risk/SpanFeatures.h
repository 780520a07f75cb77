#pragma once

// Everything the planner judges one span by: its corridor, the risk areas and
// restrictions inside it, the recorded interventions, the unit prices and, once computed,
// the yearly figures and the restriction areas.

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Geometry/Point.h>
#include <Tarsel/Modules/Assessment/Risk/RiskOrdering.h>
#include <Tarsel/Modules/Assessment/Risk/YearFeatures.h>
#include <ZR/Api/Spatial/Shape.h>

#include <vector>

namespace Tarsel::Modules::Assessment::Risk {

using ShapeLayer = ZR::Spatial::Shape::ShapeLayer;
using ShapeObject = ZR::Spatial::Shape::ShapeObject;

// Intervention keys of the clearance attribute "Clearance".
inline constexpr const char* MachineClearingKey = "StrojnoCiscenje";
inline constexpr const char* ManualClearingKey = "RocnoCiscenje";
inline constexpr const char* ForestEdgeClearingKey = "CiscenjeGozdnegaRoba";
inline constexpr const char* TrimmingKey = "Prirezovanje";

namespace impl {

class SpanFeaturesImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    SpanFeaturesImpl() = default;
    ~SpanFeaturesImpl() override = default;

    // HighVegYears and MidVegYears from the vegetation shapes; replaces earlier results.
    void ComputeYearlyFeatures();

    ShapeLayer PowerlineLayer;
    ShapeObject Powerline;
    ShapeLayer SpanLayer;
    ShapeObject Span;
    ShapeLayer HighVegLayer;
    ShapeLayer MidVegLayer;
    std::vector<ShapeLayer> RestrictionLayers;
    std::vector<ShapeLayer> ClearanceLayers;
    std::vector<ShapeLayer> CostLayers;
    std::vector<Geometry::Point3<double>> Corridor;
    Risk::UnitPrices UnitPrices;
    std::vector<ShapeObject> RestrictionShapes;
    std::vector<ShapeObject> HighVegShapes;
    std::vector<ShapeObject> MidVegShapes;
    std::vector<ShapeObject> HighVegClearanceShapes;
    std::vector<ShapeObject> MidVegClearanceShapes;
    ClearancePlanMap HighVegClearancePlans;
    ClearancePlanMap MidVegClearancePlans;
    bool NearWatercourse = false;
    bool InNaturalValue = false;
    bool InNatura2000Spa = false;
    bool InForest = false;
    std::vector<YearFeatures> HighVegYears;
    std::vector<YearFeatures> MidVegYears;
    std::vector<double> RestrictionHighVegAreas;
    std::vector<double> RestrictionMidVegAreas;
    std::vector<double> RestrictionCorridorAreas;
};

} // namespace impl

// The callers' value: a shared reference to the span features.
class SpanFeatures {
public:
    SpanFeatures() = default;
    explicit SpanFeatures(Core::Ptr<impl::SpanFeaturesImpl> features) noexcept : m_features(std::move(features)) {}

    bool IsEmpty() const noexcept { return m_features.IsEmpty(); }
    const Core::Ptr<impl::SpanFeaturesImpl>& GetInterface() const noexcept { return m_features; }
    // The features; an empty reference fails with "Interface is not accessible: ...".
    impl::SpanFeaturesImpl& Get() const;
    impl::SpanFeaturesImpl* operator->() const { return &Get(); }

private:
    Core::Ptr<impl::SpanFeaturesImpl> m_features;
};

// The corridor polygon of a line: its points buffered by the distance (closed, the
// largest ring of the buffer); empty for a line the buffer gives no ring.
std::vector<Geometry::Point3<double>> BuildCorridor(const ShapeObject& line, double distance);

SpanFeatures CreateSpanFeatures(double distance, const ShapeObject& powerline, const ShapeObject& span,
                                const ShapeLayer& highVegLayer, const ShapeLayer& midVegLayer,
                                const std::vector<ShapeLayer>& restrictionLayers,
                                const std::vector<ShapeLayer>& clearanceLayers,
                                const std::vector<ShapeLayer>& costLayers);
// CreateSpanFeatures followed by ComputeYearlyFeatures.
SpanFeatures CreateAndComputeSpanFeatures(double distance, const ShapeObject& powerline, const ShapeObject& span,
                                          const ShapeLayer& highVegLayer, const ShapeLayer& midVegLayer,
                                          const std::vector<ShapeLayer>& restrictionLayers,
                                          const std::vector<ShapeLayer>& clearanceLayers,
                                          const std::vector<ShapeLayer>& costLayers);

// Per restriction shape: the high- and medium-vegetation risk area and the corridor area
// inside it.
void ComputeRestrictionAreas(const SpanFeatures& features);

} // namespace Tarsel::Modules::Assessment::Risk
