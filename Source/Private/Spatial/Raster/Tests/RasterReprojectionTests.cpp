/*
 * Checks reprojection of images and raster objects between EPSG systems, in memory and straight to
 * a file. The tests build synthetic images whose sample values reveal which source pixel was
 * picked, then compare outputs byte by byte or value by value. Speed settings, namely the thread
 * count, pixels per thread and the spacing of exactly transformed columns, must not change a
 * single output byte. These settings are global to the process, so small guard types set them and
 * reset them at the end of a scope. The remaining tests fix what is refused: unusable
 * georeferences, oversized grids, unknown codes and unwritable paths.
 */
#include "RasterTestSupport.h"

#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Raster/RasterReprojection.h>
#include <ZR/Spatial/Raster/RasterUtils.h>
#include <ZR/Spatial/Raster/RowParallelism.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/TempFolder.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace RasterTesting;
namespace Raster = ZR::Spatial::Raster;
namespace Utils = ZR::Spatial::Raster::RasterUtils;

namespace {

// Passing the same code twice gives a choice that ReprojectImage treats as no transformation,
// which the copy tests depend on.
ZR::Spatial::Shape::CrsTransformationChoice Transformation(std::int32_t from, std::int32_t to) {
    auto source = ZR::Spatial::Projection::CrsFromEpsg(from);
    auto target = ZR::Spatial::Projection::CrsFromEpsg(to);
    return ZR::Spatial::Shape::CreateCrsTransformation(source.GetRaw(), target.GetRaw());
}

// A float ramp at 10 m in the Slovene grid.
Core::Ptr<Pixmill::ITiffImage> Ramp(std::int32_t width, std::int32_t height) {
    // Each pixel holds its own index, so an output value names the source pixel it came from.
    // Floats represent integers exactly up to 2^24 = 16777216, which covers the largest ramp used
    // here with 9000000 pixels.
    std::vector<float> values(std::size_t(width) * std::size_t(height));
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = float(i);
    auto image = MakeImage(width, height, 3, 1, 32, values.data());
    // The negative y size makes the image north-up, with its origin at the top left. A 60 by 40
    // ramp thus covers x 450000 to 450600 and y 109600 to 110000.
    Georeference(image.GetRaw(), 10, -10, 450000, 110000, 3794);
    return image;
}

// Returns pixel width, pixel height, origin x and origin y, in that order; the z values and the
// rotation are dropped.
std::vector<double> Parameters(Pixmill::ITiffImage* image) {
    Core::Ptr<Pixmill::ITransform> transform;
    EXPECT_TRUE(image->GetTransform(transform.GetAddressOf()));
    double scale[3], model[3], rotation[3];
    transform->GetParameters(scale, model, rotation);
    return {scale[0], scale[1], model[0], model[1]};
}

// Sets the global threading values for one scope. The destructor also runs when an ASSERT leaves
// the test early, so later tests do not inherit the values. It writes 0 and not the previous
// values, so guards of this type must not be nested: the inner one would cancel the outer.
struct Threads {
    Threads(unsigned threads, std::uint64_t pixelsPerThread) {
        Raster::SetRowParallelism(threads);
        Utils::SetReprojectionPixelsPerThread(pixelsPerThread);
    }
    ~Threads() {
        Raster::SetRowParallelism(0);
        Utils::SetReprojectionPixelsPerThread(0);
    }
};

} // namespace

TEST(RasterReprojection, TheSameSystemGivesACopy) {
    LogCapture log;
    auto image = Ramp(7, 5);
    auto copy = Utils::ReprojectImage(Pixmill::ImageBase(image.GetRaw()), Transformation(3794, 3794));
    ASSERT_TRUE(copy);
    // Even without any transformation the caller gets a separate image, not another reference to
    // the input.
    EXPECT_NE(copy.GetRaw(), image.GetRaw());
    EXPECT_EQ(Values(copy.GetRaw()), Values(image.GetRaw()));
    EXPECT_EQ(Parameters(copy.GetRaw()), Parameters(image.GetRaw()));
    EXPECT_EQ(LogCapture::Joined(" ").back(),
              "1 ZR::Spatial::Raster::RasterUtils::ReprojectImage Skipping reprojection due "
              "no transformation (source and target are either same or one is null)");
}

