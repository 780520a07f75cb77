#pragma once

// The "Spans" layer of a power line: one shape per span found area by area, with whether
// risk areas or restrictions touch it and the first years of intervention.

#include <ZR/Api/Spatial/Shape.h>

#include <string>
#include <vector>

namespace Tarsel::Modules::Assessment::Risk {

struct SpanRiskFlags {
    bool HasRestrictions = false;
    bool HasMidVegRisk = false;
    bool HasHighVegRisk = false;
};

// The planning entry: no risk layers, no restrictions, no user text, 10 m corridors.
ZR::Spatial::Shape::ShapeLayer BuildPowerlineSpansLayer(const ZR::Spatial::Shape::ShapeLayer& spansLayer,
                                                        const ZR::Spatial::Shape::ShapeObject& powerline,
                                                        const ZR::Spatial::Shape::ShapeLayer& areaLayer);

// An empty layer of the spans layer's definition, named "Spans".
ZR::Spatial::Shape::ShapeLayer CreateSpansLayer(const ZR::Spatial::Shape::ShapeLayer& spansLayer);

void FillSpanRiskLayer(const ZR::Spatial::Shape::ShapeLayer& output, const ZR::Spatial::Shape::ShapeLayer& spansLayer,
                       const ZR::Spatial::Shape::ShapeObject& powerline,
                       const ZR::Spatial::Shape::ShapeLayer& areaLayer, const std::string& user,
                       const ZR::Spatial::Shape::ShapeLayer& highVegLayer,
                       const ZR::Spatial::Shape::ShapeLayer& midVegLayer,
                       const std::vector<ZR::Spatial::Shape::ShapeLayer>& restrictionLayers, double distance);

namespace Internal {

// The spans of the line whose both ends fall in 10-unit cells of line vertices inside the
// area, nearest end first (3-D distance from the line's first vertex).
std::vector<ZR::Spatial::Shape::ShapeObject> GetPowerlineSpansInArea(const ZR::Spatial::Shape::ShapeLayer& spansLayer,
                                                                     const ZR::Spatial::Shape::ShapeObject& powerline,
                                                                     const ZR::Spatial::Shape::ShapeObject& area);

SpanRiskFlags GetSpanRiskFlags(const ZR::Spatial::Shape::ShapeObject& span,
                               const ZR::Spatial::Shape::ShapeLayer& highVegLayer,
                               const ZR::Spatial::Shape::ShapeLayer& midVegLayer,
                               const std::vector<ZR::Spatial::Shape::ShapeLayer>& restrictionLayers, double distance);

} // namespace Internal

} // namespace Tarsel::Modules::Assessment::Risk
