#pragma once

namespace ZR::Spatial::Shape::Backends {

// Puts the WKT text back end into the shape layers' table of back ends by extension
// (".wkt"), so layers load files of one WKT geometry per line by file name.
void RegisterShapeTextIO();

} // namespace ZR::Spatial::Shape::Backends
