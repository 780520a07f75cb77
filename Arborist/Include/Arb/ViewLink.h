#pragma once

// The view link: one line naming a rectangle of the map and, optionally, the raster layers
// shown in it, "brambor[-tier]:view?extent=minx,miny,maxx,maxy[&rasters=a,b]". The copy-link
// command and the findings of pre-planning write it; the main window reads it back.

#include <Geometry/BoundingBox.h>
#include <Geometry/Point.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Arb {

namespace impl {
class VegetationModuleInstanceImpl;

// The link for a deployment tier (4 PROD "brambor", 1-3 "brambor-locl", "-dev", "-test", any
// other value "brambor-"). Numbers in their shortest round-trip form, without the locale;
// raster names as given, joined with ",".
std::string WriteViewLink(std::int32_t tier, const Geometry::BoundingBox<Geometry::Point2<double>>& extent,
                          const std::optional<std::vector<std::string>>& rasters);
} // namespace impl

// The link of the extent on the module instance's server tier (its CreateViewLink).
std::string BuildViewLink(impl::VegetationModuleInstanceImpl& instance,
                          const Geometry::BoundingBox<Geometry::Point2<double>>& extent,
                          std::optional<std::vector<std::string>> rasters);

} // namespace Arb
