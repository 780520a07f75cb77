#pragma once

namespace ZR::Spatial::Shape::Backends {

// Puts the Shapefile back end into the shape layers' table of back ends by extension
// (".shp"), so layers load and save shapefile sets by file name.
void RegisterShapefileIO();

} // namespace ZR::Spatial::Shape::Backends
