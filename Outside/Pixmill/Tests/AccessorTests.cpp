// The image value type and its pixel accessors.
#include "PeerSupport.h"

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Pixmill/ImageBase.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

namespace {

using Pixmill::ImageBase;
using Pixmill::TiffImage;

// The expectation does not stop the test, so on failure the caller gets an empty pointer.
// Arguments run width, height, sample format, samples, bits.
Core::Ptr<Pixmill::ITiffImage> NewImage(int width, int height, int sampleFormat, int samples, int bits) {
    Core::Ptr<Pixmill::ITiffImage> image;
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_TRUE(Pixmill_CreateMultiChannelTiffImage(width, height, sampleFormat, samples, bits, image.GetAddressOf(),
                                                    error.GetAddressOf()));
    return image;
}

TEST(MemoryAccessor, StridesAndAddresses) {
    ImageBase image{Core::Ptr<Pixmill::IImage>(NewImage(3, 2, 1, 4, 8))};
    auto* a = image.GetAccessor();
    // Four 8-bit samples make 4 bytes a pixel, and three pixels make a row of 12.
    EXPECT_EQ(a->columnStride, 4);
    EXPECT_EQ(a->rowStride, 12);
    // 1 * 12 + 2 * 4 = 20. The linear index 5 below is the same pixel, 1 * 3 + 2.
    EXPECT_EQ(a->GetPixelAddress(2, 1), a->data + 20);
    EXPECT_EQ(a->GetPixelAddress(std::uint64_t{5}), a->data + 20);
    EXPECT_EQ(a->data, image.GetImage()->GetData(0, 0));
}

TEST(MemoryAccessor, TypedValuesCopyBytesWithoutConversion) {
    // A float view of one 8-bit sample: one byte read, the rest zero.
    TiffImage<float> floats{Core::Ptr<Pixmill::IImage>(NewImage(2, 2, 1, 1, 8))};
    EXPECT_EQ(floats.GetAccessor()->valueSize, 1u);
    // Written through the image and read through the view, so the test also shows that both use
    // the same memory.
    floats.GetImage()->GetData(1, 0)[0] = 0xAB;
    float read = floats.GetPixel(1, 0);
    std::uint32_t bits;
    std::memcpy(&bits, &read, 4);
    // Compares bits, since a numeric conversion would have given 171.0f, which is 0x432B0000.
    EXPECT_EQ(bits, 0xABu);
    std::uint32_t written = 0x11223344;
    float value;
    std::memcpy(&value, &written, 4);
    floats.SetPixel(0, 1, value);
    // The first byte in memory is the lowest one on a little-endian machine, 0x44.
    EXPECT_EQ(floats.GetImage()->GetData(0, 1)[0], 0x44);
    // Pixel (1, 1) is the next byte after (0, 1); a write of all four bytes of the float would
    // have left 0x33 here.
    EXPECT_EQ(floats.GetImage()->GetData(1, 1)[0], 0x00);

    // A double view of three 16-bit samples copies six bytes.
    TiffImage<double> doubles{Core::Ptr<Pixmill::IImage>(NewImage(1, 1, 1, 3, 16))};
    // Three samples of 2 bytes fill 6 of the double's 8 bytes. valueMask covers those low 48 bits
    // and keepMask the 16 above, so together they cover the value once.
    EXPECT_EQ(doubles.GetAccessor()->valueSize, 6u);
    EXPECT_EQ(doubles.GetAccessor()->valueMask, 0x0000FFFFFFFFFFFFull);
    EXPECT_EQ(doubles.GetAccessor()->keepMask, 0xFFFF000000000000ull);

    TiffImage<std::int32_t> ints(3, 3);
    ints.SetPixel(2, 2, -5);
    EXPECT_EQ(ints.GetPixel(2, 2), -5);
    // Index 8 is the last pixel of a 3 x 3 image, 2 * 3 + 2.
    EXPECT_EQ(ints.GetPixel(std::uint64_t{8}), -5);
}

TEST(MemoryAccessor, SetDataNeedsTheExactSize) {
    TiffImage<std::uint8_t> image(4, 2);
    // One byte more than the 4 * 2 = 8 the image holds, so the size is wrong while the buffer is
    // still long enough for the valid call below.
    std::vector<std::uint8_t> bytes(9, 0x5A);
    try {
        image.GetAccessor()->SetData(bytes.data(), bytes.size());
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid size!");
    }
    // The refused call must not have copied a part: all eight bytes are still zero.
    EXPECT_EQ(image.GetAccessor()->CopyData(), std::vector<std::uint8_t>(8, 0));
    image.GetAccessor()->SetData(bytes.data(), 8);
    EXPECT_EQ(image.GetAccessor()->CopyData(), std::vector<std::uint8_t>(8, 0x5A));
}

TEST(ImageValue, NewImagesReadAsZeroAndGetTheViewsSampleFormat) {
    for (int type = 1; type <= 12; ++type) {
        Core::Ptr<Pixmill::ITiffImage> image;
        // An assertion and not an expectation, because the lines after it dereference the image.
        ASSERT_TRUE(CreateTiffImage(5, 4, type, image.GetAddressOf())) << type;
        auto pixels = PixmillTesting::PixelsOf(image.GetRaw());
        EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0), static_cast<long>(pixels.size())) << type;
        EXPECT_EQ(image->GetPixelDataType(), type);
        // The creation function hands out ITiffImage, yet the object must offer the wider
        // interface too.
        EXPECT_NE(dynamic_cast<Pixmill::ITiffImage2*>(image.GetRaw()), nullptr);
    }
    // The values next to both ends of the valid range 1 to 12, and a negative one.
    for (int refused : {0, 13, -1}) {
        Core::Ptr<Pixmill::ITiffImage> image;
        EXPECT_FALSE(CreateTiffImage(5, 4, refused, image.GetAddressOf()));
        // A refusal must leave the out pointer empty, so there is nothing to release.
        EXPECT_TRUE(image.IsEmpty());
    }
    try {
        // The third argument overrides the pixel type that the view would choose itself; 0 is not
        // a valid one.
        TiffImage<Pixmill::PixelDataRGBA8> refused(4, 4, 0);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unsupported PixelDataType specified!");
    }
    TiffImage<float> floats(4, 4);
    EXPECT_EQ(floats.GetImage()->GetPixelDataType(), 3);
    // TIFF's sample formats: 1 is unsigned integer, 2 signed integer and 3 floating point.
    EXPECT_EQ(floats.GetImage()->GetSampleFormat(), 3);
    TiffImage<Pixmill::PixelDataRGBA8> rgba(4, 4);
    EXPECT_EQ(rgba.GetImage()->GetPixelDataType(), 4);
    EXPECT_EQ(rgba.GetImage()->GetSampleFormat(), 1);
}

