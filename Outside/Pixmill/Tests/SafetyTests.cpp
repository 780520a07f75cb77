// Outside input: only image drivers, limits before allocation, errors kept per thread.
#include "PeerSupport.h"

#include <Core/Ptr.h>
#include <Pixmill/Exports.h>
#include <ZrTesting/HostileXml.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include <cpl_string.h>
#include <gdal.h>

namespace {

using PixmillTesting::LastError;
using PixmillTesting::ReadBytes;

std::string DataFile(const char* name) { return std::string(PIXMILL_TEST_DATA) + "/" + name; }

// Decodes bytes that must be refused and returns the message. A decode that succeeds fails the
// calling test here, yet execution goes on. A refusal without an error object gives an empty
// string, which is why callers check that the result is not empty.
std::string DecodeError(const std::vector<std::uint8_t>& bytes) {
    Core::Ptr<Pixmill::IImage> image;
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_FALSE(CreateImageFromMemoryStream(bytes.data(), bytes.size(), image.GetAddressOf(), error.GetAddressOf()));
    EXPECT_TRUE(image.IsEmpty());
    return error ? std::string(error->GetMessage()) : std::string();
}

TEST(Drivers, OtherFormatsAndGdalPathsAreRefused) {
    // The first two are real files in formats that are not images, the next three use GDAL's
    // virtual file prefixes, and the last is an ordinary path with no file behind it.
    for (std::string path : {DataFile("passwd.vrt"), DataFile("service.xml"),
                             std::string("/vsicurl/http://127.0.0.1:9/tile.tif"), std::string("/vsimem/pixmill/1.img"),
                             std::string("/vsizip//tmp/archive.zip/a.tif"), std::string("/nonexistent/file.tif")}) {
        SCOPED_TRACE(path);
        Core::Ptr<Pixmill::IImage> image;
        EXPECT_FALSE(OpenImageA(path.c_str(), image.GetAddressOf()));
        EXPECT_TRUE(image.IsEmpty());
        EXPECT_FALSE(LastError().empty());
        Core::Ptr<Pixmill::ITiffImage> tiff;
        EXPECT_FALSE(OpenTiffImage(path.c_str(), tiff.GetAddressOf()));
    }
    // The same contents again from memory, where no file name or extension can decide the outcome.
    for (const char* name : {"passwd.vrt", "service.xml"})
        EXPECT_FALSE(DecodeError(ReadBytes(DataFile(name))).empty());
}

// An uncompressed striped TIFF whose header claims more pixels than the limits allow.
std::string HugeTiff(const ZrTesting::TempFolder& folder, bool tiled) {
    GDALAllRegister();
    std::string path = folder / (tiled ? "huge_tiled.tif" : "huge.tif");
    // SPARSE_OK lets GDAL leave out blocks that were never written, so 3.6 billion pixels are
    // claimed by a file far smaller than that. CSLSetNameValue may move the list, so its result
    // has to be kept each time.
    char** options = CSLSetNameValue(nullptr, "SPARSE_OK", "TRUE");
    if (tiled)
        options = CSLSetNameValue(options, "TILED", "YES");
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), 60000, 60000, 1, GDT_Byte, options);
    CSLDestroy(options);
    EXPECT_NE(dataset, nullptr);
    // Closing flushes the header and directory to disk; the path is of use to the callers only
    // after this.
    GDALClose(dataset);
    return path;
}

TEST(Limits, DimensionsAreCheckedBeforeDecoding) {
    ZrTesting::TempFolder folder;
    std::string path = HugeTiff(folder, false);
    Core::Ptr<Pixmill::IImage> image;
    EXPECT_FALSE(OpenImageA(path.c_str(), image.GetAddressOf()));
    // 60000 * 60000 = 3600000000, more than three times the limit of 1073741824 (2^30). File and
    // memory input must give the same text.
    EXPECT_EQ(LastError(), "Image of 60000 x 60000 pixels is above MaxImagePixels (1073741824)");
    EXPECT_EQ(DecodeError(ReadBytes(path)), "Image of 60000 x 60000 pixels is above MaxImagePixels (1073741824)");
    // Kept on disk, a tiled file of that size is read tile by tile; from memory it is refused.
    std::string tiled = HugeTiff(folder, true);
    Core::Ptr<Pixmill::ITiffImage> opened;
    ASSERT_TRUE(OpenTiffImage(tiled.c_str(), opened.GetAddressOf())) << LastError();
    EXPECT_TRUE(opened->IsTiled());
    EXPECT_FALSE(DecodeError(ReadBytes(tiled)).empty());
}

