// Feature images of the texture feature extraction: sizes, values per window, georeference
// (read back by gdalinfo), stored and returned images, refused arguments.
#include "CooccurrenceTextureAnalysisFastFeaturesImpl.h"
#include "TextureAnalysisImpl.h"

#include <Algorithms/Exports.h>
#include <Core/Ptr.h>
#include <Pixmill/Exports.h>
#include <ZrTesting/RealData.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Image = Core::Ptr<Pixmill::ITiffImage>;

// For float images only. Copying the bytes avoids reading a float through a pointer of another
// type.
float Pixel(Pixmill::ITiffImage* image, int x, int y) {
    float value;
    std::memcpy(&value, image->GetData(x, y), sizeof value);
    return value;
}

// A float image of smooth texture with a little noise; georeferenced when pixelSize is not 0.
Image Texture(int width, int height, double pixelSize = 2.0, unsigned seed = 1) {
    Image image;
    EXPECT_TRUE(CreateTiffImage(width, height, 3, image.GetAddressOf()));
    image->SetSampleFormat(3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // A linear congruential step; unsigned overflow simply wraps. The same seed therefore
            // gives the same image in each run, and the expected values can be recomputed.
            seed = seed * 1664525u + 1013904223u;
            // The remainder shifts the phase of the sine by 0 to 6 and the top four bits add 0 to
            // 15, so the values lie between -13 and 28.
            float v = static_cast<float>(10 * std::sin(x * 0.7 + seed % 7) + 3 * std::cos(y * 1.3) + (seed >> 28));
            std::memcpy(image->GetData(x, y), &v, sizeof v);
        }
    if (pixelSize != 0) {
        Core::Ptr<Pixmill::ITransform> transform;
        // The upper left corner is at (500000, 6000000), and the negative pixel height makes y
        // fall from row to row. EPSG 32632 is a metric UTM system, so the pixel size is in metres.
        EXPECT_TRUE(CreateTransformFromParams(pixelSize, -pixelSize, 500000, 6000000, 0, 0, transform.GetAddressOf()));
        image->SetTransform(transform.GetRaw());
        image->SetEpsg(32632);
    }
    return image;
}

// An extraction keeps its stored feature images and its grey level count between calls, so a test
// that needs a clean start creates a new one.
Core::Ptr<Algorithms::IFeatureExtraction> Extraction() {
    Core::Ptr<Algorithms::IFeatureExtraction> extraction;
    EXPECT_TRUE(CreateFeatureExtraction(extraction.GetAddressOf()));
    return extraction;
}

// Maps the feature numbers used by the extraction to the analyser's getters. The order has to
// follow the extraction's numbering. Number 10 is handled by the default branch, where any number
// outside 1 to 9 would end up too.
double Feature(Algorithms::ICooccurrenceAnalysis* a, int number) {
    switch (number) {
    case 1: return a->GetAngularSecondMoment();
    case 2: return a->GetContrast();
    case 3: return a->GetHomogeneity();
    case 4: return a->GetEntropy();
    case 5: return a->GetCorrelation();
    case 6: return a->GetSumAverage();
    case 7: return a->GetDifferenceAverage();
    case 8: return a->GetSumEntropy();
    case 9: return a->GetDifferenceEntropy();
    default: return a->GetDissimilarity();
    }
}

