#pragma once

#include <Core/IObject.h>

#include <cstdint>

namespace Data::Interfaces {
struct IDateTime;
}

namespace Pixmill {

// Codes of the library.
// Sample format: 1 unsigned integer, 2 signed integer, 3 IEEE floating point.
// Compression: 1 none, 2 DEFLATE (lossless), 5 LZW; other TIFF codes are reported as read.
// Pixel data type: 1, 2, 3 one sample of 8, 16, 32 bits; 4, 5, 6 four samples (the fourth
// an extra sample, alpha) of 8, 16, 32 bits; 7, 8, 9 three samples of 8, 16, 32 bits;
// 10 one 64-bit sample; 11 three 64-bit samples; 12 four 64-bit samples; 0 anything else.
// Transform type: 1 tie point with pixel scale, 2 matrix.

// Pixel to world mapping of an image.
struct ZR_INTERFACE ITransform : Core::IObject {
    virtual void PixelToWorld(double column, double row, double* x, double* y, double* z) const = 0;
    virtual void WorldToPixel(double x, double y, double z, double* column, double* row) const = 0;
    // Three values each: pixel scale (x, y, z), model coordinates of pixel (0, 0), rotation terms.
    virtual void GetParameters(double* pixelScale, double* modelCoordinates, double* rotation) const = 0;
    virtual std::int32_t GetTransformType() const = 0;
    virtual bool Clone(ITransform** out) const = 0;
    // Moves the model coordinates of pixel (0, 0); the scale and rotation stay.
    virtual void SetOrigin(double x, double y, double z) = 0;
};

struct ZR_INTERFACE IImage : Core::IObject {
    virtual std::int32_t GetWidth() const = 0;
    virtual std::int32_t GetHeight() const = 0;
    virtual std::int32_t GetBitsPerSample() const = 0;
    virtual std::int32_t GetSamplesPerPixel() const = 0;
    // Address of pixel (x, y) in rows of width x pixel size bytes; null when the pixels
    // are not held whole in memory (tiled images).
    virtual std::uint8_t* GetData(std::int32_t x, std::int32_t y) = 0;
};

struct ZR_INTERFACE ITiffImage : IImage {
    // A new in-memory image of the window, which must lie inside the image, with the
    // properties of this one and its transform moved to the window.
    virtual bool CopyRegion(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                            ITiffImage** out) = 0;
    // Writes a GeoTIFF (beside the target, then renamed over it).
    virtual bool SaveToFile(const char* path) = 0;
    virtual bool IsTiled() const = 0;
    virtual std::uint16_t GetSampleFormat() const = 0;
    virtual void SetSampleFormat(std::uint16_t sampleFormat) = 0;
    virtual void SetCompression(std::int32_t compression) = 0;
    virtual std::int32_t GetCompression() const = 0;
    virtual std::int32_t GetPixelDataType() const = 0;
    // Extra-sample kinds as TIFF has them: 0 unspecified, 1 associated alpha, 2 unassociated alpha.
    virtual void SetExtraSample(std::int32_t index, std::uint16_t kind) = 0;
    virtual std::uint16_t GetExtraSample(std::int32_t index) const = 0;
    virtual std::int32_t GetExtraSampleCount() const = 0;
    // A new reference to the image's transform; false (and nothing stored) when it has none.
    virtual bool GetTransform(ITransform** out) = 0;
    // The image keeps a copy of the transform; null removes it.
    virtual void SetTransform(ITransform* transform) = 0;
    virtual std::int32_t GetEpsg() const = 0;
    virtual void SetEpsg(std::int32_t epsg) = 0;
    virtual bool IsGeoTiff() const = 0;
    virtual bool IsExternalWorldFile() const = 0;
    virtual std::int16_t GetOrientation() const = 0;
    virtual bool HasTransform() const = 0;
    // The window clipped to the image as a new in-memory image; false when nothing remains.
    virtual bool GetSubImage(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                             ITiffImage** out) = 0;
    // True when the pixels are held whole in memory and may be written in place.
    virtual bool PrepareImage() = 0;
};

struct ZR_INTERFACE ITiffImage2 : ITiffImage {
    // PrepareImage, and a sample format that fits the bits per sample.
    virtual bool Prepare() = 0;
    virtual bool HasNoData() const = 0;
    virtual double GetNoData() const = 0;
    // GDAL's metadata document (<GDALMetadata><Item name=...>); empty when there are no items.
    // The text stays valid until the metadata changes.
    virtual const char* GetGdalMetadata() const = 0;
    virtual bool SetGdalMetadata(const char* text) = 0;
    virtual bool HasCreationDate() const = 0;
    virtual bool GetCreationDate(Data::Interfaces::IDateTime** out) const = 0;
    virtual void SetCreationDate(Data::Interfaces::IDateTime* date) = 0;
    virtual void SetNoData(double value) = 0;
    // The reference system as WKT when it has no EPSG code (GetEpsg 0); empty otherwise.
    // Setting a text clears the EPSG code, and SetEpsg with a code clears the text.
    virtual const char* GetCrsWkt() const = 0;
    virtual void SetCrsWkt(const char* wkt) = 0;
    // The colour table of a single band of indices, four bytes (r, g, b, alpha) per entry:
    // set when a paletted image is opened as stored (Pixmill_OpenImageAsStored) and written
    // with the image; null and 0 when there is none. Null or a count of 0 removes it.
    virtual std::int32_t GetPaletteSize() const = 0;
    virtual const std::uint8_t* GetPalette() const = 0;
    virtual void SetPalette(const std::uint8_t* rgba, std::int32_t count) = 0;
};

// Tiled access to an image kept on disk; a tile is an in-memory image of the full tile size.
struct ZR_INTERFACE ITiledTiffImage : Core::IObject {
    virtual std::int32_t GetRows() const = 0;
    virtual std::int32_t GetColumns() const = 0;
    virtual std::int32_t GetNumberOfTiles() const = 0;
    virtual bool ReadTile(std::int32_t column, std::int32_t row, ITiffImage** out) = 0;
    virtual std::int32_t GetTileRowSize() const = 0;
    virtual std::int32_t GetTileByteSize() const = 0;
};

} // namespace Pixmill