TEST(Limits, TinyBlocksAreRefusedBeforeReading) {
    // 4 x 65527 pixels of 48 samples in strips of 3 rows: a million blocks in a few
    // hundred bytes.
    ZrTesting::TempFolder folder;
    GDALAllRegister();
    const std::string path = folder / "strips.tif";
    char** options = CSLSetNameValue(nullptr, "SPARSE_OK", "TRUE");
    options = CSLSetNameValue(options, "BLOCKYSIZE", "3");
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), 4, 65527, 48, GDT_Byte, options);
    CSLDestroy(options);
    ASSERT_NE(dataset, nullptr);
    GDALClose(dataset);
    // 65527 rows in strips of 3 make 21843 strips, the last holding a single row. Counted for each
    // of the 48 samples, that is 21843 * 48 = 1048464 blocks.
    const std::string expected = "The image has 1048464 blocks, above the 196581 its size allows";
    Core::Ptr<Pixmill::IImage> image;
    EXPECT_FALSE(OpenImageA(path.c_str(), image.GetAddressOf()));
    EXPECT_EQ(LastError(), expected);
    EXPECT_EQ(DecodeError(ReadBytes(path)), expected);
}

TEST(Limits, PngChunksMustFitInTheFile) {
    // A valid image written by GDAL, then copies whose chunk lengths run past the end: 44 bytes whose
    // second chunk claims 2^31 - 1, and a data chunk cut short.
    ZrTesting::TempFolder folder;
    GDALAllRegister();
    const std::string written = folder / "gdal.png";
    GDALDatasetH memory = GDALCreate(GDALGetDriverByName("MEM"), "", 8, 8, 1, GDT_Byte, nullptr);
    ASSERT_NE(memory, nullptr);
    GDALDatasetH png =
        GDALCreateCopy(GDALGetDriverByName("PNG"), written.c_str(), memory, FALSE, nullptr, nullptr, nullptr);
    ASSERT_NE(png, nullptr);
    GDALClose(png);
    GDALClose(memory);
    const std::vector<std::uint8_t> good = ReadBytes(written);
    // Keeps the iterator ranges below valid: the first 33 bytes are copied, and 20 are dropped
    // from the end.
    ASSERT_GT(good.size(), 45u);
    // The 8-byte PNG signature and the 25-byte IHDR chunk (length, type, 13 bytes of data, CRC)
    // make 33 bytes. The 11 that follow are a big-endian length of 0x7FFFFFFF, the type IDAT and
    // three bytes of data, so the bad chunk starts at byte 33 of 44.
    std::vector<std::uint8_t> claims(good.begin(), good.begin() + 33);
    for (int byte : {0x7F, 0xFF, 0xFF, 0xFF, int{'I'}, int{'D'}, int{'A'}, int{'T'}, 0x78, 0x9C, 0x63})
        claims.push_back(static_cast<std::uint8_t>(byte));
    ASSERT_EQ(claims.size(), 44u);
    // Removes the 12-byte IEND chunk and the last 8 bytes of the chunk before it, which then
    // claims more than is left.
    const std::vector<std::uint8_t> cut(good.begin(), good.end() - 20);
    // An empty Expected means that only the start of the message is checked, since the offset and
    // length in the cut file depend on what the encoder wrote.
    struct Case {
        const std::vector<std::uint8_t>* Bytes;
        std::string Expected;
    } cases[] = {
        {&claims, "The PNG chunk at byte 33 claims 2147483647 bytes, past the end of the file (44 bytes)"},
        {&cut, ""},
    };
    for (const Case& c : cases) {
        const std::string decoded = DecodeError(*c.Bytes);
        EXPECT_NE(decoded.find("The PNG chunk at byte "), std::string::npos) << decoded;
        if (!c.Expected.empty()) {
            EXPECT_EQ(decoded, c.Expected);
        }
        const std::string path = folder / "image.png";
        {
            std::FILE* file = std::fopen(path.c_str(), "wb");
            ASSERT_NE(file, nullptr);
            std::fwrite(c.Bytes->data(), 1, c.Bytes->size(), file);
            // Closed before the image is opened, so that the buffered bytes are on disk. Each case
            // overwrites the same path.
            std::fclose(file);
        }
        Core::Ptr<Pixmill::IImage> image;
        EXPECT_FALSE(OpenImageA(path.c_str(), image.GetAddressOf()));
        EXPECT_EQ(LastError(), decoded);
    }
    // The whole file still reads.
    Core::Ptr<Pixmill::IImage> image;
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_TRUE(CreateImageFromMemoryStream(good.data(), good.size(), image.GetAddressOf(), error.GetAddressOf()));
}

// A metadata document whose depth follows a declaration that ends at its first '>' is
// refused, however deep, before the parser recurses through it.
TEST(Limits, MetadataDepthAfterADeclarationIsCounted) {
    Core::Ptr<Pixmill::ITiffImage> image;
    ASSERT_TRUE(CreateTiffImage(4, 4, 1, image.GetAddressOf()));
    auto image2 = image.Cast<Pixmill::ITiffImage2>();
    ASSERT_FALSE(image2.IsEmpty());
    // The shallow case of 20 levels shows that the refusal comes from counting and not from
    // running out of stack at a million. Only the first 24 characters go into a failure message,
    // as the texts can be huge.
    for (const std::size_t levels : {std::size_t{20}, std::size_t{1000000}})
        for (const std::string& text : ZrTesting::HiddenDepthDocuments("GDALMetadata", levels))
            EXPECT_FALSE(image2->SetGdalMetadata(text.c_str())) << text.substr(0, 24) << " " << levels;
    // A declaration with one shallow item is accepted, so a declaration alone is no reason to
    // refuse.
    EXPECT_TRUE(image2->SetGdalMetadata("<GDALMetadata><!x[><Item name=\"K\">v</Item>]></GDALMetadata>"));
}

