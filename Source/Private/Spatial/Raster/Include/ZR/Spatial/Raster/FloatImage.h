#pragma once

#include <Pixmill/ImageBase.h>

#include <cstdint>

namespace ZR::Spatial::Raster {

// A new one-channel 32-bit floating-point image with its pixel accessor; throws
// "Unsupported PixelDataType specified!" when the image library refuses the size.
Pixmill::TiffImage<float> CreateFloatImage(std::int32_t width, std::int32_t height);

} // namespace ZR::Spatial::Raster
