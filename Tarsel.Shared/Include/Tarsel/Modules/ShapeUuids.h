#pragma once

#include <ZR/Api/Spatial/Shape.h>

#include <string>
#include <string_view>
#include <vector>

namespace Tarsel::Modules {

// The "uuid" texts of the shapes, in order; shapes whose layer has no such attribute are
// left out.
std::vector<std::string> CollectShapeUuids(const std::vector<ZR::Spatial::Shape::ShapeObject>& shapes);

// The first shape of the layer whose "uuid" text is exactly the text (with case); an empty
// shape when none is.
ZR::Spatial::Shape::ShapeObject FindShapeByUuid(const ZR::Spatial::Shape::ShapeLayer& layer, std::string_view uuid);

} // namespace Tarsel::Modules
