// Files GDAL writes open here with the pixels, transform, EPSG and nodata GDAL reads.
#include "PeerSupport.h"

#include "Gdal.h"

#include <Core/Ptr.h>
#include <Pixmill/Exports.h>
#include <Pixmill/ImageBase.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include <sys/file.h>

using namespace PixmillTesting;

namespace {

// GDAL's files are written once per build folder and script version, shared by the test processes.
std::string PeerFolder() {
    std::filesystem::path folder(PIXMILL_PEER_FOLDER);
    std::filesystem::create_directories(folder);
    // Size and modification time of the script stand for its version: editing it changes the
    // stamp, and the files are written again.
    std::string stamp = std::to_string(std::filesystem::file_size(PeerScript())) + "-" +
                        std::to_string(std::filesystem::last_write_time(PeerScript()).time_since_epoch().count());
    // Test processes may run at the same time. The exclusive lock makes the others wait until the
    // first has written the files, and they then find the stamp. It must be held before the stamp
    // is read, or two processes could both decide to write.
    int lock = ::open((folder / ".lock").c_str(), O_CREAT | O_RDWR, 0644);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0)
        throw std::runtime_error("Cannot lock the peer folder");
    std::string written;
    if (std::filesystem::exists(folder / ".stamp")) {
        auto bytes = ReadBytes((folder / ".stamp").string());
        written.assign(bytes.begin(), bytes.end());
    }
    // A failed script is just remembered here and thrown after the lock is released.
    bool ok = true;
    if (written != stamp) {
        auto result = RunCommand({"/usr/bin/python3", PeerScript(), "write", folder.string()});
        // The stamp is written after success and not before, so a failed run leaves the old one
        // and the next process tries again.
        ok = result.status == 0;
        if (ok)
            std::ofstream(folder / ".stamp") << stamp;
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
    if (!ok)
        throw std::runtime_error("GDAL could not write the sample files");
    return folder.string();
}

// The parameter is a file name in the peer folder. Next to each file lie its pixels as GDAL read
// them, with ".raw" added to the name, and its properties, with ".json" added.
class PeerFiles : public ::testing::TestWithParam<const char*> {
public:
    // Runs once before the tests of a suite, so the folder is static and the script is not checked
    // again for each test.
    static void SetUpTestSuite() { folder = PeerFolder(); }

protected:
    std::string PathOf() const { return folder + "/" + GetParam(); }
    rapidjson::Document Expected() const {
        auto bytes = ReadBytes(PathOf() + ".json");
        return ParseJson(std::string(bytes.begin(), bytes.end()));
    }

    // Size, pixels, transform, EPSG and nodata as GDAL gave them.
    void ExpectAsGdal(Pixmill::IImage* image, const rapidjson::Document& expected) {
        // The ASSERTs in this helper end the helper, not the test that called it.
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetWidth(), expected["width"].GetInt());
        EXPECT_EQ(image->GetHeight(), expected["height"].GetInt());
        EXPECT_EQ(image->GetSamplesPerPixel(), expected["bands"].GetInt());
        EXPECT_TRUE(PixelsOf(image) == ReadBytes(PathOf() + ".raw"));
        auto* tiff = dynamic_cast<Pixmill::ITiffImage2*>(image);
        ASSERT_NE(tiff, nullptr);
        EXPECT_EQ(tiff->GetEpsg(), expected["epsg"].GetInt());
        // A JSON null means that GDAL reported no nodata value, which differs from a nodata value
        // of 0.
        if (expected["nodata"].IsNull()) {
            EXPECT_FALSE(tiff->HasNoData());
        } else {
            EXPECT_TRUE(tiff->HasNoData());
            EXPECT_EQ(tiff->GetNoData(), expected["nodata"].GetDouble());
        }
        Core::Ptr<Pixmill::ITransform> transform;
        ASSERT_TRUE(tiff->GetTransform(transform.GetAddressOf()));
        double scale[3], model[3], rotation[3];
        transform->GetParameters(scale, model, rotation);
        // GDAL's order is x origin, pixel width, row rotation, y origin, column rotation, pixel
        // height. The comparison is exact, so any rounding between file and transform would show.
        const auto& gt = expected["geotransform"];
        EXPECT_EQ(model[0], gt[0].GetDouble());
        EXPECT_EQ(scale[0], gt[1].GetDouble());
        EXPECT_EQ(rotation[0], gt[2].GetDouble());
        EXPECT_EQ(model[1], gt[3].GetDouble());
        EXPECT_EQ(rotation[1], gt[4].GetDouble());
        EXPECT_EQ(scale[1], gt[5].GetDouble());
    }

    static std::string folder;
};

// A static data member that is not inline needs this one definition outside the class.
std::string PeerFiles::folder;

