// Images saved here show in GDAL's tools as they were set, and read back unchanged.
#include "PeerSupport.h"

#include "Gdal.h"
#include "Limits.h"
#include "MemoryImage.h"
#include "PlainTiff.h"

#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Pixmill/Exports.h>
#include <Pixmill/ImageBase.h>

#include <ZrTesting/RealData.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

using namespace PixmillTesting;

namespace {

// One row of the table: how an image is created, and what gdalinfo and tiffinfo must then print
// for it. The type names differ on purpose: signed bytes are "Byte" to gdalinfo, and only
// tiffinfo's sample format tells them apart.
struct SaveCase {
    int pixelDataType;
    int sampleFormat;
    const char* gdalType;
    const char* tiffSampleFormat;
    bool alpha;
};

// Other tests pick rows by index (6 is Float32 with one sample, 9 is Float32 with alpha), so a row
// added anywhere but at the end changes what they test. Each pair of type and format must stay
// unique, because the test names are built from it.
const SaveCase saveCases[] = {
    {1, 1, "Byte", "unsigned integer", false},        {1, 2, "Byte", "signed integer", false},
    {2, 1, "UInt16", "unsigned integer", false},      {2, 2, "Int16", "signed integer", false},
    {3, 1, "UInt32", "unsigned integer", false},      {3, 2, "Int32", "signed integer", false},
    {3, 3, "Float32", "IEEE floating point", false},  {4, 1, "Byte", "unsigned integer", true},
    {5, 1, "UInt16", "unsigned integer", true},       {6, 3, "Float32", "IEEE floating point", true},
    {7, 1, "Byte", "unsigned integer", false},        {8, 2, "Int16", "signed integer", false},
    {9, 3, "Float32", "IEEE floating point", false},  {10, 1, "UInt64", "unsigned integer", false},
    {10, 2, "Int64", "signed integer", false},        {10, 3, "Float64", "IEEE floating point", false},
    {11, 3, "Float64", "IEEE floating point", false}, {12, 1, "UInt64", "unsigned integer", true},
};

// Callers pass the result's raw pointer straight into a call; the temporary that owns it lives
// until that full expression ends.
Core::Ptr<Data::Interfaces::IDateTime> Date(const char* iso) {
    Core::Ptr<Data::Interfaces::IDateTime> date;
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_TRUE(Data_CreateDateTimeFromIso8601(iso, date.GetAddressOf(), error.GetAddressOf()));
    return date;
}

// A new image with every property set and a pattern in its pixels.
Core::Ptr<Pixmill::ITiffImage2> MakeImage(const SaveCase& c, int width, int height, bool withNoData = true) {
    Core::Ptr<Pixmill::ITiffImage> image;
    // EXPECT and not ASSERT: the fatal macros return without a value and so do not compile in a
    // function that returns one.
    EXPECT_TRUE(CreateTiffImage(width, height, c.pixelDataType, image.GetAddressOf()));
    auto image2 = image.Cast<Pixmill::ITiffImage2>();
    image2->SetSampleFormat(static_cast<std::uint16_t>(c.sampleFormat));
    // The cast on the first factor makes the whole product std::size_t. A 600 x 520 image with one
    // 32-bit sample gives 600 * 520 * 1 * 4 = 1248000 bytes.
    std::size_t bytes =
        static_cast<std::size_t>(width) * height * image->GetSamplesPerPixel() * (image->GetBitsPerSample() / 8);
    // The pattern is written through this one pointer, so the rows must follow each other without
    // padding.
    std::uint8_t* pixels = image->GetData(0, 0);
    // i * 7 alone would repeat every 64 bytes and make neighbouring tiles equal; i / 13 shifts the
    // pattern, so that a misplaced tile shows. Byte 13 is (91 + 1) & 0x3f = 28.
    for (std::size_t i = 0; i < bytes; ++i)
        pixels[i] = static_cast<std::uint8_t>((i * 7 + i / 13) & 0x3f); // small exponents: no NaN payloads
    Core::Ptr<Pixmill::ITransform> transform;
    // Pixel size first, then origin, which is not the order GDAL lists them in. All four values
    // are exact binary fractions, so they can be compared for equality after a save.
    EXPECT_TRUE(CreateTransformFromParams(0.5, -0.25, 433000.5, 5650000.25, 0, 0, transform.GetAddressOf()));
    image2->SetTransform(transform.GetRaw());
    image2->SetEpsg(32633);
    if (withNoData)
        image2->SetNoData(c.sampleFormat == 1 ? 7.0 : -99.0);
    // The escaped ampersand checks that the text is unescaped once and not twice; sample="0" ties
    // the second item to the first band instead of the whole file.
    EXPECT_TRUE(image2->SetGdalMetadata("<GDALMetadata><Item name=\"KIND\">test &amp; check</Item>"
                                        "<Item name=\"BAND_KEY\" sample=\"0\">first</Item></GDALMetadata>"));
    image2->SetCreationDate(Date("2024-05-01T12:30:45Z").GetRaw());
    image2->SetCompression(2);
    return image2;
}

class SavedImages : public ::testing::TestWithParam<SaveCase> {};

// Checks one saved file from four sides: gdalinfo for the tags and georeferencing, tiffinfo for
// the layout, a Python script for the pixels, and the library's own reader for the round trip.
TEST_P(SavedImages, ShowInGdalAndTiffToolsAndReadBackUnchanged) {
    const SaveCase& c = GetParam();
    ZrTesting::TempFolder folder;
    // Even data types get the large size and odd ones the small, so one run covers tiled and
    // untiled files. 600 x 520 needs 3 x 3 tiles of 256, with partial ones at the right and bottom
    // edges.
    bool big = c.pixelDataType % 2 == 0;
    int width = big ? 600 : 300, height = big ? 520 : 200;
    auto image = MakeImage(c, width, height);
    std::string path = folder / "saved.tif";
    ASSERT_TRUE(image->SaveToFile(path.c_str())) << LastError();

    auto info = RunCommand({"gdalinfo", "-json", path});
    ASSERT_EQ(info.status, 0);
    auto json = ParseJson(info.output);
    EXPECT_EQ(json["size"][0].GetInt(), width);
    EXPECT_EQ(json["size"][1].GetInt(), height);
    // Fatal, because the band checks below index the first entry.
    ASSERT_EQ(json["bands"].Size(), static_cast<unsigned>(image->GetSamplesPerPixel()));
    const auto& band = json["bands"][0];
    EXPECT_STREQ(band["type"].GetString(), c.gdalType);
    // GDAL's order: origin x, pixel width, rotation, origin y, rotation, pixel height.
    const double gt[] = {433000.5, 0.5, 0, 5650000.25, 0, -0.25};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(json["geoTransform"][i].GetDouble(), gt[i]);
    std::string wkt = json["coordinateSystem"]["wkt"].GetString();
    // The second closing bracket ends the node that holds the ID, so the code must belong to the
    // whole system and not to one of its parts.
    EXPECT_NE(wkt.rfind("ID[\"EPSG\",32633]]"), std::string::npos);
    EXPECT_EQ(band["noDataValue"].GetDouble(), c.sampleFormat == 1 ? 7.0 : -99.0);
    EXPECT_STREQ(json["metadata"][""]["KIND"].GetString(), "test & check");
    // The TIFF tag has colons in the date and no time zone, so the UTC time must appear in it
    // unshifted.
    EXPECT_STREQ(json["metadata"][""]["TIFFTAG_DATETIME"].GetString(), "2024:05:01 12:30:45");
    EXPECT_STREQ(band["metadata"][""]["BAND_KEY"].GetString(), "first");

    auto tiff = RunCommand({"tiffinfo", path});
    EXPECT_NE(tiff.output.find("Compression Scheme: AdobeDeflate"), std::string::npos) << tiff.output;
    EXPECT_NE(tiff.output.find("DateTime: 2024:05:01 12:30:45"), std::string::npos);
    EXPECT_NE(tiff.output.find(std::string("Sample Format: ") + c.tiffSampleFormat), std::string::npos);
    // Comparing two booleans checks both directions: small images must not be tiled, and below,
    // images without alpha must not declare it.
    EXPECT_EQ(tiff.output.find("Tile Width: 256 Tile Length: 256") != std::string::npos, big);
    EXPECT_EQ(tiff.output.find("Extra Samples: 1<unassoc-alpha>") != std::string::npos, c.alpha);

    auto peer = RunCommand({"/usr/bin/python3", PeerScript(), "read", path});
    ASSERT_EQ(peer.status, 0);
    // The script leaves the pixels it decoded in a .raw file beside the image. They must match
    // byte for byte, so sample order and byte order count too.
    EXPECT_TRUE(ReadBytes(path + ".raw") == PixelsOf(image.GetRaw()));

    Core::Ptr<Pixmill::ITiffImage> read;
    ASSERT_TRUE(OpenTiffImageA(path.c_str(), read.GetAddressOf())) << LastError();
    auto read2 = read.Cast<Pixmill::ITiffImage2>();
    EXPECT_EQ(read->GetPixelDataType(), c.pixelDataType);
    EXPECT_EQ(read->GetSampleFormat(), c.sampleFormat);
    EXPECT_EQ(read->GetCompression(), 2);
    EXPECT_EQ(read->GetEpsg(), 32633);
    EXPECT_EQ(read->GetExtraSampleCount(), image->GetExtraSampleCount());
    EXPECT_EQ(read->GetExtraSample(0), image->GetExtraSample(0));
    EXPECT_TRUE(PixelsOf(read.GetRaw()) == PixelsOf(image.GetRaw()));
    EXPECT_EQ(read2->GetNoData(), image->GetNoData());
    EXPECT_STREQ(read2->GetGdalMetadata(), image->GetGdalMetadata());
    Core::Ptr<Data::Interfaces::IDateTime> date;
    ASSERT_TRUE(read2->GetCreationDate(date.GetAddressOf()));
    // Compares the date by value with a newly parsed one, as the reader hands out an object of its
    // own.
    EXPECT_EQ(date->CompareTo(Date("2024-05-01T12:30:45Z").GetRaw()), 0);
}

INSTANTIATE_TEST_SUITE_P(AllTypes, SavedImages, ::testing::ValuesIn(saveCases),
                         [](const ::testing::TestParamInfo<SaveCase>& info) {
                             // Test names may hold only letters, digits and underscores, hence no
                             // separator: {10, 3} becomes Type10Format3.
                             return "Type" + std::to_string(info.param.pixelDataType) + "Format" +
                                    std::to_string(info.param.sampleFormat);
                         });

TEST(SavedImageFiles, FailedSaveKeepsTheOldFileAndLeavesNoTemporaryFile) {
    ZrTesting::TempFolder folder;
    auto image = MakeImage(saveCases[0], 16, 8);
    std::string path = folder / "kept.tif";
    ASSERT_TRUE(image->SaveToFile(path.c_str()));
    // The bytes are kept in memory, because the failing save below is aimed at the same path.
    auto before = ReadBytes(path);
    image->SetEpsg(999999); // no such code: the save fails before writing
    EXPECT_FALSE(image->SaveToFile(path.c_str()));
    // The message must name the code, which also shows that the save failed for this reason and
    // not for another.
    EXPECT_NE(LastError().find("999999"), std::string::npos) << LastError();
    EXPECT_TRUE(ReadBytes(path) == before);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        ++files;
    // Only kept.tif may remain; a temporary file left behind would make the count 2.
    EXPECT_EQ(files, 1);
}

TEST(SavedImageFiles, CreatedImagesOfTheValueTypeAreSavedCompressed) {
    ZrTesting::TempFolder folder;
    Pixmill::ImageBase image(64, 32, 4);
    // Compression 2 is set by the value type itself here, whereas MakeImage sets it by hand.
    EXPECT_EQ(image.GetImage()->GetCompression(), 2);
    std::string path = folder / "rgba.tif";
    ASSERT_TRUE(image.GetImage()->SaveToFile(path.c_str()));
    auto tiff = RunCommand({"tiffinfo", path});
    EXPECT_NE(tiff.output.find("Compression Scheme: AdobeDeflate"), std::string::npos);
    // Compression 1 is none.
    image.GetImage()->SetCompression(1);
    // Saves over the existing file, so the second tiffinfo call also shows that the earlier
    // content was replaced.
    ASSERT_TRUE(image.GetImage()->SaveToFile(path.c_str()));
    EXPECT_NE(RunCommand({"tiffinfo", path}).output.find("Compression Scheme: None"), std::string::npos);
}

// Uncompressed tiled images from the parallel-write size up get their tiles written in place
// on several threads: the file is byte for byte the one GDAL's own copy writes.
class TilesWrittenInPlace : public ::testing::Test {
protected:
    // The threshold is not part of the fixture and outlives the test, so it is put back here;
    // otherwise later saves in this process would use the last value that Saved set.
    void TearDown() override { Pixmill::impl::SetParallelWriteThreshold(Pixmill::Limits::ParallelWriteBytes); }
    std::vector<std::uint8_t> Saved(Pixmill::ITiffImage* image, bool inPlace, const std::string& name) {
        // With 0 an image of any size reaches the threshold, and with the largest 64-bit value
        // none in these tests does. The setting stays in force after the return, and tests that
        // save again themselves rely on that.
        Pixmill::impl::SetParallelWriteThreshold(inPlace ? 0 : ~std::uint64_t{0});
        const std::string path = folder / name;
        EXPECT_TRUE(image->SaveToFile(path.c_str())) << LastError();
        return ReadBytes(path);
    }
    // googletest builds a new fixture for each test, so the file counts below see only what that
    // test wrote.
    ZrTesting::TempFolder folder;
};

// Saves each image twice, once on either side of the threshold, and compares the two files whole:
// header, tags, offsets and pixels.
TEST_F(TilesWrittenInPlace, AreTheFilesGdalWrites) {
    struct Case {
        std::size_t type; // index in saveCases
        int width, height;
        bool noData; // GDAL writes those itself
    };
    // Every sample size and count, signed bytes and alpha; partial tiles at the right and
    // bottom edges, exact multiples of the tile, a wide image.
    const Case cases[] = {{0, 600, 520, false},  {1, 768, 1024, false},  {3, 1030, 513, false}, {7, 600, 520, false},
                          {9, 768, 1024, false}, {15, 1030, 513, false}, {17, 600, 520, false}, {6, 600, 520, true}};
    // In tiles, 1030 x 513 is 5 x 3 with a last column 6 pixels wide and a last row 1 pixel high,
    // while 768 x 1024 is exactly 3 x 4.
    for (const Case& k : cases) {
        const SaveCase& c = saveCases[k.type];
        SCOPED_TRACE(std::to_string(c.pixelDataType) + "/" + std::to_string(c.sampleFormat) + " " +
                     std::to_string(k.width) + "x" + std::to_string(k.height) + (k.noData ? " with no-data" : ""));
        auto image = MakeImage(c, k.width, k.height, k.noData);
        image->SetCompression(1);
        const auto copied = Saved(image.GetRaw(), false, "copied.tif");
        const auto inPlace = Saved(image.GetRaw(), true, "in-place.tif");
        // Two empty results would compare equal, so a missing file has to be caught first.
        ASSERT_FALSE(copied.empty());
        EXPECT_TRUE(copied == inPlace);
    }
    // Confirms that the comparison was about tiled files. The file on disk is that of the last
    // case, 600 x 520.
    EXPECT_NE(RunCommand({"tiffinfo", folder / "in-place.tif"}).output.find("Tile Width: 256"), std::string::npos);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        ++files;
    // Each round overwrites the same two names, so any further file would be a leftover.
    EXPECT_EQ(files, 2);
}

// GDAL's own copy writes tiles that are all zeros after the others; written in place they
// keep their order, with the same size, tags and pixels.
TEST_F(TilesWrittenInPlace, TilesOfZerosGiveTheFileGdalWritesInTileOrder) {
    // 1000 pixels need four tiles each way, the last one 232 pixels wide, so the file holds 16
    // tiles.
    const int width = 1000, height = 1000; // 4 MB of Float32, a grid that rasterising makes
    auto image = MakeImage(saveCases[6], width, height, false);
    image->SetCompression(1);
    auto* pixels = reinterpret_cast<float*>(image->GetData(0, 0));
    // The second row of tiles and the last tile of the first row hold zeros only.
    std::fill(pixels + 256 * width, pixels + 512 * width, 0.0f);
    // Columns 768 to 999 of the first 256 rows, cleared row by row because a tile is not
    // contiguous in the image.
    for (int y = 0; y < 256; ++y)
        std::fill(pixels + y * width + 768, pixels + (y + 1) * width, 0.0f);
    const auto copied = Saved(image.GetRaw(), false, "copied.tif");
    const auto inPlace = Saved(image.GetRaw(), true, "in-place.tif");
    ASSERT_FALSE(copied.empty());
    // Only the sizes can be compared here, since the same tiles lie in a different order in the
    // two files.
    EXPECT_EQ(copied.size(), inPlace.size());
    // If the file cannot be opened the values stay zero, which differs from the patterned pixels,
    // so the comparison fails as well.
    auto readPixels = [&](const char* name) {
        std::vector<float> values(std::size_t(width) * height);
        GDALDatasetH dataset = GDALOpen((folder / name).c_str(), GA_ReadOnly);
        EXPECT_NE(dataset, nullptr);
        if (dataset != nullptr) {
            EXPECT_EQ(GDALDatasetRasterIO(dataset, GF_Read, 0, 0, width, height, values.data(), width, height,
                                          GDT_Float32, 1, nullptr, 0, 0, 0),
                      CE_None);
            GDALClose(dataset);
        }
        return values;
    };
    const auto expected = std::vector<float>(pixels, pixels + std::size_t(width) * height);
    EXPECT_TRUE(readPixels("copied.tif") == expected);
    EXPECT_TRUE(readPixels("in-place.tif") == expected);
    // Tags and tile offsets as tiffdump lists them: the offsets of the in-place file ascend.
    const std::string copiedTags = RunCommand({"tiffdump", folder / "copied.tif"}).output;
    const std::string inPlaceTags = RunCommand({"tiffdump", folder / "in-place.tif"}).output;
    // Drops the two kinds of lines that may differ: the tile offsets, and the heading in which
    // tiffdump prints the file's path.
    auto withoutOffsets = [](std::string text, const std::string& name) {
        std::string kept;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("TileOffsets", 0) != 0 && line.find(name) == std::string::npos)
                kept += line + "\n";
        return kept;
    };
    EXPECT_EQ(withoutOffsets(copiedTags, "copied.tif"), withoutOffsets(inPlaceTags, "in-place.tif"));
    const std::size_t at = inPlaceTags.find("TileOffsets");
    ASSERT_NE(at, std::string::npos);
    // tiffdump puts a tag's values between angle brackets; the text between them is read as
    // numbers separated by spaces.
    const std::size_t open = inPlaceTags.find('<', at), close = inPlaceTags.find('>', at);
    ASSERT_LT(open, close);
    std::istringstream offsets(inPlaceTags.substr(open + 1, close - open - 1));
    std::vector<std::uint64_t> listed{std::istream_iterator<std::uint64_t>(offsets), {}};
    // An empty or short list could pass the order check below, so the count of 4 x 4 tiles is
    // checked as well.
    EXPECT_EQ(listed.size(), 16u);
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
}

