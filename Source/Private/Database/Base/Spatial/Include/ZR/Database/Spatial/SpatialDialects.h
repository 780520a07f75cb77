#pragma once

namespace ZR::Database::Spatial {

// Installs the dialects of the spatial share in the dialect table (the SQLite and
// GeoPackage dialect); a deliverable that carries the share calls it at its setup.
void RegisterSpatialDialects();

} // namespace ZR::Database::Spatial