TEST(ImageValue, ViewsAdjustTheSharedImagesSampleFormat) {
    auto image = NewImage(2, 2, 1, 1, 32);
    // The three views share one 32-bit image, and constructing a view is enough to change its
    // sample format. The order matters, as each expectation reads what the latest view left
    // behind.
    TiffImage<std::uint32_t> unsignedView{Core::Ptr<Pixmill::IImage>(image)};
    EXPECT_EQ(image->GetSampleFormat(), 1);
    TiffImage<std::int32_t> signedView{Core::Ptr<Pixmill::IImage>(image)};
    EXPECT_EQ(image->GetSampleFormat(), 2);
    TiffImage<float> floatView{Core::Ptr<Pixmill::IImage>(image)};
    EXPECT_EQ(image->GetSampleFormat(), 3);
    // Type 10 (one 64-bit sample) becomes floating point too; an 8-bit image does not.
    auto wide = NewImage(2, 2, 1, 1, 64);
    TiffImage<double> doubleView{Core::Ptr<Pixmill::IImage>(wide)};
    EXPECT_EQ(wide->GetSampleFormat(), 3);
    auto bytes = NewImage(2, 2, 1, 1, 8);
    // A float does not fit an 8-bit sample, so the format stays at 1 although the view's type is
    // float.
    TiffImage<float> byteView{Core::Ptr<Pixmill::IImage>(bytes)};
    EXPECT_EQ(bytes->GetSampleFormat(), 1);
    // The image is at format 3 from the float view, so this shows that a view can also set it back
    // to 1.
    TiffImage<Pixmill::PixelDataRGBA8> rgbaView{Core::Ptr<Pixmill::IImage>(image)};
    EXPECT_EQ(image->GetSampleFormat(), 1);
}

TEST(ImageValue, CloneCopiesThePixels) {
    TiffImage<float> image(3, 2);
    image.SetPixel(1, 1, 2.5f);
    // The clone needs its own pixel buffer: after the write to the copy, the source must still
    // read 2.5.
    auto copy = image.Clone();
    copy.SetPixel(1, 1, 7.0f);
    EXPECT_EQ(image.GetPixel(1, 1), 2.5f);
    EXPECT_EQ(copy.GetPixel(1, 1), 7.0f);
    EXPECT_EQ(copy.GetImage()->GetSampleFormat(), 3);
}

TEST(ImageValue, EmptyImagesAndFiles) {
    ImageBase image;
    try {
        // The refused null leaves the image empty, which the last line of the test relies on.
        image.SetImage(nullptr);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "pImage = null");
    }
    try {
        TiffImage<float> missing(std::string("/nonexistent/missing.tif"));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid file!");
    }
    // Asking an empty image for its width throws instead of returning 0.
    EXPECT_THROW(image.Width(), std::runtime_error);
}