// The feature image of `number` against an analyser run window by window on the same levels.
void ExpectWindows(Pixmill::ITiffImage* input, Pixmill::ITiffImage* feature, int mode, int angleOrType, int number,
                   int window, int levels) {
    // The window has to fit completely inside the input, so a side of 10 pixels and a window of 3
    // leave 10 - 3 + 1 = 8 positions.
    const int width = input->GetWidth(), height = input->GetHeight();
    ASSERT_EQ(feature->GetWidth(), width - window + 1);
    ASSERT_EQ(feature->GetHeight(), height - window + 1);
    ASSERT_EQ(feature->GetPixelDataType(), 3);
    Core::Ptr<Algorithms::IMatrix> matrix;
    ASSERT_TRUE(CreateMatrix(matrix.GetAddressOf()));
    // Rows come first in Resize, so the height precedes the width, and pixel (x, y) goes to index
    // y * width + x.
    matrix->Resize(static_cast<std::uint32_t>(height), static_cast<std::uint32_t>(width));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            matrix->GetData()[y * width + x] = Pixel(input, x, y);
    Core::Ptr<Algorithms::IQuantizer> quantizer;
    ASSERT_TRUE(CreateQuantizer(quantizer.GetAddressOf()));
    // The limits span the minimum and maximum of the whole image, not of a single window. Other
    // limits would put pixels on other levels and change the features.
    quantizer->SetUniformLimits(matrix->GetMinimum(), matrix->GetMaximum(), levels);
    Core::Ptr<Algorithms::ICooccurrenceAnalysis> analysis;
    // Mode 0 uses one angle, other modes an invariant type. Only the chosen factory runs, and the
    // loop below has to call the matching compute method.
    ASSERT_TRUE(mode == 0 ? CreateCooccurrenceAnalysisOptimized(analysis.GetAddressOf())
                          : CreateCooccurrenceAnalysisOptimizedInvariant(angleOrType, analysis.GetAddressOf()));
    analysis->SetQuantizer(quantizer.GetRaw());
    analysis->SetImage(matrix.GetRaw());
    // i is the row and j the column of the window's upper left pixel. The far corner is included,
    // hence the - 1, and the result belongs to feature pixel x = j, y = i.
    for (int i = 0; i + window <= height; ++i)
        for (int j = 0; j + window <= width; ++j) {
            ASSERT_TRUE(mode == 0
                            ? analysis->ComputeForWindow(angleOrType, i, j, i + window - 1, j + window - 1)
                            : analysis->ComputeForWindowInvariant(angleOrType, i, j, i + window - 1, j + window - 1));
            // The feature image holds floats, so the double is narrowed in the same way before the
            // exact comparison.
            float expected = static_cast<float>(Feature(analysis.GetRaw(), number));
            float actual = Pixel(feature, j, i);
            // NaN is not equal to itself, so an undefined feature has to be checked separately.
            if (std::isnan(expected))
                EXPECT_TRUE(std::isnan(actual)) << number << " at " << i << ", " << j;
            else
                EXPECT_EQ(actual, expected) << number << " at " << i << ", " << j;
        }
}

TEST(FeatureImages, EveryWindowPositionOfEveryFeature) {
    auto input = Texture(10, 8);
    // Both modes are covered, along with a negative radius, which counts as its absolute value,
    // and radius 0, whose window is a single pixel.
    struct Case {
        int mode, angleOrType, radius;
    } cases[] = {{1, 0, 1}, {0, 45, -1}, {1, 3, 2}, {0, 90, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.angleOrType) + " " + std::to_string(c.radius));
        auto extraction = Extraction();
        ASSERT_TRUE(extraction->ComputeFeatures(input.GetRaw(), c.mode, c.angleOrType, c.radius));
        // Radius -1 gives a window of 3, radius 2 one of 5 and radius 0 one of 1.
        const int window = 2 * std::abs(c.radius) + 1;
        for (int number = 1; number <= 10; ++number) {
            Image feature;
            ASSERT_TRUE(extraction->GetFeatureImage(static_cast<std::uint32_t>(number), feature.GetAddressOf()));
            // No grey level count was set, so the images must match the default of 64 levels.
            ExpectWindows(input.GetRaw(), feature.GetRaw(), c.mode, c.angleOrType, number, window, 64);
        }
        // One rebuild per window, shared by the seven matrix features.
        auto* impl = dynamic_cast<Algorithms::TextureAnalysisImpl*>(extraction.GetRaw());
        ASSERT_NE(impl, nullptr);
        // The analysis class depends on the mode and, in mode 1, on the type; in mode 0 the angle
        // plays no part in it. Only types 0 and 3 are handled, because the cases use no others. A
        // new case with another type needs its own branch, or the cast to a reference throws
        // std::bad_cast.
        std::uint64_t rebuilds =
            c.mode == 0
                ? dynamic_cast<Algorithms::CooccurrenceTextureAnalysisFastFeaturesImpl<0, 0>&>(*impl->GetAnalysis())
                      .GetRebuildCount()
            : c.angleOrType == 0
                ? dynamic_cast<Algorithms::CooccurrenceTextureAnalysisFastFeaturesImpl<1, 0>&>(*impl->GetAnalysis())
                      .GetRebuildCount()
                : dynamic_cast<Algorithms::CooccurrenceTextureAnalysisFastFeaturesImpl<1, 3>&>(*impl->GetAnalysis())
                      .GetRebuildCount();
        // For the 10 x 8 input that is 8 * 6 = 48 windows of 3, 6 * 4 = 24 windows of 5 and 10 * 8
        // = 80 windows of 1. A higher count would mean that features rebuild the matrix for
        // themselves.
        EXPECT_EQ(rebuilds, static_cast<std::uint64_t>((10 - window + 1) * (8 - window + 1)));
    }
}

