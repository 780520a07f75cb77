/*
 * Computes where a pixel's bytes lie, either in one buffer that holds the whole image or in a tile
 * loaded on demand. The base constructor copies the image's dimensions and derives the strides and
 * value sizes that the address formulas use. For whole images the creator must set the data
 * pointer before the first access; for tiled ones each request loads the tile if needed and moves
 * the pointer to it. Accessors do not own their image, so it has to outlive them.
 */
#pragma once

#include <Core/Ptr.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Pixmill/Interfaces.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace Pixmill {

// Turns a pixel position into the address of the pixel's bytes. No bounds checks.
class PixelAccessor {
public:
    PixelAccessor(const PixelAccessor&) = delete;
    PixelAccessor& operator=(const PixelAccessor&) = delete;

    // Pixels are counted row by row from the top-left one, so the index is y * width + x.
    virtual std::uint8_t* GetPixelAddress(std::uint64_t index) = 0;
    virtual std::uint8_t* GetPixelAddress(std::int32_t x, std::int32_t y) = 0;
    virtual std::vector<std::uint8_t> CopyData() = 0;
    virtual void SetData(const std::uint8_t* bytes, std::uint64_t size) = 0;

    // Taken from the image once, at construction. Later changes to the image do not show here.
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bitsPerSample = 0;
    std::int32_t samplesPerPixel = 0;
    std::int32_t rowStride = 0;
    std::int32_t columnStride = 0;
    std::int32_t bytesPerSample = 0;
    std::uint64_t pixelBytes = 0;
    std::uint64_t valueSize = 0;
    std::uint64_t valueMask = 0;
    std::uint64_t keepMask = 0;
    std::uint8_t* data = nullptr;
    // Pixels reached through this accessor are copies that are never written back.
    bool readOnly = false;

protected:
    PixelAccessor(IImage* image, std::size_t elementSize) {
        width = image->GetWidth();
        height = image->GetHeight();
        bitsPerSample = image->GetBitsPerSample();
        bytesPerSample = bitsPerSample / 8;
        samplesPerPixel = image->GetSamplesPerPixel();
        // Three 16-bit samples give a column stride of 6 bytes, and a width of 100 a row stride of
        // 600. Rows follow each other without padding.
        columnStride = samplesPerPixel * bytesPerSample;
        rowStride = columnStride * width;
        pixelBytes = static_cast<std::uint64_t>(static_cast<std::int64_t>(columnStride));
        // A value never reaches past its pixel: a 4-byte float view of one 16-bit sample works
        // with 2 bytes.
        valueSize = elementSize < pixelBytes ? elementSize : pixelBytes;
        // The low bytes that belong to the value: 3 bytes give a shift of 40 and the mask
        // 0xFFFFFF, and the next line gives the bits above them. The remainder keeps the shift
        // counts below 64, as shifting by the full width is undefined.
        valueMask = ~std::uint64_t{0} >> ((64 - 8 * valueSize) % 64);
        keepMask = ~std::uint64_t{0} << ((8 * valueSize) % 64);
        data = nullptr;
    }
    // The shared owner destroys the concrete class.
    ~PixelAccessor() = default;

    // Bytes of the whole image, from the widened fields.
    std::uint64_t WholeSize() const {
        // Each factor is widened before multiplying: 50,000 x 50,000 pixels of 4 bytes are
        // 10,000,000,000 bytes, too many for 32 bits.
        return static_cast<std::uint64_t>(samplesPerPixel) * static_cast<std::uint64_t>(bytesPerSample) *
               static_cast<std::uint64_t>(height) * static_cast<std::uint64_t>(width);
    }
};

// Images held whole in memory: data is the image's own pixel buffer.
class MemoryPixelAccessor final : public PixelAccessor {
public:
    MemoryPixelAccessor(IImage* image, std::size_t elementSize) : PixelAccessor(image, elementSize) {}

    std::uint8_t* GetPixelAddress(std::uint64_t index) override { return data + index * pixelBytes; }

    // Formed in 64 bits: the same address as 32-bit arithmetic wherever that does not overflow.
    std::uint8_t* GetPixelAddress(std::int32_t x, std::int32_t y) override {
        // With 3-byte pixels and a width of 100, pixel (3, 2) lies at 9 + 600 = 609.
        return data + (std::int64_t{x} * columnStride + std::int64_t{y} * rowStride);
    }

    std::vector<std::uint8_t> CopyData() override {
        std::uint64_t size = WholeSize();
        return std::vector<std::uint8_t>(data, data + size);
    }

    void SetData(const std::uint8_t* bytes, std::uint64_t size) override {
        // Only a whole image is accepted. The check matters because the copy below trusts the
        // given size for both buffers.
        if (size != WholeSize())
            throw std::runtime_error("Invalid size!");
        // memcpy must not get null pointers even for zero bytes, and an empty image may have no
        // buffer.
        if (size != 0)
            std::memcpy(data, bytes, size);
    }
};

