/*
 * Scans a raster's image row by row and returns the column and row of each pixel that holds a
 * given value.
 */
#include <ZR/Spatial/Raster/PixelSearch.h>

#include <Core/TypeName.h>
#include <Pixmill/ImageBase.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace ZR::Spatial::Raster::RasterUtils {

std::vector<Geometry::Point2<std::int32_t>> FindPixelsWithValue(const Core::Ptr<ZR::Interfaces::IRasterObject>& object,
                                                                float value) {
    if (!object)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IRasterObject>());
    Pixmill::ITiffImage* image = object->GetImage();
    if (image == nullptr)
        throw std::runtime_error(std::string("Interface is not accessible: ") + "Pixmill::ITiffImage");
    const Pixmill::TiffImage<float> view{Core::Ptr<Pixmill::IImage>(image)};
    const std::int32_t width = image->GetWidth(), height = image->GetHeight();
    // NaN is unequal to everything, itself included, so searching for it needs its own test.
    const bool findNaN = std::isnan(value);
    std::vector<Geometry::Point2<std::int32_t>> found;
    for (std::int32_t row = 0; row < height; ++row)
        for (std::int32_t column = 0; column < width; ++column) {
            const float pixel = view.GetPixel(column, row);
            // The comparison is exact, without a tolerance. Matches come out ordered by row, then
            // by column; without a match the list is empty.
            if (findNaN ? std::isnan(pixel) : pixel == value)
                found.push_back({column, row});
        }
    return found;
}

} // namespace ZR::Spatial::Raster::RasterUtils
