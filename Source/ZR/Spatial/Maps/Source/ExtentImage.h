#pragma once

#include "TileResponseImpl.h"

#include <MapServices/TileCoordinates.h>
#include <Pixmill/ImageBase.h>
#include <ZR/Interfaces/ICrs.h>

#include <cstdint>
#include <vector>

namespace ZR::Spatial::Maps::impl {

// The tiles side by side: the first response decides tile size and pixel type, every other
// tile must match them; later responses overwrite earlier ones. cornerTile is the extent of
// tile (minX, minY), which georeferences the mosaic.
Pixmill::ImageBase BuildMosaic(const MapServices::TileRange& range,
                               const std::vector<Core::Ptr<ZR::Interfaces::ITileResponse>>& responses,
                               std::int32_t epsg, const Extent& cornerTile);
// The image in the target CRS; unchanged without one.
Pixmill::ImageBase ReprojectMosaic(const Pixmill::ImageBase& mosaic, ZR::Interfaces::ICrs* serviceCrs,
                                   ZR::Interfaces::ICrs* targetCrs);
// The window of the image that the box covers, clamped to the image.
Pixmill::ImageBase CropToBox(const Pixmill::ImageBase& image, const Extent& box);

} // namespace ZR::Spatial::Maps::impl
