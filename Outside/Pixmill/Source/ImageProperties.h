#pragma once

#include "Transform.h"

#include <Core/Ptr.h>
#include <Data/Interfaces/IDateTime.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Pixmill::impl {

// One item of GDAL's metadata document: sample -1 is the whole image.
struct MetadataItem {
    std::string name;
    std::int32_t sample = -1;
    std::string role;
    std::string value;
};

// Everything an image carries besides its pixels.
struct ImageProperties {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t samplesPerPixel = 1;
    std::int32_t bitsPerSample = 8;
    std::uint16_t sampleFormat = 1;
    std::int32_t compression = 1;
    std::vector<std::uint16_t> extraSamples;
    Core::Ptr<TransformImpl> transform;
    bool externalWorldFile = false;
    std::int32_t epsg = 0;
    // The reference system as WKT when it has no EPSG code; empty otherwise.
    std::string crsWkt;
    std::optional<double> noData;
    // The colour table of a paletted band read as its indices: four bytes (r, g, b, alpha)
    // per entry; empty otherwise.
    std::vector<std::uint8_t> palette;
    std::vector<MetadataItem> metadata;
    Core::Ptr<Data::Interfaces::IDateTime> creationDate;
    // Written with 256 x 256 tiles.
    bool saveTiled = false;

    std::uint64_t PixelBytes() const {
        return static_cast<std::uint64_t>(samplesPerPixel) * static_cast<std::uint64_t>(bitsPerSample / 8);
    }
    std::uint64_t RowBytes() const { return PixelBytes() * static_cast<std::uint64_t>(width); }
    std::uint64_t ByteSize() const { return RowBytes() * static_cast<std::uint64_t>(height); }
    // Saved in 256 x 256 tiles: when asked, and from 513 x 513 pixels.
    bool SavedTiled() const { return saveTiled || (width > 512 && height > 512); }
    // Samples that are neither colour nor grey.
    std::int32_t ColourSamples() const { return samplesPerPixel - static_cast<std::int32_t>(extraSamples.size()); }

    // The same properties for a window of (width x height) whose pixel (0, 0) is (x, y) here.
    ImageProperties ForWindow(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, double scaleX = 1,
                              double scaleY = 1) const;
};

// Extra samples a new image of this layout has: alpha after three colours, otherwise unspecified.
std::vector<std::uint16_t> DefaultExtraSamples(std::int32_t samplesPerPixel);

// GDAL's metadata document of the items, and the items of a document (false when it is not one).
std::string MetadataToXml(const std::vector<MetadataItem>& items);
bool MetadataFromXml(const char* text, std::vector<MetadataItem>& items);

} // namespace Pixmill::impl
