#pragma once

#include <Data/Limits.h>
#include <Data/Xml/XmlLimits.h>

#include <cstddef>
#include <cstdint>

namespace ZR::Spatial::Raster {

// Limits on outside input of the raster module; each failure names its limit.
struct RasterLimits {
    // Largest raster-layer description (rsx) read; checked before the file is read.
    static constexpr std::uint64_t MaximumDescriptionSize = std::uint64_t{16} << 20;
    // Deepest nesting of objects and arrays in a description (the format needs four).
    static constexpr std::size_t MaximumDescriptionDepth = 32;
    // Pixels of a reprojected image, checked before its grid is made (the image library
    // holds at most as many in one image).
    static constexpr std::uint64_t MaximumReprojectedPixels = std::uint64_t{1} << 30;
    // Tiles of one pyramid, over all its zoom levels.
    static constexpr std::uint64_t MaximumPyramidTiles = std::uint64_t{1} << 22;
    // Largest property file of a mosaic folder read back.
    static constexpr std::uint64_t MaximumMosaicPropertiesSize = std::uint64_t{1} << 20;
    // GDAL's metadata of an image (band names), read as an XML document value of the foundation.
    static constexpr ::Data::Xml::XmlLimits ImageMetadata{::Data::Limits::MaxXmlInputBytes, 512, "MaxXmlInputBytes",
                                                          "MaximumImageMetadataDepth"};
};

} // namespace ZR::Spatial::Raster
