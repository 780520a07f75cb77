#pragma once

// Uncompressed GeoTIFFs in strips written without GDAL: the tags GDAL's GTiff driver writes
// for such an image, in the strips it lays out, so that a program that only writes such
// images does not load GDAL and the hundred libraries behind it.
#include "ImageProperties.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Pixmill::impl {

// Tiles are squares of this side.
inline constexpr std::int32_t PlainTiffTileSide = 256;

// A file as GDAL writes the image uncompressed, in strips or (from 513 x 513 pixels, or when
// asked) in tiles: the bytes before its pixels (header, directory and the values that do not
// fit in it), the pixels following at once; in a tiled file the tiles at their offsets,
// row-major.
struct PlainTiff {
    std::vector<std::uint8_t> head;
    bool tiled = false;
    std::vector<std::uint64_t> tileOffsets;
    std::uint64_t fileBytes = 0;
};

// Nothing when the image carries what only GDAL writes (metadata, a palette, a system without
// a code or other than a geographic 2-D or projected one of degrees and metres or feet, a
// deprecated code, a code PROJ does not know, a no-data value its samples cannot hold),
// when it is compressed, or too large for a classic TIFF.
std::optional<PlainTiff> PlainTiffOf(const ImageProperties& p);

// Writes the head into the new file `temporary` at the file's full size; the pixels too when
// in strips (the tiles are written by the caller, at their offsets).
void WritePlainTiff(const PlainTiff& plain, const ImageProperties& p, const std::uint8_t* pixels,
                    const std::filesystem::path& temporary, const std::string& path);

// Test hook: with false every file is written through GDAL.
void SetPlainTiffWrites(bool enabled);
bool GetPlainTiffWrites();

} // namespace Pixmill::impl
