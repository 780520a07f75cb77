#pragma once

#include <Core/Ptr.h>
#include <Geometry/Point.h>
#include <ZR/Interfaces/IRasterObject.h>

#include <cstdint>
#include <vector>

namespace ZR::Spatial::Raster::RasterUtils {

// The (column, row) of every pixel of the object's image equal to the value, row by row; a
// NaN value finds the NaN pixels. A null object or one without an image throws.
std::vector<Geometry::Point2<std::int32_t>> FindPixelsWithValue(const Core::Ptr<ZR::Interfaces::IRasterObject>& object,
                                                                float value);

} // namespace ZR::Spatial::Raster::RasterUtils
