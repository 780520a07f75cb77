#include <ZR/Spatial/Raster/FloatImage.h>

namespace ZR::Spatial::Raster {

Pixmill::TiffImage<float> CreateFloatImage(std::int32_t width, std::int32_t height) {
    // Pixel data type 3 is one 32-bit sample; the view gives it the IEEE sample format.
    return Pixmill::TiffImage<float>(width, height, 3);
}

} // namespace ZR::Spatial::Raster