TEST_F(TilesWrittenInPlace, AFailedSaveKeepsTheOldFileAndLeavesNoTemporaryFile) {
    auto image = MakeImage(saveCases[6], 600, 520, false);
    image->SetCompression(1);
    const std::string path = folder / "kept.tif";
    // Leaves the threshold at 0, so the failing save runs under the in-place setting too.
    const auto before = Saved(image.GetRaw(), true, "kept.tif");
    image->SetEpsg(999999);
    EXPECT_FALSE(image->SaveToFile(path.c_str()));
    EXPECT_NE(LastError().find("999999"), std::string::npos) << LastError();
    EXPECT_TRUE(ReadBytes(path) == before);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        ++files;
    EXPECT_EQ(files, 1);
}

// Pixels filled while their file is written, rows reported finished in any order from several
// threads (some never reported), give the file SaveToFile writes of the finished image.
struct Filling {
    // Both images belong to the test, which must keep them alive until the save has returned.
    const Pixmill::ITiffImage* from = nullptr;
    Pixmill::ITiffImage* to = nullptr;
    // Bytes of a whole row with all its samples, for example 600 * 4 = 2400 for one Float32
    // sample.
    std::size_t rowBytes = 0;
    bool giveUp = false;
    std::function<void()> afterFirstRows; // once rows 0 to 255 are reported
};

