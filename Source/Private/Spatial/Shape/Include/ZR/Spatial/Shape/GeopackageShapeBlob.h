#pragma once

#include <ZR/Spatial/Shape/Gpkg/GeopackageGeometryInstance.h>

namespace ZR::Spatial::Shape::impl {
class ShapeObjectImpl;
}

namespace ZR::Spatial::Shape::Gpkg {

// The blob of a shape: srs_id of the layer's target CRS, else its source CRS, else its
// spare CRS, else -1; the envelope of the shape's 3-D box; the shape's WKB, of the given
// type (1 to 6; 0 for the shape's own), with 3 coordinates where the shape has heights or
// `coordinates` asks for 3 (0 where heights are 0).
GeopackageGeometryInstance CreateGeometryInstance(const impl::ShapeObjectImpl& shape, std::int32_t geometryType = 0,
                                                  std::int32_t coordinates = 0);

} // namespace ZR::Spatial::Shape::Gpkg
