#pragma once

#include "ImageProperties.h"
#include "TiffImageBaseImpl.h"

#include <Core/Ptr.h>
#include <Pixmill/Interfaces.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>

namespace Pixmill::impl {

// Rows [firstRow, endRow) of the pixels are final; called from any thread.
using RowsDone = std::function<void(std::int32_t firstRow, std::int32_t endRow)>;
// Fills the pixels, reporting finished rows; false to give the save up.
using PixelFiller = std::function<bool(const RowsDone& rowsDone)>;

// An image held whole in memory: rows of width x pixel size bytes, samples interleaved.
class MemoryImageImpl final : public TiffImageBaseImpl<ITiffImage2> {
public:
    // Checks the limits before allocating; the pixels of a new image are zero.
    static Core::Ptr<MemoryImageImpl> Create(ImageProperties properties);
    // The same, with the pixels left for the caller to fill.
    static Core::Ptr<MemoryImageImpl> CreateUninitialised(ImageProperties properties);

    std::uint8_t* GetData(std::int32_t x, std::int32_t y) override;
    bool CopyRegion(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, ITiffImage** out) override;
    bool SaveToFile(const char* path) override;
    // SaveToFile with the pixels filled while the file is written (WriteGeoTiffWhileFilled).
    bool SaveWhileFilled(const char* path, const PixelFiller& fill);
    bool IsTiled() const override { return false; }
    bool PrepareImage() override { return true; }
    bool Prepare() override;

    std::uint8_t* Pixels() const { return m_pixels.get(); }
    ImageProperties& MutableProperties() { return m_properties; }
    void ReplaceMetadata(std::vector<MetadataItem> items) { SetMetadata(std::move(items)); }

    // A copy of the window, which must lie inside the image.
    Core::Ptr<MemoryImageImpl> Window(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) const;

private:
    friend Core::Ptr<MemoryImageImpl> AllocateImage(ImageProperties properties, bool zero);
    struct Free {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    MemoryImageImpl(ImageProperties properties, std::uint8_t* pixels)
        : TiffImageBaseImpl(std::move(properties)), m_pixels(pixels) {}

    std::unique_ptr<std::uint8_t, Free> m_pixels;
};

// Saves pixels with their properties as a GeoTIFF, beside the target and then renamed over it.
void WriteGeoTiff(const ImageProperties& properties, const std::uint8_t* pixels, const std::string& path);

// The same, the pixels filled by `fill` while the file is written where the file's layout
// allows (else the file is written once `fill` returns). False, the target kept, when `fill`
// gave up.
bool WriteGeoTiffWhileFilled(const ImageProperties& properties, const std::uint8_t* pixels, const std::string& path,
                             const PixelFiller& fill);

// A GDAL in-memory dataset over the pixels (no copy); valid while the pixels are.
DatasetPtr WrapPixels(const ImageProperties& properties, const std::uint8_t* pixels);

} // namespace Pixmill::impl
