#pragma once

#include <Las/CBoundingBox.h>

#include <cstdint>
#include <memory>
#include <vector>

// One raster image: a georeferenced orthophoto loaded for point colours, or the
// picture of the view saved for printing. Pixels are laid out bottom row first,
// each row padded to 4 bytes, blue before green before red (24 and 32 bits) or grey
// (8 bits).
class CRasterImage {
public:
    // The path is the caller's and must outlive the object.
    explicit CRasterImage(const char* path);
    ~CRasterImage();
    CRasterImage(const CRasterImage&) = delete;
    CRasterImage& operator=(const CRasterImage&) = delete;

    // Loads TIFF (through libtiff) and uncompressed BMP images; JPEG, PNG and GIF are
    // recognised and not read.
    bool Load();
    // Frees the bitmap; false when there was none.
    bool Unload();
    bool Allocate(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel);
    // Pixel data, or null when nothing is loaded.
    std::uint8_t* GetBits();
    // Writes the bitmap as BMP whatever the path's extension.
    bool Save();
    // Placement from the world file beside the image (minimum x and y, width, pixel
    // sizes, height, centre).
    bool GetGeoreference(CBoundingBox& box);
    // Logs the main tags of a TIFF image; always false.
    bool DumpGeoTiffTags();
    bool ReadWorldFile(float origin[2], float pixelSize[2], float rotation[2]);

    std::int32_t GetWidth() const;
    std::int32_t GetHeight() const;
    std::int32_t GetBitsPerPixel() const;
    // Bytes per row of the pixel data.
    std::int32_t GetPitch() const;

    // The pixels and their layout.
    struct Bitmap;

private:
    const char* m_path;
    std::unique_ptr<Bitmap> m_bitmap;
};