// The callback that the save runs to get its pixels. It copies the finished image over band by
// band and reports the bands through rowsDone. Returning true means that all rows are filled,
// reported or not, so the saver must write the unreported ones itself.
bool FillInBands(void* context, void (*rowsDone)(void*, std::int32_t, std::int32_t), void* writer) {
    auto& f = *static_cast<Filling*>(context);
    if (f.giveUp)
        return false;
    // 7 does not divide 256, so bands cross the borders between rows of tiles: the one from 252
    // covers rows 252 to 258. A row of tiles is complete only after several reports.
    const std::int32_t height = f.to->GetHeight(), bandRows = 7;
    std::vector<std::int32_t> bands;
    for (std::int32_t first = 0; first < height; first += bandRows)
        bands.push_back(first);
    // Reversed pairs and a last band left unreported.
    for (std::size_t i = 0; i + 1 < bands.size(); i += 2)
        std::swap(bands[i], bands[i + 1]);
    // The bands of the first rows of tiles on this thread, then the rest on three.
    std::size_t i = 0;
    auto fillBand = [&](std::int32_t first) {
        const std::int32_t end = std::min(first + bandRows, height);
        // The copy has to come before the report, because reported rows may be written to the file
        // at once. The const_cast is there because GetData is called on a pointer to const.
        std::memcpy(f.to->GetData(0, first), const_cast<Pixmill::ITiffImage*>(f.from)->GetData(0, first),
                    f.rowBytes * std::size_t(end - first));
        // The band that ends at the last row is filled but kept silent.
        if (end != height)
            rowsDone(writer, first, end);
    };
    std::size_t firstRows = 0;
    // Finds the end of the shortest prefix that holds each band starting above row 256. With 520
    // rows, the swap puts 259 at index 36 and 252 at index 37, so firstRows is 38 and band 259 is
    // filled early too.
    for (std::size_t k = 0; k < bands.size(); ++k)
        if (bands[k] < 256)
            firstRows = k + 1;
    for (; i < firstRows; ++i)
        fillBand(bands[i]);
    // Calling an empty std::function would throw. The hook runs before the threads start, so no
    // further row is reported while it looks at the file.
    if (f.afterFirstRows)
        f.afterFirstRows();
    // Shared counter from which each thread claims the next index, so no band is filled twice and
    // the order of the reports is left to chance.
    std::atomic<std::size_t> next{i};
    auto work = [&] {
        for (std::size_t k = next++; k < bands.size(); k = next++)
            fillBand(bands[k]);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back(work);
    // The threads use this function's locals and the writer, so they must be done before the
    // return.
    for (auto& thread : threads)
        thread.join();
    return true;
}

// For each case the finished image is saved normally, then a cleared copy is saved while
// FillInBands fills it, and the two files must be equal. A snapshot taken midway shows whether
// tiles were already on disk.
TEST_F(TilesWrittenInPlace, PixelsFilledWhileSavedGiveTheFileOfTheFinishedImage) {
    struct Case {
        std::size_t type;
        int width, height;
        bool inPlace;
    };
    const Case cases[] = {
        {0, 600, 520, true}, {9, 768, 1024, true}, {15, 1030, 513, true}, {6, 600, 520, false}, {3, 300, 200, true}};
    // Files laid out by GDAL (the images carry metadata) and files written without it.
    for (const bool plain : {false, true})
        for (const Case& k : cases) {
            const SaveCase& c = saveCases[k.type];
            SCOPED_TRACE(std::to_string(c.pixelDataType) + "/" + std::to_string(c.sampleFormat) + " " +
                         std::to_string(k.width) + "x" + std::to_string(k.height) + (plain ? " plain" : ""));
            auto image = MakeImage(c, k.width, k.height, false);
            image->SetCompression(1);
            if (plain) {
                ASSERT_TRUE(image->SetGdalMetadata("<GDALMetadata></GDALMetadata>"));
            }
            // Makes sure each pass takes the layout it is meant for: with an empty metadata
            // document PlainTiffOf gives a value, with the items from MakeImage it does not.
            ASSERT_EQ(
                Pixmill::impl::PlainTiffOf(dynamic_cast<Pixmill::impl::MemoryImageImpl*>(image.GetRaw())->Properties())
                    .has_value(),
                plain);
            // Also sets the threshold for the save while filling further down.
            const auto finished = Saved(image.GetRaw(), k.inPlace, "finished.tif");
            Core::Ptr<Pixmill::ITiffImage> empty;
            ASSERT_TRUE(image->CopyRegion(0, 0, k.width, k.height, empty.GetAddressOf()));
            Filling filling{image.GetRaw(), empty.GetRaw(),
                            std::size_t(k.width) * std::size_t(image->GetSamplesPerPixel()) *
                                (image->GetBitsPerSample() / 8),
                            false, nullptr};
            // The copy arrives with the finished pixels; without clearing them, a row that was
            // never filled would go unnoticed.
            std::memset(empty->GetData(0, 0), 0, filling.rowBytes * std::size_t(k.height));
            // The rows of tiles reported finished reach the file before the filling ends.
            std::vector<std::uint8_t> early;
            // Runs inside the save, on the thread that fills, and reads the temporary file as it
            // stands then. If there is none, early stays empty.
            filling.afterFirstRows = [&] {
                for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
                    if (entry.path().filename().string().find(".tmp.tif") != std::string::npos)
                        early = ReadBytes(entry.path().string());
            };
            const std::string path = folder / "filled.tif";
            ASSERT_TRUE(Pixmill_SaveTiffImageWhileFilled(empty.GetRaw(), path.c_str(), &FillInBands, &filling))
                << LastError();
            EXPECT_TRUE(ReadBytes(path) == finished);
            // Above the threshold, or with fewer than 256 rows, no temporary file may exist before
            // the filling ends, and there is no tile to compare.
            if (!k.inPlace || k.height < 256) {
                EXPECT_TRUE(early.empty());
                continue;
            }
            // Declared before the dataset, so it is destroyed after the dataset has been closed.
            Pixmill::impl::GdalScope scope;
            Pixmill::impl::DatasetPtr written(GDALOpen(path.c_str(), GA_ReadOnly));
            ASSERT_TRUE(written);
            const char* offset = GDALGetMetadataItem(GDALGetRasterBand(written.get(), 1), "BLOCK_OFFSET_0_0", "TIFF");
            ASSERT_NE(offset, nullptr);
            // The offset of the first tile comes as text. The tile size is evaluated from left to
            // right: 256 * 2400 / 600 * 256 = 262144 bytes for Float32 at width 600.
            const std::size_t at = std::strtoull(offset, nullptr, 10), tile = 256 * filling.rowBytes / k.width * 256;
            ASSERT_GE(early.size(), at + tile);
            // The first tile was complete on disk while later rows were still unfilled.
            EXPECT_TRUE(std::equal(early.begin() + at, early.begin() + at + tile, finished.begin() + at));
        }
}

// Four saves fail in different ways against one existing file, which is checked once at the end.
TEST_F(TilesWrittenInPlace, AFillThatGivesUpOrASaveThatFailsKeepsTheOldFile) {
    auto image = MakeImage(saveCases[6], 600, 520, false);
    image->SetCompression(1);
    const std::string path = folder / "kept.tif";
    const auto before = Saved(image.GetRaw(), true, "kept.tif");
    Filling filling{image.GetRaw(), image.GetRaw(), 600 * 4, false, nullptr};
    filling.giveUp = true;
    EXPECT_FALSE(Pixmill_SaveTiffImageWhileFilled(image.GetRaw(), path.c_str(), &FillInBands, &filling));
    // The text is compared whole, so changing the message means changing it here too.
    EXPECT_EQ(LastError(), "The image was not filled: nothing was saved");
    filling.giveUp = false;
    image->SetEpsg(999999);
    EXPECT_FALSE(Pixmill_SaveTiffImageWhileFilled(image.GetRaw(), path.c_str(), &FillInBands, &filling));
    EXPECT_NE(LastError().find("999999"), std::string::npos) << LastError();
    EXPECT_FALSE(Pixmill_SaveTiffImageWhileFilled(image.GetRaw(), "", &FillInBands, &filling));
    EXPECT_EQ(LastError(), "Invalid file path");
    EXPECT_FALSE(Pixmill_SaveTiffImageWhileFilled(nullptr, path.c_str(), &FillInBands, &filling));
    EXPECT_TRUE(ReadBytes(path) == before);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        ++files;
    EXPECT_EQ(files, 1);
}

// A paletted file opened as stored (stars' lc.tif, Albers without an EPSG code) is its class
// codes, its palette and its WKT; saved, GDAL reads back the same codes, colour table and
// system. Opened for display it is still RGBA.
TEST(SavedAsStored, APaletteAndASystemWithoutACodeSurviveASave) {
    ZrTesting::TempFolder folder;
    const std::string source = ZrTesting::RealData("stars/tif/lc.tif").string();
    Core::Ptr<Pixmill::ITiffImage> image;
    ASSERT_TRUE(Pixmill_OpenImageAsStored(source.c_str(), image.GetAddressOf()) && image) << LastError();
    // A plain pointer that holds no reference of its own; image keeps the object alive.
    auto* image2 = dynamic_cast<Pixmill::ITiffImage2*>(image.GetRaw());
    ASSERT_NE(image2, nullptr);
    EXPECT_EQ(image->GetSamplesPerPixel(), 1);
    EXPECT_EQ(image->GetBitsPerSample(), 8);
    // Code 0 together with a non-empty WKT is how a system without an EPSG code shows.
    EXPECT_EQ(image->GetEpsg(), 0);
    EXPECT_STRNE(image2->GetCrsWkt(), "");
    const std::string path = folder / "saved.tif";
    ASSERT_TRUE(image->SaveToFile(path.c_str())) << LastError();

    // This test calls GDAL directly, and GDALOpen finds no driver until they are registered.
    GDALAllRegister();
    GDALDatasetH original = GDALOpen(source.c_str(), GA_ReadOnly), saved = GDALOpen(path.c_str(), GA_ReadOnly);
    ASSERT_NE(original, nullptr);
    ASSERT_NE(saved, nullptr);
    const int width = GDALGetRasterXSize(original), height = GDALGetRasterYSize(original);
    std::vector<std::uint8_t> expected(std::size_t(width) * height), got(expected.size());
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(original, 1), GF_Read, 0, 0, width, height, expected.data(), width, height,
                           GDT_Byte, 0, 0),
              CE_None);
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(saved, 1), GF_Read, 0, 0, width, height, got.data(), width, height,
                           GDT_Byte, 0, 0),
              CE_None);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(got, PixelsOf(image.GetRaw()));
    // The colour tables belong to their datasets, as do the spatial references below, so both
    // files stay open until the last comparison.
    GDALColorTableH a = GDALGetRasterColorTable(GDALGetRasterBand(original, 1));
    GDALColorTableH b = GDALGetRasterColorTable(GDALGetRasterBand(saved, 1));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Fatal, because the loop reads the same indices from both tables.
    ASSERT_EQ(GDALGetColorEntryCount(b), GDALGetColorEntryCount(a));
    EXPECT_EQ(image2->GetPaletteSize(), GDALGetColorEntryCount(a));
    for (int i = 0; i < GDALGetColorEntryCount(a); ++i) {
        const GDALColorEntry* x = GDALGetColorEntry(a, i);
        const GDALColorEntry* y = GDALGetColorEntry(b, i);
        // Compares red, green and blue; the fourth component is left out.
        EXPECT_TRUE(x->c1 == y->c1 && x->c2 == y->c2 && x->c3 == y->c3) << i;
    }
    EXPECT_EQ(GDALGetRasterColorInterpretation(GDALGetRasterBand(saved, 1)), GCI_PaletteIndex);
    // Compares the systems by meaning, so differences in how their WKT is written do not matter.
    EXPECT_TRUE(OSRIsSame(GDALGetSpatialRef(original), GDALGetSpatialRef(saved)));
    GDALClose(saved);
    GDALClose(original);

    Core::Ptr<Pixmill::IImage> shown;
    ASSERT_TRUE(OpenImageA(source.c_str(), shown.GetAddressOf()) && shown);
    EXPECT_EQ(shown->GetSamplesPerPixel(), 4);
}

} // namespace
