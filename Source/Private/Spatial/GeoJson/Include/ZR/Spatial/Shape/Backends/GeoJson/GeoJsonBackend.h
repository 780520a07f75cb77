#pragma once

namespace ZR::Spatial::Shape::Backends {

// Puts the GeoJSON back end into the shape layers' table of back ends by extension
// (".geojson", ".json") and installs the GeoJSON text of single shapes (the shape hook
// behind GetGeoJson).
void RegisterGeoJsonIO();

} // namespace ZR::Spatial::Shape::Backends
