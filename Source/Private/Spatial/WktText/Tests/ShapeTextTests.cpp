/*
 * Writes small files into a temporary folder and loads them by calling ShapeTextImpl directly,
 * without the registration by extension. The parameterised test covers line endings, blank lines
 * and the resulting type; the others cover reprojection, a line that does not parse, and the
 * refused operations.
 */
#include <Core/LogRecord.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/Backends/WktText/Internal/ShapeTextImpl.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/Wkt.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using ZR::Spatial::Shape::Backends::impl::ShapeTextImpl;
using ZR::Spatial::Shape::impl::CreateShapeLayer;

struct TextCase {
    const char* Name;
    const char* Text;
    std::int32_t Shapes;
    // The type and its flags in one number, so 0x1003 is a polygon with Z.
    std::int32_t GeometryType;
};

class ShapeTextLoad : public ::testing::TestWithParam<TextCase> {};

TEST_P(ShapeTextLoad, OneShapePerLineAndTheTypeOfTheLines) {
    const TextCase& test = GetParam();
    ZrTesting::TempFolder folder;
    const std::string path = folder / "lines.wkt";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Load opens it. Binary mode keeps the line ends as given.
    std::ofstream(path, std::ios::binary) << test.Text;
    auto layer = CreateShapeLayer(0);
    ASSERT_TRUE(ShapeTextImpl().Load(path, *layer));
    EXPECT_EQ(layer->GetShapeObjectCount(), test.Shapes);
    EXPECT_EQ(layer->GetGeometryType(), test.GeometryType);
    EXPECT_STREQ(layer->GetName(), "lines");
}

// MULTIPOINT and POINT share a base kind, so the mixed file becomes one layer of type 4. Files
// without geometry show the default 0x1003. The names become part of the test names and so must be
// unique.
INSTANTIATE_TEST_SUITE_P(
    Files, ShapeTextLoad,
    ::testing::Values(TextCase{"CrLf", "POINT (1 2)\r\nPOINT (3 4)\r\n", 2, 1},
                      TextCase{"Lf", "LINESTRING (0 0,1 1)\nLINESTRING (2 2,3 3)\n", 2, 2},
                      TextCase{"BlankLines",
                               "\r\n\r\nPOLYGON ((0 0,1 0,1 1,0 0))\r\n \t \r\n\nPOLYGON ((5 5,6 5,6 6,5 5))", 2, 3},
                      TextCase{"NoLineEnd", "POLYGON Z ((0 0 1,1 0 1,1 1 1,0 0 1))", 1, 0x1003},
                      TextCase{"Multi", "MULTIPOINT ((0 0),(1 1))\r\nPOINT (2 2)", 2, 4},
                      TextCase{"Empty", "", 0, 0x1003}, TextCase{"OnlyLineEnds", "\r\n\r\n", 0, 0x1003}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.Name); });

TEST(ShapeText, SridPrefixGoesToTheTargetSystem) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "srid.wkt";
    std::ofstream(path) << "SRID=4326;POINT (14.5 46)\n";
    auto layer = CreateShapeLayer(1);
    // Has to be set before Load, because the coordinates are converted while the shapes are added.
    layer->SetTargetCrs(ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw());
    ASSERT_TRUE(ShapeTextImpl().Load(path, *layer));
    ASSERT_EQ(layer->GetShapeObjectCount(), 1);
    const auto& point = layer->GetShapeObjectAt(std::uint64_t{0})->Parts.at(0).Points.at(0);
    EXPECT_NEAR(point.x, 461272.24, 0.01); // cs2cs EPSG:4326 EPSG:3794
    EXPECT_NEAR(point.y, 95697.87, 0.01);
}

TEST(ShapeText, BadLineThrowsAndEarlierShapesStay) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "bad.wkt";
    std::ofstream(path) << "POINT (1 2)\nPOINT (x)\nPOINT (3 4)\n";
    auto layer = CreateShapeLayer(1);
    EXPECT_THROW(ShapeTextImpl().Load(path, *layer), std::runtime_error);
    // The first point was added before the second line threw, and the third line was not reached.
    EXPECT_EQ(layer->GetShapeObjectCount(), 1);
}

TEST(ShapeText, MissingFileWrongExtensionSaveAndAppend) {
    ZrTesting::TempFolder folder;
    auto layer = CreateShapeLayer(1);
    ShapeTextImpl text;
    EXPECT_FALSE(text.Load(folder / "missing.wkt", *layer));
    const std::string other = folder / "other.txt";
    std::ofstream(other) << "POINT (1 2)";
    // This file exists and holds valid WKT, so the refusal comes from its extension alone.
    EXPECT_FALSE(text.Load(other, *layer));
    EXPECT_TRUE(text.IsFileValid("a.WKT"));
    EXPECT_FALSE(text.IsFileValid("a.wkt.txt"));
    const std::string target = folder / "out.wkt";
    EXPECT_FALSE(text.Save(target, *layer));
    // Save must not leave even an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_THROW(text.Append(target, *layer), std::runtime_error);
}

} // namespace