TEST(Errors, NeverPrintedAndKeptPerThread) {
    ZrTesting::TempFolder folder;
    Core::Ptr<Pixmill::ITiffImage> image;
    ASSERT_TRUE(CreateTiffImage(64, 64, 3, image.GetAddressOf()));
    std::string path = folder / "whole.tif";
    ASSERT_TRUE(image->SaveToFile(path.c_str()));
    auto bytes = ReadBytes(path);
    // Half of the file keeps the start of a real TIFF but not all of its data. The 16 bytes taken
    // further down are too few to hold a directory at all.
    bytes.resize(bytes.size() / 2);

    // GDAL's default error handler prints to stderr, so the capture has to span both failing
    // decodes.
    testing::internal::CaptureStderr();
    std::string truncatedError = DecodeError(bytes);
    Core::Ptr<Pixmill::IImage> broken;
    std::vector<std::uint8_t> header(bytes.begin(), bytes.begin() + 16);
    std::string headerError = DecodeError(header);
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "");
    EXPECT_FALSE(truncatedError.empty());
    EXPECT_FALSE(headerError.empty());

    Core::Ptr<Pixmill::IImage> missing;
    EXPECT_FALSE(OpenImageA("/nonexistent/main.tif", missing.GetAddressOf()));
    std::string mainError = LastError();
    std::string otherError;
    std::thread other([&] {
        Core::Ptr<Pixmill::IImage> refused;
        // Must come before this thread's own failure: the main thread already has an error
        // pending, and a new thread must not see it.
        EXPECT_EQ(LastError(), "");
        EXPECT_FALSE(OpenImageA(DataFile("passwd.vrt").c_str(), refused.GetAddressOf()));
        otherError = LastError();
    });
    other.join();
    // The other thread's failure has not replaced this one, and reading the error earlier did not
    // use it up.
    EXPECT_EQ(LastError(), mainError);
    EXPECT_EQ(mainError, "File not found: /nonexistent/main.tif");
    EXPECT_NE(otherError, mainError);
    EXPECT_FALSE(otherError.empty());
    // A success clears the thread's error.
    Core::Ptr<Pixmill::ITiffImage> created;
    ASSERT_TRUE(CreateTiffImage(1, 1, 1, created.GetAddressOf()));
    Core::Ptr<Core::IErrorCode> none;
    EXPECT_FALSE(Pixmill_GetLastError(none.GetAddressOf()));
}

TEST(Palettes, PaletteImagesBecomeRgba) {
    ZrTesting::TempFolder folder;
    GDALAllRegister();
    GDALDatasetH memory = GDALCreate(GDALGetDriverByName("MEM"), "", 4, 2, 1, GDT_Byte, nullptr);
    GDALColorTableH table = GDALCreateColorTable(GPI_RGB);
    // The second color has alpha 0 but full blue, so the test can tell whether transparency
    // survives and whether the color beneath it is kept.
    GDALColorEntry red{255, 0, 0, 255}, clear{0, 0, 255, 0};
    GDALSetColorEntry(table, 0, &red);
    GDALSetColorEntry(table, 1, &clear);
    GDALSetRasterColorTable(GDALGetRasterBand(memory, 1), table);
    // Two rows of four: 0 1 0 1, then 1 1 0 0. Pixel (1, 0) is therefore the clear blue entry and
    // pixel (2, 1) the red one, as checked at the end.
    std::uint8_t indexes[8] = {0, 1, 0, 1, 1, 1, 0, 0};
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(memory, 1), GF_Write, 0, 0, 4, 2, indexes, 4, 2, GDT_Byte, 0, 0), CE_None);
    std::string path = folder / "palette.png";
    // The copy takes its pixels and color table from the memory dataset, so both must be set by
    // now. Closing the result completes the PNG before it is opened.
    GDALClose(GDALCreateCopy(GDALGetDriverByName("PNG"), path.c_str(), memory, FALSE, nullptr, nullptr, nullptr));
    GDALClose(memory);
    GDALDestroyColorTable(table);
    Core::Ptr<Pixmill::IImage> image;
    ASSERT_TRUE(OpenImageA(path.c_str(), image.GetAddressOf())) << LastError();
    ASSERT_EQ(image->GetSamplesPerPixel(), 4);
    const std::uint8_t* pixel = image->GetData(1, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(pixel, pixel + 4), (std::vector<std::uint8_t>{0, 0, 255, 0}));
    pixel = image->GetData(2, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(pixel, pixel + 4), (std::vector<std::uint8_t>{255, 0, 0, 255}));
}

} // namespace