// A tiled image of the library's interfaces that counts its tile reads.
class CountingTiledImage final : public Core::impl::ObjectImpl<Pixmill::IImage, Pixmill::ITiledTiffImage> {
public:
    // Takes a square tile's side in pixels; the image sides need not be multiples of it.
    CountingTiledImage(int width, int height, int tileSize) : m_width(width), m_height(height), m_tile(tileSize) {}

    std::int32_t GetWidth() const override { return m_width; }
    std::int32_t GetHeight() const override { return m_height; }
    std::int32_t GetBitsPerSample() const override { return 32; }
    std::int32_t GetSamplesPerPixel() const override { return 1; }
    // No pointer into the image as a whole, so pixels can be had only through ReadTile.
    std::uint8_t* GetData(std::int32_t, std::int32_t) override { return nullptr; }

    std::int32_t GetRows() const override { return (m_height + m_tile - 1) / m_tile; }
    std::int32_t GetColumns() const override { return (m_width + m_tile - 1) / m_tile; }
    std::int32_t GetNumberOfTiles() const override { return GetRows() * GetColumns(); }
    bool ReadTile(std::int32_t column, std::int32_t row, Pixmill::ITiffImage** out) override {
        // Counted before the failure test, so refused requests show up in the counts too.
        reads[{column, row}]++;
        // With the default of -1 no valid column matches, so a test has to set failingColumn to
        // make reads fail.
        if (column == failingColumn || column >= GetColumns() || row >= GetRows())
            return false;
        Core::Ptr<Pixmill::ITiffImage> tile;
        if (!CreateTiffImage(m_tile, m_tile, 3, tile.GetAddressOf()))
            return false;
        // Each pixel holds its tile's column and row, and its place in the tile.
        for (int y = 0; y < m_tile; ++y)
            for (int x = 0; x < m_tile; ++x) {
                // Four fields of 8 bits, which stay apart as long as the tile side is at most 256
                // and the column and row are small. Column 1, row 0, y = 10, x = 44 gives
                // 0x01000A2C.
                std::uint32_t value = static_cast<std::uint32_t>(column << 24 | row << 16 | y << 8 | x);
                std::memcpy(tile->GetData(x, y), &value, 4);
            }
        *out = tile.Detach();
        return true;
    }
    // Four bytes a pixel, in agreement with the one 32-bit sample reported above and with the
    // tiles that ReadTile creates.
    std::int32_t GetTileRowSize() const override { return m_tile * 4; }
    std::int32_t GetTileByteSize() const override { return m_tile * m_tile * 4; }

    // Keyed by (column, row), in the order of ReadTile's arguments.
    std::map<std::pair<int, int>, int> reads;
    int failingColumn = -1;

private:
    int m_width, m_height, m_tile;
};

// A tiled image without the image interface.
class BareTiledImage final : public Core::impl::ObjectImpl<Pixmill::ITiledTiffImage> {
public:
    // The sizes only have to be plausible: the test using this class expects the accessor's
    // constructor to throw.
    std::int32_t GetRows() const override { return 1; }
    std::int32_t GetColumns() const override { return 1; }
    std::int32_t GetNumberOfTiles() const override { return 1; }
    bool ReadTile(std::int32_t, std::int32_t, Pixmill::ITiffImage**) override { return false; }
    std::int32_t GetTileRowSize() const override { return 4; }
    std::int32_t GetTileByteSize() const override { return 4; }
};

TEST(TileAccessor, LayoutAndTileOfAPixel) {
    auto* tiled = new CountingTiledImage(1000, 600, 256);
    // Owner keeps the object alive for the test, while the plain pointer gives access to its
    // counters.
    Core::Ptr<CountingTiledImage> owner = Core::Ptr<CountingTiledImage>::Adopt(tiled);
    Pixmill::TilePixelAccessor accessor(tiled, 4);
    // 256 pixels of 4 bytes make a row of 1024, and 256 such rows make 262144 bytes.
    EXPECT_EQ(accessor.tileRowBytes, 1024);
    EXPECT_EQ(accessor.tileWidth, 256);
    EXPECT_EQ(accessor.tileBytes, 262144);
    EXPECT_EQ(accessor.tileHeight, 256);
    // 300 = 1 * 256 + 44, so the pixel lies in tile column 1 at x = 44; y = 10 stays in tile row
    // 0.
    std::uint8_t* address = accessor.GetPixelAddress(300, 10);
    EXPECT_EQ(accessor.tileColumn, 1);
    EXPECT_EQ(accessor.tileRow, 0);
    EXPECT_EQ(address, accessor.data + 10 * 1024 + 44 * 4);
    std::uint32_t value;
    std::memcpy(&value, address, 4);
    // The stored value proves that the right tile was fetched, which the address alone could not.
    EXPECT_EQ(value, (1u << 24) | (0u << 16) | (10u << 8) | 44u);
    // The linear index of the same pixel.
    EXPECT_EQ(accessor.GetPixelAddress(std::uint64_t{10 * 1000 + 300}), address);
    // Two requests for the same tile have led to one read. The linear index counts by the image
    // width of 1000, not by the tile's.
    EXPECT_EQ(tiled->reads[std::make_pair(1, 0)], 1);
}