TEST_P(PeerFiles, OpenWithGdalsPixelsAndGeoreference) {
    auto expected = Expected();
    Core::Ptr<Pixmill::IImage> image;
    ASSERT_TRUE(OpenImageA(PathOf().c_str(), image.GetAddressOf())) << LastError();
    ExpectAsGdal(image.GetRaw(), expected);
    std::string name = GetParam();
    // The samples in other formats get their georeference from a world file beside them, except
    // JPEG 2000, which carries it inside. So "sample_png.png" gives true, while "sample_jp2.jp2"
    // and "rgb.tif" give false.
    bool worldFile = name.find("sample_") == 0 && name.find(".jp2") == std::string::npos;
    EXPECT_EQ(dynamic_cast<Pixmill::ITiffImage*>(image.GetRaw())->IsExternalWorldFile(), worldFile);
}

TEST_P(PeerFiles, SameBytesFromMemoryGiveTheSameImage) {
    std::string name = GetParam();
    auto bytes = ReadBytes(PathOf());
    Core::Ptr<Pixmill::IImage> fromFile, fromMemory;
    Core::Ptr<Core::IErrorCode> error;
    ASSERT_TRUE(OpenImageA(PathOf().c_str(), fromFile.GetAddressOf()));
    ASSERT_TRUE(
        CreateImageFromMemoryStream(bytes.data(), bytes.size(), fromMemory.GetAddressOf(), error.GetAddressOf()))
        << (error ? error->GetMessage() : "");
    EXPECT_TRUE(PixelsOf(fromFile.GetRaw()) == PixelsOf(fromMemory.GetRaw()));
    auto* file = dynamic_cast<Pixmill::ITiffImage*>(fromFile.GetRaw());
    auto* memory = dynamic_cast<Pixmill::ITiffImage*>(fromMemory.GetRaw());
    EXPECT_EQ(file->GetSampleFormat(), memory->GetSampleFormat());
    EXPECT_EQ(file->GetPixelDataType(), memory->GetPixelDataType());
    // Internal georeference travels with the bytes; a world file does not.
    if (file->IsExternalWorldFile()) {
        // The bytes alone say nothing of the file beside them, so the transform is missing here by
        // design.
        EXPECT_FALSE(memory->HasTransform());
    } else {
        EXPECT_EQ(file->GetEpsg(), memory->GetEpsg());
        EXPECT_EQ(file->HasTransform(), memory->HasTransform());
    }
}

// A suite of its own, so that the tile test runs for TIFF files alone while it shares the helpers
// above. Tests defined for the base fixture are not repeated for it.
class TiffPeerFiles : public PeerFiles {};

TEST_P(TiffPeerFiles, TiledReadingGivesTheSamePixels) {
    std::string name = GetParam();
    // A threshold of 0 makes even these small files open as tiled images if their layout allows
    // it.
    Pixmill::impl::SetWholeImageThreshold(0);
    Core::Ptr<Pixmill::ITiffImage> image;
    bool opened = OpenTiffImage(PathOf().c_str(), image.GetAddressOf());
    // Set back before the ASSERT, because a failed ASSERT returns at once and would leave 0 in
    // force for later tests.
    Pixmill::impl::SetWholeImageThreshold(256u << 20);
    ASSERT_TRUE(opened) << LastError();
    auto expected = ReadBytes(PathOf() + ".raw");
    // The names tell the layout except for "rgb.tif", which is tiled too. Striped files must come
    // back as memory images even at threshold 0.
    bool tiled = name.find("tiled") != std::string::npos || name == "rgb.tif";
    ASSERT_EQ(dynamic_cast<Pixmill::ITiledTiffImage*>(image.GetRaw()) != nullptr, tiled);
    EXPECT_EQ(image->IsTiled(), tiled);
    Core::Ptr<Pixmill::ITiffImage> copy;
    // A copy of the full area works for both kinds of image, so the pixel check needs no separate
    // case.
    ASSERT_TRUE(image->CopyRegion(0, 0, image->GetWidth(), image->GetHeight(), copy.GetAddressOf()));
    EXPECT_TRUE(PixelsOf(copy.GetRaw()) == expected);
    // Loading holds the whole picture in memory: a memory image is itself, a tiled one a copy.
    Core::Ptr<Pixmill::ITiffImage> loaded;
    ASSERT_TRUE(Pixmill_LoadImage(image.GetRaw(), loaded.GetAddressOf(), nullptr)) << LastError();
    EXPECT_EQ(loaded.GetRaw() == image.GetRaw(), !tiled);
    EXPECT_FALSE(loaded->IsTiled());
    EXPECT_NE(loaded->GetData(0, 0), nullptr);
    EXPECT_TRUE(PixelsOf(loaded.GetRaw()) == expected);
    Pixmill::ImageBase held{Core::Ptr<Pixmill::IImage>(image)};
    // The wrapper now holds a picture in memory whatever it was given, and its accessor allows
    // writing, which that of a tiled image does not.
    held.LoadToMemory();
    EXPECT_FALSE(held.GetImage()->IsTiled());
    EXPECT_EQ(held.GetAccessor()->readOnly, false);
    if (!tiled)
        return;
    // Pixel by pixel through the tile accessor: every pixel equals GDAL's.
    Pixmill::ImageBase view{Core::Ptr<Pixmill::IImage>(image)};
    auto* accessor = view.GetAccessor();
    std::size_t pixelBytes = accessor->pixelBytes;
    bool equal = true;
    // The address is asked for anew at each pixel, since neighbours can lie in different tiles,
    // whereas the expected buffer is one packed block. The loops stop at the first difference.
    for (int y = 0; y < image->GetHeight() && equal; ++y)
        for (int x = 0; x < image->GetWidth() && equal; ++x)
            equal = std::memcmp(view.GetPixelAddress(x, y),
                                expected.data() + (static_cast<std::size_t>(y) * image->GetWidth() + x) * pixelBytes,
                                pixelBytes) == 0;
    EXPECT_TRUE(equal);
}

