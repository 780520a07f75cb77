#pragma once

#include <ZR/Spatial/Shape/ShapePart.h>

#include <cstdint>
#include <vector>

namespace ZR::Spatial::Shape::Ecql {

// 1 points, 2 lines, 3 polygons, 0 others, from a geometry type code.
std::uint8_t GeometryClassOfType(std::int32_t geometryType);

// Whether EvaluateRelation has a test for the code.
bool RelationSupported(std::int32_t code);

// The relation named by a spatial code (4096 intersects ... 4103 overlaps) of a shape
// to a geometry; codes without a test throw "Filter did not match any operation".
bool EvaluateRelation(std::uint8_t shapeClass, const std::vector<ShapePart>& shapeParts, std::uint8_t geometryClass,
                      const std::vector<ShapePart>& geometryParts, std::int32_t code);

} // namespace ZR::Spatial::Shape::Ecql