TEST(FeatureImages, SizesAndRefusedArguments) {
    auto extraction = Extraction();
    Image out;
    // Nothing has been computed yet, so there is no image to hand out; a null destination is
    // refused as well.
    EXPECT_FALSE(extraction->GetFeatureImage(1, out.GetAddressOf()));
    EXPECT_FALSE(extraction->GetFeatureImage(1, nullptr));
    auto input = Texture(10, 8);
    // Each call breaks one rule: an unknown mode, an unknown type, a missing image, a negative
    // angle and then two radii that are too large.
    EXPECT_FALSE(extraction->ComputeFeatures(input.GetRaw(), 2, 0, 1));
    EXPECT_FALSE(extraction->ComputeFeatures(input.GetRaw(), 1, 4, 1));
    EXPECT_FALSE(extraction->ComputeFeatures(nullptr, 0, 0, 1));
    EXPECT_FALSE(extraction->ComputeFeatures(input.GetRaw(), 0, -1, 1));
    EXPECT_FALSE(extraction->ComputeFeatures(input.GetRaw(), 0, 0, 4)); // 9 rows wanted, 8 there
    // The absolute value of INT32_MIN does not fit into an int, so this radius has to be refused
    // before a window size is derived from it.
    EXPECT_FALSE(extraction->ComputeFeatures(input.GetRaw(), 0, 0, INT32_MIN));
    // The refused calls have stored nothing.
    EXPECT_FALSE(extraction->GetFeatureImage(1, out.GetAddressOf()));
    // A window as large as the image has one position.
    ASSERT_TRUE(extraction->ComputeFeatures(Texture(7, 7).GetRaw(), 0, 0, 3));
    ASSERT_TRUE(extraction->GetFeatureImage(2, out.GetAddressOf()));
    EXPECT_EQ(out->GetWidth(), 1);
    EXPECT_EQ(out->GetHeight(), 1);
    // 5 x 5 with radius 1: 3 x 3 positions.
    Image small;
    ASSERT_TRUE(extraction->ComputeFeature(Texture(5, 5).GetRaw(), 1, 2, 3, 1, small.GetAddressOf()));
    EXPECT_EQ(small->GetWidth(), 3);
    EXPECT_EQ(small->GetHeight(), 3);
    Image none;
    // Feature numbers run from 1 to 10, so 0 and 11 are just outside. The refused calls must leave
    // the output pointer empty, which is checked at the end.
    EXPECT_FALSE(extraction->ComputeFeature(input.GetRaw(), 0, 0, 0, 1, none.GetAddressOf()));
    EXPECT_FALSE(extraction->ComputeFeature(input.GetRaw(), 0, 0, 11, 1, none.GetAddressOf()));
    EXPECT_FALSE(extraction->ComputeFeature(input.GetRaw(), 0, 0, 5, 1, nullptr));
    EXPECT_FALSE(none);
}

