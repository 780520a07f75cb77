/*
 * Tests the splitting of an image into named single-band float images. Each test builds a tiny
 * image with MakeImage, passing width, height, sample format (1 unsigned, 2 signed, 3 float),
 * samples per pixel and bits per sample, then checks names and values of the resulting planes. The
 * sample format, the sample count and the metadata decide between colour names, levels, values,
 * bands and channels. Unsupported input ends either in an exception or in an empty list with a log
 * line, depending on the kind.
 */
#include "RasterTestSupport.h"

#include <ZR/Spatial/Raster/RasterUtils.h>

#include <cmath>

using namespace RasterTesting;
using ZR::Spatial::Raster::RasterUtils::ExtractPlanesF32;

namespace {

// Keeps the order of the planes, so comparing with a literal list checks count, names and order at
// once.
std::vector<std::string> Names(const std::vector<std::pair<std::string, Pixmill::ImageBase>>& planes) {
    std::vector<std::string> names;
    for (const auto& plane : planes)
        names.push_back(plane.first);
    return names;
}

std::vector<float> PlaneValues(const std::pair<std::string, Pixmill::ImageBase>& plane) {
    return Values(plane.second.GetImage().GetRaw());
}

} // namespace

TEST(PlaneExtraction, ColourImagesGiveFourPlanesWithAlpha) {
    // Samples are interleaved by pixel: 1, 2, 3 is the first pixel and 4, 5, 6 the second, so red
    // is {1, 4} and blue {3, 6}.
    const std::uint8_t rgb[] = {1, 2, 3, 4, 5, 6};
    auto image = MakeImage(2, 1, 1, 3, 8, rgb);
    Georeference(image.GetRaw(), 2, -2, 10, 20, 3794);
    auto planes = ExtractPlanesF32(Core::Ptr<Pixmill::IImage>(image.GetRaw()), false);
    ASSERT_EQ(Names(planes), (std::vector<std::string>{"Red", "Green", "Blue", "Alpha"}));
    EXPECT_EQ(PlaneValues(planes[0]), (std::vector<float>{1, 4}));
    EXPECT_EQ(PlaneValues(planes[2]), (std::vector<float>{3, 6}));
    // The source has no fourth sample, so alpha is filled with the opaque value of its type: 255
    // for 8 bits here, 4294967295 for 32 bits and 1 for floats further down.
    EXPECT_EQ(PlaneValues(planes[3]), (std::vector<float>{255, 255}));
    auto* plane = planes[0].second.GetImage().GetRaw();
    // The plane carries the georeference of its source, while its sample format is float whatever
    // the source had.
    EXPECT_EQ(plane->GetEpsg(), 3794);
    EXPECT_EQ(plane->GetSampleFormat(), 3);
    EXPECT_TRUE(plane->HasTransform());

    // A fourth sample is used as alpha unchanged: 40000 is neither scaled nor replaced by 65535.
    const std::uint16_t rgba[] = {1, 2, 3, 40000};
    auto planes16 = ExtractPlanesF32(Core::Ptr<Pixmill::IImage>(MakeImage(1, 1, 1, 4, 16, rgba).GetRaw()), false);
    EXPECT_EQ(PlaneValues(planes16[3]), (std::vector<float>{40000}));
    const std::uint32_t rgb32[] = {7, 8, 9};
    auto planes32 = ExtractPlanesF32(Core::Ptr<Pixmill::IImage>(MakeImage(1, 1, 1, 3, 32, rgb32).GetRaw()), false);
    EXPECT_EQ(PlaneValues(planes32[3]), (std::vector<float>{4294967295.0f}));
    // Float colours are taken as they are, so -1 is not clamped to zero.
    const float rgbf[] = {0.5f, 0.25f, -1};
    auto planesF = ExtractPlanesF32(Core::Ptr<Pixmill::IImage>(MakeImage(1, 1, 3, 3, 32, rgbf).GetRaw()), false);
    EXPECT_EQ(PlaneValues(planesF[2]), (std::vector<float>{-1}));
    EXPECT_EQ(PlaneValues(planesF[3]), (std::vector<float>{1}));
    // Colour in 16-bit floats throws, unlike the unsupported format in the last test, which
    // returns an empty list.
    const std::uint16_t half[] = {1, 2, 3};
    EXPECT_THROW(ExtractPlanesF32(Core::Ptr<Pixmill::IImage>(MakeImage(1, 1, 3, 3, 16, half).GetRaw()), false),
                 std::runtime_error);
}

TEST(PlaneExtraction, SignedLevelsAreSignExtendedAndNoDataIsNaN) {
    // Read as unsigned, -5 would become 65531 and -32768 would become 32768, so these values show
    // a lost sign.
    const std::int16_t dem[] = {-5, 0, 300, -32768};
    auto image = MakeImage(2, 2, 2, 1, 16, dem);
    auto planes = ExtractPlanesF32(Core::Ptr<Pixmill::IImage>(image.GetRaw()), false);
    ASSERT_EQ(Names(planes), (std::vector<std::string>{"Levels"}));
    EXPECT_EQ(PlaneValues(planes[0]), (std::vector<float>{-5, 0, 300, -32768}));
    // The source keeps its sample format.
    EXPECT_EQ(image->GetSampleFormat(), 2);

    // The opposite check: an unsigned 65535 must not turn into -1. The other pixel equals the
    // no-data value 0 set below and must come out as NaN instead of zero.
    const std::uint16_t unsignedLevels[] = {0, 65535};
    auto withNoData = MakeImage(2, 1, 1, 1, 16, unsignedLevels);
    Core::PtrCast<Pixmill::ITiffImage2>(withNoData)->SetNoData(0);
    auto noDataPlanes = ExtractPlanesF32(Core::Ptr<Pixmill::IImage>(withNoData.GetRaw()), false);
    auto values = PlaneValues(noDataPlanes[0]);
    EXPECT_TRUE(std::isnan(values[0]));
    EXPECT_EQ(values[1], 65535.0f);
}

