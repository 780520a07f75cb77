#pragma once

#include <Data/Variant.h>
#include <Geometry/BoundingBox.h>
#include <ZR/Interfaces/IFilter.h>
#include <ZR/Spatial/Shape/ShapePart.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The two halves of a filter tree applied by the file readers: the attribute conditions
// on a record's values and the spatial conditions on its geometry. Each half counts the
// other half's conditions as met, so a record passes when it passes both.

namespace ZR::Spatial::Shape {

// True without a filter, for an empty one and for a tree without attribute conditions;
// otherwise the tree on the values with its spatial conditions counted as met.
// Evaluation errors are thrown as runtime errors with their text.
bool FilterMatchesAttributes(ZR::Interfaces::IFilter* filter, const std::map<std::string, ::Data::Variant>& values);

// True without a filter, for an empty one and for a tree without spatial conditions;
// otherwise the tree on the geometry (kind 1 point, 2 line, 3 polygon) with its
// attribute conditions counted as met.
bool FilterMatchesGeometry(ZR::Interfaces::IFilter* filter, std::int32_t kind, const std::vector<ShapePart>& parts);

// True when a node of the tree holds a spatial condition.
bool FilterHasSpatialCondition(ZR::Interfaces::IFilter* filter);

// The union of the 2-D extents of the geometries the tree's spatial conditions compare
// against, DISJOINT and negated conditions left out; the empty box when there is none
// or when the tree is not a conjunction (OR alternatives, negated groups).
Geometry::BoundingBox<Geometry::Point2<double>> GetFilterExtent(ZR::Interfaces::IFilter* filter);

} // namespace ZR::Spatial::Shape
