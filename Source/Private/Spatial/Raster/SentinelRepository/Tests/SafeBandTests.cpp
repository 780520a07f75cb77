/*
 * Tests reading, resampling, harmonising and index calculation of a product's bands against
 * independent results from GDAL and numpy. Python scripts run as peer processes and exchange raw
 * binary arrays with the tests through temporary folders. Most tests open the generated fixture
 * product, ask for an image and compare its size, samples and geotransform with values worked out
 * from the tile's origin and pixel size. Captured log lines show which bands were really read.
 */
#include "SentinelTestSupport.h"

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <ZR/Spatial/Exports.h>
#include <ZrTesting/Exceptions.h>

#include "../../Tests/RasterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace SentinelTesting;
using ZR::Interfaces::ISafe;

namespace {

// Upper-left corner of the fixture tile in map units. Northing falls with the row number, so the
// boxes below subtract from OriginY.
const double OriginX = 500000, OriginY = 5100000;

// Takes the minimum corner first, then the maximum. With y measured down from the origin, the
// larger distance therefore belongs to minY.
Core::Ptr<ZR::Interfaces::IBoundingBox2d> MakeBox(double minX, double minY, double maxX, double maxY) {
    Core::Ptr<ZR::Interfaces::IBoundingBox2d> box;
    EXPECT_TRUE(ZRSpatial_CreateBoundingBox2d(box.GetAddressOf()));
    ZR::Interfaces::IBoundingBox2d::Box values{{minX, minY}, {maxX, maxY}};
    box->SetBox(&values);
    return box;
}

// Needs the full key with its resolution suffix, such as "B04_10m"; a key the product does not
// have makes at() throw and fails the test.
std::string BandFile(const std::string& key) { return Open(FixtureProduct())->BandFiles().at(key); }

// GDAL's ReadAsArray of a band file and the geotransform it reports.
template <class T>
std::pair<std::vector<T>, std::array<double, 6>> ReadWithGdal(const std::string& file) {
    // Kept in scope until ReadRaw in the return statement has loaded the array from it.
    ZrTesting::TempFolder folder;
    std::string output = RunPeer({"/usr/bin/python3", ProductScript, "array", file, folder / "array.bin"});
    std::array<double, 6> transform{};
    std::size_t at = 0;
    // The peer prints the six numbers as a bracketed list. std::stod skips leading blanks and
    // stops at the comma, and the search then moves just past it. After the sixth value no comma
    // is found, but the position is not used again.
    std::string list = output.substr(output.find('[') + 1);
    for (double& value : transform) {
        value = std::stod(list.substr(at));
        at = list.find(',', at) + 1;
    }
    return {ReadRaw<T>(folder / "array.bin"), transform};
}

// The band reads logged since the capture began: "key: width height".
std::vector<std::string> ReadLines() {
    // The logging function's name serves as a filter: other log lines are dropped, and what
    // follows the prefix is returned, for example "B04_10m: 40 40".
    const std::string prefix = "1 ZR::Spatial::Raster::Sentinel::impl::SafeImpl::GetBandImageResampled ";
    std::vector<std::string> reads;
    for (const std::string& line : RasterTesting::LogCapture::Joined(" "))
        if (line.rfind(prefix, 0) == 0)
            reads.push_back(line.substr(prefix.size()));
    return reads;
}

// Keeps the order of the names, which the tests rely on when they fetch results by position.
Core::Ptr<Data::Interfaces::IObjectList> Names(const std::vector<std::string>& names) {
    Core::Ptr<Data::Interfaces::IObjectList> list;
    Data_CreateObjectList(list.GetAddressOf());
    for (const std::string& name : names) {
        Core::Ptr<Data::Interfaces::IString> text;
        Data_CreateString(text.GetAddressOf());
        text->SetUtf8(name.data(), name.size());
        list->Add(text.GetRaw());
    }
    return list;
}

// numpy's harmonisation of the samples with the fixture's offset and scale.
std::vector<float> Harmonized(const std::vector<std::uint16_t>& samples) {
    ZrTesting::TempFolder folder;
    // The length is passed explicitly because samples contain zero bytes, which would otherwise
    // end the string. Six samples make 12 bytes.
    WriteText(folder / "samples.bin", std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2));
    RunPeer({"/usr/bin/python3", IndexScript, "harmonize", folder / "samples.bin", std::to_string(samples.size()),
             "-1000", "10000", folder / "values.bin"});
    return ReadRaw<float>(folder / "values.bin");
}

} // namespace

