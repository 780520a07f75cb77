#pragma once

#include <Core/Ptr.h>
#include <MapServices/ITileFetcher.h>

#include <string>

namespace MapServices {

// Tiles of a TMS/XYZ server addressed by a URL template with {z}, {x} and {y} (rows from the
// north) or {-y} (rows from the south). tileType: 0 raster images, 1 vector tiles ("pbf"
// anywhere in the URL also means vector tiles). Throws on a template it cannot request.
Core::Ptr<Interfaces::ITileFetcher> CreateTmsFetcher(const std::string& urlTemplate, int tileType);

} // namespace MapServices
