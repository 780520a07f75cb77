/*
 * Serves regions and tiles of an image from a GDAL dataset that stays open, reading pixels only
 * when asked. Regions pass through CopyWindow and ReadWindow, tiles go straight to
 * ReadDatasetWindow, and on both ways m_mutex is held around the GDAL call. Failures travel inside
 * as exceptions; CopyRegion, SaveToFile and ReadTile turn them into a last-error text and false.
 */
#include "TiledImage.h"

#include "Limits.h"

#include <Core/StringFormat.h>

#include <stdexcept>

namespace Pixmill::impl {

// Takes no lock itself, so a caller sharing the dataset between threads must hold one. When the
// target size differs from the window, GDAL resamples with the given algorithm.
void ReadDatasetWindow(GDALDatasetH dataset, GDALDataType type, std::int32_t bands, std::int32_t x, std::int32_t y,
                       std::int32_t width, std::int32_t height, std::uint8_t* target, std::int32_t targetWidth,
                       std::int32_t targetHeight, std::int64_t rowBytes, GDALRIOResampleAlg algorithm) {
    GdalScope scope;
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.eResampleAlg = algorithm;
    GSpacing sampleBytes = gdal::GDALGetDataTypeSizeBytes(type);
    // The spacings make the samples of a pixel lie side by side: three 16-bit bands give a pixel
    // step of 6 bytes and a band step of 2. The null band list means bands 1 to bands in order.
    CPLErr result =
        gdal::GDALDatasetRasterIOEx(dataset, GF_Read, x, y, width, height, target, targetWidth, targetHeight, type,
                                    bands, nullptr, sampleBytes * bands, rowBytes, sampleBytes, &extra);
    if (result != CE_None)
        scope.Throw("Cannot read the image's pixels");
}

Core::Ptr<TiledImageImpl> TiledImageImpl::Create(DatasetPtr dataset, ImageProperties properties, std::int32_t tileWidth,
                                                 std::int32_t tileHeight, GDALDataType type) {
    // Must come before the size product: a negative side cast to unsigned would become a huge
    // number.
    if (tileWidth <= 0 || tileHeight <= 0)
        throw std::runtime_error("Invalid tile size");
    std::uint64_t tileBytes =
        properties.PixelBytes() * static_cast<std::uint64_t>(tileWidth) * static_cast<std::uint64_t>(tileHeight);
    if (tileBytes > Limits::MaxTileBytes)
        throw std::runtime_error(Core::StringFormat("Tile of %llu bytes is above MaxTileBytes (%llu)",
                                                    static_cast<unsigned long long>(tileBytes),
                                                    static_cast<unsigned long long>(Limits::MaxTileBytes)));
    if (properties.width > Limits::MaxTiledSide || properties.height > Limits::MaxTiledSide)
        throw std::runtime_error(Core::StringFormat("Image of %d x %d pixels is above MaxTiledSide (%lld)",
                                                    properties.width, properties.height,
                                                    static_cast<long long>(Limits::MaxTiledSide)));
    return Core::Ptr<TiledImageImpl>::Adopt(
        new TiledImageImpl(std::move(dataset), std::move(properties), tileWidth, tileHeight, type));
}

// Rounds up so that a partial last tile counts: 600 rows in tiles of 256 give (600 + 255) / 256 =
// 3.
std::int32_t TiledImageImpl::GetRows() const { return (m_properties.height + m_tileHeight - 1) / m_tileHeight; }
std::int32_t TiledImageImpl::GetColumns() const { return (m_properties.width + m_tileWidth - 1) / m_tileWidth; }
std::int32_t TiledImageImpl::GetNumberOfTiles() const { return GetRows() * GetColumns(); }
// The size of a full tile's row, which is also the row length of edge tiles, since ReadTile pads
// them.
std::int32_t TiledImageImpl::GetTileRowSize() const {
    return static_cast<std::int32_t>(m_properties.PixelBytes() * static_cast<std::uint64_t>(m_tileWidth));
}
std::int32_t TiledImageImpl::GetTileByteSize() const { return GetTileRowSize() * m_tileHeight; }

// The target's own size decides the scaling: a target smaller or larger than the window gets
// resampled pixels.
void TiledImageImpl::ReadWindow(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                MemoryImageImpl& target, GDALRIOResampleAlg algorithm) {
    const auto& t = target.Properties();
    std::lock_guard<std::mutex> lock(m_mutex);
    ReadDatasetWindow(m_dataset.get(), m_type, m_properties.samplesPerPixel, x, y, width, height, target.Pixels(),
                      t.width, t.height, static_cast<std::int64_t>(t.RowBytes()), algorithm);
}

Core::Ptr<MemoryImageImpl> TiledImageImpl::CopyWindow(std::int32_t x, std::int32_t y, std::int32_t width,
                                                      std::int32_t height) {
    // Refuses a window that reaches outside instead of clipping it; GetSubImage clips before it
    // gets here. The 64-bit sums keep x + width from wrapping past the test.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || std::int64_t{x} + width > m_properties.width ||
        std::int64_t{y} + height > m_properties.height)
        throw std::runtime_error("The region lies outside the image");
    ImageProperties window = m_properties.ForWindow(x, y, width, height);
    // Zeroing first would be wasted work: the read fills the whole target or throws, and then the
    // copy is dropped.
    auto copy = MemoryImageImpl::CreateUninitialised(std::move(window));
    ReadWindow(x, y, width, height, *copy, GRIORA_NearestNeighbour);
    return copy;
}