TEST(FeatureImages, ComputeFeatureLeavesStoredImagesAlone) {
    auto extraction = Extraction();
    // Same size but different seeds, so the second image would give other feature values and
    // overwriting would show.
    auto first = Texture(12, 9, 2.0, 1), second = Texture(12, 9, 2.0, 2);
    ASSERT_TRUE(extraction->ComputeFeatures(first.GetRaw(), 1, 0, 1));
    Image stored;
    ASSERT_TRUE(extraction->GetFeatureImage(5, stored.GetAddressOf()));
    // The values are copied out because both lookups return the same image object. Comparing that
    // object with itself later could not reveal a change.
    std::vector<float> before;
    for (int y = 0; y < stored->GetHeight(); ++y)
        for (int x = 0; x < stored->GetWidth(); ++x)
            before.push_back(Pixel(stored.GetRaw(), x, y));
    Image correlation;
    ASSERT_TRUE(extraction->ComputeFeature(second.GetRaw(), 1, 0, 5, 1, correlation.GetAddressOf()));
    ExpectWindows(second.GetRaw(), correlation.GetRaw(), 1, 0, 5, 3, 64);
    Image again;
    ASSERT_TRUE(extraction->GetFeatureImage(5, again.GetAddressOf()));
    // The stored image itself is handed out, not a copy made for each call.
    EXPECT_EQ(again.GetRaw(), stored.GetRaw());
    std::vector<float> after;
    for (int y = 0; y < again->GetHeight(); ++y)
        for (int x = 0; x < again->GetWidth(); ++x)
            after.push_back(Pixel(again.GetRaw(), x, y));
    // The bytes are compared, so a NaN pixel that has not changed counts as equal.
    EXPECT_EQ(std::memcmp(before.data(), after.data(), before.size() * sizeof(float)), 0);
}

TEST(FeatureImages, GreyLevelsAndIntegerInput) {
    auto extraction = Extraction();
    // Pixel size 0 leaves the input without a transform, and the feature image must not gain one.
    auto input = Texture(9, 9, 0);
    extraction->SetGreyLevelCount(16);
    Image contrast;
    // Radius 2 gives the window of 5 that the comparison below expects, this time with 16 levels.
    ASSERT_TRUE(extraction->ComputeFeature(input.GetRaw(), 0, 0, 2, 2, contrast.GetAddressOf()));
    ExpectWindows(input.GetRaw(), contrast.GetRaw(), 0, 0, 2, 5, 16);
    EXPECT_FALSE(contrast->HasTransform());
    auto* quantizer = dynamic_cast<Algorithms::TextureAnalysisImpl&>(*extraction).GetQuantizer();
    ASSERT_EQ(quantizer->GetLimitCount(), 16u);
    // Sixteen limits have fifteen gaps between them, so with even spacing the first gap is a
    // fifteenth of the whole range.
    EXPECT_DOUBLE_EQ(quantizer->GetLimit(1) - quantizer->GetLimit(0),
                     (quantizer->GetLimit(15) - quantizer->GetLimit(0)) / 15);
    // 8-bit pixels are read as their values, like the same values held as floats.
    Image bytes, floats;
    ASSERT_TRUE(CreateTiffImage(8, 6, 1, bytes.GetAddressOf()));
    ASSERT_TRUE(CreateTiffImage(8, 6, 3, floats.GetAddressOf()));
    floats->SetSampleFormat(3);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            // Values reach beyond 127, for example 4 * 37 = 148 at (4, 0), so bytes taken as
            // signed would turn negative and change the result.
            std::uint8_t v = static_cast<std::uint8_t>((x * 37 + y * 11) % 200);
            *bytes->GetData(x, y) = v;
            float f = v;
            std::memcpy(floats->GetData(x, y), &f, sizeof f);
        }
    Image fromBytes, fromFloats;
    ASSERT_TRUE(extraction->ComputeFeature(bytes.GetRaw(), 1, 0, 4, 1, fromBytes.GetAddressOf()));
    ASSERT_TRUE(extraction->ComputeFeature(floats.GetRaw(), 1, 0, 4, 1, fromFloats.GetAddressOf()));
    // A window of 3 on 8 x 6 pixels leaves 6 x 4 positions.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(Pixel(fromBytes.GetRaw(), x, y), Pixel(fromFloats.GetRaw(), x, y));
}

