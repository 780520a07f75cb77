#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GdalLibrary.h"

namespace Pixmill::impl {

// Collects GDAL's failures of the calling thread while it lives, so that nothing reaches
// stderr; also switches side files (.aux.xml) off for this thread.
class GdalScope {
public:
    GdalScope();
    ~GdalScope();
    GdalScope(const GdalScope&) = delete;
    GdalScope& operator=(const GdalScope&) = delete;

    // The first failure GDAL reported in this scope, or the fallback.
    std::string Message(const std::string& fallback) const;
    [[noreturn]] void Throw(const std::string& fallback) const;

    std::string first;

private:
    bool m_hadPam = false;
    std::string m_previousPam;
};

// The calling thread's last error of the library (empty when none).
void SetLastError(const std::string& message);
void ClearLastError();
const std::string& GetLastErrorText();

// Owner of an open dataset.
struct DatasetCloser {
    void operator()(GDALDatasetH dataset) const;
};
using DatasetPtr = std::unique_ptr<void, DatasetCloser>;

// Opens a raster through the driver allow-list only (TIFF alone when tiffOnly).
// Plain local files only: no /vsi paths, no driver-specific open strings.
DatasetPtr OpenDataset(const std::string& path, bool tiffOnly, bool isMemoryFile = false);

// GDAL type of a sample layout; throws when GDAL has none.
GDALDataType ToGdalType(std::int32_t bitsPerSample, std::uint16_t sampleFormat);
// Sample layout of a GDAL type; false for types the library does not hold (complex).
bool FromGdalType(GDALDataType type, std::int32_t& bitsPerSample, std::uint16_t& sampleFormat);

// Pixel data type code of a layout (0 when it has none).
std::int32_t PixelDataTypeOf(std::int32_t samplesPerPixel, std::int32_t bitsPerSample);

// Bytes of a whole image; throws naming the limit when it is refused.
std::uint64_t CheckWholeImage(std::int64_t width, std::int64_t height, std::int64_t samplesPerPixel,
                              std::int64_t bitsPerSample);

// Test hook: tiled TIFF files above this many decoded bytes are read tile by tile.
void SetWholeImageThreshold(std::uint64_t bytes);
std::uint64_t GetWholeImageThreshold();
// Decoded bytes from which a TIFF file on disk is read in bands on several threads (tests lower it).
void SetParallelReadThreshold(std::uint64_t bytes);
std::uint64_t GetParallelReadThreshold();
// Bytes from which an uncompressed tiled GeoTIFF is saved with its tiles written on several
// threads (tests lower it; the file is the one GDAL alone writes).
void SetParallelWriteThreshold(std::uint64_t bytes);
std::uint64_t GetParallelWriteThreshold();

} // namespace Pixmill::impl