bool TiledImageImpl::CopyRegion(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                ITiffImage** out) {
    try {
        // A bad out pointer gives false without touching the last-error text, unlike the failures
        // below.
        if (out == nullptr || *out != nullptr)
            return false;
        *out = CopyWindow(x, y, width, height).Detach();
        return true;
    } catch (const std::exception& e) {
        SetLastError(e.what());
        return false;
    }
}

bool TiledImageImpl::SaveToFile(const char* path) {
    try {
        if (path == nullptr || *path == '\0')
            throw std::runtime_error("Invalid file path");
        // The whole image is held in memory at once while it is saved. The lock is released when
        // the read ends, so writing the file does not block other readers.
        auto whole = CopyWindow(0, 0, m_properties.width, m_properties.height);
        WriteGeoTiff(whole->Properties(), whole->Pixels(), path);
        return true;
    } catch (const std::exception& e) {
        SetLastError(e.what());
        return false;
    }
}

bool TiledImageImpl::PrepareImage() {
    SetLastError("Pixels of a tiled image cannot be written in place; copy a region of it");
    return false;
}

bool TiledImageImpl::ReadTile(std::int32_t column, std::int32_t row, ITiffImage** out) {
    try {
        if (out == nullptr || *out != nullptr)
            return false;
        // Checked before the multiplications below: a valid column gives column * m_tileWidth
        // below the image width, so the products cannot overflow.
        if (column < 0 || row < 0 || column >= GetColumns() || row >= GetRows())
            throw std::runtime_error(Core::StringFormat("Tile %d, %d does not exist", column, row));
        std::int32_t x = column * m_tileWidth;
        std::int32_t y = row * m_tileHeight;
        // Full tile size even at the edge, so that every tile returned has the same dimensions.
        auto tile = MemoryImageImpl::Create(m_properties.ForWindow(x, y, m_tileWidth, m_tileHeight));
        tile->MutableProperties().saveTiled = false;
        // Edge tiles: the part inside the image is read, the rest stays zero.
        std::int32_t width = std::min(m_tileWidth, m_properties.width - x);
        // With 600 rows and tiles of 256, row 2 starts at y = 512 and min(256, 88) leaves 88 rows
        // to read.
        std::int32_t height = std::min(m_tileHeight, m_properties.height - y);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The window is the clipped one but the row step is that of the full tile, so short
            // rows still start at their proper places. Target and window sizes are equal, so
            // nothing is resampled.
            ReadDatasetWindow(m_dataset.get(), m_type, m_properties.samplesPerPixel, x, y, width, height,
                              tile->Pixels(), width, height, GetTileRowSize(), GRIORA_NearestNeighbour);
        }
        *out = tile.Detach();
        return true;
    } catch (const std::exception& e) {
        SetLastError(e.what());
        return false;
    }
}

} // namespace Pixmill::impl