TEST(RasterReprojection, NorthUpGridsStayPositiveAndUncoveredFloatPixelsAreNaN) {
    auto image = Ramp(60, 40);
    auto output = Utils::ReprojectImage(Pixmill::ImageBase(image.GetRaw()), Transformation(3794, 4326));
    EXPECT_EQ(output->GetEpsg(), 4326);
    EXPECT_EQ(output->GetSampleFormat(), 3);
    const auto p = Parameters(output.GetRaw());
    EXPECT_GT(p[0], 0);
    EXPECT_LT(p[1], 0);
    // Origin at (min x, max y) of the transformed corners.
    auto corners = Raster::TransformBoundingBox(Transformation(3794, 4326), 450000, 109600, 450600, 110000);
    EXPECT_DOUBLE_EQ(p[2], corners[0]);
    EXPECT_DOUBLE_EQ(p[3], corners[3]);
    EXPECT_GE(output->GetWidth(), 60);
    EXPECT_GE(output->GetHeight(), 40);
    const auto values = Values(output.GetRaw());
    std::size_t nan = 0, covered = 0;
    for (float v : values) {
        // NaN has to be tested first, since comparisons with it are false. The other branch
        // accepts only whole numbers below 60 * 40 = 2400, so a value blended from neighbouring
        // pixels would be counted in neither group and break the sum below.
        if (std::isnan(v))
            ++nan;
        else if (v >= 0 && v < 2400 && v == std::floor(v))
            ++covered;
    }
    // The source rectangle is not aligned with the degree grid, so some output pixels near the
    // border have no source pixel.
    EXPECT_GT(nan, 0u);
    EXPECT_EQ(nan + covered, values.size());
}

TEST(RasterReprojection, UncoveredPixelsOfOtherImagesAreZeroAndPropertiesAreKept) {
    // With every sample at 200, an output byte can only be 200 where it was copied or 0 where it
    // is uncovered; anything else shows mixing.
    std::vector<std::uint8_t> pixels(30 * 20 * 4, 200);
    auto image = MakeImage(30, 20, 1, 4, 8, pixels.data());
    Georeference(image.GetRaw(), 10, -10, 450000, 110000, 3794);
    image->SetCompression(5);
    auto* image2 = dynamic_cast<Pixmill::ITiffImage2*>(image.GetRaw());
    ASSERT_TRUE(image2->SetGdalMetadata("<GDALMetadata><Item name=\"SOURCE\">ramp</Item></GDALMetadata>"));
    auto output = Utils::ReprojectImage(Pixmill::ImageBase(image.GetRaw()), Transformation(3794, 4326));
    EXPECT_EQ(output->GetSamplesPerPixel(), 4);
    EXPECT_EQ(output->GetCompression(), 5);
    EXPECT_EQ(output->GetExtraSampleCount(), image->GetExtraSampleCount());
    EXPECT_STREQ(dynamic_cast<Pixmill::ITiffImage2*>(output.GetRaw())->GetGdalMetadata(), image2->GetGdalMetadata());
    const std::uint8_t* data = output->GetData(0, 0);
    const std::size_t count = std::size_t(output->GetWidth()) * std::size_t(output->GetHeight());
    std::size_t zero = 0, copied = 0;
    // The conditional selects which variable is incremented. A byte that is neither 0 nor 200
    // advances i itself, so the next byte is skipped and the sum checked below falls short of the
    // total.
    for (std::size_t i = 0; i < count * 4; ++i)
        (data[i] == 0 ? zero : data[i] == 200 ? copied : i) += 1;
    EXPECT_GT(zero, 0u);
    EXPECT_EQ(zero + copied, count * 4);
}

TEST(RasterReprojection, TheOutputIsTheSameOnOneThreadAndOnMany) {
    auto image = Ramp(120, 90);
    Core::Ptr<Pixmill::ITiffImage> one, many;
    {
        // The braces end this guard before the next one is constructed, so its reset cannot undo
        // the second setting.
        Threads threads(1, 0);
        one = Utils::ReprojectImage(Pixmill::ImageBase(image.GetRaw()), Transformation(3794, 4326));
    }
    {
        // Bands of a few rows each on up to 15 threads.
        Threads threads(15, 1);
        many = Utils::ReprojectImage(Pixmill::ImageBase(image.GetRaw()), Transformation(3794, 4326));
    }
    ASSERT_EQ(one->GetWidth(), many->GetWidth());
    ASSERT_EQ(one->GetHeight(), many->GetHeight());
    const std::size_t bytes = std::size_t(one->GetWidth()) * std::size_t(one->GetHeight()) * 4;
    // Comparing raw bytes also covers the uncovered pixels; a float comparison would report NaN as
    // different from NaN. The factor 4 above is the size of one float sample.
    EXPECT_EQ(std::memcmp(one->GetData(0, 0), many->GetData(0, 0), bytes), 0);
}

