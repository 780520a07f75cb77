/*
 * Checks loading, georeferencing and saving of raster images against files made by GDAL or written
 * byte by byte. An image object gets a path, Load fills its pixel buffer, and Unload gives the
 * buffer up again. Georeferencing takes its numbers from a small text file beside the image, whose
 * name is derived from the image's extension. Messages go to a log in the working directory that
 * the tests share, so those comparing it from its start or as a whole delete it first.
 */
#include "LasTestSupport.h"

#include <Terrain/CRasterImage.h>
#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

using DalvoTesting::FileBytes;
using DalvoTesting::LogText;

namespace {

// An RGB image written by GDAL: pixel (x, y) has red x % 256, green y % 256, blue 7.
void MakeTiff(const std::string& path, int width, int height) {
    // The script drops its dataset at the end, which makes GDAL write the file out before Python
    // exits. A failed ASSERT leaves only this helper, not the calling test.
    const ZrTesting::CommandResult result =
        ZrTesting::RunPython("import sys\nimport numpy as np\nfrom osgeo import gdal\n"
                             "w, h = int(sys.argv[2]), int(sys.argv[3])\n"
                             "d = gdal.GetDriverByName('GTiff').Create(sys.argv[1], w, h, 3, gdal.GDT_Byte)\n"
                             "x, y = np.meshgrid(np.arange(w), np.arange(h))\n"
                             "d.GetRasterBand(1).WriteArray((x % 256).astype(np.uint8))\n"
                             "d.GetRasterBand(2).WriteArray((y % 256).astype(np.uint8))\n"
                             "d.GetRasterBand(3).WriteArray(np.full((h, w), 7, np.uint8))\n"
                             "d = None\n",
                             {path, std::to_string(width), std::to_string(height)}, {std::nullopt, true});
    ASSERT_EQ(result.status, 0) << result.output;
}

// The temporary stream closes at the end of the statement, so the file is complete when the caller
// reads it. Binary mode keeps line ends and bytes as given.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

void ClearLog() { std::filesystem::remove("LOGFile.log"); }

} // namespace

TEST(RasterImage, GeoreferenceFromTheWorldFile) {
    ClearLog();
    MakeTiff("a.tif", 400, 300);
    WriteText("a.tfw", "0.5\n0\n0\n-0.5\n1000\n2000\n");
    const std::string path = "a.tif";
    CRasterImage image(path.c_str());
    ASSERT_TRUE(image.Load());
    EXPECT_EQ(image.GetWidth(), 400);
    EXPECT_EQ(image.GetBitsPerPixel(), 24);
    CBoundingBox box;
    ASSERT_TRUE(image.GetGeoreference(box));
    // The box is read here as nine floats in memory order: the lower left corner (1000, 2000 - 300
    // * 0.5 = 1850), width, the two pixel sizes, height, then the centre (1000 + 400 * 0.5 / 2 =
    // 1100, 1925) and 0.
    const float expected[9] = {1000, 1850, 400, 0.5f, -0.5f, 300, 1100, 1925, 0};
    float got[9];
    std::memcpy(got, &box, sizeof got);
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(got[k], expected[k]) << k;
    // The tags are logged first, numbered from 0.
    const std::string log = LogText();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(log.rfind("GeoTIFF 0:\nKey: ImageWidth \nValue: 400 \nDescription: ImageWidth\n \n", 0), 0u) << log;
    EXPECT_NE(log.find("GeoTIFF 1:\nKey: ImageLength \nValue: 300 \n"), std::string::npos);

    // Pixels bottom row first, blue, green, red, rows padded to 4 bytes.
    const std::uint8_t* bits = image.GetBits();
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(image.GetPitch(), 1200);
    // Row 1 from the bottom is 300 - 1 - 1 = 298 from the top, so green is 298 - 256 = 42.
    const std::uint8_t* pixel = bits + 1 * image.GetPitch() + 3 * 5; // x 5, y 298 from the top
    EXPECT_EQ(pixel[0], 7);
    EXPECT_EQ(pixel[1], 298 % 256);
    EXPECT_EQ(pixel[2], 5);
    EXPECT_TRUE(image.Unload());
    EXPECT_FALSE(image.Unload());
    EXPECT_EQ(image.GetBits(), nullptr);
}

TEST(RasterImage, WorldFileNameFromTheLastExtension) {
    // The dot in the folder name catches a search that takes the first dot of the path and not the
    // last.
    std::filesystem::create_directories("ortho.2024");
    WriteText("ortho.2024/b.jgw", "2\n0\n0\n-2\n10\n20\n");
    WriteText("ortho.2024/c.tfw", "1\n0\n0\n-1\n5\n6\n");
    WriteText("ortho.2024/d.pw", "3\n");
    struct Case {
        std::string path;
        float pixelX;
    };
    // The world file's extension is the first and last letter of the image's plus w: jpg gives
    // jgw, tiff gives tfw. A single letter is used once, so p gives pw.
    for (const Case& c : {Case{"ortho.2024/b.jpg", 2}, Case{"ortho.2024/c.tiff", 1}, Case{"ortho.2024/d.p", 3}}) {
        CRasterImage image(c.path.c_str());
        float origin[2] = {0, 0}, pixel[2] = {0, 0}, rotation[2] = {0, 0};
        ASSERT_TRUE(image.ReadWorldFile(origin, pixel, rotation)) << c.path;
        EXPECT_EQ(pixel[0], c.pixelX) << c.path;
    }
    // Fewer lines leave the rest as they were; no world file or no extension fails.
    const std::string shortFile = "ortho.2024/d.p";
    float origin[2] = {9, 9}, pixel[2] = {0, 0}, rotation[2] = {0, 0};
    CRasterImage(shortFile.c_str()).ReadWorldFile(origin, pixel, rotation);
    EXPECT_EQ(origin[0], 9);
    const std::string none = "ortho.2024/e.tif", bare = "ortho";
    EXPECT_FALSE(CRasterImage(none.c_str()).ReadWorldFile(origin, pixel, rotation));
    EXPECT_FALSE(CRasterImage(bare.c_str()).ReadWorldFile(origin, pixel, rotation));

    ClearLog();
    MakeTiff("ortho.2024/e.tif", 4, 3);
    CRasterImage image(none.c_str());
    ASSERT_TRUE(image.Load());
    CBoundingBox box;
    // A marker value, to show that a failed call leaves the caller's box alone.
    box.minX = 42;
    EXPECT_FALSE(image.GetGeoreference(box));
    EXPECT_EQ(box.minX, 42);
    const std::string log = LogText();
    // 32 is the length of the expected line, spelling included; text and number have to change
    // together.
    EXPECT_EQ(log.substr(log.size() - 32), "World Coordinates don't exsist \n");
}