// Tiled images: one tile at a time, fetched from the library and kept until a pixel
// of another tile is asked for. Tiles are copies: writes through it are refused.
class TilePixelAccessor final : public PixelAccessor {
public:
    TilePixelAccessor(ITiledTiffImage* image, std::size_t elementSize)
        : PixelAccessor(AsImage(image), elementSize), tiledImage(image) {
        readOnly = true;
        currentTile = nullptr;
        tileColumn = 0;
        tileRow = 0;
        // Checks the layout before any request can divide by the tile size. No tile is read yet,
        // so data stays null until the first pixel is asked for.
        ReadTileLayout();
    }

    ~TilePixelAccessor() = default;

    std::uint8_t* GetPixelAddress(std::int32_t x, std::int32_t y) override {
        LoadTile(x, y);
        // The position inside the tile. With tiles of 256 x 256 and 3-byte pixels, (300, 10) is in
        // tile column 1 at 10 * 768 + 44 * 3 = 7812. The address lasts until another tile is
        // loaded.
        std::int64_t offset = std::int64_t{y % tileHeight} * tileRowBytes + std::int64_t{x % tileWidth} * columnStride;
        return data + offset;
    }

    std::uint8_t* GetPixelAddress(std::uint64_t index) override {
        std::uint64_t w = static_cast<std::uint64_t>(static_cast<std::int64_t>(width));
        if (w == 0)
            throw std::runtime_error("Invalid size!");
        // With a width of 1000, index 2500 becomes x 500, y 2.
        return GetPixelAddress(static_cast<std::int32_t>(index % w), static_cast<std::int32_t>(index / w));
    }

    std::vector<std::uint8_t> CopyData() override { throw std::runtime_error("Not implemented."); }
    void SetData(const std::uint8_t*, std::uint64_t) override { throw std::runtime_error("Not implemented."); }

    void LoadTile(std::int32_t x, std::int32_t y) {
        // Divides unsigned so that a negative position does not round to tile 0: with 256-pixel
        // tiles, x = -1 asks for column 16,777,215.
        std::uint32_t column = static_cast<std::uint32_t>(x) / static_cast<std::uint32_t>(tileWidth);
        std::uint32_t row = static_cast<std::uint32_t>(y) / static_cast<std::uint32_t>(tileHeight);
        // Neighbouring pixels mostly end here. After a failed read currentTile is empty, so the
        // same tile is tried again and not taken as loaded.
        if (currentTile && column == static_cast<std::uint32_t>(tileColumn) &&
            row == static_cast<std::uint32_t>(tileRow))
            return;
        // No address into a released tile may survive a failed read.
        data = nullptr;
        currentTile = nullptr;
        // ReadTile takes signed numbers, so larger ones are refused before the call.
        bool read = column <= INT32_MAX && row <= INT32_MAX &&
                    tiledImage->ReadTile(static_cast<std::int32_t>(column), static_cast<std::int32_t>(row),
                                         currentTile.GetAddressOf());
        if (!read || !currentTile) {
            currentTile = nullptr;
            throw std::runtime_error(Core::StringFormat("Tile %u, %u cannot be read!", column, row));
        }
        tileColumn = static_cast<std::int32_t>(column);
        tileRow = static_cast<std::int32_t>(row);
        ReadTileLayout();
        // Points into the tile's own buffer, which currentTile keeps alive.
        data = currentTile.Get()->GetData(0, 0);
        if (data == nullptr) {
            currentTile = nullptr;
            throw std::runtime_error(Core::StringFormat("Tile %u, %u cannot be read!", column, row));
        }
    }

    ITiledTiffImage* tiledImage;
    Core::Ptr<ITiffImage> currentTile;
    std::int32_t tileColumn;
    std::int32_t tileRow;
    std::int32_t tileRowBytes = 0;
    std::int32_t tileBytes = 0;
    std::int32_t tileWidth = 0;
    std::int32_t tileHeight = 0;

private:
    // Static, because it runs while the base class is still being constructed. The two interfaces
    // are not derived from each other, so only a dynamic cast can get from one to the other.
    static IImage* AsImage(ITiledTiffImage* image) {
        if (image == nullptr)
            throw std::runtime_error("pImage = null");
        IImage* cast = dynamic_cast<IImage*>(image);
        if (cast == nullptr)
            throw std::runtime_error(
                "Cannot cast to desired interface: Interface: " + Core::TypeName<ITiledTiffImage>() +
                " Desired Interface: " + Core::TypeName<IImage>());
        return cast;
    }

    void ReadTileLayout() {
        tileRowBytes = tiledImage->GetTileRowSize();
        tileBytes = tiledImage->GetTileByteSize();
        double pixelSize = bitsPerSample * 0.125 * samplesPerPixel;
        double columns = pixelSize > 0 ? tileRowBytes / pixelSize : 0.0;
        // The range is tested on the double, since converting one that does not fit an int32_t is
        // undefined. A part of a pixel at the row's end is dropped: 770 bytes at 3 per pixel still
        // give 256.
        tileWidth = columns >= 1.0 && columns <= INT32_MAX ? static_cast<std::int32_t>(columns) : 0;
        tileHeight = tileRowBytes > 0 ? tileBytes / tileRowBytes : 0;
        // A layout without whole pixels and rows would divide by zero on every request.
        if (tileWidth <= 0 || tileHeight <= 0)
            throw std::runtime_error("Invalid tile layout!");
    }
};

} // namespace Pixmill