TEST(RasterReprojection, UnboundedOrNonFiniteGridsAreRefused) {
    // Pixel (1, 1) a nanodegree east of pixel (0, 0) over an image four degrees wide.
    auto image = MakeImage(2, 2, 3, 1, 32, nullptr);
    Core::Ptr<Pixmill::ITransform> transform;
    // The shear almost cancels a column step: moving one column and one row changes x by 1 - (1 -
    // 1e-9) = 1e-9 degrees. A pixel size derived from that diagonal would need billions of
    // columns, so the limit of 2^30 pixels has to stop it.
    ASSERT_TRUE(CreateTransformFromParams(1, -1, 10, 50, -(1 - 1e-9), 0, transform.GetAddressOf()));
    image->SetTransform(transform.GetRaw());
    const std::string error = ZrTesting::ErrorOf(
        [&] { Utils::ReprojectImage(Pixmill::ImageBase(image.GetRaw()), Transformation(4326, 3857)); });
    EXPECT_NE(error.find("is above MaximumReprojectedPixels (1073741824)"), std::string::npos) << error;
    // Longitude does not change from pixel (0, 0) to (1, 1): no pixel width.
    auto square = MakeImage(2, 2, 3, 1, 32, nullptr);
    // The pointer is emptied before it is used as an out-parameter again.
    transform = nullptr;
    // Here the shear cancels the step completely, 1 - 1 = 0, so the width is refused as not finite
    // and not as too many pixels.
    ASSERT_TRUE(CreateTransformFromParams(1, -1, 10, 50, -1, 0, transform.GetAddressOf()));
    square->SetTransform(transform.GetRaw());
    ZR_EXPECT_THROW_MESSAGE(Utils::ReprojectImage(Pixmill::ImageBase(square.GetRaw()), Transformation(4326, 3857)),
                            "The reprojected extent or pixel size is not finite");
    // No georeference.
    auto bare = MakeImage(2, 2, 3, 1, 32, nullptr);
    // An image that never got a transform is an error too, even though the transformation itself
    // is valid.
    ZR_EXPECT_THROW_MESSAGE(Utils::ReprojectImage(Pixmill::ImageBase(bare.GetRaw()), Transformation(3794, 4326)),
                            "Null pointer exception! Interface is not accessible: struct Pixmill::ITransform");
}

TEST(RasterReprojection, ARasterObjectIsReprojectedFromItsLayerSystem) {
    // The extent matches that of the 60 by 40 ramp inserted below.
    auto layer = NewLayer(450000, 109600, 450600, 110000);
    layer->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw());
    auto* object = layer->InsertRasterObject(Ramp(60, 40).GetRaw());
    auto output = Utils::ReprojectRasterObject(object, 4326);
    EXPECT_EQ(output->GetEpsg(), 4326);
    // The route through the object must give the same grid as reprojecting its image directly with
    // the layer's system as source.
    auto direct = Utils::ReprojectImage(Pixmill::ImageBase(object->GetImage()), Transformation(3794, 4326));
    EXPECT_EQ(Parameters(output.GetRaw()), Parameters(direct.GetRaw()));
    // Into its own system: a copy.
    EXPECT_EQ(Values(Utils::ReprojectRasterObject(object, 3794).GetRaw()), Values(object->GetImage()));
}

TEST(RasterReprojection, ABrokenGeoreferenceOrSystemIsRefusedNotCopied) {
    const char* broken = "The image's georeference is not usable: its pixel size is zero or not finite";
    const double nan = std::nan("");
    struct Case {
        double sx, sy, ox, oy;
    };
    // Both pixel sizes zero, only the height zero, everything NaN, and a valid pixel size with a
    // NaN origin.
    for (const Case& c : {Case{0, 0, 450000, 110000}, Case{10, 0, 450000, 110000}, Case{nan, nan, nan, nan},
                          Case{10, -10, nan, 110000}}) {
        auto image = MakeImage(3, 2, 3, 1, 32, nullptr);
        Core::Ptr<Pixmill::ITransform> transform;
        // The matrix is written row by row: pixel sizes on the diagonal, the origin in the fourth
        // column.
        const double matrix[16] = {c.sx, 0, 0, c.ox, 0, c.sy, 0, c.oy, 0, 0, 1, 0, 0, 0, 0, 1};
        ASSERT_TRUE(CreateTransformFromMatrix4d(matrix, 16, transform.GetAddressOf()) && transform);
        image->SetTransform(transform.GetRaw());
        // The pairs cover a real reprojection, a target equal to the source and target code 0. The
        // georeference has to be checked before the choice to copy, or the last two would pass a
        // broken one on to the result.
        for (auto systems : {std::pair{3794, 4326}, std::pair{3794, 3794}, std::pair{3794, 0}})
            ZR_EXPECT_THROW_MESSAGE(Utils::ReprojectImage(Pixmill::ImageBase(image.GetRaw()),
                                                          Transformation(systems.first, systems.second)),
                                    broken);
    }
    // An unknown EPSG code is not a missing system.
    auto layer = NewLayer(450000, 109600, 450600, 110000);
    layer->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw());
    auto* object = layer->InsertRasterObject(Ramp(60, 40).GetRaw());
    // If the unknown code were treated like a missing system, the caller would get an unprojected
    // copy and take it for a success.
    ZR_EXPECT_THROW_MESSAGE(Utils::ReprojectRasterObject(object, 99999999),
                            "Unknown EPSG code 99999999: no reference system to reproject into");
}

