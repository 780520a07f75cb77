// Large TIFF files are read in bands of block rows on several threads: the pixels are the
// ones GDAL reads, whatever the layout, and a band that cannot be read fails the whole read.
#include "PeerSupport.h"

#include "Gdal.h"

#include <Core/Ptr.h>
#include <Pixmill/Exports.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <cpl_string.h>
#include <gdal.h>

namespace {

using PixmillTesting::LastError;
using PixmillTesting::PixelsOf;

// One file to write: its size, its sample type and the GTiff driver options that decide how the
// pixels are cut into strips or tiles. The options are split at spaces, so a value must not
// contain one.
struct Layout {
    const char* name;
    int width, height, bands;
    GDALDataType type;
    const char* options; // creation options, "NAME=VALUE" separated by spaces
};

// Writes a file whose every sample differs from its neighbours; returns GDAL's own reading of
// it, pixel-interleaved as the library holds images.
std::vector<std::uint8_t> WriteAndReadWithGdal(const std::string& path, const Layout& layout) {
    GDALAllRegister();
    char** options = CSLTokenizeString2(layout.options, " ", 0);
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), layout.width, layout.height,
                                      layout.bands, layout.type, options);
    CSLDestroy(options);
    EXPECT_NE(dataset, nullptr);
    const int sampleBytes = GDALGetDataTypeSizeBytes(layout.type);
    // The cast comes first so that the whole product is computed in size_t and not in int.
    const std::size_t count = std::size_t(layout.width) * layout.height * layout.bands;
    std::vector<double> values(count);
    // The step wraps at 65521: samples 0, 1, 8 and 9 get 0, 7919, 63352 and 5750.
    for (std::size_t i = 0; i < count; ++i)
        values[i] = double((i * 7919) % 65521);
    // The buffer is pixel-interleaved whatever the file's own layout is. With 3 bands of double,
    // samples lie 8 bytes apart, pixels 24 bytes and rows 24 * width bytes.
    const int pixelSpace = sizeof(double) * layout.bands;
    EXPECT_EQ(GDALDatasetRasterIO(dataset, GF_Write, 0, 0, layout.width, layout.height, values.data(), layout.width,
                                  layout.height, GDT_Float64, layout.bands, nullptr, pixelSpace,
                                  std::int64_t(pixelSpace) * layout.width, sizeof(double)),
              CE_None);
    // Closing flushes the blocks to disk. The file is then opened again so that the expected bytes
    // are those stored after conversion from double to the layout's type, not the values above.
    GDALClose(dataset);
    dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    std::vector<std::uint8_t> pixels(count * std::size_t(sampleBytes));
    EXPECT_EQ(GDALDatasetRasterIO(dataset, GF_Read, 0, 0, layout.width, layout.height, pixels.data(), layout.width,
                                  layout.height, layout.type, layout.bands, nullptr, sampleBytes * layout.bands,
                                  std::int64_t(sampleBytes) * layout.bands * layout.width, sampleBytes),
              CE_None);
    GDALClose(dataset);
    return pixels;
}

// The threshold is a setting of the library that outlives a test, so each test starts with 0,
// which lets even these small files take the parallel path, and ends by setting 256 << 20.
class BandReads : public ::testing::Test {
protected:
    void SetUp() override { Pixmill::impl::SetParallelReadThreshold(0); }
    void TearDown() override { Pixmill::impl::SetParallelReadThreshold(256u << 20); }
    ZrTesting::TempFolder folder;
};

TEST_F(BandReads, EveryLayoutGivesGdalsPixels) {
    // Sizes are chosen to leave partial blocks. 100 rows in strips of 3 give 33 full strips and
    // one of a single row; 100 x 90 pixels in tiles of 16 give 7 x 6 tiles, the last column 4
    // pixels wide and the last row 10 high.
    const Layout layouts[] = {
        {"strips of one row", 97, 203, 1, GDT_Float32, "BLOCKYSIZE=1"},
        {"strips of three rows, last one short", 61, 100, 2, GDT_UInt16, "BLOCKYSIZE=3"},
        {"band-interleaved strips", 50, 77, 3, GDT_Byte, "INTERLEAVE=BAND BLOCKYSIZE=4"},
        {"tiles, partial last row and column", 100, 90, 3, GDT_Int16, "TILED=YES BLOCKXSIZE=16 BLOCKYSIZE=16"},
        {"band-interleaved tiles", 70, 70, 2, GDT_Float64, "TILED=YES INTERLEAVE=BAND BLOCKXSIZE=32 BLOCKYSIZE=16"},
        {"deflate strips", 64, 129, 1, GDT_Int32, "COMPRESS=DEFLATE BLOCKYSIZE=8"},
        {"one strip", 40, 30, 1, GDT_Byte, ""},
    };
    int index = 0;
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const std::string path = folder / ("layout" + std::to_string(index++) + ".tif");
        const auto expected = WriteAndReadWithGdal(path, layout);
        Core::Ptr<Pixmill::ITiffImage> image;
        ASSERT_TRUE(OpenTiffImage(path.c_str(), image.GetAddressOf())) << LastError();
        EXPECT_EQ(image->GetWidth(), layout.width);
        EXPECT_EQ(image->GetHeight(), layout.height);
        EXPECT_EQ(image->GetSamplesPerPixel(), layout.bands);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both pixel buffers.
        EXPECT_TRUE(PixelsOf(image.GetRaw()) == expected);
    }
}

TEST_F(BandReads, ABandThatCannotBeReadFailsTheRead) {
    // The last strips are cut off: the read fails with GDAL's reason, on one thread or several.
    const Layout layout{"cut", 64, 256, 1, GDT_Float32, "BLOCKYSIZE=2"};
    const std::string path = folder / "cut.tif";
    WriteAndReadWithGdal(path, layout);
    // The pixels take 64 * 256 * 4 = 65536 bytes, in 128 strips of 512 bytes, so half the file
    // cannot hold them all.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    // 0 asks for the parallel path; 2^40 is far above the size of this file and keeps it on one
    // thread. TearDown resets the value after the loop.
    for (std::uint64_t threshold : {std::uint64_t{0}, std::uint64_t{1} << 40}) {
        Pixmill::impl::SetParallelReadThreshold(threshold);
        Core::Ptr<Pixmill::ITiffImage> image;
        EXPECT_FALSE(OpenTiffImage(path.c_str(), image.GetAddressOf()));
        EXPECT_TRUE(image.IsEmpty());
        EXPECT_FALSE(LastError().empty());
    }
}

} // namespace