// Test names may not contain a dot, so "rgb.tif" becomes "rgb_tif".
std::string FileTestName(const ::testing::TestParamInfo<const char*>& info) {
    std::string name = info.param;
    for (char& c : name)
        if (c == '.')
            c = '_';
    return name;
}

// Shared by both suites below so that they cover the same TIFF files. Each name must match a file
// the script writes.
#define PIXMILL_TIFF_FILES                                                                                             \
    "Byte_tiled.tif", "Byte_striped.tif", "Int8_tiled.tif", "Int8_striped.tif", "UInt16_tiled.tif",                    \
        "UInt16_striped.tif", "Int16_tiled.tif", "Int16_striped.tif", "UInt32_tiled.tif", "UInt32_striped.tif",        \
        "Int32_tiled.tif", "Int32_striped.tif", "Float32_tiled.tif", "Float32_striped.tif", "Float64_tiled.tif",       \
        "Float64_striped.tif", "UInt64_tiled.tif", "UInt64_striped.tif", "Int64_tiled.tif", "Int64_striped.tif",       \
        "rgb.tif", "rgba.tif"

INSTANTIATE_TEST_SUITE_P(GdalWritten, TiffPeerFiles, ::testing::Values(PIXMILL_TIFF_FILES), FileTestName);

INSTANTIATE_TEST_SUITE_P(GdalWritten, PeerFiles,
                         ::testing::Values(PIXMILL_TIFF_FILES, "sample_png.png", "sample_jpg.jpg", "sample_jp2.jp2",
                                           "sample_bmp.bmp"),
                         FileTestName);

TEST(PeerFileTypes, SampleFormatsAndPixelTypesFollowGdalTypes) {
    std::string folder = PeerFolder() + "/";
    // In the table, sample format 1 is unsigned, 2 signed and 3 floating point. The pixel type
    // does not follow the format: 32-bit unsigned, signed and float samples all give 3, and the
    // three 64-bit types all give 10.
    struct Case {
        const char* name;
        int bits;
        int sampleFormat;
        int pixelDataType;
    } cases[] = {{"Byte_tiled.tif", 8, 1, 1},
                 {"Int8_tiled.tif", 8, 2, 1},
                 {"UInt16_tiled.tif", 16, 1, 2},
                 {"Int16_tiled.tif", 16, 2, 2},
                 {"UInt32_tiled.tif", 32, 1, 3},
                 {"Int32_tiled.tif", 32, 2, 3},
                 {"Float32_tiled.tif", 32, 3, 3},
                 {"Float64_tiled.tif", 64, 3, 10},
                 {"UInt64_tiled.tif", 64, 1, 10},
                 {"Int64_tiled.tif", 64, 2, 10},
                 {"rgb.tif", 8, 1, 7},
                 {"rgba.tif", 16, 1, 5},
                 {"sample_png.png", 8, 1, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Core::Ptr<Pixmill::ITiffImage> image;
        // The TIFF function refuses the PNG file, so a failure is let through for that name alone.
        // The image is then opened by the general function and converted, and the same three
        // checks apply.
        ASSERT_TRUE(OpenTiffImageA((folder + c.name).c_str(), image.GetAddressOf()) ||
                    std::string(c.name).find(".png") != std::string::npos);
        if (!image) {
            Core::Ptr<Pixmill::IImage> any;
            ASSERT_TRUE(OpenImageA((folder + c.name).c_str(), any.GetAddressOf()));
            ASSERT_TRUE(ConvertImageToTiffImage(any.GetRaw(), image.GetAddressOf()));
        }
        EXPECT_EQ(image->GetBitsPerSample(), c.bits);
        EXPECT_EQ(image->GetSampleFormat(), c.sampleFormat);
        EXPECT_EQ(image->GetPixelDataType(), c.pixelDataType);
    }
    Core::Ptr<Pixmill::ITiffImage> rgba;
    ASSERT_TRUE(OpenTiffImageA((folder + "rgba.tif").c_str(), rgba.GetAddressOf()));
    // Asserted first, because the next line reads the extra sample at index 0.
    ASSERT_EQ(rgba->GetExtraSampleCount(), 1);
    EXPECT_EQ(rgba->GetExtraSample(0), 2);
    EXPECT_EQ(rgba->GetCompression(), 2);
    // A PNG is no TIFF file.
    Core::Ptr<Pixmill::ITiffImage> png;
    EXPECT_FALSE(OpenTiffImageA((folder + "sample_png.png").c_str(), png.GetAddressOf()));
    EXPECT_TRUE(png.IsEmpty());
}

} // namespace