TEST(PlaneExtraction, FloatBandsAreSharedOrCopied) {
    const float values[] = {1.5f, -2.5f};
    auto image = MakeImage(2, 1, 3, 1, 32, values);
    auto copied = ExtractPlanesF32(Core::Ptr<Pixmill::IImage>(image.GetRaw()), false);
    ASSERT_EQ(Names(copied), (std::vector<std::string>{"Values"}));
    EXPECT_NE(copied[0].second.GetImage().GetRaw(), image.GetRaw());
    // Writing into the copy must not reach the source. With the flag set to true, the plane is the
    // source image itself, so a write there would change both.
    reinterpret_cast<float*>(copied[0].second.GetImage()->GetData(0, 0))[0] = 9;
    EXPECT_EQ(Values(image.GetRaw())[0], 1.5f);
    auto shared = ExtractPlanesF32(Core::Ptr<Pixmill::IImage>(image.GetRaw()), true);
    EXPECT_EQ(shared[0].second.GetImage().GetRaw(), image.GetRaw());

    // Doubles are narrowed to float. Both numbers are exactly representable as floats, so the
    // comparison needs no tolerance.
    const double doubles[] = {0.25, 1e10};
    auto planes = ExtractPlanesF32(Core::Ptr<Pixmill::IImage>(MakeImage(2, 1, 3, 1, 64, doubles).GetRaw()), false);
    EXPECT_EQ(PlaneValues(planes[0]), (std::vector<float>{0.25f, 1e10f}));
}

TEST(PlaneExtraction, BandsAreNamedFromGdalMetadata) {
    const float values[] = {1, 2, 3, 4, 5};
    auto image = MakeImage(1, 1, 3, 5, 32, values);
    // Sample 0 has two items and takes its name from the description, not from the unit. Sample 2
    // is named by an item without a role, and the item without a sample number names no band. The
    // remaining bands fall back to "Band" and their zero-based index.
    Core::PtrCast<Pixmill::ITiffImage2>(image)->SetGdalMetadata(
        "<GDALMetadata>\n"
        "  <Item name=\"DESCRIPTION\" sample=\"0\" role=\"description\">Height</Item>\n"
        "  <Item name=\"UNITTYPE\" sample=\"0\" role=\"unittype\">metre</Item>\n"
        "  <Item name=\"X\" sample=\"2\">Third</Item>\n"
        "  <Item name=\"Y\">Ignored</Item>\n"
        "</GDALMetadata>\n");
    auto planes = ExtractPlanesF32(Core::Ptr<Pixmill::IImage>(image.GetRaw()), false);
    EXPECT_EQ(Names(planes), (std::vector<std::string>{"Height", "Band 1", "Third", "Band 3", "Band 4"}));
    EXPECT_EQ(PlaneValues(planes[4]), (std::vector<float>{5}));
}

TEST(PlaneExtraction, IntegerBandsAreChannels) {
    const std::uint8_t five[] = {1, 2, 3, 4, 5};
    auto planes = ExtractPlanesF32(Core::Ptr<Pixmill::IImage>(MakeImage(1, 1, 1, 5, 8, five).GetRaw()), false);
    EXPECT_EQ(Names(planes),
              (std::vector<std::string>{"Channel 0", "Channel 1", "Channel 2", "Channel 3", "Channel 4"}));
    EXPECT_EQ(PlaneValues(planes[4]), (std::vector<float>{5}));
    // Eight signed samples in one pixel; the plane at index 3 must hold -4, with its sign.
    const std::int16_t signedTwo[] = {-1, 2, 3, -4, 5, 6, 7, 8};
    auto signedPlanes =
        ExtractPlanesF32(Core::Ptr<Pixmill::IImage>(MakeImage(1, 1, 2, 8, 16, signedTwo).GetRaw()), false);
    EXPECT_EQ(PlaneValues(signedPlanes[3]), (std::vector<float>{-4}));
    // Two 8-bit samples are not split into channels: one "Levels" plane holds the first sample, 7,
    // and the 200 is left out.
    const std::uint8_t two[] = {7, 200};
    auto levels = ExtractPlanesF32(Core::Ptr<Pixmill::IImage>(MakeImage(1, 1, 1, 2, 8, two).GetRaw()), false);
    EXPECT_EQ(Names(levels), (std::vector<std::string>{"Levels"}));
    EXPECT_EQ(PlaneValues(levels[0]), (std::vector<float>{7}));
}

TEST(PlaneExtraction, UnsupportedImagesGiveNothing) {
    // Must exist before the calls below, since their log lines are what the test counts.
    LogCapture log;
    EXPECT_TRUE(ExtractPlanesF32(nullptr, false).empty());
    // A 64-bit integer band is refused with a log line and an empty list, not with an exception.
    const std::uint64_t big[] = {1};
    EXPECT_TRUE(ExtractPlanesF32(Core::Ptr<Pixmill::IImage>(MakeImage(1, 1, 1, 1, 64, big).GetRaw()), false).empty());
    ASSERT_EQ(LogCapture::Joined(" ").size(), 2u);
    EXPECT_EQ(LogCapture::Joined(" ")[0], "6 ZR::Spatial::Raster::RasterUtils::ExtractPlanesF32 pImage == nullptr");
    EXPECT_EQ(LogCapture::Joined(" ")[1],
              "6 ZR::Spatial::Raster::RasterUtils::ExtractPlanesF32 Image format not yet supported!");
}