namespace {

// Sets the spacing between exactly transformed columns for one scope and resets it to 0 on exit.
// As with Threads, nested guards would not restore the outer value.
struct Spacing {
    explicit Spacing(std::int32_t columns) { Utils::SetReprojectionNodeSpacing(columns); }
    ~Spacing() { Utils::SetReprojectionNodeSpacing(0); }
};

// A ramp of the given samples whose pixel (c, r) lies at x0 + a c + b r, y0 + d c + e r.
Core::Ptr<Pixmill::ITiffImage> Placed(std::int32_t width, std::int32_t height, std::int32_t samples,
                                      const std::vector<double>& m) {
    // One sample means 32-bit float, any other count means 8-bit integers; the sample format
    // passed to MakeImage below follows the same rule.
    const std::int32_t bits = samples == 1 ? 32 : 8;
    const std::size_t bytes = std::size_t(width) * std::size_t(height) * std::size_t(samples) * std::size_t(bits / 8);
    std::vector<std::uint8_t> data(bytes);
    // Float images hold the pixel index. For byte images the i / 251 term keeps the pattern from
    // repeating every 256 bytes: byte 0 is 0 while byte 256 is 1, so picking a pixel from the
    // wrong place is likely to show.
    if (samples == 1)
        for (std::size_t i = 0; i < bytes / 4; ++i) {
            const float v = float(i);
            std::memcpy(data.data() + i * 4, &v, 4);
        }
    else
        for (std::size_t i = 0; i < bytes; ++i)
            data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    auto image = MakeImage(width, height, samples == 1 ? 3 : 1, samples, bits, data.data());
    Core::Ptr<Pixmill::ITransform> transform;
    // The six values fill the x and y rows of the matrix, with the offsets in the fourth column;
    // the third row leaves z unchanged.
    const double matrix[16] = {m[0], m[1], 0, m[2], m[3], m[4], 0, m[5], 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_TRUE(CreateTransformFromMatrix4d(matrix, 16, transform.GetAddressOf()) && transform);
    image->SetTransform(transform.GetRaw());
    return image;
}

} // namespace

// Positions interpolated between exactly transformed columns pick the source pixel of the
// exact position everywhere: near source pixel edges (a shear that puts many centres on
// them), over wide and strongly curved areas, where the transformation fails, for rotated
// and south-up sources and several pixel sizes.
TEST(RasterReprojection, InterpolatedPositionsGiveThePixelsOfExactOnes) {
    struct Case {
        const char* name;
        std::int32_t from, to, width, height, samples;
        std::vector<double> m; // a, b, x0, d, e, y0
    };
    const double s = std::sin(20 * M_PI / 180), c = std::cos(20 * M_PI / 180);
    // In the shear case a row moves x by 0.005 degrees, half of the 0.01 degree pixel width. The
    // pole and far zone cases reach areas where the target projection is strongly curved or fails.
    const std::vector<Case> cases = {
        {"slovene grid to degrees", 3794, 4326, 300, 200, 1, {10, 0, 450000, 0, -10, 110000}},
        {"rotated", 3794, 4326, 260, 180, 1, {10 * c, 10 * s, 450000, 10 * s, -10 * c, 110000}},
        {"south-up", 3794, 4326, 240, 170, 4, {10, 0, 450000, 0, 10, 100000}},
        {"shear onto pixel edges", 4258, 4326, 300, 160, 1, {0.01, 0.005, 14, 0, -0.01, 46}},
        {"degrees to web mercator near the pole", 4326, 3857, 360, 120, 1, {1, 0, -180, 0, -0.2, 89.9}},
        {"Europe to equal area", 4326, 3035, 300, 200, 4, {0.2, 0, 0, 0, -0.2, 70}},
        {"the world to a far zone", 4326, 32633, 360, 170, 1, {1, 0, -180, 0, -1, 85}},
        {"zone to degrees", 32633, 4326, 250, 250, 1, {30, 0, 500000, 0, -30, 5100000}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto image = Placed(test.width, test.height, test.samples, test.m);
        Core::Ptr<Pixmill::ITiffImage> exact;
        {
            // A spacing of 1 transforms each column exactly and gives the reference. The guard
            // must end here, before the loop creates its own.
            Spacing spacing(1);
            exact = Utils::ReprojectImage(Pixmill::ImageBase(image.GetRaw()), Transformation(test.from, test.to));
        }
        // Four bytes for the single float sample, one byte per sample otherwise.
        const std::size_t bytes = std::size_t(exact->GetWidth()) * std::size_t(exact->GetHeight()) *
                                  std::size_t(test.samples) * (test.samples == 1 ? 4 : 1);
        // 0 is the value the guard resets to, so the ordinary setting is tested along with narrow
        // and wide spacings.
        for (std::int32_t columns : {0, 2, 5, 13, 64}) {
            SCOPED_TRACE(columns);
            Spacing spacing(columns);
            // Combines interpolation with rows split over several threads, so a dependence on
            // where a band starts would show up too.
            Threads threads(4, 1);
            auto output = Utils::ReprojectImage(Pixmill::ImageBase(image.GetRaw()), Transformation(test.from, test.to));
            ASSERT_EQ(output->GetWidth(), exact->GetWidth());
            ASSERT_EQ(output->GetHeight(), exact->GetHeight());
            // Differences are counted and checked once, so a failure reports one number and not a
            // message for each byte.
            std::size_t differ = 0;
            for (std::size_t i = 0; i < bytes; ++i)
                differ += output->GetData(0, 0)[i] != exact->GetData(0, 0)[i];
            EXPECT_EQ(differ, 0u);
        }
    }
}

namespace {

// Binary mode keeps newline bytes unchanged. A file that cannot be opened reads as an empty
// string.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// Saved while computed, the file is the one the computed image saves: a large float image
// (its tiles written as its rows finish), a small one and a copy into the same system;
// failures keep the old file.
TEST(RasterReprojection, SavedWhileComputedEqualsTheSavedImage) {
    ZrTesting::TempFolder folder;
    auto layer = NewLayer(450000, 80000, 480000, 110000);
    layer->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw());
    // 3000 pixels of 10 m span 30000 m, which fills the layer extent exactly.
    auto* large = layer->InsertRasterObject(Ramp(3000, 3000).GetRaw());
    auto* small = layer->InsertRasterObject(Ramp(90, 60).GetRaw());
    for (auto [object, epsg] : {std::pair{large, 4326}, std::pair{small, 4326}, std::pair{small, 3794}}) {
        SCOPED_TRACE(std::to_string(object->GetImage()->GetWidth()) + " to " + std::to_string(epsg));
        // The names are the same in each pass, so later passes also overwrite existing files, and
        // streamed.tif ends up holding the small image copied into 3794.
        const std::string saved = folder / "saved.tif", streamed = folder / "streamed.tif";
        auto image = Utils::ReprojectRasterObject(object, epsg);
        ASSERT_TRUE(image->SaveToFile(saved.c_str()));
        // The large one is laid out for tiles written in place (32 MiB and more).
        if (object == large) {
            // 32 MiB is 33554432 bytes, and the source alone has 3000 * 3000 * 4 = 36000000. If
            // the output fell below the limit, the pass would no longer test tiles written in
            // place.
            EXPECT_GE(std::uint64_t(image->GetWidth()) * std::uint64_t(image->GetHeight()) * 4,
                      std::uint64_t{32} << 20);
        }
        ASSERT_TRUE(Utils::ReprojectRasterObjectToFile(object, epsg, streamed.c_str()));
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of file content.
        EXPECT_TRUE(FileBytes(saved) == FileBytes(streamed));
    }
    const std::string kept = folder / "streamed.tif";
    const std::string before = FileBytes(kept);
    // The two failures are reported differently: an unknown code throws, while a path in a folder
    // that does not exist returns false. The existing file has to keep its bytes through both.
    ZR_EXPECT_THROW_MESSAGE(Utils::ReprojectRasterObjectToFile(small, 99999999, kept.c_str()),
                            "Unknown EPSG code 99999999: no reference system to reproject into");
    EXPECT_FALSE(Utils::ReprojectRasterObjectToFile(small, 4326, (folder / "none/x.tif").c_str()));
    EXPECT_TRUE(FileBytes(kept) == before);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        ++files;
    // Only saved.tif and streamed.tif may remain; a temporary file left by a failed or finished
    // save would raise the count.
    EXPECT_EQ(files, 2u);
}
