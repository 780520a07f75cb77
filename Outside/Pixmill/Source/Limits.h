#pragma once

#include <Data/Limits.h>
#include <Data/Xml/XmlLimits.h>

#include <cstddef>
#include <cstdint>

// Limits on images decoded from outside input (files, server answers, cache files),
// checked against the dimensions before anything is allocated.
namespace Pixmill::Limits {

// Pixels of one image held whole in memory.
inline constexpr std::uint64_t MaxImagePixels = std::uint64_t{1} << 30;
// Bytes of one image held whole in memory; below 2^31 so that 32-bit pixel offsets hold.
inline constexpr std::uint64_t MaxImageBytes = (std::uint64_t{1} << 31) - 1;
// Width and height of an image kept on disk and read tile by tile.
inline constexpr std::int64_t MaxTiledSide = 1 << 24;
// Bytes of one tile.
inline constexpr std::uint64_t MaxTileBytes = std::uint64_t{256} << 20;
// Samples per pixel.
inline constexpr std::int32_t MaxSamplesPerPixel = 64;
// Encoded bytes read from a stream before decoding.
inline constexpr std::uint64_t MaxEncodedBytes = std::uint64_t{1} << 30;
// Blocks (tiles or strips, of all bands) of one image: at most this many, or one per
// MinSamplesPerBlock samples of the image when that is more, so that tiny blocks
// cannot make GDAL keep millions of them.
inline constexpr std::uint64_t MaxBlocks = std::uint64_t{1} << 16;
inline constexpr std::uint64_t MinSamplesPerBlock = 64;
// GDAL's block cache for the reads of this library, in megabytes (GDAL_CACHEMAX).
inline constexpr int BlockCacheMegabytes = 256;
// Tiled TIFF files larger than this when decoded are read tile by tile instead of whole.
inline constexpr std::uint64_t WholeImageThresholdBytes = std::uint64_t{256} << 20;
// TIFF files on disk decoded to at least this many bytes are read in bands on up to
// MaxReadThreads threads.
inline constexpr std::uint64_t ParallelReadBytes = std::uint64_t{32} << 20;
inline constexpr unsigned MaxReadThreads = 8;
// Uncompressed tiled images of at least this many bytes are saved on up to MaxWriteThreads threads,
// their tiles written in place: from about this size up that is quicker than writing them
// through GDAL's block cache.
inline constexpr std::uint64_t ParallelWriteBytes = std::uint64_t{1} << 20;
inline constexpr unsigned MaxWriteThreads = 8;
// GDAL's metadata document of an image is flat: deeper nesting is refused before parsing.
inline constexpr std::size_t MaxMetadataDepth = 8;
inline constexpr Data::Xml::XmlLimits MetadataXml{Data::Limits::MaxXmlInputBytes, MaxMetadataDepth, "MaxXmlInputBytes",
                                                  "MaxMetadataDepth"};

} // namespace Pixmill::Limits