TEST(TileAccessor, OneFetchPerTileAndTheRightTileAfterASwitch) {
    Core::Ptr<CountingTiledImage> tiled = Core::Ptr<CountingTiledImage>::Adopt(new CountingTiledImage(1000, 1000, 256));
    Pixmill::TilePixelAccessor accessor(tiled.GetRaw(), 4);
    // Steps of 17 and 13 scatter 16 * 20 = 320 requests over the tile, and all of them must be
    // served by a single read.
    for (int y = 0; y < 256; y += 17)
        for (int x = 0; x < 256; x += 13)
            accessor.GetPixelAddress(x, y);
    EXPECT_EQ(tiled->reads[std::make_pair(0, 0)], 1);
    std::uint32_t value;
    // Pixel (517, 774) lies in tile (2, 3) at (5, 6); the shift by 16 leaves just the tile's
    // column and row.
    std::memcpy(&value, accessor.GetPixelAddress(2 * 256 + 5, 3 * 256 + 6), 4);
    EXPECT_EQ(value >> 16, (2u << 8) | 3u);
    std::memcpy(&value, accessor.GetPixelAddress(5, 6), 4);
    // Column and row are both 0 here, so only the place in the tile remains in the value.
    EXPECT_EQ(value, (6u << 8) | 5u);
    // Going back costs a second read, because the accessor holds one tile at a time.
    EXPECT_EQ(tiled->reads[std::make_pair(0, 0)], 2);
    EXPECT_EQ(tiled->reads[std::make_pair(2, 3)], 1);
}

TEST(TileAccessor, FailedReadLeavesNoTileAndThrows) {
    Core::Ptr<CountingTiledImage> tiled = Core::Ptr<CountingTiledImage>::Adopt(new CountingTiledImage(1000, 1000, 256));
    tiled->failingColumn = 1;
    Pixmill::TilePixelAccessor accessor(tiled.GetRaw(), 4);
    // Loads a good tile first, so that the failure afterwards has something to clear.
    ASSERT_NE(accessor.GetPixelAddress(1, 1), nullptr);
    EXPECT_THROW(accessor.GetPixelAddress(300, 1), std::runtime_error);
    // The earlier tile must be gone as well; otherwise a later request could be answered with the
    // pixels of the wrong tile.
    EXPECT_EQ(accessor.data, nullptr);
    EXPECT_TRUE(accessor.currentTile.IsEmpty());
    // A request in a readable tile works again.
    EXPECT_NE(accessor.GetPixelAddress(1, 1), nullptr);
}

TEST(TileAccessor, WholeImageOperationsAndWritesAreRefused) {
    Core::Ptr<CountingTiledImage> tiled = Core::Ptr<CountingTiledImage>::Adopt(new CountingTiledImage(300, 300, 256));
    Pixmill::TilePixelAccessor accessor(tiled.GetRaw(), 4);
    // One loop checks both calls, as they must fail with the same message.
    for (auto call : {0, 1}) {
        try {
            if (call == 0)
                accessor.CopyData();
            else
                accessor.SetData(nullptr, 0);
            FAIL();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Not implemented.");
        }
    }
    // Callers can see from this flag that writing is refused, without having to provoke the
    // exception.
    EXPECT_TRUE(accessor.readOnly);
}

TEST(TileAccessor, TiledImageWithoutTheImageInterface) {
    auto bare = Core::MakeObject<BareTiledImage>();
    try {
        Pixmill::TilePixelAccessor accessor(bare.GetRaw(), 4);
        FAIL();
    } catch (const std::runtime_error& e) {
        // The whole text is compared, with the names of both the interface at hand and the one
        // wanted.
        EXPECT_STREQ(e.what(), "Cannot cast to desired interface: Interface: struct Pixmill::ITiledTiffImage "
                               "Desired Interface: struct Pixmill::IImage");
    }
    try {
        // A null pointer is reported as such, not as a failed cast.
        Pixmill::TilePixelAccessor accessor(static_cast<Pixmill::ITiledTiffImage*>(nullptr), 4);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "pImage = null");
    }
}

} // namespace