// Compares the whole 10 m band with GDAL's reading, then checks pixel size and origin for the 20 m
// and 60 m bands, and ends with a name that lacks its suffix.
TEST(SafeBands, BandImageEqualsGdalsArrayAndGeotransform) {
    auto product = Open(FixtureProduct());
    Core::Ptr<Pixmill::ITiffImage> image;
    Core::Ptr<Core::IErrorCode> error;
    ASSERT_TRUE(product->GetBandImage("B04_10m", image.GetAddressOf(), error.GetAddressOf()));
    auto [samples, transform] = ReadWithGdal<std::uint16_t>(BandFile("B04_10m"));
    ASSERT_EQ(image->GetWidth(), 60);
    ASSERT_EQ(image->GetBitsPerSample(), 16);
    const auto* data = reinterpret_cast<const std::uint16_t*>(image->GetData(0, 0));
    // Reads the samples as one contiguous block, so this also requires the image to expose its
    // rows without gaps.
    EXPECT_EQ(std::vector<std::uint16_t>(data, data + samples.size()), samples);
    // The GML position is the upper-left corner of pixel (0, 0), as gdalinfo reports the origin.
    EXPECT_EQ(GeoTransform(image.GetRaw()), transform);
    // GDAL's order: origin x, pixel width, row rotation, origin y, column rotation, pixel height.
    // The last is negative because rows run south.
    EXPECT_EQ(transform, (std::array<double, 6>{OriginX, 10, 0, OriginY, 0, -10}));

    // The 20 m band keeps its pixel size under the product's origin.
    image = nullptr;
    // Lookup by name accepts "B8A" without a suffix and finds the 20 m band. The null error
    // argument shows that callers may leave it out.
    ASSERT_TRUE(product->GetBandImageByName("B8A", image.GetAddressOf(), nullptr));
    EXPECT_EQ(GeoTransform(image.GetRaw()), (std::array<double, 6>{OriginX, 20, 0, OriginY, 0, -20}));
    Core::Ptr<Pixmill::ITransform> bandTransform;
    ASSERT_TRUE(product->GetBandTransform("B09_60m", bandTransform.GetAddressOf(), nullptr));
    double scale[3] = {}, origin[3] = {}, rotation[3] = {};
    bandTransform->GetParameters(scale, origin, rotation);
    EXPECT_EQ(scale[0], 60);
    EXPECT_EQ(origin[0], OriginX);

    image = nullptr;
    error = nullptr;
    // GetBandImage takes complete keys only; "B04" is refused although "B04_10m" exists.
    EXPECT_FALSE(product->GetBandImage("B04", image.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(std::string(error->GetMessage()), "Band does not exists [B04] in the current dataset!");
}

// Pins how a short name and a wanted resolution become a band key, including the substitutions and
// the names that are refused.
TEST(SafeBands, NamesResolveByResolution) {
    auto product = Open(FixtureProduct());
    struct Case {
        const char* name;
        std::int32_t resolution;
        const char* key;
    };
    // At 20 m "B08" is replaced by B8A. "B0" at 10 m shows that a partial name can match and that
    // the band found may have another resolution. A complete key such as "B04_10m" stands,
    // whatever resolution is asked for.
    const Case cases[] = {{"B08", 20, "B8A_20m"},
                          {"B02", 20, "B02_20m"},
                          {"B02", 10, "B02_10m"},
                          {"B02", 60, "B02_60m"},
                          {"B12", 20, "B12_20m"},
                          {"B0", 10, "B01_20m"},
                          {"MSK_CLDPRB", 20, "MSK_CLDPRB_20m"},
                          {"B04_10m", 60, "B04_10m"}};
    for (const Case& c : cases)
        EXPECT_EQ(product->ResolveBandName(c.name, c.resolution), c.key) << c.name << " at " << c.resolution;
    ZR_EXPECT_THROW_MESSAGE(product->ResolveBandName("B12", 60), "Band does not exists [B12] in the current dataset!");
    // The message names B8A, not B08, so the replacement happens before the lookup fails.
    ZR_EXPECT_THROW_MESSAGE(product->ResolveBandName("B08", 60), "Band does not exists [B8A] in the current dataset!");
    // The partial name "B0" counts as contained, in line with the case above, while an index name
    // such as NDVI is not a band.
    EXPECT_TRUE(product->ContainsBand(std::string("B0")));
    EXPECT_FALSE(product->ContainsBand(std::string("B10")));
    EXPECT_FALSE(product->ContainsBand(std::string("NDVI")));
}

// Checks that a box aligned with the pixel grid yields exactly the pixels it covers, first at the
// band's own resolution and then at twice its detail.
TEST(SafeBands, ResampledBoxIsCutToItsOwnPixels) {
    auto product = Open(FixtureProduct());
    // 100 by 200 map units, 100 m inside the tile; its pixels at 10 m.
    auto box = MakeBox(OriginX + 100, OriginY - 400, OriginX + 200, OriginY - 200);
    Core::Ptr<Pixmill::ITiffImage> image;
    ASSERT_TRUE(product->GetResampledBandImage("B04_10m", 0, 10, box.GetRaw(), image.GetAddressOf(), nullptr));
    // 100 m across at 10 m is 10 columns, and 200 m down is 20 rows.
    ASSERT_EQ(image->GetWidth(), 10);
    ASSERT_EQ(image->GetHeight(), 20);
    EXPECT_EQ(GeoTransform(image.GetRaw()), (std::array<double, 6>{OriginX + 100, 10, 0, OriginY - 200, 0, -10}));
    auto [samples, transform] = ReadWithGdal<std::uint16_t>(BandFile("B04_10m"));
    const auto* data = reinterpret_cast<const std::uint16_t*>(image->GetData(0, 0));
    // The box starts 100 m right of and 200 m below the origin, which is column 10 and row 20.
    // Output pixel (0, 0) is therefore sample 20 * 60 + 10 = 1210 of the 60-column band.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(data[y * 10 + x], samples[(20 + y) * 60 + 10 + x]) << x << ", " << y;

    // A 20 m band at 10 m: the same grid, each pixel twice.
    image = nullptr;
    ASSERT_TRUE(product->GetResampledBandImage("B11_20m", 1, 10, box.GetRaw(), image.GetAddressOf(), nullptr));
    ASSERT_EQ(image->GetWidth(), 10);
    ASSERT_EQ(image->GetHeight(), 20);
    EXPECT_EQ(GeoTransform(image.GetRaw()), (std::array<double, 6>{OriginX + 100, 10, 0, OriginY - 200, 0, -10}));
    auto [coarse, unused] = ReadWithGdal<std::uint16_t>(BandFile("B11_20m"));
    data = reinterpret_cast<const std::uint16_t*>(image->GetData(0, 0));
    // In the 30-column band the same corner is column 5 and row 10, and integer halving repeats
    // each pixel in both directions. Output x = 3, y = 5 reads row 12, column 6, which is sample
    // 366.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(data[y * 10 + x], coarse[(10 + y / 2) * 30 + 5 + x / 2]) << x << ", " << y;

    // No box: the band at its native size whatever the resolution.
    image = nullptr;
    // The requested 20 m has no effect here: without a box the width stays 60 and is not halved to
    // 30.
    ASSERT_TRUE(product->GetResampledBandImage("B04_10m", 0, 20, nullptr, image.GetAddressOf(), nullptr));
    EXPECT_EQ(image->GetWidth(), 60);
}

// Covers the case where output pixels cannot line up with band pixels, so the position of the
// output grid has to be pinned separately from the samples.
TEST(SafeBands, AResolutionThatIsNoMultipleOfTheBandsPixelKeepsTheBoxOrigin) {
    auto product = Open(FixtureProduct());
    // 30 m from a 20 m band, the box 100 m inside the tile: its grid starts at the box.
    auto box = MakeBox(OriginX + 100, OriginY - 400, OriginX + 400, OriginY - 100);
    Core::Ptr<Pixmill::ITiffImage> image;
    ASSERT_TRUE(product->GetResampledBandImage("B11_20m", 1, 30, box.GetRaw(), image.GetAddressOf(), nullptr));
    // 300 m at 30 m per pixel gives 10 in both directions.
    ASSERT_EQ(image->GetWidth(), 10);
    ASSERT_EQ(image->GetHeight(), 10);
    const auto transform = GeoTransform(image.GetRaw());
    // Compared with a tolerance, since these numbers may come out of floating-point arithmetic and
    // need not be exact.
    EXPECT_NEAR(transform[0], OriginX + 100, 1e-6);
    EXPECT_NEAR(transform[1], 30, 1e-9);
    EXPECT_NEAR(transform[3], OriginY - 100, 1e-6);
    EXPECT_NEAR(transform[5], -30, 1e-9);
    // Each pixel holds the band pixel under its centre (nearest, as gdalwarp -r near).
    auto [coarse, unused] = ReadWithGdal<std::uint16_t>(BandFile("B11_20m"));
    const auto* data = reinterpret_cast<const std::uint16_t*>(image->GetData(0, 0));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            // Finds the centre of the output pixel in metres from the tile's corner and divides by
            // the 20 m band pixel. x = 0 gives 115 / 20 = 5.75, column 5; x = 1 gives 145 / 20 =
            // 7.25, column 7.
            const int column = int((100 + 30 * (x + 0.5)) / 20), row = int((100 + 30 * (y + 0.5)) / 20);
            EXPECT_EQ(data[y * 10 + x], coarse[row * 30 + column]) << x << ", " << y;
        }
}

// Builds its own product, since the box reaches 1600 m below the origin while the shared fixture's
// 60 rows of 10 m end at 600 m.
TEST(SafeBands, LargeBoxGivesItsSizeAtTheResolution) {
    ZrTesting::TempFolder folder;
    std::string product = folder / (Identifier + ".SAFE");
    RunPeer({"/usr/bin/python3", ProductScript, "product", folder.Path().string(), "180"});
    auto safe = Open(product);
    // 1000 m wide and 500 m high, hence 100 x 50 pixels at 10 m and 50 x 25 at 20 m.
    auto box = MakeBox(OriginX + 200, OriginY - 1600, OriginX + 1200, OriginY - 1100);
    Core::Ptr<Pixmill::ITiffImage> image;
    ASSERT_TRUE(safe->GetResampledBandImage("B04_10m", 0, 10, box.GetRaw(), image.GetAddressOf(), nullptr));
    EXPECT_EQ(image->GetWidth(), 100);
    EXPECT_EQ(image->GetHeight(), 50);
    EXPECT_EQ(GeoTransform(image.GetRaw()), (std::array<double, 6>{OriginX + 200, 10, 0, OriginY - 1100, 0, -10}));
    // At 20 m: averaged pairs of 10 m pixels, half the size.
    image = nullptr;
    ASSERT_TRUE(safe->GetResampledBandImage("B04_10m", 0, 20, box.GetRaw(), image.GetAddressOf(), nullptr));
    EXPECT_EQ(image->GetWidth(), 50);
    EXPECT_EQ(image->GetHeight(), 25);
    EXPECT_EQ(GeoTransform(image.GetRaw()), (std::array<double, 6>{OriginX + 200, 20, 0, OriginY - 1100, 0, -20}));
}

// Sends invalid requests through the entry points and expects an exact message for each, with no
// band read logged in the cases of the table.
TEST(SafeBands, RequestsAreCheckedBeforeAnythingIsRead) {
    auto product = Open(FixtureProduct());
    auto box = MakeBox(OriginX, OriginY - 100, OriginX + 100, OriginY);
    struct Case {
        std::int32_t method;
        double resolution;
        const char* name;
        const char* message;
    };
    // NaN has a case of its own because it compares false with everything, so a plain test for
    // "zero or less" would let it through. In the last case a 100 m box at 0.005 m needs 20000
    // pixels a side, or 400000000 in all, which exceeds the limit.
    const Case cases[] = {
        {2, 10, "B04", "ResamplingMethod is not supported!"},
        {-1, 10, "NDVI", "ResamplingMethod is not supported!"},
        {0, 0, "B04", "Resolution must be a positive value!"},
        {0, -10, "NDVI", "Resolution must be a positive value!"},
        {0, NAN, "B04", "Resolution must be a positive value!"},
        {0, 10, "B10", "Band or index with B10 does not exists!"},
        {0, 0.005, "B04", "Output image of 20000 x 20000 pixels is above the limit of 268435456 pixels"},
    };
    for (const Case& c : cases) {
        // Created anew for each case, so ReadLines reports only the reads of that case.
        RasterTesting::LogCapture log;
        Core::Ptr<Pixmill::ITiffImage> image;
        Core::Ptr<Core::IErrorCode> error;
        EXPECT_FALSE(product->GetImageWithOptions(c.name, box.GetRaw(), c.method, c.resolution, true, nullptr,
                                                  image.GetAddressOf(), error.GetAddressOf()));
        // Stops the test when no error object was returned, because the next line dereferences it.
        ASSERT_TRUE(error);
        EXPECT_EQ(std::string(error->GetMessage()), c.message);
        EXPECT_TRUE(ReadLines().empty()) << c.message;
        Core::Ptr<Data::Interfaces::IObjectList> images;
        // The valid "B03" comes first on purpose: handling the names one at a time would read it
        // before reaching the bad request, and the log check below would fail.
        EXPECT_FALSE(product->GetImages(Names({"B03", c.name}).GetRaw(), box.GetRaw(), c.method, c.resolution, true,
                                        nullptr, images.GetAddressOf(), nullptr));
        EXPECT_TRUE(ReadLines().empty()) << c.message;
    }
    Core::Ptr<Pixmill::ITiffImage> image;
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_FALSE(
        product->GetResampledBandImage("B04_10m", 3, 10, box.GetRaw(), image.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(std::string(error->GetMessage()), "ResamplingMethod is not supported!");
    error = nullptr;
    // This entry point also wants the complete key, so "B04" without its resolution is reported as
    // not found.
    EXPECT_FALSE(
        product->GetResampledBandImage("B04", 0, 10, box.GetRaw(), image.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(std::string(error->GetMessage()), "Band not found in dataset!");
    error = nullptr;
    // A name that is not a known band is treated as an index here, which explains the wording of
    // the message.
    EXPECT_FALSE(product->GetBandOrIndexImage("B10", nullptr, nullptr, image.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(std::string(error->GetMessage()), "Index B10 does not exists!");
}

// Checks the conversion of raw samples to reflectance, (sample - 1000) / 10000 with special
// treatment at the low end, and which inputs are passed through or refused.
TEST(SafeBands, Harmonizing) {
    auto product = Open(FixtureProduct());
    // One sample for each rule: 0 means no data and becomes NaN, 1000 lands on zero, 500 would be
    // -0.05 and is raised to zero, 11000 gives 1 and 3000 gives 0.2. The highest value, 65535,
    // gives 6.4535 and shows that there is no upper cap.
    const std::uint16_t samples[] = {0, 1000, 500, 11000, 3000, 65535};
    auto raw = RasterTesting::MakeImage(6, 1, 1, 1, 16, samples);
    Core::Ptr<Pixmill::ITiffImage> image;
    ASSERT_TRUE(product->HarmonizeImage("B04", raw.GetRaw(), image.GetAddressOf(), nullptr));
    std::vector<float> values = Floats(image.GetRaw());
    ExpectSameFloats(values, Harmonized(std::vector<std::uint16_t>(std::begin(samples), std::end(samples))), "numpy");
    EXPECT_TRUE(std::isnan(values[0]));
    EXPECT_EQ(values[1], 0.0f);
    EXPECT_EQ(values[2], 0.0f);
    EXPECT_EQ(values[3], 1.0f);
    EXPECT_EQ(values[4], 0.2f);
    // Divided in double and then narrowed, so the expected value is rounded to float once.
    EXPECT_EQ(values[5], static_cast<float>(64535 / 10000.0));
    EXPECT_EQ(image->GetSampleFormat(), 3);

    // Not harmonised: names of other products; refused: unknown bands and float images.
    Core::Ptr<Pixmill::ITiffImage> same;
    ASSERT_TRUE(product->HarmonizeImage("SCL_20m", raw.GetRaw(), same.GetAddressOf(), nullptr));
    // Compares pointers: the input image itself is handed back, not a converted copy.
    EXPECT_EQ(same.GetRaw(), raw.GetRaw());
    Core::Ptr<Core::IErrorCode> error;
    Core::Ptr<Pixmill::ITiffImage> refused;
    EXPECT_FALSE(product->HarmonizeImage("B10", raw.GetRaw(), refused.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(std::string(error->GetMessage()),
              "Band identifier B10 is invalid and harmonization is not supported for it!");
    error = nullptr;
    // Passes in the float result of the first call; it must be refused, as harmonising twice would
    // subtract the offset again.
    EXPECT_FALSE(product->HarmonizeImage("B04", image.GetRaw(), refused.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(std::string(error->GetMessage()), "Band is already harmonized!");
}

// Requests bands and indices together and compares all four images with numpy, then repeats part
// of the request without harmonisation.
TEST(SafeBands, BandsAndNdviAgainstNumpy) {
    auto product = Open(FixtureProduct());
    // The box runs from 50 m to 450 m in both directions, so it covers columns and rows 5 to 44
    // and gives 40 x 40 pixels.
    auto box = MakeBox(OriginX + 50, OriginY - 450, OriginX + 450, OriginY - 50);
    RasterTesting::LogCapture log;
    Core::Ptr<Data::Interfaces::IObjectList> images;
    Core::Ptr<Core::IErrorCode> error;
    ASSERT_TRUE(product->GetImages(Names({"B04", "NDVI", "SAVI", "B08"}).GetRaw(), box.GetRaw(), 1, 10, true, nullptr,
                                   images.GetAddressOf(), error.GetAddressOf()))
        << (error ? error->GetMessage() : "");
    ASSERT_EQ(images->GetCount(), 4u);
    // Each band is read once for the whole request.
    EXPECT_EQ(ReadLines(), (std::vector<std::string>{"B04_10m: 40 40", "B08_10m: 40 40"}));

    auto cut = [](const std::vector<std::uint16_t>& whole) {
        std::vector<std::uint16_t> part;
        // Cuts the box's pixels out of the whole 60-column array, row by row, in the order the
        // image stores them.
        for (int y = 5; y < 45; ++y)
            for (int x = 5; x < 45; ++x)
                part.push_back(whole[y * 60 + x]);
        return part;
    };
    std::vector<float> b04 = Harmonized(cut(ReadWithGdal<std::uint16_t>(BandFile("B04_10m")).first));
    std::vector<float> b08 = Harmonized(cut(ReadWithGdal<std::uint16_t>(BandFile("B08_10m")).first));
    // Captures the list variable by reference, so after images is filled again further down, the
    // same helper reads the new list.
    auto at = [&](std::size_t i) { return Core::Ptr<Pixmill::ITiffImage>(images->GetAt(i)); };
    ExpectSameFloats(Floats(at(0).GetRaw()), b04, "B04");
    ExpectSameFloats(Floats(at(3).GetRaw()), b08, "B08");

    // numpy's harmonisation and NDVI of the same samples.
    ZrTesting::TempFolder folder;
    // The script expects 14 planes one after another. Only planes 3 (B04) and 7 (B08) matter for
    // the two indices; the others hold 0.5 as filler. With 1600 pixels a plane, B04 starts at
    // value 4800 and B08 at 11200.
    std::vector<float> planes(14 * b04.size(), 0.5f);
    std::copy(b04.begin(), b04.end(), planes.begin() + 3 * b04.size());
    std::copy(b08.begin(), b08.end(), planes.begin() + 7 * b04.size());
    WriteText(folder / "bands.bin", std::string(reinterpret_cast<const char*>(planes.data()), planes.size() * 4));
    RunPeer(
        {"/usr/bin/python3", IndexScript, folder / "bands.bin", std::to_string(b04.size()), folder.Path().string()});
    ExpectSameFloats(Floats(at(1).GetRaw()), ReadRaw<float>(folder / "NDVI.bin"), "NDVI");
    ExpectSameFloats(Floats(at(2).GetRaw()), ReadRaw<float>(folder / "SAVI.bin"), "SAVI");
    // The index image has to carry the grid of the box and the coordinate system of its bands, not
    // just the right values.
    EXPECT_EQ(GeoTransform(at(1).GetRaw()), (std::array<double, 6>{OriginX + 50, 10, 0, OriginY - 50, 0, -10}));
    EXPECT_EQ(at(1)->GetEpsg(), 32633);

    // Without harmonisation the band comes as read; the index still harmonises its bands.
    images = nullptr;
    ASSERT_TRUE(product->GetImages(Names({"B04", "NDVI"}).GetRaw(), box.GetRaw(), 0, 10, false, nullptr,
                                   images.GetAddressOf(), nullptr));
    // 16 bits show that the raw samples came through. NDVI is compared with the earlier numpy
    // file, which also shows that method 0 gives the same pixels at the band's own resolution.
    EXPECT_EQ(at(0)->GetBitsPerSample(), 16);
    ExpectSameFloats(Floats(at(1).GetRaw()), ReadRaw<float>(folder / "NDVI.bin"), "NDVI");
}

// Requests indices without a box and checks that they cover the tile at their own resolution: 600
// m is 30 pixels at 20 m and 60 at 10 m.
TEST(SafeBands, IndicesAtTheirNativeResolution) {
    auto product = Open(FixtureProduct());
    // Widens the 8-bit mask samples to float without scaling, so they can be compared directly
    // with the index image.
    auto masks = [&](const char* key) {
        std::vector<float> values;
        for (std::uint8_t v : ReadWithGdal<std::uint8_t>(BandFile(key)).first)
            values.push_back(v);
        return values;
    };
    std::vector<float> cloud = masks("MSK_CLDPRB_20m"), snow = masks("MSK_SNWPRB_20m");
    Core::Ptr<Pixmill::ITiffImage> image;
    Core::Ptr<Core::IErrorCode> error;
    ASSERT_TRUE(product->GetBandOrIndexImage("CLOUD", nullptr, nullptr, image.GetAddressOf(), error.GetAddressOf()))
        << (error ? error->GetMessage() : "");
    ASSERT_EQ(image->GetWidth(), 30);
    std::vector<float> values = Floats(image.GetRaw());
    for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(values[i], std::max(cloud[i], snow[i])) << i;
    EXPECT_EQ(GeoTransform(image.GetRaw()), (std::array<double, 6>{OriginX, 20, 0, OriginY, 0, -20}));

    image = nullptr;
    ASSERT_TRUE(product->GetBandOrIndexImage("LANDSLIDE", nullptr, nullptr, image.GetAddressOf(), nullptr));
    EXPECT_EQ(image->GetWidth(), 30);
    image = nullptr;
    ASSERT_TRUE(product->GetBandOrIndexImage("NDVI", nullptr, nullptr, image.GetAddressOf(), nullptr));
    EXPECT_EQ(image->GetWidth(), 60);

    // A band: the 10 m band cropped to the box, or whole without one.
    image = nullptr;
    ASSERT_TRUE(product->GetBandOrIndexImage("B04", nullptr, nullptr, image.GetAddressOf(), nullptr));
    EXPECT_EQ(image->GetWidth(), 60);
    EXPECT_EQ(image->GetHeight(), 60);
    image = nullptr;
    auto box = MakeBox(OriginX + 100, OriginY - 300, OriginX + 300, OriginY - 100);
    ASSERT_TRUE(product->GetBandOrIndexImage("B04", box.GetRaw(), nullptr, image.GetAddressOf(), nullptr));
    // The 200 m box gives 21 pixels and not 20, because this path includes the pixel that begins
    // at the far edge: columns 10 to 30. GetResampledBandImage, by contrast, returns 10 columns
    // for a 100 m box.
    EXPECT_EQ(image->GetWidth(), 21);
    EXPECT_EQ(image->GetHeight(), 21);
    EXPECT_EQ(GeoTransform(image.GetRaw()), (std::array<double, 6>{OriginX + 100, 10, 0, OriginY - 100, 0, -10}));
}