// Saved as GeoTIFF: gdalinfo reads the input's pixel size and an origin at input pixel (r, r).
TEST(FeatureImages, GeoreferenceSeenByGdal) {
    ZrTesting::TempFolder folder;
    // The same input serves both radii, so only the window moves the origin.
    auto input = Texture(10, 8, 2.0);
    for (int radius : {1, 2}) {
        SCOPED_TRACE(radius);
        auto extraction = Extraction();
        Image feature;
        ASSERT_TRUE(extraction->ComputeFeature(input.GetRaw(), 0, 0, 1, radius, feature.GetAddressOf()));
        std::string path = folder / ("asm" + std::to_string(radius) + ".tif");
        ASSERT_TRUE(feature->SaveToFile(path.c_str()));
        auto run = ZrTesting::RunCommand({"gdalinfo", "-json", path});
        ASSERT_EQ(run.status, 0);
        rapidjson::Document info;
        info.Parse(run.output.c_str());
        ASSERT_FALSE(info.HasParseError());
        // The first window is centred on input pixel (radius, radius), so the origin moves by that
        // many pixels of 2 units. Radius 2 gives x = 500004 and y = 5999996.
        const int window = 2 * radius + 1;
        EXPECT_EQ(info["size"][0].GetInt(), 10 - window + 1);
        EXPECT_EQ(info["size"][1].GetInt(), 8 - window + 1);
        // GDAL's order: 0 and 3 are the origin's x and y, 1 is the pixel width and 5 the pixel
        // height, negative because rows run downwards.
        const auto& geo = info["geoTransform"];
        EXPECT_DOUBLE_EQ(geo[0].GetDouble(), 500000 + 2.0 * radius);
        EXPECT_DOUBLE_EQ(geo[1].GetDouble(), 2.0);
        EXPECT_DOUBLE_EQ(geo[3].GetDouble(), 6000000 - 2.0 * radius);
        EXPECT_DOUBLE_EQ(geo[5].GetDouble(), -2.0);
        EXPECT_NE(std::string(info["coordinateSystem"]["wkt"].GetString()).find("32632"), std::string::npos);
        EXPECT_EQ(std::string(info["bands"][0]["type"].GetString()), "Float32");
    }
}

// A system without an EPSG code (terra's meuse.tif: an oblique stereographic of its own) goes
// with the feature image as its WKT, the same system for GDAL.
TEST(FeatureImages, ASystemWithoutAnEpsgCodeIsKept) {
    ZrTesting::TempFolder folder;
    const std::string meuse = ZrTesting::RealData("terra/ex/meuse.tif");
    auto wkt = ZrTesting::RunCommand({"gdalsrsinfo", "-o", "wkt1", meuse});
    ASSERT_EQ(wkt.status, 0);
    // Texture gives the image EPSG 32632, so setting the WKT afterwards also has to displace that
    // code.
    auto input = Texture(10, 8, 40.0);
    // SetCrsWkt is reached through the extended interface ITiffImage2, which the image object has
    // to implement too.
    auto* input2 = dynamic_cast<Pixmill::ITiffImage2*>(input.GetRaw());
    ASSERT_NE(input2, nullptr);
    input2->SetCrsWkt(wkt.output.c_str());
    auto extraction = Extraction();
    Image feature;
    ASSERT_TRUE(extraction->ComputeFeature(input.GetRaw(), 0, 0, 1, 1, feature.GetAddressOf()));
    const std::string path = folder / "asm.tif";
    ASSERT_TRUE(feature->SaveToFile(path.c_str()));
    // Both files are opened by GDAL itself, which compares the systems instead of their text,
    // since equal systems can be written differently.
    auto same = ZrTesting::RunCommand({"/usr/bin/python3", "-c",
                                       "import sys; from osgeo import gdal, osr\n"
                                       "a = osr.SpatialReference(wkt=gdal.Open(sys.argv[1]).GetProjection())\n"
                                       "b = osr.SpatialReference(wkt=gdal.Open(sys.argv[2]).GetProjection())\n"
                                       "print(a.IsSame(b), b.GetAuthorityCode(None))",
                                       meuse, path});
    ASSERT_EQ(same.status, 0) << same.output;
    // IsSame gives 1 for equal systems, and None means that the saved file names no authority
    // code. A code left over from Texture would show up here.
    EXPECT_EQ(same.output, "1 None\n");
}

} // namespace
