#pragma once

#include "Gdal.h"
#include "ImageProperties.h"
#include "MemoryImage.h"
#include "TiffImageBaseImpl.h"

#include <Pixmill/Interfaces.h>

#include <mutex>

namespace Pixmill::impl {

// A tiled TIFF file kept open and read tile by tile; GDAL's dataset is used under a lock.
// Pixels are read-only: a region copied into memory can be written.
class TiledImageImpl final : public TiffImageBaseImpl<ITiffImage2, ITiledTiffImage> {
public:
    static Core::Ptr<TiledImageImpl> Create(DatasetPtr dataset, ImageProperties properties, std::int32_t tileWidth,
                                            std::int32_t tileHeight, GDALDataType type);

    std::uint8_t* GetData(std::int32_t, std::int32_t) override { return nullptr; }
    bool CopyRegion(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, ITiffImage** out) override;
    bool SaveToFile(const char* path) override;
    bool IsTiled() const override { return true; }
    bool PrepareImage() override;
    bool Prepare() override { return PrepareImage(); }

    std::int32_t GetRows() const override;
    std::int32_t GetColumns() const override;
    std::int32_t GetNumberOfTiles() const override;
    bool ReadTile(std::int32_t column, std::int32_t row, ITiffImage** out) override;
    std::int32_t GetTileRowSize() const override;
    std::int32_t GetTileByteSize() const override;

    // The window (x, y, width, height) resampled into target (its whole size).
    void ReadWindow(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, MemoryImageImpl& target,
                    GDALRIOResampleAlg algorithm);

private:
    TiledImageImpl(DatasetPtr dataset, ImageProperties properties, std::int32_t tileWidth, std::int32_t tileHeight,
                   GDALDataType type)
        : TiffImageBaseImpl(std::move(properties)), m_dataset(std::move(dataset)), m_tileWidth(tileWidth),
          m_tileHeight(tileHeight), m_type(type) {}

    Core::Ptr<MemoryImageImpl> CopyWindow(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);

    std::mutex m_mutex;
    DatasetPtr m_dataset;
    std::int32_t m_tileWidth;
    std::int32_t m_tileHeight;
    GDALDataType m_type;
};

// Reads the window of a dataset into a target buffer of targetWidth x targetHeight pixels.
void ReadDatasetWindow(GDALDatasetH dataset, GDALDataType type, std::int32_t bands, std::int32_t x, std::int32_t y,
                       std::int32_t width, std::int32_t height, std::uint8_t* target, std::int32_t targetWidth,
                       std::int32_t targetHeight, std::int64_t rowBytes, GDALRIOResampleAlg algorithm);

// Opens an image file (or a /vsimem/ file of the library) as a memory or a tiled image.
Core::Ptr<ITiffImage2> ReadImage(const std::string& path, bool tiffOnly, bool allowTiled, bool memoryFile,
                                 bool keepPalette = false);

} // namespace Pixmill::impl