TEST(RasterImage, SavesBmpWhateverTheExtension) {
    const std::string path = "print.png";
    CRasterImage image(path.c_str());
    ASSERT_TRUE(image.Allocate(3, 2, 32));
    std::uint8_t* bits = image.GetBits();
    // Three pixels of 4 bytes make rows of 12 with no padding, 24 bytes in all, and the largest
    // value, 230, fits a byte.
    for (int k = 0; k < 24; ++k)
        bits[k] = static_cast<std::uint8_t>(10 * k);
    ASSERT_TRUE(image.Save());
    const std::vector<std::uint8_t> bytes = FileBytes(path);
    // 54 is the 14-byte file header plus the 40-byte info header; the pixels follow.
    ASSERT_GE(bytes.size(), 54u + 24u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    // GDAL reads it as a BMP of that size; its red of the top-left pixel is bottom row
    // byte 2 of row 1.
    const ZrTesting::CommandResult result = ZrTesting::RunPython(
        "import sys\nfrom osgeo import gdal\nd = gdal.OpenEx(sys.argv[1], allowed_drivers=['BMP'])\n"
        "print(d.GetDriver().ShortName, d.RasterXSize, d.RasterYSize, int(d.GetRasterBand(1).ReadAsArray()[0][0]))\n",
        {path}, {std::nullopt, true});
    EXPECT_EQ(result.output, "BMP 3 2 " + std::to_string(10 * (12 + 2)) + "\n");

    // Read back here.
    CRasterImage back(path.c_str());
    // The file is named .png but holds a BMP, so the format must be found from the content.
    ASSERT_TRUE(back.Load());
    EXPECT_EQ(back.GetBitsPerPixel(), 32);
    EXPECT_EQ(std::memcmp(back.GetBits(), bits, 24), 0);
}

TEST(RasterImage, LoadFailures) {
    ClearLog();
    WriteText("notes.txt", "plain text");
    WriteText("photo.dat", "\xFF\xD8\xFF\xE0 JPEG data");
    // A BMP header of width 0.
    std::string empty(54, '\0');
    // Little-endian fields: info header size 40, height 1, one plane, 24 bits. The width at offset
    // 18 stays 0.
    empty[0] = 'B', empty[1] = 'M', empty[14] = 40, empty[22] = 1, empty[26] = 1, empty[28] = 24;
    WriteText("empty.bmp", empty);
    const std::string notes = "notes.txt", photo = "photo.dat", zero = "empty.bmp", missing = "missing.tif";
    EXPECT_FALSE(CRasterImage(notes.c_str()).Load());
    EXPECT_FALSE(CRasterImage(photo.c_str()).Load());
    EXPECT_FALSE(CRasterImage(missing.c_str()).Load());
    CRasterImage zeroImage(zero.c_str());
    EXPECT_FALSE(zeroImage.Load());
    // The empty bitmap stays held until Unload.
    EXPECT_TRUE(zeroImage.Unload());
    // One message for each failed Load, in call order. The JPEG signature is recognised, so that
    // file fails at opening and not as an unknown format.
    EXPECT_EQ(LogText(), "Unknown format\n \nCan't open file\n \nCan't open file\n \nPicture size is zero\n \n");
    CRasterImage empty2(zero.c_str());
    // A new object on the same path holds nothing yet, so there is nothing to unload.
    EXPECT_FALSE(empty2.Unload());
    EXPECT_FALSE(empty2.Allocate(0, 5, 32));
    EXPECT_FALSE(empty2.Allocate(5, 5, 12));
    EXPECT_FALSE(empty2.Save());
}

TEST(RasterImage, BmpWrittenByGdalOpensHere) {
    MakeTiff("g.tif", 5, 3);
    ASSERT_EQ(ZrTesting::RunCommand({"gdal_translate", "-q", "-of", "BMP", "g.tif", "g.bmp"}, true).status, 0);
    const std::string path = "g.bmp";
    CRasterImage image(path.c_str());
    ASSERT_TRUE(image.Load());
    EXPECT_EQ(image.GetBitsPerPixel(), 24);
    // Five pixels of 3 bytes are 15, padded to 16.
    EXPECT_EQ(image.GetPitch(), 16);
    // Pixel (x 4, y 0 from the top) is in the last row of the data.
    const std::uint8_t* pixel = image.GetBits() + 2 * image.GetPitch() + 3 * 4;
    EXPECT_EQ(pixel[0], 7);
    EXPECT_EQ(pixel[1], 0);
    EXPECT_EQ(pixel[2], 4);
}
