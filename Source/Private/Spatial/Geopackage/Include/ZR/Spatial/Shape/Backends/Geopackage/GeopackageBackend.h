#pragma once

#include <Core/Ptr.h>
#include <ZR/Spatial/Shape/Backends/LayerFileBackend.h>

struct sqlite3;

namespace ZR::Spatial::Shape::Backends {

// A new GeoPackage back end (".gpkg"), a fresh object per call.
Core::Ptr<impl::LayerFileBackend> CreateGeopackageIO();

// Puts the GeoPackage back end into the shape layers' table of back ends by extension
// (".gpkg"), so layers load and save GeoPackages by file name.
void RegisterGeopackageIO();

namespace Geopackage {

// Registers ST_MinX, ST_MaxX, ST_MinY, ST_MaxY and ST_IsEmpty over GeoPackage
// geometry blobs on a connection: the R-tree triggers of GeoPackage files call them.
void RegisterGeometryFunctions(sqlite3* handle);

} // namespace Geopackage

} // namespace ZR::Spatial::Shape::Backends
